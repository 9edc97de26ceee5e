/*
 * Tests packages, the lists that hold them, and end points with their own list, all without a
 * device or a running component. Packages are handed over to a list, which is consumed from the
 * front, oldest first. End points are created with no owner, so address decoding, event creation
 * and shutdown can be checked on their own. The two kinds of list treat a bad index differently:
 * the package list throws, the end point list gives null.
 */
#include "link/package.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "link/endpoint_list.h"

namespace {

using usb::TDirection;
using usb::TEndPoint;
using usb::TEndPointList;
using usb::TPackage;
using usb::TPackageList;
using usb::TTransferMode;

// Fills the whole package with aFirst, so the first byte is enough to recognise it later. The
// vector ends with this function, while the package lives on with its own copy.
std::unique_ptr<TPackage> PackageOf(std::uint8_t aFirst, std::uint16_t aSize = 4) {
  std::vector<std::uint8_t> data(aSize, aFirst);
  return TPackage::CreateNew(data.data(), aSize);
}

TEST(PackageList, LastIsTheOldestAndProcessedConsumesFromTheFront) {
  TPackageList list;
  EXPECT_EQ(list.Last(), nullptr);
  list.Processed();  // empty: nothing happens
  EXPECT_FALSE(list.Available());

  list.Add(PackageOf(1));
  list.Add(PackageOf(2));
  list.Add(PackageOf(3));
  ASSERT_NE(list.Last(), nullptr);
  // Last gives index 0, not the newest entry: additions go to the back, so the package marked 3 is
  // at index 2.
  EXPECT_EQ(list.Last()->Data()[0], 1);
  EXPECT_EQ(list[2]->Data()[0], 3);
  list.Processed();
  EXPECT_EQ(list.Last()->Data()[0], 2);
  EXPECT_EQ(list.Count(), 2);
}

TEST(PackageList, ProcessedWithAPackageRemovesThatOneOnlyAndIgnoresStrangers) {
  TPackageList list;
  list.Add(PackageOf(1));
  list.Add(PackageOf(2));
  // Takes out the newer package by identity; the older one at the front, which a call without an
  // argument would have removed, stays.
  list.Processed(list.Get(1));
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Last()->Data()[0], 1);

  auto stranger = PackageOf(9);
  list.Processed(stranger.get());  // not the list's: left alone, the caller still owns it
  list.Processed(nullptr);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(stranger->Data()[0], 9);
}

TEST(PackageList, OutOfRangeIndexIsTheListsErrorAndDestroyAllEmpties) {
  TPackageList list;
  list.Add(PackageOf(1));
  // With one package in the list, 1 is the first index past the end.
  EXPECT_THROW(list.Get(1), std::out_of_range);
  EXPECT_THROW(list.Get(-1), std::out_of_range);
  list.DestroyAll();
  EXPECT_EQ(list.Count(), 0);
}

TEST(Package, KeepsExactlyItsSizeAndStartsZeroedWithoutData) {
  // A null pointer with a nonzero size is allowed and gives five zero bytes.
  auto package = TPackage::CreateNew(nullptr, 5);
  EXPECT_EQ(package->DataSize(), 5);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(package->Data()[i], 0);
  const std::uint8_t bytes[] = {7, 8};
  auto copy = TPackage::CreateNew(bytes, 2);
  EXPECT_EQ(copy->Data()[1], 8);
}

struct TAddressCase {
  std::uint8_t raw;
  std::uint8_t adress;
  TDirection direction;
};

class EndPointAddress : public ::testing::TestWithParam<TAddressCase> {};

TEST_P(EndPointAddress, DecodesNumberAndDirectionFromTheRawAddress) {
  const auto& c = GetParam();
  // The end point takes the raw address and splits it itself: the top bit gives the direction and
  // the low five bits the number.
  auto endpoint = TEndPoint::CreateDirect(nullptr, c.raw, TTransferMode::tmInterrupt, 64);
  EXPECT_EQ(endpoint->Adress(), c.adress);
  EXPECT_EQ(endpoint->Direction(), c.direction);
  EXPECT_EQ(endpoint->PacketSize(), 64);
  // Without an owner there is no pipe; each direction has exactly its own events.
  EXPECT_NE(endpoint->TerminateEvent(), os::kNoneHandle);
  if (c.direction == TDirection::dRead) {
    EXPECT_NE(endpoint->ReadEvent(), os::kNoneHandle);
    EXPECT_EQ(endpoint->WriteStartEvent(), os::kNoneHandle);
    EXPECT_EQ(endpoint->WriteFinishEvent(), os::kNoneHandle);
  } else {
    EXPECT_EQ(endpoint->ReadEvent(), os::kNoneHandle);
    EXPECT_NE(endpoint->WriteStartEvent(), os::kNoneHandle);
    EXPECT_NE(endpoint->WriteFinishEvent(), os::kNoneHandle);
  }
}

// 0x9F has the top bit set, so it reads, and its low five bits give 31. 0x3F has the top bit
// clear, so it writes; its bit 5 is not part of the number, as 63 AND 31 is 31.
INSTANTIATE_TEST_SUITE_P(Table, EndPointAddress,
                         ::testing::Values(TAddressCase{0x81, 1, TDirection::dRead},
                                           TAddressCase{0x01, 1, TDirection::dWrite},
                                           TAddressCase{0x9F, 31, TDirection::dRead},
                                           TAddressCase{0x3F, 31, TDirection::dWrite}));

TEST(EndPoint, DescriptorGivesAddressTransferTypeAndPacketSize) {
  // 0x82 splits into the read bit and number 2. The attributes 0x07 carry a bit beyond the two
  // that select the transfer type, and it must not disturb the result.
  const usb::TEndPointDescriptor descriptor{7, 5, 0x82, 0x07, 512, 1};
  auto endpoint = TEndPoint::CreateByDescriptor(nullptr, descriptor);
  EXPECT_EQ(endpoint->Adress(), 2);
  EXPECT_EQ(endpoint->Direction(), TDirection::dRead);
  EXPECT_EQ(endpoint->TransferMode(), TTransferMode::tmInterrupt);  // 7 AND 3
  EXPECT_EQ(endpoint->PacketSize(), 512);
}

TEST(EndPoint, DirectReadCounterNestsAndNeverGoesBelowZero) {
  auto endpoint = TEndPoint::CreateDirect(nullptr, 0x81, TTransferMode::tmInterrupt, 64);
  // A release without a matching request leaves 0. Had it gone to -1, the two requests and one
  // release below would end at 0 and not at 1.
  endpoint->DirectRead(false);
  EXPECT_EQ(endpoint->DirectReaders(), 0);
  endpoint->DirectRead(true);
  endpoint->DirectRead(true);
  endpoint->DirectRead(false);
  EXPECT_EQ(endpoint->DirectReaders(), 1);
}

TEST(EndPointList, GetNeverThrowsAndLookupsFollowListOrder) {
  TEndPointList list;
  list.Add(TEndPoint::CreateDirect(nullptr, 0x01, TTransferMode::tmInterrupt, 8));
  list.Add(TEndPoint::CreateDirect(nullptr, 0x81, TTransferMode::tmInterrupt, 8));
  list.Add(TEndPoint::CreateDirect(nullptr, 0x82, TTransferMode::tmBulk, 8));
  // The same address as index 1 in another transfer mode: a lookup by number and direction cannot
  // tell them apart, so position decides.
  list.Add(TEndPoint::CreateDirect(nullptr, 0x81, TTransferMode::tmBulk, 8));

  EXPECT_EQ(list.Get(-1), nullptr);
  EXPECT_EQ(list.Get(list.Count()), nullptr);
  EXPECT_EQ(list.FindByParams(1, TDirection::dWrite), list.Get(0));
  EXPECT_EQ(list.FindByParams(1, TDirection::dRead), list.Get(1));  // the first of two matches
  EXPECT_EQ(list.FindByParams(3, TDirection::dRead), nullptr);

  // -1 stands for no match, since 0 is a valid index.
  EXPECT_EQ(list.HasPackages(TDirection::dRead), -1);
  list.Get(0)->Packages().Add(PackageOf(1));  // only a write endpoint holds packages
  EXPECT_EQ(list.HasPackages(TDirection::dRead), -1);
  // Index 3 is filled before index 2, so the answer 2 shows that position in the list counts and
  // not the order of arrival.
  list.Get(3)->Packages().Add(PackageOf(1));
  list.Get(2)->Packages().Add(PackageOf(1));
  EXPECT_EQ(list.HasPackages(TDirection::dRead), 2);  // the lowest index

  list.DestroyAll();
  EXPECT_EQ(list.Count(), 0);
}

TEST(EndPointList, AnEndPointHeldByACallerOutlivesDestroyAllButIsShutDown) {
  TEndPointList list;
  list.Add(TEndPoint::CreateDirect(nullptr, 0x81, TTransferMode::tmInterrupt, 8));
  // The caller's hold keeps the object alive after the list lets go of it, so the calls on held
  // below remain valid.
  auto held = list.FindByParams(1, TDirection::dRead);
  list.DestroyAll();
  ASSERT_NE(held, nullptr);
  EXPECT_TRUE(held->IsShutDown());
  // Being alive is not being usable: once shut down, the end point accepts no package for writing.
  EXPECT_FALSE(held->QueueForWrite(PackageOf(1)));
}

}  // namespace
