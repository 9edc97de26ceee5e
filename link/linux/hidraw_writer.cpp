/*
 * Hands reports to a thread that does the blocking write, while the caller waits on events with a
 * time limit. Write posts a copy of the data under a new job number and wakes Run; Run writes it,
 * publishes the result under the mutex and signals DoneEvent. The two job counters tell whether
 * the thread is free and whose result is stored. State shared by both sides lives in TState, which
 * either side can outlive.
 */
#include "link/linux/hidraw_writer.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <vector>

#include "link/os/event.h"
#include "link/os/linux/descriptor_wait.h"

namespace usb {
namespace {

using Clock = std::chrono::steady_clock;

// What is left of a caller's time limit, in the form the os waits take.
class TTimeLimit {
 public:
  explicit TTimeLimit(std::uint32_t aTimeout)
      : fInfinite(aTimeout == os::kInfinite), fEnd(Clock::now() + std::chrono::milliseconds(aTimeout)) {}

  std::uint32_t Remaining() const {
    if (fInfinite) return os::kInfinite;
    // Rounded up, so that 0.4 ms left becomes a wait of 1 ms and not a wait of 0 that ends before
    // the limit.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(fEnd - Clock::now()).count();
    return left > 0 ? static_cast<std::uint32_t>(left) : 0;
  }

 private:
  bool fInfinite;
  Clock::time_point fEnd;
};

}  // namespace

struct THidrawWriter::TState {
  explicit TState(std::shared_ptr<TDescriptor> aDescriptor) : Descriptor(std::move(aDescriptor)) {}
  // Also runs when Create got only one of the events; closing a none handle does nothing.
  ~TState() {
    os::CloseHandle(DoneEvent);
    os::CloseHandle(StopEvent);
  }

  std::shared_ptr<TDescriptor> Descriptor;
  os::THandle DoneEvent = os::kNoneHandle;  // signalled after every finished write
  os::THandle StopEvent = os::kNoneHandle;  // ends a wait for room in the device's queue

  // Guards the fields below it. The events and the descriptor are used without it.
  std::mutex Mutex;
  std::condition_variable Posted;
  bool Stop = false;
  bool Writing = false;  // the thread is between taking a report and finishing its write()
  // Equal counters mean the thread is free. With a report outstanding, PostedJob is one ahead, for
  // example 5 against 4, and stays so if the caller gives up.
  std::uint64_t PostedJob = 0;
  std::uint64_t FinishedJob = 0;
  std::vector<std::uint8_t> Data;
  TIoStatus Result = TIoStatus::ioFailed;
  std::size_t Transferred = 0;
};

std::unique_ptr<THidrawWriter> THidrawWriter::Create(std::shared_ptr<TDescriptor> aDescriptor) {
  auto state = std::make_shared<TState>(std::move(aDescriptor));
  state->DoneEvent = os::CreateEvent();
  state->StopEvent = os::CreateEvent();
  if (state->DoneEvent == os::kNoneHandle || state->StopEvent == os::kNoneHandle) return nullptr;
  // std::thread throws system_error when no thread can be started.
  try {
    return std::unique_ptr<THidrawWriter>(new THidrawWriter(std::move(state)));
  } catch (const std::system_error&) {
    return nullptr;
  }
}

// The thread's function holds its own share of the state. fState must stay declared before
// fThread, because the thread copies it while being constructed.
THidrawWriter::THidrawWriter(std::shared_ptr<TState> aState)
    : fState(std::move(aState)), fThread([state = fState] { Run(state); }) {}

THidrawWriter::~THidrawWriter() {
  bool writing = false;
  {
    std::lock_guard lock(fState->Mutex);
    fState->Stop = true;
    // Read under the same lock that sets Stop: if it is false, the thread sees Stop before it
    // takes another report, so the join below is short. A report posted but not yet taken is
    // dropped.
    writing = fState->Writing;
  }
  fState->Posted.notify_all();
  os::SetEvent(fState->StopEvent);
  // A write() in the kernel cannot be interrupted; the thread owns a share of everything it uses.
  if (writing) {
    fThread.detach();
  } else {
    fThread.join();
  }
}

void THidrawWriter::Run(const std::shared_ptr<TState>& aState) {
  TState& s = *aState;
  const int descriptor = s.Descriptor->Get();
  ISysCalls& calls = s.Descriptor->Calls();
  for (;;) {
    std::vector<std::uint8_t> data;
    {
      std::unique_lock lock(s.Mutex);
      s.Posted.wait(lock, [&] { return s.Stop || s.PostedJob != s.FinishedJob; });
      if (s.Stop) return;
      s.Writing = true;
      // Takes the bytes out under the lock, so that the write runs without it and a caller can
      // still check the counters and time out.
      data.swap(s.Data);
    }
    TIoStatus result = TIoStatus::ioFailed;
    std::size_t transferred = 0;
    for (;;) {
      const ssize_t written = calls.Write(descriptor, data.data(), data.size());
      if (written >= 0) {
        result = TIoStatus::ioOk;
        transferred = static_cast<std::size_t>(written);
        break;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) break;
      // A non-blocking descriptor without room: wait for room, or for the writer to be closed.
      short revents = 0;
      // StopEvent's signal is used up here, but Stop was set before it was signalled, so the outer
      // loop returns on its next pass. The report ends as ioFailed.
      if (os::WaitForDescriptorOrEvent(descriptor, POLLOUT, s.StopEvent, os::kInfinite, &revents) !=
          os::TDescriptorWait::dwReady) {
        break;
      }
    }
    {
      std::lock_guard lock(s.Mutex);
      s.Writing = false;
      // PostedJob is still this report's number, since Write posts nothing while the counters
      // differ.
      s.FinishedJob = s.PostedJob;
      s.Result = result;
      s.Transferred = transferred;
    }
    // Signalled after the result is stored; the other way round, a caller could use up the signal,
    // find its job unfinished and sleep on.
    os::SetEvent(s.DoneEvent);
  }
}

TIoStatus THidrawWriter::Write(const std::uint8_t* aData, std::size_t aSize, std::uint32_t aTimeout,
                               os::THandle aCancel, std::size_t& aTransferred) {
  aTransferred = 0;
  const TTimeLimit limit(aTimeout);
  TState& s = *fState;

  // Waits for the done event or the cancel event; tells how the wait ended.
  auto waitForWriter = [&]() { return os::WaitForEither(s.DoneEvent, aCancel, limit.Remaining()); };

  std::uint64_t job = 0;
  // Waits until the thread is free, which it may not be after an abandoned write. A time-out only
  // sets a flag, so the counters get one last check and a write finishing right at the limit still
  // counts.
  for (bool timedOut = false;;) {
    {
      std::lock_guard lock(s.Mutex);
      if (s.PostedJob == s.FinishedJob) {
        s.Data.assign(aData, aData + aSize);
        job = ++s.PostedJob;
        break;
      }
    }
    if (timedOut) return TIoStatus::ioTimeout;
    switch (waitForWriter()) {
      case os::TWaitResult::wrFirst:
        break;
      case os::TWaitResult::wrSecond:
        return TIoStatus::ioCancelled;
      case os::TWaitResult::wrTimeout:
        timedOut = true;
        break;
      case os::TWaitResult::wrFailed:
        return TIoStatus::ioFailed;
    }
  }
  s.Posted.notify_one();

  // A wake-up proves nothing by itself, because DoneEvent may still hold the signal of an
  // abandoned write. If job 4 was given up and finished later, job 5 can be posted at once and
  // wake on the old signal; FinishedJob is then 4, and the loop waits again.
  for (bool timedOut = false;;) {
    {
      std::lock_guard lock(s.Mutex);
      if (s.FinishedJob == job) {
        aTransferred = s.Transferred;
        return s.Result;
      }
    }
    if (timedOut) return TIoStatus::ioTimeout;
    switch (waitForWriter()) {
      case os::TWaitResult::wrFirst:
        break;  // some write finished; the check above tells whether it was ours
      case os::TWaitResult::wrSecond:
        return TIoStatus::ioCancelled;
      case os::TWaitResult::wrTimeout:
        timedOut = true;
        break;
      case os::TWaitResult::wrFailed:
        return TIoStatus::ioFailed;
    }
  }
}

}  // namespace usb
