#include "stublib/include/sfx/failures.h"

#include <optional>
#include <stdexcept>

namespace sfx::lib {

void ThrowLengthError() { throw std::length_error("Text or list too long"); }
void ThrowOutOfRange() { throw std::out_of_range("Position out of range"); }
void ThrowBadOptionalAccess() { throw std::logic_error("Empty optional value"); }

}  // namespace sfx::lib
