// The library's faults: a size past what a container can hold, a position past its end, the value
// of an empty optional. Each is a fault of the calling code that no caller can mend, so each ends
// the program at once (std::abort) rather than raising: no function of the library raises, and
// code that only calls it needs no unwind code. Out of line, so that the callers stay small.
#pragma once

namespace sfx::lib {

[[noreturn]] void FailTooLong() noexcept;
[[noreturn]] void FailOutOfRange() noexcept;
[[noreturn]] void FailEmptyOptional() noexcept;

}  // namespace sfx::lib
