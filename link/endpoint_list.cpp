/*
 * Keeps the shared endpoint pointers in a vector behind one mutex and returns copies of them, so
 * an endpoint in a caller's hands outlives its removal from the list.
 */
#include "link/endpoint_list.h"

namespace usb {

void TEndPointList::Add(std::shared_ptr<TEndPoint> aEndPoint) {
  std::lock_guard lock(fMutex);
  fItems.push_back(std::move(aEndPoint));
}

int TEndPointList::Count() const {
  std::lock_guard lock(fMutex);
  return static_cast<int>(fItems.size());
}

std::shared_ptr<TEndPoint> TEndPointList::Get(int aIndex) const noexcept {
  std::lock_guard lock(fMutex);
  if (aIndex < 0 || static_cast<std::size_t>(aIndex) >= fItems.size()) return nullptr;
  return fItems[static_cast<std::size_t>(aIndex)];
}

std::shared_ptr<TEndPoint> TEndPointList::FindByParams(std::uint8_t aAdress, TDirection aDirection) const {
  std::lock_guard lock(fMutex);
  for (const auto& endpoint : fItems) {
    // The stored number has lost its direction bit, so 0x81 and 0x01 both compare as 1 and only
    // the direction tells them apart.
    if (endpoint->Adress() == aAdress && endpoint->Direction() == aDirection) return endpoint;
  }
  return nullptr;
}

// The index is a snapshot: DestroyAll may empty the list once the lock is released, so a later Get
// with it can return null.
int TEndPointList::HasPackages(TDirection aDirection) const {
  std::lock_guard lock(fMutex);
  for (std::size_t i = 0; i < fItems.size(); ++i) {
    if (fItems[i]->Direction() == aDirection && fItems[i]->Packages().Available()) return static_cast<int>(i);
  }
  return -1;
}

void TEndPointList::DestroyAll() {
  std::vector<std::shared_ptr<TEndPoint>> items;
  {
    std::lock_guard lock(fMutex);
    items.swap(fItems);
  }
  // Outside the lock: shutting an endpoint down waits for its thread, which must not block readers
  // of the list meanwhile.
  for (auto& endpoint : items)
    endpoint->Shutdown();
}

}  // namespace usb
