#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "link/endpoint.h"

namespace usb {

// The endpoints of the open device, in the order they were added. The list is shared between the
// thread that opens and closes the device and threads that read and write, so every operation
// takes its lock; the endpoints it hands out stay valid for as long as the caller holds them.
class TEndPointList {
 public:
  TEndPointList() = default;
  TEndPointList(const TEndPointList&) = delete;
  TEndPointList& operator=(const TEndPointList&) = delete;
  ~TEndPointList() { DestroyAll(); }

  void Add(std::shared_ptr<TEndPoint> aEndPoint);
  int Count() const;
  // The endpoint at aIndex, or null for any index outside the list. Never throws.
  std::shared_ptr<TEndPoint> Get(int aIndex) const noexcept;
  std::shared_ptr<TEndPoint> operator[](int aIndex) const noexcept { return Get(aIndex); }
  // The first endpoint with this number and direction, or null.
  std::shared_ptr<TEndPoint> FindByParams(std::uint8_t aAdress, TDirection aDirection) const;
  // Index of the first endpoint of aDirection whose queue holds a package; -1 if none.
  int HasPackages(TDirection aDirection) const;
  // Shuts every endpoint down, front first, then empties the list.
  void DestroyAll();

 private:
  mutable std::mutex fMutex;
  std::vector<std::shared_ptr<TEndPoint>> fItems;
};

}  // namespace usb
