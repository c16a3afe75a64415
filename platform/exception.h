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

}  // namespace sfx
