// Exceptions on the stub's run-time (msvcrt.dll's mechanism, platform/win32/startup.cpp), case by
// case: each case throws and catches in a way the stub's code does somewhere, and checks what the
// handler sees. Prints one line per case and "N passed, M failed"; the exit code is the number
// failed. Built as the stub is built, and run under Wine.
#include <windows.h>

#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "platform/exception.h"
#include "platform/win32/startup.h"

// The descriptor the compiler makes for the thrown type int, which every thrower of an int shares,
// and type_info's vftable, which its first field points to.
extern "C" const void* const kIntDescriptor asm("??_R0H@8");
extern "C" void* const kTypeInfoVftable[] asm("??_7type_info@@6B@");

namespace {

// A trivially destructible text: a static std::string would need an exit-time destructor, which
// the stub's run-time does not run.
struct Log {
  char text[256];
  std::size_t size;
  void clear() { size = 0; }
  Log& operator+=(char c) {
    if (size < sizeof text) text[size++] = c;
    return *this;
  }
  bool operator==(std::string_view other) const { return std::string_view(text, size) == other; }
};

Log log_text;

struct Note {
  char mark;
  ~Note() { log_text += mark; }
};

[[gnu::noinline]] void Throw(int value) {
  if (value >= 0) throw value;
}

[[noreturn, gnu::noinline]] void ThrowText(const char* text) { throw sfx::Exception(text); }

bool SameFrame() {
  try {
    Throw(1);
  } catch (int v) {
    return v == 1;
  }
  return false;
}

[[gnu::noinline]] void Inner() {
  Note n{'1'};
  Throw(7);
}
[[gnu::noinline]] void Middle() {
  Note n{'2'};
  Inner();
}
[[gnu::noinline]] void Outer() {
  Note n{'3'};
  Middle();
}

bool CleanupsInnermostFirst() {
  log_text.clear();
  try {
    Outer();
  } catch (int v) {
    return v == 7 && log_text == "123";
  }
  return false;
}

bool CatchByBase() {
  try {
    ThrowText("message");
  } catch (const std::exception& e) {
    return std::strcmp(e.what(), "message") == 0;
  }
  return false;
}

// The rethrow is caught in the caller's frame, as the stub's code rethrows: Wine's msvcrt.dll
// loses the stack when an exception thrown inside a catch block is caught by an enclosing try
// of the same function, as clang lays out its catch blocks.
[[gnu::noinline]] void NoteAndRethrow() {
  try {
    Note n{'a'};
    ThrowText("again");
  } catch (...) {
    log_text += 'b';
    throw;
  }
}

bool Rethrow() {
  log_text.clear();
  try {
    NoteAndRethrow();
  } catch (const sfx::Exception& e) {
    return e.Message() == "again" && log_text == "ab";
  }
  return false;
}

bool ThrowInHandler() {
  try {
    Throw(3);
  } catch (int first) {
    try {
      ThrowText("second");
    } catch (const sfx::Exception& e) {
      return first == 3 && e.Message() == "second";
    }
  }
  return false;
}

// As the codec calls its reader and writer: through a plain function pointer.
using Callback = void (*)(int);
[[gnu::noinline]] int Drive(Callback callback, int rounds) {
  int sum = 0;
  for (int i = 0; i < rounds; ++i) {
    callback(i);
    sum += i;
  }
  return sum;
}
void FailAtFive(int i) {
  if (i == 5) ThrowText("callback");
}

bool ThroughCallback() {
  try {
    Drive(FailAtFive, 10);
  } catch (const sfx::Exception& e) {
    return e.Message() == "callback";
  }
  return false;
}

// A frame larger than a page, as the reader's work area makes: the stack is probed on entry.
[[gnu::noinline]] int BigFrame(int value) {
  volatile char area[20000];
  area[value] = 1;
  Throw(value);
  return area[0];
}

bool ThroughBigFrame() {
  try {
    BigFrame(100);
  } catch (int v) {
    return v == 100;
  }
  return false;
}

// Values that the compiler keeps in callee-saved registers across the call reach the handler.
[[gnu::noinline]] bool RegistersSurvive(int seed) {
  int a = seed * 3 + 1;
  int b = seed * 5 + 2;
  int c = seed * 7 + 3;
  int d = seed * 11 + 4;
  try {
    for (int i = 0; i < 3; ++i) {
      a += b;
      b ^= c;
      c += d;
      d ^= a;
      Throw(i == 2 ? i : -1);
    }
  } catch (int) {
    int e = seed * 3 + 1;
    int f = seed * 5 + 2;
    int g = seed * 7 + 3;
    int h = seed * 11 + 4;
    for (int i = 0; i < 3; ++i) {
      e += f;
      f ^= g;
      g += h;
      h ^= e;
    }
    return a == e && b == f && c == g && d == h;
  }
  return false;
}

bool CalleeSavedRegisters() { return RegistersSurvive(12345); }

[[gnu::noinline]] int Recurse(int depth) {
  Note n{'r'};
  if (depth == 0) Throw(42);
  return depth < 0 ? 0 : Recurse(depth - 1) + 1;
}

bool DeepRecursion() {
  log_text.clear();
  try {
    Recurse(200);
  } catch (int v) {
    return v == 42 && log_text == std::string(201, 'r');
  }
  return false;
}

struct Unrelated {
  int value;
};

bool CatchAll() {
  try {
    throw Unrelated{9};
  } catch (const sfx::Exception&) {
    return false;
  } catch (...) {
    return true;
  }
}

// msvcrt.dll's operator new returns null when memory runs out; the start-up's handler ends the
// process instead, with kOutOfMemoryExitCode. Returns only if it did not.
void RunOutOfMemory() {
  volatile std::size_t huge = 0x7FFFFFF0;
  // Kept where the compiler cannot see it go, so that the allocation is not left out.
  char* volatile p = new char[huge];
  delete[] p;
}

// Whether the command line ends in the word that asks for the out-of-memory run.
bool AskedForOutOfMemory() {
  constexpr wchar_t kWord[] = L"out-of-memory";
  constexpr int kLength = sizeof kWord / sizeof kWord[0] - 1;
  const wchar_t* line = GetCommandLineW();
  const int length = lstrlenW(line);
  return length >= kLength && std::memcmp(line + length - kLength, kWord, sizeof kWord) == 0;
}

// The thrown types' descriptors point at type_info's vftable, whose one entry, the deleting
// destructor, is a function of the image: no null entries, no slot of the import table.
bool DescriptorsPointAtTypeInfo() {
  try {
    Throw(1);
  } catch (int) {
  }
  const auto* base = reinterpret_cast<const char*>(GetModuleHandleA(nullptr));
  const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(
      base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const auto* entry = static_cast<const char*>(kTypeInfoVftable[0]);
  return kIntDescriptor == kTypeInfoVftable && entry > base &&
         entry < base + headers->OptionalHeader.SizeOfImage;
}

bool ManyInARow() {
  int caught = 0;
  for (int i = 0; i < 1000; ++i) {
    try {
      if (i % 2 == 0) ThrowText("even");
      Throw(i);
    } catch (const sfx::Exception&) {
      ++caught;
    } catch (int) {
      ++caught;
    }
  }
  return caught == 1000;
}

struct Case {
  const char* name;
  bool (*run)();
};

constexpr Case kCases[] = {
    {"same frame", SameFrame},
    {"cleanups innermost first", CleanupsInnermostFirst},
    {"catch by base class", CatchByBase},
    {"rethrow", Rethrow},
    {"throw inside a handler", ThrowInHandler},
    {"through a callback", ThroughCallback},
    {"through a frame larger than a page", ThroughBigFrame},
    {"callee-saved registers", CalleeSavedRegisters},
    {"deep recursion", DeepRecursion},
    {"catch (...)", CatchAll},
    {"many in a row", ManyInARow},
    {"descriptors point at type_info's vftable", DescriptorsPointAtTypeInfo},
};

void Print(const std::string& line) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

std::string Decimal(int value) {
  std::string digits;
  do {
    digits.insert(0, 1, static_cast<char>('0' + value % 10));
    value /= 10;
  } while (value != 0);
  return digits;
}

}  // namespace

extern "C" [[noreturn]] void ProgramStart() {
  sfx::StartRuntime();
  // Alone in a process of its own, since it ends the process: exit code kOutOfMemoryExitCode when
  // it works, 0 when the allocation came back.
  if (AskedForOutOfMemory()) {
    RunOutOfMemory();
    Print("FAIL out of memory: the allocation came back\n");
    ExitProcess(0);
  }
  int passed = 0;
  int failed = 0;
  for (const Case& c : kCases) {
    bool ok = false;
    try {
      ok = c.run();
    } catch (...) {
      ok = false;
    }
    Print(std::string(ok ? "ok   " : "FAIL ") + c.name + "\n");
    (ok ? passed : failed)++;
  }
  Print(Decimal(passed) + " passed, " + Decimal(failed) + " failed\n");
  ExitProcess(static_cast<UINT>(failed));
}
