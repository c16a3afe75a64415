// Ctrl+C, Ctrl+Break and closing the console as a failure, as SIGINT, SIGTERM and SIGHUP are on
// POSIX: the handler only sets the flag, and the process ends as the system would have ended it
// once the command has cleaned up.
#include <windows.h>

#include <atomic>

#include "platform/exception.h"
#include "platform/host/changed_inputs.h"
#include "platform/host/interrupt.h"

namespace sfx::host {

namespace {

std::atomic<int> caught{0};

BOOL WINAPI OnControl(DWORD event) {
  caught = static_cast<int>(event) + 1;
  return TRUE;
}

}  // namespace

CatchInterrupts::CatchInterrupts() {
  caught = 0;
  SetConsoleCtrlHandler(OnControl, TRUE);
}

CatchInterrupts::~CatchInterrupts() {
  SetConsoleCtrlHandler(OnControl, FALSE);
  if (caught != 0) ExitProcess(STATUS_CONTROL_C_EXIT);
}

int InterruptSignal() { return caught; }

void CheckInterrupted() {
  CheckInputsUnchanged();
  if (caught != 0) throw Exception("interrupted");
}

}  // namespace sfx::host
