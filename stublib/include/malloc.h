// The aligned heap functions of msvcrt.dll, which the compiler's intrinsic headers declare their
// _mm_malloc with on Windows.
#pragma once

#include <cstddef>

extern "C" {
void* __cdecl _aligned_malloc(size_t size, size_t alignment);
void __cdecl _aligned_free(void* block);
}
