#include "link/os/thread.h"

#include <future>

namespace os {

TThread::~TThread() {
  WaitFor();
}

void TThread::Start() {
  // Returns once the body is about to run. A thread can take a long while to get going on a busy
  // machine (and under Wine every start is a round trip to its server); a caller that exchanges
  // reports with a deadline right after opening would otherwise spend that deadline on the start.
  std::promise<void> running;
  std::future<void> started = running.get_future();
  // The promise goes with the thread: it must outlive its own set_value, which may still be running
  // when this caller wakes.
  fThread = std::thread([this, running = std::move(running)]() mutable {
    ApplyPriorityToCurrentThread(fPriority);
    running.set_value();
    Run();
  });
  started.wait();
}

void TThread::WaitFor() {
  if (fThread.joinable() && !IsCurrentThread()) fThread.join();
}

void TThread::Run() {
  Execute();
  fFinished.store(true, std::memory_order_release);
}

}  // namespace os
