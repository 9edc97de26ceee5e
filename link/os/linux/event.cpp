/*
 * Builds an auto-resetting event out of an eventfd counter, and waits on one or two of them, or on
 * one together with another descriptor. SetEvent adds to the counter and TryConsumeEvent reads it
 * back to zero, so several signals before a read count as one. The waits poll first and then try
 * to consume: poll takes nothing, so the read decides which waiter gets the signal, and the loser
 * polls again. A TDeadline fixed at entry bounds the total time over all these rounds.
 */
#include "link/os/event.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

#include "link/os/linux/descriptor_wait.h"

namespace os {
namespace {

using Clock = std::chrono::steady_clock;

// Remaining milliseconds for poll(), or -1 for a wait without limit.
class TDeadline {
 public:
  // The end is fixed once on the steady clock, so a wait that starts over gets only what is left
  // of its time.
  explicit TDeadline(std::uint32_t aTimeout)
      : fInfinite(aTimeout == kInfinite), fEnd(Clock::now() + std::chrono::milliseconds(aTimeout)) {}

  int RemainingForPoll() const {
    if (fInfinite) return -1;
    // Rounded up: with 0.4 ms left, a truncated 0 would make poll() report the time-out early,
    // while ceil gives 1.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(fEnd - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
  }

 private:
  bool fInfinite;
  Clock::time_point fEnd;
};

int PollRetrying(pollfd* aFds, nfds_t aCount, const TDeadline& aDeadline) {
  for (;;) {
    const int rc = ::poll(aFds, aCount, aDeadline.RemainingForPoll());
    // A signal handler can interrupt poll(); the next try works out the remaining time afresh.
    if (rc >= 0 || errno != EINTR) return rc;
  }
}

}  // namespace

THandle CreateEvent() {
  // Non-blocking, so that a waiter that lost the race for the signal gets EAGAIN from its read
  // instead of hanging in it.
  const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  return fd < 0 ? kNoneHandle : static_cast<THandle>(fd);
}

bool SetEvent(THandle aEvent) {
  if (aEvent == kNoneHandle) return false;
  const std::uint64_t one = 1;
  for (;;) {
    const ssize_t rc = ::write(static_cast<int>(aEvent), &one, sizeof one);
    if (rc == sizeof one) return true;
    // EAGAIN means the counter is saturated: the event is signalled already.
    if (rc < 0 && errno == EAGAIN) return true;
    if (rc < 0 && errno == EINTR) continue;
    return false;
  }
}

bool TryConsumeEvent(THandle aEvent) {
  if (aEvent == kNoneHandle) return false;
  std::uint64_t value = 0;
  for (;;) {
    // A read returns the whole counter and clears it: after three SetEvent calls one read gets 3
    // and the next fails with EAGAIN.
    const ssize_t rc = ::read(static_cast<int>(aEvent), &value, sizeof value);
    if (rc == sizeof value) return true;
    if (rc < 0 && errno == EINTR) continue;
    return false;  // EAGAIN: another waiter took the signal first
  }
}

TWaitResult WaitForEvent(THandle aEvent, std::uint32_t aTimeout) {
  const TWaitResult r = WaitForEither(aEvent, kNoneHandle, aTimeout);
  return r == TWaitResult::wrSecond ? TWaitResult::wrFailed : r;
}

TWaitResult WaitForEither(THandle aFirst, THandle aSecond, std::uint32_t aTimeout) {
  if (aFirst == kNoneHandle && aSecond == kNoneHandle) return TWaitResult::wrFailed;
  const TDeadline deadline(aTimeout);
  for (;;) {
    pollfd fds[2];
    nfds_t count = 0;
    THandle order[2];
    for (THandle h : {aFirst, aSecond}) {
      // A none handle is left out, so fds may hold a single entry; order leads from its index back
      // to the handle.
      if (h == kNoneHandle) continue;
      fds[count] = {static_cast<int>(h), POLLIN, 0};
      order[count++] = h;
    }
    const int rc = PollRetrying(fds, count, deadline);
    if (rc < 0) return TWaitResult::wrFailed;
    if (rc == 0) return TWaitResult::wrTimeout;
    // Scanned in argument order: when both are signalled the first wins and the second keeps its
    // signal for a later wait.
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents & POLLNVAL) return TWaitResult::wrFailed;
      if ((fds[i].revents & POLLIN) && TryConsumeEvent(order[i])) {
        return order[i] == aFirst ? TWaitResult::wrFirst : TWaitResult::wrSecond;
      }
    }
    // Another waiter consumed the signal between poll and read: keep waiting for the rest of the time.
  }
}

TDescriptorWait WaitForDescriptorOrEvent(int aDescriptor, short aPollEvents, THandle aEvent,
                                         std::uint32_t aTimeout, short* aRevents) {
  const TDeadline deadline(aTimeout);
  for (;;) {
    pollfd fds[2] = {{aDescriptor, aPollEvents, 0}, {static_cast<int>(aEvent), POLLIN, 0}};
    const nfds_t count = aEvent == kNoneHandle ? 1 : 2;
    const int rc = PollRetrying(fds, count, deadline);
    if (rc < 0) return TDescriptorWait::dwFailed;
    if (rc == 0) return TDescriptorWait::dwTimeout;
    if (count == 2 && (fds[1].revents & POLLNVAL)) return TDescriptorWait::dwFailed;
    // The event is tried before the descriptor and wins when both are ready.
    if (count == 2 && (fds[1].revents & POLLIN) && TryConsumeEvent(aEvent)) return TDescriptorWait::dwEvent;
    // Any bit counts, since poll() also reports POLLERR and POLLHUP unasked; the caller tells them
    // apart through aRevents.
    if (fds[0].revents != 0) {
      if (aRevents) *aRevents = fds[0].revents;
      return TDescriptorWait::dwReady;
    }
  }
}

}  // namespace os
