// Work spread over threads, behind one interface: std::thread on POSIX, Win32 threads in the
// Windows builds (whose run-time has no std::thread).
#pragma once

#include <cstddef>

namespace sfx {

// One unit of work: the index of the unit, with the caller's context and the number of the thread
// that runs it (below the threads asked for, the calling thread's 0), so that each thread can have
// its own work area. It must not throw.
using ParallelTask = void (*)(void* context, std::size_t index, unsigned thread);

// Runs task(context, i, thread) for every i below count on at most threads threads, the calling
// thread among them. Each thread takes the next index not yet taken, so units start in ascending order
// but may end in any. Returns when every unit has ended. A thread that cannot be started leaves
// its share to the others, so the work is done even with no extra thread at all.
void RunParallel(std::size_t count, unsigned threads, ParallelTask task, void* context);

// The processors this process may run on, at least 1.
unsigned ProcessorCount();

}  // namespace sfx
