#include "package/progress.h"

#include <utility>

namespace sfx {

std::string ProgressText(std::string_view file_name) { return "Extracting " + std::string(file_name); }

ExtractionProgress::ExtractionProgress(Platform& platform, std::string caption, std::uint64_t total,
                                       bool show_window)
    : platform_(platform),
      caption_(std::move(caption)),
      total_(total),
      show_window_(show_window),
      start_(platform.Milliseconds()) {
  while ((total_ >> shift_) > 0x7FFFFFFF) ++shift_;
}

void ExtractionProgress::BeginFile(std::string_view name) {
  ThrowIfCancelled();
  file_ = name;
  file_shown_ = false;
  Tick();
  ThrowIfCancelled();
}

bool ExtractionProgress::Advance(std::uint64_t done) {
  if (done > done_) done_ = done <= total_ ? done : total_;
  Tick();
  return !cancelled_;
}

void ExtractionProgress::ThrowIfCancelled() {
  if (cancelled_) throw Cancelled();
}

void ExtractionProgress::Finish() {
  Tick();
  window_.reset();
  ThrowIfCancelled();
}

void ExtractionProgress::Tick() {
  if (!show_window_ || cancelled_) return;
  const std::uint32_t now = platform_.Milliseconds();
  if (!window_) {
    // Differences of the wrapping clock stay right across its wrap.
    if (window_tried_ || now - start_ < kProgressDelayMs) return;
    window_tried_ = true;
    window_ = platform_.OpenProgressWindow(caption_);
    if (!window_) return;
    text_at_ = now - kProgressTextIntervalMs;
  }
  if (window_->CancelRequested()) {
    cancelled_ = true;
    return;
  }
  const auto position = static_cast<std::uint32_t>(done_ >> shift_);
  if (position != shown_position_) {
    // An extraction of empty files alone has nothing to count; its bar stands at the start.
    const auto range = static_cast<std::uint32_t>(total_ >> shift_);
    window_->SetPosition(position, range > 0 ? range : 1);
    shown_position_ = position;
  }
  if (!file_shown_ && now - text_at_ >= kProgressTextIntervalMs) {
    window_->SetText(ProgressText(file_));
    file_shown_ = true;
    text_at_ = now;
  }
}

}  // namespace sfx
