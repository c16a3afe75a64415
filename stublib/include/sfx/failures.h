// The library's ways out: each raises one of the stub's std::exception kinds, out of line so
// that the callers stay small.
#pragma once

namespace sfx::lib {

[[noreturn]] void ThrowLengthError();
[[noreturn]] void ThrowOutOfRange();
[[noreturn]] void ThrowBadOptionalAccess();

}  // namespace sfx::lib
