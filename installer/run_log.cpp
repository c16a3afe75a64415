#include "installer/run_log.h"

namespace sfx {

std::string IsoTime(const LocalTime& time) {
  // Each field's digits from the right, into a text that holds the separators already.
  char text[] = "0000-00-00T00:00:00.000";
  const struct {
    unsigned value;
    int end;  // one past its last digit
  } fields[] = {{time.year, 4},    {time.month, 7},   {time.day, 10},        {time.hour, 13},
                {time.minute, 16}, {time.second, 19}, {time.millisecond, 23}};
  for (const auto& field : fields) {
    unsigned value = field.value;
    for (int at = field.end - 1; at >= 0 && text[at] >= '0' && text[at] <= '9'; --at) {
      text[at] = static_cast<char>('0' + value % 10);
      value /= 10;
    }
  }
  return std::string(text, sizeof text - 1);
}

bool RunLog::Open(const std::string& path) {
  file_ = platform_.OpenAppendFile(path);
  return file_ != nullptr;
}

void RunLog::Write(std::initializer_list<std::string_view> parts) noexcept {
  if (!file_) return;
  std::string line = IsoTime(platform_.Now());
  line += ' ';
  for (const std::string_view part : parts) line += part;
  line += "\r\n";
  // One write for the line, so that a reader never sees half of it.
  file_->Write(line.data(), static_cast<std::int32_t>(line.size()));
}

void RunLog::Written(const std::string& path, std::uint32_t size) noexcept {
  Write({"Written: ", path, " (", DecimalText(size), " bytes)"});
}

int LoggingPlatform::ShowMessage(const std::string& text, const std::string& caption,
                                 unsigned style) noexcept {
  const bool question = (style & kMbTypeMask) == kMbYesNo;
  // Line by line, exactly as the box shows the text.
  const std::string_view prefix = question ? "Question: " : "Message: ";
  for (std::string_view rest = text;;) {
    const std::size_t end = rest.find('\n');
    log_.Write({prefix, rest.substr(0, end)});
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  const int answer = ForwardingPlatform::ShowMessage(text, caption, style);
  if (question) log_.Write({answer == kIdNo ? "Answer: No" : "Answer: Yes"});
  return answer;
}

void LoggingPlatform::Exit(std::uint32_t code) {
  log_.Write({"Exit code ", DecimalText(code)});
  ForwardingPlatform::Exit(code);
}

}  // namespace sfx
