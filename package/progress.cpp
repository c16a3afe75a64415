#include "package/progress.h"

#include "platform/exception.h"

namespace sfx {

ExtractionProgress::ExtractionProgress(Platform& platform, ProcessValues& values, std::uint64_t total)
    : platform_(platform), values_(values), start_(platform.Milliseconds()) {
  while ((total >> shift_) > 0x7FFFFFFF) ++shift_;
  // An extraction of empty files alone has nothing to count; its bar stands at the start.
  range_ = static_cast<std::uint32_t>(total >> shift_);
  if (range_ == 0) range_ = 1;
}

void ExtractionProgress::BeginFile(std::string_view name) {
  ThrowIfCancelled();
  file_ = name;
  file_shown_ = false;
  Tick();
  ThrowIfCancelled();
}

bool ExtractionProgress::Advance(std::uint64_t done) {
  const auto position = static_cast<std::uint32_t>(done >> shift_);
  if (position > position_) position_ = position < range_ ? position : range_;
  Tick();
  return !values_.Cancelled;
}

void ExtractionProgress::ThrowIfCancelled() {
  if (values_.Cancelled) throw Exception(kCancelledMessage);
}

void ExtractionProgress::Finish() {
  Tick();
  window_.reset();
  ThrowIfCancelled();
}

void ExtractionProgress::Tick() {
  if (!values_.ShowProgress || values_.Cancelled) return;
  const std::uint32_t now = platform_.Milliseconds();
  if (!window_) {
    // Differences of the wrapping clock stay right across its wrap.
    if (window_tried_ || now - start_ < kProgressDelayMs) return;
    window_tried_ = true;
    window_ = platform_.OpenProgressWindow(values_.Caption);
    if (!window_) return;
    text_at_ = now - kProgressTextIntervalMs;
  }
  if (window_->CancelRequested()) {
    values_.Cancelled = true;
    return;
  }
  if (position_ != shown_position_) {
    window_->SetPosition(position_, range_);
    shown_position_ = position_;
  }
  if (!file_shown_ && now - text_at_ >= kProgressTextIntervalMs) {
    window_->SetFile(file_);
    file_shown_ = true;
    text_at_ = now;
  }
}

}  // namespace sfx
