#include "stublib/include/sfx/failures.h"

#include <cstdlib>

namespace sfx::lib {

void FailTooLong() noexcept { std::abort(); }
void FailOutOfRange() noexcept { std::abort(); }
void FailEmptyOptional() noexcept { std::abort(); }

}  // namespace sfx::lib
