#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace usb {

// One packet (one HID report) with a buffer of exactly its size.
class TPackage {
 public:
  // Copies aDataSize bytes from aData; without aData the buffer is zero-filled.
  static std::unique_ptr<TPackage> CreateNew(const std::uint8_t* aData, std::uint16_t aDataSize);

  TPackage(const std::uint8_t* aData, std::uint16_t aDataSize);

  std::uint8_t* Data() { return fData.get(); }
  const std::uint8_t* Data() const { return fData.get(); }
  std::uint16_t DataSize() const { return fDataSize; }

 private:
  std::unique_ptr<std::uint8_t[]> fData;
  std::uint16_t fDataSize;
};

// A first-in-first-out queue of owned packets. Packets are appended at the end and consumed from the
// front, so the front (Last) is always the OLDEST packet. Every operation is atomic with respect to
// the others: an endpoint's I/O thread, producers and consumers share one list.
class TPackageList {
 public:
  TPackageList() = default;
  TPackageList(const TPackageList&) = delete;
  TPackageList& operator=(const TPackageList&) = delete;
  ~TPackageList() { DestroyAll(); }

  void Add(std::unique_ptr<TPackage> aPackage);
  int Count() const;
  // The package at aIndex; std::out_of_range for an index outside the list.
  TPackage* Get(int aIndex) const;
  TPackage* operator[](int aIndex) const { return Get(aIndex); }
  bool Available() const;
  // The oldest package (the front), or null when empty. Not the newest one.
  TPackage* Last() const;
  // Frees and removes the oldest package; nothing on an empty list.
  void Processed();
  // Removes the first occurrence of aPackage and frees it. A package that is not in the list is
  // not the list's to free and is left alone; null does nothing.
  void Processed(TPackage* aPackage);
  // Removes the oldest package and hands it to the caller; null when empty.
  std::unique_ptr<TPackage> TakeOldest();
  void DestroyAll();

 private:
  mutable std::mutex fMutex;
  std::deque<std::unique_ptr<TPackage>> fItems;
};

}  // namespace usb
