// Smaller stand-ins for the parts of the C++ run-time that the stub would otherwise link, and
// the stub's entry point in place of the run-time's start-up code. Only the stub links this file.
//
// The library's failure helpers (std::__throw_length_error and the like) construct logic_error
// and its kin, whose copy-on-write message strings and formatting make up most of libstdc++'s
// share of the executable. Here each raises the stub's own Exception, which the entry shows in
// its failure box like any other failure.
#include <cxxabi.h>

#include <cstdlib>
#include <new>
#include <string>

#include "platform/exception.h"

namespace std {

void __throw_bad_alloc() { throw sfx::Exception("Out of memory"); }
void __throw_bad_array_new_length() { throw sfx::Exception("Out of memory"); }
void __throw_length_error(const char* what) { throw sfx::Exception(what); }
void __throw_logic_error(const char* what) { throw sfx::Exception(what); }
void __throw_out_of_range(const char* what) { throw sfx::Exception(what); }
// The format text alone: the values it names are no help to the user.
void __throw_out_of_range_fmt(const char* format, ...) { throw sfx::Exception(format); }

}  // namespace std

// Only the stub's own string type, instantiated here rather than taken whole from the library:
// the linker keeps what is used.
template class std::basic_string<char>;

void* operator new(std::size_t size) {
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  std::__throw_bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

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

}  // namespace __cxxabiv1

// Static objects are never destroyed: the stub ends with ExitProcess, and without the run-time's
// start-up code there is no exit list to register their destructors in.
extern "C" int atexit(void (*)()) { return 0; }

// Every failure is caught in ProgramEntry, so terminate means a broken invariant. The run-time's
// default handler would print the exception's demangled type to a console the stub does not have,
// and would bring a demangler and a printf into the executable.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
