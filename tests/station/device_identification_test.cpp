// Identification of the station by TDevice::Update: the reply's fields and texts, the mode rules,
// and what a missing reply or a closed link leaves behind.
#include <gtest/gtest.h>

#include "device_test_support.h"

namespace {

using devicetest::Bytes;
using devicetest::IdentificationData;
using devicetest::kIdentify;
using devicetest::Reply;
using station::TDeviceMode;

// Each unit goes out low byte first, so U+00FC becomes 0xFC, 0x00. The terminator is optional
// because the station may end a text simply by ending the reply.
Bytes Utf16(const std::u16string& aText, bool aTerminated) {
  Bytes bytes;
  for (char16_t unit : aText) {
    bytes.push_back(static_cast<std::uint8_t>(unit));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  if (aTerminated) bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

// Mode, valid flag and two 32-bit versions make 1 + 1 + 4 + 4 = 10 bytes. Cutting there removes
// whatever the empty texts added, so a case can append texts of its own.
Bytes FixedPart(std::uint8_t aMode, std::uint8_t aValid, std::uint32_t aBootloader, std::uint32_t aFirmware) {
  Bytes bytes = IdentificationData(aMode, aValid, aBootloader, aFirmware, u"", u"");
  bytes.resize(10);
  return bytes;
}

Bytes Concat(std::initializer_list<Bytes> aParts) {
  Bytes all;
  for (const Bytes& part : aParts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

struct TIdentificationCase {
  const char* name;
  friend void PrintTo(const TIdentificationCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }
  Bytes replyData;
  std::uint8_t mode;
  bool valid;
  std::uint32_t bootloader;
  std::uint32_t firmware;
  std::string manufacturer;
  std::string description;
};

class DeviceIdentification : public devicetest::TStationFixture,
                             public ::testing::WithParamInterface<TIdentificationCase> {};

TEST_P(DeviceIdentification, StoresWhatTheReplyCarries) {
  const TIdentificationCase& c = GetParam();
  station->Answer(kIdentify, {Reply(kIdentify, c.replyData)});
  device->Update(false);

  // Compared as a number because the device keeps a mode byte it does not know, such as 7, just as
  // it was sent.
  EXPECT_EQ(static_cast<int>(device->Mode()), c.mode);
  EXPECT_EQ(device->FirmwareValid(), c.valid);
  EXPECT_EQ(device->BootloaderVersion(), c.bootloader);
  EXPECT_EQ(device->FirmwareVersion(), c.firmware);
  EXPECT_EQ(device->Manufacturer(), c.manufacturer);
  EXPECT_EQ(device->Description(), c.description);
  EXPECT_EQ(device->Count(), 0);

  const auto commands = station->Commands();
  // Exactly one command, the identification request: the device must not go on to ask for sectors
  // in any of these modes.
  ASSERT_EQ(commands.size(), 1u) << "no sector may be asked outside the bootloader";
  EXPECT_EQ(commands[0].Header(), kIdentify);
  EXPECT_EQ(commands[0].Length(), 2);
}

// The cases with hand-built texts probe where a text ends. TextsFillTheWholeReply uses all 62 data
// bytes: 10 fixed, 14 for the first text with its terminator and 38 for the 19 characters of the
// second. In ShortReplyReadsMissingBytesAsZero only the lowest byte of the bootloader version
// arrives, so it reads as 0x78 and the firmware version as 0.
INSTANTIATE_TEST_SUITE_P(
    Table, DeviceIdentification,
    ::testing::Values(
        TIdentificationCase{"BothTextsTerminated",
                            IdentificationData(2, 1, 0x01020304, 0x8A, u"Varlow", u"Corvane"), 2, true,
                            0x01020304, 0x8A, "Varlow", "Corvane"},
        TIdentificationCase{"VersionsAreOpaque32BitNumbers",
                            IdentificationData(2, 1, 0xFFFFFFFF, 0x80000001, u"", u""), 2, true, 0xFFFFFFFF,
                            0x80000001, "", ""},
        TIdentificationCase{"DescriptionWithoutZeroEndsWithTheReply",
                            Concat({FixedPart(2, 1, 1, 2), Utf16(u"Varlow", true), Utf16(u"Corvane", false)}),
                            2, true, 1, 2, "Varlow", "Corvane"},
        TIdentificationCase{"ManufacturerWithoutZeroTakesTheRest",
                            Concat({FixedPart(2, 1, 1, 2), Utf16(u"ABC", false)}), 2, true, 1, 2, "ABC", ""},
        TIdentificationCase{
            "OddLastByteIsNoCharacter",
            Concat({FixedPart(2, 1, 1, 2), Utf16(u"A", true), Utf16(u"B", false), Bytes{0x43}}), 2, true, 1,
            2, "A", "B"},
        TIdentificationCase{
            "TextsFillTheWholeReply",
            Concat({FixedPart(2, 1, 1, 2), Utf16(u"Varlow", true), Utf16(u"Corvane Zentrale V2", false)}), 2,
            true, 1, 2, "Varlow", "Corvane Zentrale V2"},
        TIdentificationCase{"GermanLettersBecomeUtf8",
                            IdentificationData(2, 1, 1, 2, u"Gr\u00fcn & S\u00f6hne", u"Zentrale \u00dc"), 2,
                            true, 1, 2, "Gr\u00fcn & S\u00f6hne", "Zentrale \u00dc"},
        TIdentificationCase{"FixedPartOnly", FixedPart(2, 1, 7, 9), 2, true, 7, 9, "", ""},
        TIdentificationCase{"ShortReplyReadsMissingBytesAsZero", Bytes{2, 5, 0x78}, 2, true, 0x78, 0, "", ""},
        TIdentificationCase{"EmptyReply", Bytes{}, 0, false, 0, 0, "", ""},
        TIdentificationCase{"AnyNonZeroByteMeansValid", IdentificationData(2, 0x80, 1, 1, u"", u""), 2, true,
                            1, 1, "", ""},
        TIdentificationCase{"ZeroMeansNotValid", IdentificationData(2, 0, 1, 1, u"", u""), 2, false, 1, 1, "",
                            ""},
        TIdentificationCase{"UnknownModeIsKeptAsSent", IdentificationData(7, 1, 1, 1, u"", u""), 7, true, 1,
                            1, "", ""}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

class DeviceUpdate : public devicetest::TStationFixture {
 protected:
  // Gives the tests below a device with known values other than the initial ones, so that what a
  // later Update clears or keeps can be seen.
  void IdentifyAsCorvane() {
    station->Answer(kIdentify,
                    {Reply(kIdentify, IdentificationData(2, 1, 0x11, 140, u"Varlow", u"Corvane"))});
    device->Update(false);
    ASSERT_EQ(device->Mode(), TDeviceMode::dmProgram);
  }
};

// Constructing the device sends nothing; identification takes place only when Update or
// OnConnected is called.
TEST_F(DeviceUpdate, NewDeviceIsUnidentifiedAndCopiesTheLinkName) {
  EXPECT_EQ(device->Mode(), TDeviceMode::dmUnknown);
  EXPECT_FALSE(device->FirmwareValid());
  EXPECT_EQ(device->BootloaderVersion(), 0u);
  EXPECT_EQ(device->FirmwareVersion(), 0u);
  EXPECT_EQ(device->DeviceName(), hid->Path());
  EXPECT_EQ(device->USB(), usb.get());
  EXPECT_TRUE(station->Commands().empty());
}

TEST_F(DeviceUpdate, NoReplyClearsEverything) {
  IdentifyAsCorvane();
  // The link stays open and the request goes unanswered. Compare the closed link in the next test,
  // where versions and texts survive.
  station->Silence(kIdentify);
  device->Update(true);
  EXPECT_EQ(device->Mode(), TDeviceMode::dmUnknown);
  EXPECT_FALSE(device->FirmwareValid());
  EXPECT_EQ(device->BootloaderVersion(), 0u);
  EXPECT_EQ(device->FirmwareVersion(), 0u);
  EXPECT_EQ(device->Manufacturer(), "");
  EXPECT_EQ(device->Description(), "");
}

TEST_F(DeviceUpdate, ClosedLinkSendsNothingAndKeepsVersionsAndTexts) {
  IdentifyAsCorvane();
  usb->Close();
  device->Update(false);
  // Only the mode and the valid flag fall back. Versions and texts are those of the last
  // identification, so code that shows them has to look at the mode first.
  EXPECT_EQ(device->Mode(), TDeviceMode::dmUnknown);
  EXPECT_FALSE(device->FirmwareValid());
  EXPECT_EQ(device->FirmwareVersion(), 140u);
  EXPECT_EQ(device->Manufacturer(), "Varlow");
  EXPECT_EQ(device->Description(), "Corvane");
  // The one command is the request of the first identification; the second Update added none.
  EXPECT_EQ(station->Commands().size(), 1u);
}

// The two events come in this order: OnArrival opens the link again under the name the device
// remembers, and OnConnected then needs that open link to identify the station.
TEST_F(DeviceUpdate, OnArrivalReopensTheLinkAndOnConnectedIdentifies) {
  station->Answer(kIdentify, {Reply(kIdentify, IdentificationData(2, 1, 0x11, 140, u"Varlow", u"Corvane"))});
  usb->Close();
  ASSERT_FALSE(usb->Connected());
  device->OnArrival(usb.get());
  EXPECT_TRUE(usb->Connected());
  EXPECT_EQ(usb->DeviceName(), device->DeviceName());
  device->OnConnected(usb.get());
  EXPECT_EQ(device->Mode(), TDeviceMode::dmProgram);
  EXPECT_EQ(device->FirmwareVersion(), 140u);
}

TEST_F(DeviceUpdate, DeviceWithoutLinkNeverTalks) {
  // A null link is allowed. Update leaves the mode unknown and Transfer returns false, so callers
  // need no check of their own before using such a device.
  station::TDevice orphan(nullptr);
  orphan.Update(false);
  std::uint8_t value = 0;
  std::uint16_t size = 0;
  EXPECT_FALSE(orphan.Transfer(1, nullptr, 0, &value, 1, &size, 10));
  EXPECT_EQ(orphan.Mode(), TDeviceMode::dmUnknown);
  EXPECT_EQ(orphan.DeviceName(), "");
  EXPECT_TRUE(station->Commands().empty());
}

}  // namespace
