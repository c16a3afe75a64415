#include "platform/host/interrupt.h"

#include <signal.h>

#include <csignal>

#include "platform/exception.h"
#include "platform/host/changed_inputs.h"

namespace sfx::host {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t caught = 0;
struct sigaction previous[sizeof kSignals / sizeof kSignals[0]];

extern "C" void OnSignal(int signal) { caught = signal; }

}  // namespace

CatchInterrupts::CatchInterrupts() {
  // Cleared before the handlers go in, so a signal that arrives during installation is kept.
  caught = 0;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked read or write returns and sees the flag
  for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &action, &previous[i]);
}

CatchInterrupts::~CatchInterrupts() {
  for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &previous[i], nullptr);
  // SIG_DFL replaces the action just restored, so the signal takes effect even if it was ignored
  // before.
  if (caught != 0) {
    ::signal(caught, SIG_DFL);
    ::raise(caught);
  }
}

int InterruptSignal() { return caught; }

void CheckInterrupted() {
  CheckInputsUnchanged();
  if (caught != 0) throw Exception("interrupted");
}

}  // namespace sfx::host
