// The pieces of a C++ run-time that the compiler expects in the image itself, as a C run-time's
// static library would bring them beside msvcrt.dll, and the start-up that the stub runs in place
// of a C run-time's.
#include "platform/win32/startup.h"

#include <windows.h>

#include <cstddef>
#include <new>

// msvcrt.dll's own: the handler its operator new calls when malloc fails, and the destructor of
// type_info.
using NewHandler = int(__cdecl*)(std::size_t);
NewHandler __cdecl _set_new_handler(NewHandler handler);
extern "C" void __thiscall DestroyTypeInfo(void* self) asm("??1type_info@@UAE@XZ");

namespace {

using Initializer = void(__cdecl*)();

// The bounds of the compiler's table of static initialisers (sections .CRT$XCU, sorted by name
// between these two).
__attribute__((section(".CRT$XCA"), used)) const Initializer first_initializer = nullptr;
__attribute__((section(".CRT$XCZ"), used)) const Initializer last_initializer = nullptr;

// Hides where a pointer came from, so that a walk from one linker-placed object to another is not
// taken for a walk inside one object.
template <typename T>
T* Opaque(T* pointer) {
  asm("" : "+r"(pointer));
  return pointer;
}

void RunStaticInitializers() {
  const Initializer* const end = Opaque(&last_initializer);
  for (const Initializer* at = Opaque(&first_initializer) + 1; at < end; ++at) {
    if (*at != nullptr) (*at)();
  }
}

// The process ends where memory runs out, raising nothing (see <new>): a run that cannot allocate
// cannot show or log why either.
int __cdecl OutOfMemory(std::size_t) { ExitProcess(sfx::kOutOfMemoryExitCode); }

// The deleting destructor of type_info, the one entry of its vftable: msvcrt.dll's destructor,
// then the memory if asked for. No type_info of the stub is ever destroyed; the descriptors of
// thrown types only point at the vftable.
void* __thiscall DeleteTypeInfo(void* self, unsigned flags) {
  DestroyTypeInfo(self);
  if (flags & 1) ::operator delete(self);
  return self;
}

}  // namespace

// type_info's vftable, which the descriptors of thrown types point to. msvcrt.dll exports the
// class's members but not its vftable: the image holds that itself. Kept (used) through link-time
// optimisation, which sees no reference: the compiler makes those only when it writes the code.
extern "C" void* const kTypeInfoVftable[] asm("??_7type_info@@6B@");
[[gnu::used]] void* const kTypeInfoVftable[] = {reinterpret_cast<void*>(&DeleteTypeInfo)};

// The stack probe that the compiler calls for a frame larger than a page, with the frame's size in
// EAX: it touches each page of the new frame from the top down, so that the guard page below the
// committed stack moves down page by page, then lowers ESP by the size and returns. Kept (used)
// for the same reason as the vftable.
extern "C" [[gnu::naked, gnu::used]] void _chkstk() {
  asm(R"(
    pushl %ecx
    leal 8(%esp), %ecx       # ESP of the caller once this returns
    subl %eax, %ecx          # ... less the frame
    movl %esp, %eax
  1:
    subl $0x1000, %eax
    cmpl %ecx, %eax
    jb 2f
    testl %eax, (%eax)
    jmp 1b
  2:
    testl %eax, (%ecx)
    movl %esp, %eax
    movl %ecx, %esp
    movl (%eax), %ecx
    pushl 4(%eax)
    ret
  )");
}

namespace sfx {

void StartRuntime() {
  _set_new_handler(OutOfMemory);
  RunStaticInitializers();
}

}  // namespace sfx
