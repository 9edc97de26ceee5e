/*
 * Holds one process-wide dialog pointer, atomic so that threads can swap and read it concurrently.
 */
#include "containers/container_ui.h"

#include <atomic>

namespace containers {
namespace {
std::atomic<TContainerUi*> gContainerUi{nullptr};
}  // namespace

TContainerUi* SetContainerUi(TContainerUi* aUi) {
  return gContainerUi.exchange(aUi);
}

TContainerUi* ContainerUi() {
  return gContainerUi.load();
}

}  // namespace containers
