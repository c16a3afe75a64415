// The stand-ins with C linkage, which the C++ run-time's own objects call. Like those, they are
// compiled without link-time optimisation, which would drop them for want of a visible caller.
#include <cxxabi.h>
#include <unwind.h>

#include <cstdlib>
#include <cstring>

// The stub runs one thread, so the state of the exceptions in flight needs no thread-local
// storage; the library's version brings the thread keys of its threading layer.
namespace __cxxabiv1 {

struct __cxa_eh_globals {
  void* caughtExceptions;
  unsigned int uncaughtExceptions;
};

namespace {
__cxa_eh_globals eh_globals;
}

extern "C" __cxa_eh_globals* __cxa_get_globals() noexcept { return &eh_globals; }
extern "C" __cxa_eh_globals* __cxa_get_globals_fast() noexcept { return &eh_globals; }

// Each thrown object gets its own block, with the header that the run-time keeps in front of it
// (__cxa_refcounted_exception: a reference count, then the Itanium C++ ABI's __cxa_exception of
// eleven pointer-sized fields and the unwinder's record, aligned as that record is). The
// library's version adds an emergency pool for a throw without memory, whose lock brings the
// threading layer; the stub has no use for a throw once memory has run out.
namespace {

struct alignas(_Unwind_Exception) ExceptionHeader {
  void* fields[11];
  _Unwind_Exception unwind_header;
};

struct RefcountedHeader {
  int reference_count;
  ExceptionHeader exception;
};

}  // namespace

extern "C" void* __cxa_allocate_exception(std::size_t size) noexcept {
  void* block = std::malloc(sizeof(RefcountedHeader) + size);
  if (block == nullptr) std::abort();
  std::memset(block, 0, sizeof(RefcountedHeader));
  return static_cast<char*>(block) + sizeof(RefcountedHeader);
}

extern "C" void __cxa_free_exception(void* object) noexcept {
  std::free(static_cast<char*>(object) - sizeof(RefcountedHeader));
}

}  // namespace __cxxabiv1

// Static objects are never destroyed: the stub ends with ExitProcess, and without the run-time's
// start-up code there is no exit list to register their destructors in.
extern "C" int atexit(void (*)()) { return 0; }

// binutils' linker crashes when the code that link-time optimisation makes calls a DLL function
// that no object before it named: the compiler's own calls to memmove, memcmp and memchr. Named
// here, the functions are found before that code is made; the unused table goes with the unused
// sections.
using CFunction = void (*)();
extern "C" const CFunction sfx_early_imports[] = {
    reinterpret_cast<CFunction>(static_cast<void* (*)(void*, const void*, std::size_t)>(std::memmove)),
    reinterpret_cast<CFunction>(static_cast<int (*)(const void*, const void*, std::size_t)>(std::memcmp)),
    reinterpret_cast<CFunction>(static_cast<void* (*)(const void*, int, std::size_t)>(std::memchr)),
};
