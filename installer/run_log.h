// The log of a run ("/log=PATH"): UTF-8 lines appended to a file, each after the local time, so
// that a deployment tool can tell afterwards what a package did and why it failed.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "package/extract.h"
#include "platform/forwarding_platform.h"
#include "platform/system.h"

namespace sfx {

// "2027-01-02T13:45:07.042": ISO 8601 with milliseconds.
std::string IsoTime(const LocalTime& time);

// Writes nothing until Open has succeeded. A line that cannot be written is dropped: the log must
// never stop an installation that runs.
class RunLog final : public ExtractionObserver {
 public:
  explicit RunLog(Platform& platform) : platform_(platform) {}

  // Opens path for appending; false when it cannot (the platform's LastError tells why).
  bool Open(const std::string& path);
  // One line, of the parts joined, after the time.
  void Write(std::initializer_list<std::string_view> parts) noexcept;
  // A file of the package, written completely.
  void Written(const std::string& path, std::uint32_t size) noexcept override;

 private:
  Platform& platform_;
  std::unique_ptr<File> file_;
};

// Logs every message box as its text, line by line, and the answer to a question; the box itself
// is left to the next platform, which may show it or not. An end of the process is logged with
// its exit code.
class LoggingPlatform : public ForwardingPlatform {
 public:
  LoggingPlatform(Platform& next, RunLog& log) : ForwardingPlatform(next), log_(log) {}
  int ShowMessage(const std::string& text, const std::string& caption, unsigned style) noexcept override;
  [[noreturn]] void Exit(std::uint32_t code) override;

 private:
  RunLog& log_;
};

}  // namespace sfx
