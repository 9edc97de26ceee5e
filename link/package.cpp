/*
 * Keeps packets as owned copies of their bytes in a mutex-guarded queue. Add takes ownership,
 * TakeOldest gives it back, and Processed and DestroyAll free packets. Get and Last return plain
 * pointers after the lock is released, so these stay valid only until some thread removes the
 * packet.
 */
#include "link/package.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace usb {

std::unique_ptr<TPackage> TPackage::CreateNew(const std::uint8_t* aData, std::uint16_t aDataSize) {
  return std::make_unique<TPackage>(aData, aDataSize);
}

TPackage::TPackage(const std::uint8_t* aData, std::uint16_t aDataSize)
    : fData(std::make_unique<std::uint8_t[]>(aDataSize)), fDataSize(aDataSize) {
  if (aData && aDataSize > 0) std::memcpy(fData.get(), aData, aDataSize);
}

void TPackageList::Add(std::unique_ptr<TPackage> aPackage) {
  std::lock_guard lock(fMutex);
  fItems.push_back(std::move(aPackage));
}

int TPackageList::Count() const {
  std::lock_guard lock(fMutex);
  return static_cast<int>(fItems.size());
}

TPackage* TPackageList::Get(int aIndex) const {
  std::lock_guard lock(fMutex);
  if (aIndex < 0 || static_cast<std::size_t>(aIndex) >= fItems.size()) {
    throw std::out_of_range("package index out of range");
  }
  return fItems[static_cast<std::size_t>(aIndex)].get();
}

bool TPackageList::Available() const {
  std::lock_guard lock(fMutex);
  return !fItems.empty();
}

TPackage* TPackageList::Last() const {
  std::lock_guard lock(fMutex);
  return fItems.empty() ? nullptr : fItems.front().get();
}

void TPackageList::Processed() {
  // The returned packet is dropped here, which frees it after the lock is released.
  TakeOldest();
}

void TPackageList::Processed(TPackage* aPackage) {
  if (!aPackage) return;
  // Declared before the lock and so destroyed after it: the packet is freed with the mutex already
  // released.
  std::unique_ptr<TPackage> freed;
  std::lock_guard lock(fMutex);
  auto it = std::find_if(fItems.begin(), fItems.end(), [&](const auto& p) { return p.get() == aPackage; });
  if (it == fItems.end()) return;
  freed = std::move(*it);
  fItems.erase(it);
}

std::unique_ptr<TPackage> TPackageList::TakeOldest() {
  std::lock_guard lock(fMutex);
  if (fItems.empty()) return nullptr;
  std::unique_ptr<TPackage> oldest = std::move(fItems.front());
  fItems.pop_front();
  return oldest;
}

void TPackageList::DestroyAll() {
  // Takes over the whole queue in one swap; being declared before the lock, it frees the packets
  // only once the mutex is released.
  std::deque<std::unique_ptr<TPackage>> freed;
  std::lock_guard lock(fMutex);
  freed.swap(fItems);
}

}  // namespace usb
