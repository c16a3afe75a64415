// The one failure type: a message text that reaches the user unchanged.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace sfx {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const std::string& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// The user stopped the run (declined the elevation, for one): it ends without a failure box, with
// the exit code that deployment tools read as "cancelled by the user".
class Cancelled : public Exception {
 public:
  explicit Cancelled(std::string message) : Exception(std::move(message)) {}
};

}  // namespace sfx
