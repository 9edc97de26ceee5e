#pragma once

#include <memory>
#include <string>
#include <vector>

#include "link/linux/hidraw_known_paths.h"
#include "link/linux/udev_handles.h"

namespace usb {

struct THidrawChange {
  bool Arrival = false;  // false: removal
  std::string Path;
};

// Watches udev for hidraw nodes coming and going. Events are those udev has finished with (its
// rules have run, so a new node has its permissions). Not thread-safe: one thread receives.
class THidrawMonitor {
 public:
  // Null when udev refuses a monitor (no netlink access, for example).
  static std::unique_ptr<THidrawMonitor> Create(std::shared_ptr<TKnownHidrawPaths> aKnownPaths);

  // Readable while events wait.
  int Descriptor() const;

  // Every event waiting now, oldest first, without blocking. Arrivals are remembered in the known
  // paths; removals carry the remembered path. Nodes whose path cannot be told are skipped.
  std::vector<THidrawChange> ReceiveAll();

 private:
  THidrawMonitor(TUdev aContext, TUdevMonitor aMonitor, std::shared_ptr<TKnownHidrawPaths> aKnownPaths);

  TUdev fContext;
  TUdevMonitor fMonitor;
  std::shared_ptr<TKnownHidrawPaths> fKnownPaths;
};

}  // namespace usb
