#pragma once

namespace os {

// Advisory whole-file locks (flock) that keep two programs from talking to one device at once. They
// bind every program that asks for them; the kernel drops them with the last descriptor.
enum class TLockResult {
  lrLocked,         // this descriptor now holds the exclusive lock
  lrHeldElsewhere,  // another open file (another program, or another opening in this one) holds it
  lrUnsupported     // the file cannot be locked; go on without
};

TLockResult TryLockExclusive(int aDescriptor);

// Whether another open file holds the exclusive lock on aPath; false when that cannot be told.
bool ExclusivelyLockedElsewhere(const char* aPath);

}  // namespace os
