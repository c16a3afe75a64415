#include "installer/run_log.h"

namespace sfx {

std::string IsoTime(const LocalTime& time) {
  std::string text;
  text += DecimalText(time.year, 4);
  text += '-';
  text += DecimalText(time.month, 2);
  text += '-';
  text += DecimalText(time.day, 2);
  text += 'T';
  text += DecimalText(time.hour, 2);
  text += ':';
  text += DecimalText(time.minute, 2);
  text += ':';
  text += DecimalText(time.second, 2);
  text += '.';
  text += DecimalText(time.millisecond, 3);
  return text;
}

bool RunLog::Open(const std::string& path) {
  file_ = platform_.OpenAppendFile(path);
  return file_ != nullptr;
}

void RunLog::Write(std::string_view text, std::string_view prefix) {
  if (!file_) return;
  const std::string time = IsoTime(platform_.Now());
  std::string lines;
  for (;;) {
    const std::size_t end = text.find('\n');
    lines += time;
    lines += ' ';
    lines += prefix;
    lines += text.substr(0, end);
    lines += "\r\n";
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  // One write for all lines, so that a reader never sees a message cut between two.
  file_->Write(lines.data(), static_cast<std::int32_t>(lines.size()));
}

void RunLog::Written(const std::string& path, std::uint32_t size) {
  Write(path + " (" + DecimalText(size) + " bytes)", "Written: ");
}

int LoggingPlatform::ShowMessage(const std::string& text, const std::string& caption, unsigned style) {
  const bool question = (style & kMbTypeMask) == kMbYesNo;
  log_.Write(text, question ? "Question: " : "Message: ");
  const int answer = ForwardingPlatform::ShowMessage(text, caption, style);
  if (question) log_.Write(answer == kIdNo ? "Answer: No" : "Answer: Yes");
  return answer;
}

void LoggingPlatform::Exit(std::uint32_t code) {
  log_.Write("Exit code " + DecimalText(code));
  ForwardingPlatform::Exit(code);
}

}  // namespace sfx
