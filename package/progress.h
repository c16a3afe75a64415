// How far the extraction has come, shown in the system's progress window once it takes long, and
// the user's request to stop it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/exception.h"
#include "platform/system.h"

namespace sfx {

// A short extraction shows no window at all: it would only flash.
inline constexpr std::uint32_t kProgressDelayMs = 500;
// The file name line changes at most this often, so that it stays readable.
inline constexpr std::uint32_t kProgressTextIntervalMs = 100;

// The user stopped the extraction. What was written is handled as after a failure, but the stub
// shows no box and ends with its own exit code.
class Cancelled : public Exception {
 public:
  Cancelled() : Exception("Cancelled by the user.") {}
};

// The line of text that names the file being written.
std::string ProgressText(std::string_view file_name);

class ExtractionProgress {
 public:
  // total: the bytes the whole extraction handles. Without show_window nothing is ever shown and
  // nothing can be cancelled. The clock starts now.
  ExtractionProgress(Platform& platform, std::string caption, std::uint64_t total, bool show_window);

  // The file whose pieces follow. Raises Cancelled when the user has asked to stop.
  void BeginFile(std::string_view name);
  // done: the bytes of the whole extraction handled so far, never fewer than before. Returns
  // false, raising nothing, once the user has asked to stop; the caller then writes no further
  // piece. It may run inside a write that a failure's cleanup finishes, so it must not raise.
  bool Advance(std::uint64_t done);
  // Raises Cancelled when the user has asked to stop; for the paths on which a refused piece
  // has turned into a failure.
  void ThrowIfCancelled();
  // The end of the extraction: closes the window. Raises Cancelled when the user has asked to
  // stop, also after the last piece: the setup program must not start then.
  void Finish();

 private:
  void Tick();

  Platform& platform_;
  std::string caption_;
  std::uint64_t total_;
  bool show_window_;
  std::uint32_t start_;
  std::unique_ptr<ProgressWindow> window_;
  bool window_tried_ = false;
  bool cancelled_ = false;
  std::uint64_t done_ = 0;
  // Both sides of the bar are shifted right by this, so that they fit the bar's 31 bits.
  unsigned shift_ = 0;
  std::uint32_t shown_position_ = 0xFFFFFFFF;
  std::string file_;
  bool file_shown_ = true;
  std::uint32_t text_at_ = 0;
};

}  // namespace sfx
