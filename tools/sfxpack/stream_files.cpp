#include "tools/sfxpack/stream_files.h"

#include <algorithm>
#include <filesystem>
#include <string_view>

#include "platform/exception.h"
#include "platform/host/interrupt.h"

namespace sfx::pack {

namespace {

constexpr std::string_view kStdio = "-";
constexpr std::size_t kChunk = 1 << 20;  // writes of this size

}  // namespace

std::unique_ptr<Input> OpenInput(const std::string& name) {
  if (name == kStdio) return std::make_unique<Input>(host::ReadStandardInput());
  return std::make_unique<Input>(host::InputFile(name));
}

void CheckOutputPath(const std::string& output, std::span<const NamedIdentity> inputs,
                     const std::string& written) {
  std::error_code error;
  const auto type = std::filesystem::status(host::PathOf(output), error).type();
  if (type == std::filesystem::file_type::not_found) return;
  if (type == std::filesystem::file_type::directory) throw Exception(output + ": is a folder, not a file");
  if (type != std::filesystem::file_type::regular)
    throw Exception(output + ": not a regular file; " + written + " must go to a regular file or a new name");
  host::FileIdentity target;
  if (!host::IdentityOf(output, target)) return;
  for (const NamedIdentity& input : inputs) {
    if (target == input.identity)
      throw Exception(output + ": is " + input.description + "; " + written + " would replace it");
  }
}

Output::Output(const std::string& name, const Input& input) : name_(name) {
  buffer_.reserve(kChunk);
  if (name == kStdio) {
    standard_output_ = host::StandardOutput();
    return;
  }
  std::vector<NamedIdentity> inputs;
  if (input.file) inputs.push_back({input.file->Identity(), input.file->Path()});
  CheckOutputPath(name, inputs, "the output");
  pending_ = host::CreatePendingFile(name);
}

void Output::Write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const std::size_t n = std::min(bytes.size(), kChunk - buffer_.size());
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    bytes = bytes.subspan(n);
    if (buffer_.size() == kChunk) Flush();
  }
}

void Output::Flush() {
  host::CheckInterrupted();
  if (pending_) {
    pending_->Write(buffer_);
  } else {
    const auto count = static_cast<std::int32_t>(buffer_.size());
    if (standard_output_->Write(buffer_.data(), count) != count)
      throw Exception("cannot write to standard output");
  }
  buffer_.clear();
}

void Output::Abandon() {
  if (standard_output_) Flush();
  pending_.reset();
}

void Output::Commit() {
  Flush();
  if (pending_) pending_->Commit();
}

std::int32_t OutputStream::Write(const void* buffer, std::int32_t count) {
  if (count <= 0) return 0;
  output_.Write(std::span(static_cast<const std::uint8_t*>(buffer), static_cast<std::size_t>(count)));
  return count;
}

unsigned StreamCodec::ReadData(char* buf, unsigned& size) {
  host::CheckInterrupted();
  const std::uint64_t count = std::min<std::uint64_t>(size, source_.size() - position_);
  std::copy_n(source_.begin() + static_cast<std::ptrdiff_t>(position_), count, buf);
  position_ += count;
  return static_cast<unsigned>(count);
}

void StreamCodec::WriteData(char* buf, unsigned& size) {
  destination_.Write(std::span(reinterpret_cast<const std::uint8_t*>(buf), size));
}

}  // namespace sfx::pack
