// Input files read in windows: the part of InputFile that both platforms share. A window reaches
// from the mapping granularity below the part asked for to at least MappingLimits::window further;
// the windows mapped last are kept, the others unmapped.
#include <algorithm>
#include <mutex>  // std::lock_guard
#include <utility>

#include "platform/exception.h"
#include "platform/host/changed_inputs.h"
#include "platform/host/input_file.h"

namespace sfx::host {

std::span<const std::uint8_t> InputFile::Bytes() const {
  if (windows_ != nullptr) FailTooLarge(size_);
  return {data_, static_cast<std::size_t>(size_)};
}

std::span<const std::uint8_t> InputFile::Part(std::uint64_t offset, std::uint64_t size) const {
  if (offset > size_ || size > size_ - offset)
    throw Exception(path_ + ": bytes " + std::to_string(offset) + " to " + std::to_string(offset + size) +
                    " lie beyond its end");
  if (windows_ != nullptr) return windows_->Part(offset, size);
  return Bytes().subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(size));
}

void InputFile::Release() const {
  if (windows_ != nullptr) return windows_->Release();
  Release(Bytes());
}

void InputFile::FailTooLarge(std::uint64_t size) const { Windows::TooLarge(path_, size); }

InputFile::Windows::Windows(std::string path, std::intptr_t handle, std::uint64_t size,
                            const MappingLimits& limits)
    : path_(std::move(path)), handle_(handle), size_(size), kept_(limits.kept), window_(limits.window) {}

InputFile::Windows::~Windows() {
  while (!views_.empty()) Unmap(views_.size() - 1);
  Close();
}

void InputFile::Windows::Unmap(std::size_t index) {
  const View view = views_[index];
  views_.erase(views_.begin() + static_cast<std::ptrdiff_t>(index));
  mapped_ -= view.size;
  UnregisterMapping(view.data);
  UnmapView(view);
}

std::span<const std::uint8_t> InputFile::Windows::Part(std::uint64_t offset, std::uint64_t size) {
  if (size == 0) return {};
  const std::lock_guard lock(lock_);
  const std::uint64_t end = offset + size;
  for (std::size_t i = views_.size(); i-- > 0;) {
    const View view = views_[i];
    if (view.offset <= offset && end <= view.offset + view.size) {
      views_.erase(views_.begin() + static_cast<std::ptrdiff_t>(i));
      views_.push_back(view);
      return {view.data + (offset - view.offset), static_cast<std::size_t>(size)};
    }
  }
  const std::uint64_t begin = offset / Granularity() * Granularity();
  // The window that holds just the part, and the wider one that may serve the next parts too.
  const std::uint64_t narrow = end - begin;
  const std::uint64_t wide = std::min(size_, std::max(end, begin + window_)) - begin;
  if (narrow > std::numeric_limits<std::size_t>::max()) TooLarge(path_, size);
  const std::uint64_t length = wide <= kept_ ? wide : narrow;
  while (!views_.empty() && mapped_ + length > kept_) Unmap(0);
  const std::uint8_t* data = MapView(begin, static_cast<std::size_t>(length));
  std::uint64_t mapped_length = length;
  if (data == nullptr && length != narrow) {
    mapped_length = narrow;
    data = MapView(begin, static_cast<std::size_t>(narrow));
  }
  // The address space is full: the windows asked for longest ago make room.
  while (data == nullptr && !views_.empty()) {
    Unmap(0);
    data = MapView(begin, static_cast<std::size_t>(narrow));
  }
  if (data == nullptr) TooLarge(path_, size);
  const View view{begin, static_cast<std::size_t>(mapped_length), data};
  views_.push_back(view);
  mapped_ += view.size;
  RegisterMapping(view.data, view.size, path_);
  return {data + (offset - begin), static_cast<std::size_t>(size)};
}

bool InputFile::Windows::Holds(std::span<const std::uint8_t> bytes) const {
  const std::lock_guard lock(lock_);
  return std::any_of(views_.begin(), views_.end(), [&](const View& view) {
    const auto begin = reinterpret_cast<std::uintptr_t>(view.data);
    const auto at = reinterpret_cast<std::uintptr_t>(bytes.data());
    return at >= begin && at - begin <= view.size && bytes.size() <= view.size - (at - begin);
  });
}

void InputFile::Windows::Release(std::span<const std::uint8_t> bytes) const {
  const std::lock_guard lock(lock_);
  const auto first = reinterpret_cast<std::uintptr_t>(bytes.data());
  const std::uintptr_t last = first + bytes.size();
  for (const View& view : views_) {
    const auto begin = std::max(first, reinterpret_cast<std::uintptr_t>(view.data));
    const auto end = std::min(last, reinterpret_cast<std::uintptr_t>(view.data) + view.size);
    if (begin < end) DropPages({reinterpret_cast<const std::uint8_t*>(begin), end - begin});
  }
}

void InputFile::Windows::Release() const {
  const std::lock_guard lock(lock_);
  for (const View& view : views_) DropPages({view.data, view.size});
}

}  // namespace sfx::host
