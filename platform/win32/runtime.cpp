// Smaller stand-ins for the parts of the C++ run-time that the stub would otherwise link. Only
// the stub links this file; runtime_c.cpp and unwind.cpp hold the rest.
//
// The library's failure helpers (std::__throw_length_error and the like) construct logic_error
// and its kin, whose copy-on-write message strings and formatting make up most of libstdc++'s
// share of the executable. Here each raises the stub's own Exception, which the entry shows in
// its failure box like any other failure.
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

// Only the stub's string type, instantiated here rather than taken whole from the library, whose
// copy comes in one piece with its unwind tables: the link keeps the members in use.
template class std::basic_string<char>;
template class std::basic_string<wchar_t>;

void* operator new(std::size_t size) {
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  std::__throw_bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

// Every failure is caught in ProgramEntry, so terminate means a broken invariant. The run-time's
// default handler would print the exception's demangled type to a console the stub does not have,
// and would bring a demangler and a printf into the executable.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
