// How far the extraction has come, shown in the system's progress window once it takes long, and
// the user's request to stop it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "package/process_values.h"
#include "platform/system.h"

namespace sfx {

// A short extraction shows no window at all: it would only flash.
inline constexpr std::uint32_t kProgressDelayMs = 500;
// The file name line changes at most this often, so that it stays readable.
inline constexpr std::uint32_t kProgressTextIntervalMs = 100;

// What stops the extraction once the user has asked: a failure, handled as any other, for which
// ProcessValues::Cancelled tells the stub to show no box and end with its own exit code.
inline constexpr char kCancelledMessage[] = "Cancelled";

class ExtractionProgress {
 public:
  // total: the bytes the whole extraction handles. The window bears values.Caption; without
  // values.ShowProgress nothing is ever shown and nothing can be cancelled. Sets values.Cancelled
  // once the user has asked to stop. The clock starts now.
  ExtractionProgress(Platform& platform, ProcessValues& values, std::uint64_t total);

  // The file whose pieces follow. Raises kCancelledMessage when the user has asked to stop.
  void BeginFile(std::string_view name);
  // done: the bytes of the whole extraction handled so far, never fewer than before. Returns
  // false, raising nothing, once the user has asked to stop; the caller then writes no further
  // piece. It may run inside a write that a failure's cleanup finishes, so it must not raise.
  bool Advance(std::uint64_t done);
  // The end of the extraction: closes the window. Raises kCancelledMessage when the user has asked
  // to stop, also after the last piece: the setup program must not start then.
  void Finish();

 private:
  void Tick();
  void ThrowIfCancelled();

  Platform& platform_;
  ProcessValues& values_;
  std::uint32_t start_;
  std::unique_ptr<ProgressWindow> window_;
  bool window_tried_ = false;
  // The bytes are shifted right by this, so that the bar's range fits its 31 bits.
  unsigned shift_ = 0;
  std::uint32_t range_ = 1;
  std::uint32_t position_ = 0;
  std::uint32_t shown_position_ = 0xFFFFFFFF;
  std::string file_;
  bool file_shown_ = true;
  std::uint32_t text_at_ = 0;
};

}  // namespace sfx
