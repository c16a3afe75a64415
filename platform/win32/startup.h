// What the C++ code of the stub needs before it runs, done by the stub itself: the stub has no
// start-up code of a C run-time, only msvcrt.dll's functions.
#pragma once

namespace sfx {

// Runs the static initialisers and makes operator new throw std::bad_alloc when memory runs out.
// Once, first thing in the process.
void StartRuntime();

}  // namespace sfx
