// Links in place of the stub's own entry: a stub whose every run first throws from deep inside
// the extraction, then runs again for real. The first write to any extracted file raises an
// exception that no code of the stub expects; it passes up through the extraction, the writers
// and the streams (each closing what it holds) to the entry's handler, which shows the failure
// and removes the folder, as after any failure. Then the run starts again and ends as the stub
// would have ended. The user sees one run: the boxes of the first, up to the throw, are shown
// once and answered again the same in the second, and nothing after the throw is shown.
//
// The whole end-to-end suite passes on this stub only if the exceptions unwind every frame of the
// stub's code: a file left open by the first run stops the second from emptying the folder.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "installer/installation.h"
#include "platform/exception.h"
#include "platform/forwarding_platform.h"
#include "platform/win32/dll_search.h"
#include "platform/win32/startup.h"
#include "platform/win32/stub_platform.h"

namespace {

using sfx::Platform;

enum class Phase { kBeforeThrow, kAfterThrow, kAgain };

// The rehearsal's own exception type, which the stub's code only ever sees as a std::exception.
class Rehearsal : public sfx::Exception {
 public:
  Rehearsal() : Exception("Rehearsal") {}
};

struct State {
  Phase phase = Phase::kBeforeThrow;
  std::vector<int> answers;  // of the boxes shown before the throw
  std::size_t replayed = 0;
};

class RehearsalFile final : public sfx::File {
 public:
  RehearsalFile(std::unique_ptr<sfx::File> real, State& state) : real_(std::move(real)), state_(state) {}
  std::int32_t Read(void* buffer, std::int32_t count) override { return real_->Read(buffer, count); }
  std::int32_t Write(const void* buffer, std::int32_t count) override {
    if (state_.phase == Phase::kBeforeThrow) {
      state_.phase = Phase::kAfterThrow;
      throw Rehearsal();
    }
    return real_->Write(buffer, count);
  }
  // The pieces of a setup program are written from several threads: each catches the throw on its
  // own and hands the failure to the thread that started them.
  std::int32_t WriteAt(std::uint64_t offset, const void* buffer, std::int32_t count) override {
    if (state_.phase == Phase::kBeforeThrow) {
      state_.phase = Phase::kAfterThrow;
      throw Rehearsal();
    }
    return real_->WriteAt(offset, buffer, count);
  }
  std::int64_t Seek(std::int64_t offset, sfx::SeekOrigin origin) override {
    return real_->Seek(offset, origin);
  }
  bool SetTimes(std::uint64_t creation, std::uint64_t access, std::uint64_t write) override {
    return real_->SetTimes(creation, access, write);
  }

 private:
  std::unique_ptr<sfx::File> real_;
  State& state_;
};

// The Win32 platform, but for the files it creates and the boxes it shows.
class RehearsalPlatform final : public sfx::ForwardingPlatform {
 public:
  explicit RehearsalPlatform(Platform& real) : ForwardingPlatform(real), real_(real) {}

  // Whether the run now ending threw the rehearsal's exception; the next run is then the real one.
  bool StartAgain() {
    if (state_.phase != Phase::kAfterThrow) return false;
    state_.phase = Phase::kAgain;
    return true;
  }

  std::unique_ptr<sfx::File> CreateOutputFile(const std::string& path) noexcept override {
    std::unique_ptr<sfx::File> file = real_.CreateOutputFile(path);
    if (!file) return nullptr;
    return std::make_unique<RehearsalFile>(std::move(file), state_);
  }

  int ShowMessage(const std::string& text, const std::string& caption, unsigned style) noexcept override {
    switch (state_.phase) {
      case Phase::kBeforeThrow:
        state_.answers.push_back(real_.ShowMessage(text, caption, style));
        return state_.answers.back();
      case Phase::kAfterThrow:
        return sfx::kIdOk;
      case Phase::kAgain:
        if (state_.replayed < state_.answers.size()) return state_.answers[state_.replayed++];
        break;
    }
    return real_.ShowMessage(text, caption, style);
  }
  void Beep(std::uint32_t type) noexcept override {
    if (state_.phase != Phase::kAfterThrow) real_.Beep(type);
  }
  std::unique_ptr<sfx::ProgressWindow> OpenProgressWindow(const std::string& caption) noexcept override {
    return state_.phase == Phase::kAfterThrow ? nullptr : real_.OpenProgressWindow(caption);
  }
  std::uint32_t Milliseconds() noexcept override { return real_.Milliseconds(); }

 private:
  Platform& real_;
  State state_;
};

}  // namespace

extern "C" void StubEntry() {
  sfx::RestrictDllSearch();
  sfx::StartRuntime();
  Platform& real = *sfx::MakeWin32Platform().release();
  RehearsalPlatform& rehearsal = *new RehearsalPlatform(real);
  std::uint32_t code = sfx::ProgramEntry(rehearsal);
  if (rehearsal.StartAgain()) code = sfx::ProgramEntry(rehearsal);
  real.Exit(code);
}
