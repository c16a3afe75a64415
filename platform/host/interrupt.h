// SIGINT, SIGTERM and SIGHUP (on Win32 the console's Ctrl+C, Ctrl+Break and close) as a failure:
// while CatchInterrupts is in force a signal only sets a flag, which the long loops (reading,
// writing, compressing) poll, so that an interrupted command fails like any other, undoing what it
// wrote on the way out. Afterwards the process ends by the signal, as the caller expects.
#pragma once

namespace sfx::host {

// Installs the handlers for the life of the object; the destructor restores the old ones and, if a
// signal came, raises it again with its default action.
class CatchInterrupts {
 public:
  CatchInterrupts();
  ~CatchInterrupts();
  CatchInterrupts(const CatchInterrupts&) = delete;
  CatchInterrupts& operator=(const CatchInterrupts&) = delete;
};

// The signal that came, or 0.
int InterruptSignal();

// Raises Exception("interrupted") once a signal has come, and the failure of a mapped input that
// changed while it was read (changed_inputs.h) once that happened.
void CheckInterrupted();

}  // namespace sfx::host
