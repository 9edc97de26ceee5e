#include "link/os/thread.h"

namespace os {

TThread::~TThread() {
  WaitFor();
}

void TThread::Start() {
  fThread = std::thread([this] { Run(); });
}

void TThread::WaitFor() {
  if (fThread.joinable() && !IsCurrentThread()) fThread.join();
}

void TThread::Run() {
  ApplyPriorityToCurrentThread(fPriority);
  Execute();
  fFinished.store(true, std::memory_order_release);
}

}  // namespace os
