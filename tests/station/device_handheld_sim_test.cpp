// The wireless handheld commands against the simulated handhelds behind the simulated Corvane: one
// runs its firmware (network address 1), one its boot loader (network address 2). A sector is erased,
// written block by block, checked and read back, and the service functions change what the handheld
// holds.
#include <gtest/gtest.h>

#include <random>

#include "link/hid_usb.h"
#include "sim/simulated_corvane.h"
#include "station/device.h"
#include "station/handheld_protocol.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kFirmwareHandheld = 0x0001;
constexpr std::uint16_t kBootLoaderHandheld = 0x0002;
// One sector is 4096 bytes, 0x1000, so this is the start of the second sector.
constexpr std::uint32_t kSector = 0x1000;

class DeviceHandheldWithSimulator : public ::testing::Test {
 protected:
  // Nothing here calls Update, so the handheld commands in these tests run on a device that has
  // not identified its station.
  void SetUp() override {
    sim::TSimulatedCorvaneConfig config;
    // The code has to be in the configuration before Plug takes it over; the test that clears the
    // EEPROM by a reset relies on both sides using the same one.
    for (sim::TWirelessHandheldConfig& handheld : config.Handhelds)
      handheld.ResetEEPromCode = station::handheld::kResetEEProm;
    corvane = sim::TSimulatedCorvane::Plug(platform, std::move(config));
    link.SetVendorID(0x16D0);
    link.SetProductID(0x05C2);
    link.SetSyncDataReceived(false);
    ASSERT_TRUE(link.Open(corvane.Device->Path()));
    device = std::make_unique<station::TDevice>(&link);
  }
  sim::TWirelessHandheld& Handheld(std::uint16_t aNetworkAddress) {
    return *corvane.Corvane->Handheld(aNetworkAddress);
  }

  // Writes aData from aAdress with verified block writes, as many as the page rule asks for.
  void WriteVerified(std::uint32_t aAdress, const Bytes& aData) {
    std::size_t done = 0;
    while (done < aData.size()) {
      const int written =
          device->TVABL_PutData(kBootLoaderHandheld, aAdress + static_cast<std::uint32_t>(done),
                                std::span(aData).subspan(done), true);
      // The count has to be positive: 0 would repeat the same write forever, and -1 would turn
      // into a huge size in the cast below. The assertion leaves only this helper, the calling
      // test goes on.
      ASSERT_GT(written, 0) << "at " << done;
      done += static_cast<std::size_t>(written);
    }
  }

  // The order of these members matters. They are destroyed from the last to the first, so the
  // device goes before the link it points to.
  std::shared_ptr<sim::TVirtualHidPlatform> platform = std::make_shared<sim::TVirtualHidPlatform>();
  sim::TSimulatedCorvane corvane;
  usb::THidUsb link{nullptr, platform};
  std::unique_ptr<station::TDevice> device;
};

// A fixed seed gives the same bytes in every run, so a failure can be repeated.
Bytes RandomSector(unsigned aSeed) {
  std::mt19937 random(aSeed);
  Bytes sector(4096);
  for (std::uint8_t& byte : sector)
    byte = static_cast<std::uint8_t>(random());
  return sector;
}

TEST_F(DeviceHandheldWithSimulator, SectorIsErasedWrittenCheckedAndReadBack) {
  station::TFlashInfo info;
  ASSERT_TRUE(device->TVABL_GetInfo(kBootLoaderHandheld, info));
  EXPECT_EQ(info, Handheld(kBootLoaderHandheld).FlashInfo());

  // Starts with the opposite of the expected answer, so the command must really have written it.
  // The sector has to hold something at first, or the erase would prove nothing.
  bool empty = true;
  ASSERT_TRUE(device->TVABL_SectorEmpty(kBootLoaderHandheld, kSector, empty));
  EXPECT_FALSE(empty);
  ASSERT_TRUE(device->TVABL_EraseSector(kBootLoaderHandheld, kSector));
  ASSERT_TRUE(device->TVABL_SectorEmpty(kBootLoaderHandheld, kSector, empty));
  EXPECT_TRUE(empty);

  const Bytes data = RandomSector(7);
  WriteVerified(kSector, data);
  const Bytes flash = Handheld(kBootLoaderHandheld).FlashSnapshot();
  EXPECT_TRUE(std::equal(data.begin(), data.end(), flash.begin() + kSector));

  std::uint8_t errorPage = 0;
  ASSERT_TRUE(device->TVABL_VerifySector(kBootLoaderHandheld, kSector,
                                         std::span<const std::uint8_t, 4096>(data), errorPage));
  // 0xFF reports that no page differs. It cannot be mistaken for a page, since 4096 bytes make 16
  // pages of 256, numbered 0 to 15.
  EXPECT_EQ(errorPage, 0xFF);
  Bytes other = data;
  // Changes one bit at offset 1297, and 1297 / 256 gives page 5. The command still returns true,
  // because the check itself was carried out; the difference is told only through errorPage.
  other[5 * 256 + 17] ^= 0x01;
  ASSERT_TRUE(device->TVABL_VerifySector(kBootLoaderHandheld, kSector,
                                         std::span<const std::uint8_t, 4096>(other), errorPage));
  EXPECT_EQ(errorPage, 5);

  Bytes readBack;
  while (readBack.size() < data.size()) {
    Bytes piece(100, 0);
    // A read may deliver less than asked for, so the next address follows from what has been
    // collected. The minimum keeps the last request from running past the sector.
    const int read = device->TVABL_GetData(
        kBootLoaderHandheld, kSector + static_cast<std::uint32_t>(readBack.size()),
        std::span(piece).first(std::min<std::size_t>(piece.size(), data.size() - readBack.size())));
    ASSERT_GT(read, 0);
    readBack.insert(readBack.end(), piece.begin(), piece.begin() + read);
  }
  EXPECT_EQ(readBack, data);
}

TEST_F(DeviceHandheldWithSimulator, VerifiedWriteOverBytesThatNeedAnEraseFails) {
  // The sample firmware fills the first sector; flash bits cannot be set again without an erase.
  const Bytes ones(16, 0xFF);
  Bytes zeros(16, 0x00);
  // Only the verification can notice this, by finding other bytes in the flash than the ones sent.
  EXPECT_EQ(device->TVABL_PutData(kBootLoaderHandheld, 0x0000, ones, true), -1);
  ASSERT_TRUE(device->TVABL_EraseSector(kBootLoaderHandheld, 0x0000));
  EXPECT_EQ(device->TVABL_PutData(kBootLoaderHandheld, 0x0000, zeros, false), 16);
  // The next 16 bytes of the sector just erased, so clearing bits is enough and the verified write
  // goes through.
  EXPECT_EQ(device->TVABL_PutData(kBootLoaderHandheld, 0x0010, zeros, true), 16);
}

TEST_F(DeviceHandheldWithSimulator, ReadPastTheEndOfTheFlashIsNotAccepted) {
  // The boot loader delivers only the bytes up to the end of its flash, fewer than asked for; the
  // answer then has another size than the read accepts.
  const std::uint32_t end = Handheld(kBootLoaderHandheld).FlashInfo().TotalSize;
  Bytes piece(54);
  // Only 16 of the 54 bytes exist there, and the result is -1, not a count of 16. The line below
  // asks for exactly the last 54 bytes and gets them.
  EXPECT_EQ(device->TVABL_GetData(kBootLoaderHandheld, end - 16, piece), -1);
  EXPECT_EQ(device->TVABL_GetData(kBootLoaderHandheld, end - 54, piece), 54);
}

TEST_F(DeviceHandheldWithSimulator, ResetCPUWithTheEEPromCodeClearsTheEEProm) {
  ASSERT_TRUE(device->TVABL_LockUI(kBootLoaderHandheld, 30));
  EXPECT_EQ(Handheld(kBootLoaderHandheld).LockTime(), std::optional<std::uint8_t>(30));
  // Taken before the first reset, so the plain reset can be shown to leave the EEPROM as it was.
  const Bytes eeprom = Handheld(kBootLoaderHandheld).EEPromSnapshot();
  ASSERT_TRUE(device->TVABL_ResetCPU(kBootLoaderHandheld, false));
  EXPECT_EQ(Handheld(kBootLoaderHandheld).EEPromSnapshot(), eeprom);
  // With a valid firmware the handheld comes back running it; the update keys bring the boot loader back.
  Handheld(kBootLoaderHandheld).EnterBootLoader();
  ASSERT_TRUE(device->TVABL_ResetCPU(kBootLoaderHandheld, true));
  const Bytes cleared = Handheld(kBootLoaderHandheld).EEPromSnapshot();
  EXPECT_EQ(cleared, Bytes(eeprom.size(), 0xFF));
  // One restart for each ResetCPU; EnterBootLoader adds none.
  EXPECT_EQ(Handheld(kBootLoaderHandheld).Restarts(), 2u);
}

TEST_F(DeviceHandheldWithSimulator, ServiceFunctionsOfTheRunningHandheld) {
  // Results are checked against the simulated handheld itself, so a write is not merely confirmed
  // by reading it back through the same device code.
  sim::TWirelessHandheld& handheld = Handheld(kFirmwareHandheld);
  std::uint16_t mac = 0;
  ASSERT_TRUE(device->TVA_ReadMACAddr(kFirmwareHandheld, mac));
  EXPECT_EQ(mac, 0x4A01);
  ASSERT_TRUE(device->TVA_WriteMACAddr(kFirmwareHandheld, 0x4A77));
  EXPECT_EQ(handheld.MACAddr(), 0x4A77);

  station::TTestVersion version;
  ASSERT_TRUE(device->TVA_TestVersion(kFirmwareHandheld, version));
  EXPECT_EQ(version, handheld.TestVersion());
  station::TTestState state;
  ASSERT_TRUE(device->TVA_TestState(kFirmwareHandheld, state));
  EXPECT_EQ(state, sim::TWirelessHandheldConfig::DefaultTestState());

  ASSERT_TRUE(device->TVA_TestMode(kFirmwareHandheld, true, 3));
  EXPECT_TRUE(handheld.TestMode());
  EXPECT_EQ(handheld.DisplayMask(), 3);
  ASSERT_TRUE(device->TVA_TestSymbol(kFirmwareHandheld, 7, true));
  EXPECT_TRUE(handheld.SymbolOn(7));
  ASSERT_TRUE(device->TVA_TestSymbols(kFirmwareHandheld, 2, 0x55));
  EXPECT_EQ(handheld.GroupState(2), 0x55);
  ASSERT_TRUE(device->TVA_TestBrightnessContrast(kFirmwareHandheld, 10, 20));
  EXPECT_EQ(handheld.Brightness(), 10);
  EXPECT_EQ(handheld.Contrast(), 20);
}

TEST_F(DeviceHandheldWithSimulator, EEPromWindowIsWrittenAndReadBack) {
  const Bytes before = Handheld(kFirmwareHandheld).EEPromSnapshot();
  Bytes window(100, 0);
  // One call moves 48 bytes at most: 100 were asked for and 48 came. The write below is cut from
  // 60 in the same way, and a request for 10 is met in full.
  ASSERT_EQ(device->TVA_TestReadEEProm(kFirmwareHandheld, 0x10, window), 48);
  EXPECT_TRUE(std::equal(window.begin(), window.begin() + 48, before.begin() + 0x10));

  Bytes data(60);
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<std::uint8_t>(0xC0 + i);
  ASSERT_EQ(device->TVA_TestWriteEEProm(kFirmwareHandheld, 0x20, data), 48);
  const Bytes after = Handheld(kFirmwareHandheld).EEPromSnapshot();
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 48, after.begin() + 0x20));
  // The first byte after the window, at 0x50, keeps its old value, so the 12 bytes left over were
  // not written.
  EXPECT_EQ(after[0x20 + 48], before[0x20 + 48]);
  Bytes small(10, 0);
  ASSERT_EQ(device->TVA_TestReadEEProm(kFirmwareHandheld, 0x20, small), 10);
  EXPECT_TRUE(std::equal(small.begin(), small.end(), data.begin()));
}

}  // namespace
