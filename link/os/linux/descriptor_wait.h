#pragma once

#include <cstdint>

#include "link/os/handle.h"

namespace os {

// Where handles are file descriptors, one wait can cover a device node and an event together, so a
// pending read is abandoned at once when the event is signalled.

// What ended a wait for a descriptor together with an event.
enum class TDescriptorWait { dwReady, dwEvent, dwTimeout, dwFailed };

// Waits until aDescriptor reports one of aPollEvents (or an error/hang-up condition), or the event is
// signalled (its signal is consumed), or the time-out passes. aRevents receives the descriptor's
// poll result when dwReady is returned. The event may be none.
TDescriptorWait WaitForDescriptorOrEvent(int aDescriptor, short aPollEvents, THandle aEvent,
                                         std::uint32_t aTimeout, short* aRevents);

}  // namespace os
