// Owners of the kernel handles that the test helpers open, so that every one is closed exactly once.
#pragma once

#include <windows.h>

#include <memory>

namespace helpers {

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};

struct SearchCloser {
  void operator()(HANDLE handle) const { FindClose(handle); }
};

// Null for a failed open, whichever of the two failure values the call uses.
using Handle = std::unique_ptr<void, HandleCloser>;
using Search = std::unique_ptr<void, SearchCloser>;

inline Handle Own(HANDLE handle) { return Handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle); }
inline Search OwnSearch(HANDLE handle) { return Search(handle == INVALID_HANDLE_VALUE ? nullptr : handle); }

// The two handles that a successful CreateProcessA hands over.
struct Process {
  Handle process;
  Handle thread;
  explicit Process(const PROCESS_INFORMATION& info)
      : process(Own(info.hProcess)), thread(Own(info.hThread)) {}
};

}  // namespace helpers
