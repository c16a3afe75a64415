// The stand-ins with C linkage that only the C++ run-time's own objects call. Like those, they are
// compiled without link-time optimisation, which would drop them for want of a visible caller.
#include <cxxabi.h>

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
