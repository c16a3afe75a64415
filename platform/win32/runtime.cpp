// Smaller stand-ins for the parts of the C++ run-time that the stub would otherwise link. Only
// the stub links this file; runtime_c.cpp and unwind.cpp hold the rest.
//
// The library's failure helpers (std::__throw_length_error and the like) construct logic_error
// and its kin, whose copy-on-write message strings and formatting make up most of libstdc++'s
// share of the executable. Here each raises the stub's own Exception, which the entry shows in
// its failure box like any other failure.
#include <cxxabi.h>
#include <unwind.h>

#include <cstdlib>
#include <cstring>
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

// Only the stub's string type, instantiated here rather than taken whole from the library, whose
// copy comes in one piece with its unwind tables: the link keeps the members in use.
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

namespace __cxxabiv1 {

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

// Every failure is caught in ProgramEntry, so terminate means a broken invariant. The run-time's
// default handler would print the exception's demangled type to a console the stub does not have,
// and would bring a demangler and a printf into the executable.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
