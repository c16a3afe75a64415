// What the C++ code of the stub needs before it runs, done by the stub itself: the stub has no
// start-up code of a C run-time, only msvcrt.dll's functions.
#pragma once

namespace sfx {

// The process's exit code when memory runs out: the stub's code for a failure.
inline constexpr unsigned kOutOfMemoryExitCode = 1;

// Runs the static initialisers and makes operator new end the process with kOutOfMemoryExitCode
// when memory runs out. Once, first thing in the process.
void StartRuntime();

}  // namespace sfx
