// What a user would read when an action fails: the message of the Exception it raises.
#pragma once

#include <functional>
#include <string>

#include "platform/exception.h"

namespace sfx::test {

// The message of the Exception that action raises, or "" when it returns.
inline std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "";
}

}  // namespace sfx::test
