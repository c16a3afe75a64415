// The thread facility on CreateThread, for the stub and for sfxpack.exe alike.
#include "platform/threads.h"

#include <windows.h>

#include <bit>

#include "platform/win32/win32_platform.h"

namespace sfx {

namespace {

// Threads beyond the calling one; more than any caller asks for.
constexpr unsigned kMostThreads = 64;

struct Queue {
  volatile LONG next;
  LONG count;
  ParallelTask task;
  void* context;

  void Drain(unsigned thread) {
    for (LONG i; (i = InterlockedIncrement(&next) - 1) < count;)
      task(context, static_cast<std::size_t>(i), thread);
  }
};

// What a started thread gets: the queue and its own number.
struct Seat {
  Queue* queue;
  unsigned thread;
};

// A new thread starts on a stack aligned to 4 bytes only, while the compiler of sfxpack.exe keeps
// 16 for its SSE loads and stores: the entry realigns it.
[[gnu::force_align_arg_pointer]] DWORD WINAPI Worker(void* seat) {
  const Seat& s = *static_cast<Seat*>(seat);
  s.queue->Drain(s.thread);
  return 0;
}

}  // namespace

void RunParallel(std::size_t count, unsigned threads, ParallelTask task, void* context) {
  Queue queue{0, static_cast<LONG>(count), task, context};
  Seat seats[kMostThreads];
  HandleOwner owners[kMostThreads];
  HANDLE pool[kMostThreads];
  unsigned started = 0;
  const std::size_t wanted = count < threads ? count : threads;
  while (started + 1 < wanted && started < kMostThreads) {
    seats[started] = {&queue, started + 1};
    HANDLE thread = CreateThread(nullptr, 0, Worker, &seats[started], 0, nullptr);
    if (thread == nullptr) break;  // the threads that did start, and this one, share the rest
    owners[started].Reset(thread);
    pool[started++] = thread;
  }
  queue.Drain(0);
  // One wait at a time: the stub imports WaitForSingleObject already.
  for (unsigned i = 0; i < started; ++i) WaitForSingleObject(pool[i], INFINITE);
}

unsigned ProcessorCount() {
  // The call does not fail for the process itself; if it ever did, one thread does the work.
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
    return static_cast<unsigned>(std::popcount(process));
  return 1;
}

}  // namespace sfx
