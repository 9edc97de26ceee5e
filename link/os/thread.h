#pragma once

#include <atomic>
#include <thread>

namespace os {

// Thread priorities relative to the process's normal level.
enum class TThreadPriority { tpLowest, tpLower, tpNormal, tpHigher, tpHighest };

// A thread object in the shape the link and the update worker need: created suspended, given a
// priority, started, asked to terminate (a flag its body polls) and waited for.
class TThread {
 public:
  TThread() = default;
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;
  // A derived class must call WaitFor in its own destructor (its Execute may still be running).
  virtual ~TThread();

  void SetPriority(TThreadPriority aPriority) { fPriority = aPriority; }
  TThreadPriority Priority() const { return fPriority; }

  // Starts Execute on a new thread and returns once that thread runs, at its priority. Called once.
  void Start();
  // Asks the body to end; the body notices it through Terminated().
  void Terminate() { fTerminated.store(true, std::memory_order_release); }
  bool Terminated() const { return fTerminated.load(std::memory_order_acquire); }
  // Waits until the body has returned; harmless when never started or already joined.
  void WaitFor();
  bool Finished() const { return fFinished.load(std::memory_order_acquire); }
  bool IsCurrentThread() const { return fThread.get_id() == std::this_thread::get_id(); }

 protected:
  virtual void Execute() = 0;

 private:
  void Run();

  std::thread fThread;
  TThreadPriority fPriority = TThreadPriority::tpNormal;
  std::atomic<bool> fTerminated{false};
  std::atomic<bool> fFinished{false};
};

// Applies a priority to the calling thread where the system allows it; raising it usually needs
// privileges a desktop user lacks, and then the thread keeps the normal level.
void ApplyPriorityToCurrentThread(TThreadPriority aPriority);

}  // namespace os
