// The C header of <cstdlib>, for the compiler's own intrinsic headers, which include it.
#pragma once

#include <cstdlib>
