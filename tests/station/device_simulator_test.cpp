// TDevice against the simulated Corvane: the two sides of the protocol were written apart, so this is
// where a disagreement between them shows.
#include <gtest/gtest.h>

#include "link/hid_usb.h"
#include "sim/simulated_corvane.h"
#include "station/device.h"

namespace {

// Each test builds a TStation, which plugs a simulated Corvane into a virtual HID platform, opens
// a THidUsb link on its path, sets a TDevice on that link and runs Update. The tests then issue
// the device's commands and compare the answers with the configuration given to the simulator, its
// defaults, or state read straight from it. Member order matters: link's initializer uses
// platform, and device, declared last, is destroyed while the link it points to still exists.
struct TStation {
  explicit TStation(sim::TSimulatedCorvaneConfig aConfig = {}) {
    corvane = sim::TSimulatedCorvane::Plug(platform, std::move(aConfig));
    link.SetVendorID(0x16D0);
    link.SetProductID(0x05C2);
    link.SetSyncDataReceived(false);
    // EXPECT, because the fatal ASSERT macros cannot be used in a constructor; after a failed
    // open, construction goes on and the test's own checks run too.
    EXPECT_TRUE(link.Open(corvane.Device->Path()));
    device = std::make_unique<station::TDevice>(&link);
    // Identification comes first: the mode, versions and texts are known from it, and the settings
    // commands need a station found in program mode.
    device->Update(false);
  }
  std::shared_ptr<sim::TVirtualHidPlatform> platform = std::make_shared<sim::TVirtualHidPlatform>();
  sim::TSimulatedCorvane corvane;
  usb::THidUsb link{nullptr, platform};
  std::unique_ptr<station::TDevice> device;
};

TEST(DeviceWithSimulator, IdentifiesTheStation) {
  sim::TSimulatedCorvaneConfig config;
  config.Corvane.FirmwareVersion = 141;
  config.Corvane.BootloaderVersion = 7;
  config.Corvane.Manufacturer = u"Varlow";
  config.Corvane.Description = u"Corvane Zentrale";
  TStation s(config);
  // The config leaves Mode alone, so this also pins the simulator's default.
  EXPECT_EQ(s.device->Mode(), station::TDeviceMode::dmProgram);
  EXPECT_TRUE(s.device->FirmwareValid());
  EXPECT_EQ(s.device->FirmwareVersion(), 141u);
  EXPECT_EQ(s.device->BootloaderVersion(), 7u);
  EXPECT_EQ(s.device->Manufacturer(), "Varlow");
  // Both texts travel as zero-terminated UTF-16: 10 fixed bytes, 14 for "Varlow" and 34 for this
  // one make 58, within the 62 data bytes of a report.
  EXPECT_EQ(s.device->Description(), "Corvane Zentrale");
  EXPECT_EQ(s.device->Count(), 0);  // sectors only in the bootloader
}

TEST(DeviceWithSimulator, ScansTheSectorsOfTheBootloader) {
  sim::TSimulatedCorvaneConfig config;
  config.Corvane.Mode = sim::TCorvaneMode::cmBootLoader;
  TStation s(config);
  const auto expected = sim::TSectorTable::DefaultLayout();
  ASSERT_EQ(s.device->Count(), static_cast<int>(expected.size()));
  for (int i = 0; i < s.device->Count(); ++i) {
    // Sectors are paired by address, so the device's order need not be that of the table.
    const station::TSector* sector = s.device->Get(i);
    const auto it = std::find_if(expected.begin(), expected.end(),
                                 [&](const auto& e) { return e.Adress == sector->Adress(); });
    // Fatal, because the iterator is dereferenced next.
    ASSERT_NE(it, expected.end()) << i;
    EXPECT_EQ(sector->Size(), it->Size);
    EXPECT_EQ(sector->IsEEProm(), it->Index == 0xFF);
  }
  EXPECT_TRUE(s.device->Get(s.device->Count() - 1)->IsEEProm());  // flash first, the EEPROM last
}

TEST(DeviceWithSimulator, StoredRecordsComeBackAsWritten) {
  TStation s;
  station::TEEPromSettings settings;
  ASSERT_TRUE(s.device->CVN_ReadSettings(settings));
  auto bytes = station::Encode(settings);
  // Flipping a bit makes the record differ from the stored one; otherwise a write that changed
  // nothing would pass.
  bytes[1] ^= 1;  // RailCom on or off
  ASSERT_TRUE(station::Decode(bytes, settings));
  ASSERT_TRUE(s.device->CVN_WriteSettings(settings));
  station::TEEPromSettings readBack;
  ASSERT_TRUE(s.device->CVN_ReadSettings(readBack));
  EXPECT_EQ(station::Encode(readBack), bytes);

  station::TEEPromSecurity security;
  ASSERT_TRUE(s.device->CVN_ReadSecurity(security));
  // Written back unchanged, so this shows that the record is accepted, not that it is stored.
  ASSERT_TRUE(s.device->CVN_WriteSecurity(security));
  station::TEEPromDCCSettings dcc;
  ASSERT_TRUE(s.device->CVN_ReadDCCSettings(dcc));
  ASSERT_TRUE(s.device->CVN_WriteDCCSettings(dcc));

  // Four different bytes, so a byte order mix-up on one side would show, as 0x04030201.
  ASSERT_TRUE(s.device->CVN_WriteSerialNumber(0x01020304));
  std::uint32_t serial = 0;
  ASSERT_TRUE(s.device->CVN_ReadSerialNumber(serial));
  EXPECT_EQ(serial, 0x01020304u);

  std::uint32_t flags = 0;
  ASSERT_TRUE(s.device->CVN_GetAutoInformFlags(flags));
  // Taken before the command is queued; read afterwards, it might already include that exchange,
  // and the wait for one more would time out.
  const std::uint64_t before = s.corvane.Corvane->ExchangeCount();
  ASSERT_TRUE(s.device->CVN_SetAutoInformFlags(flags | 8));  // queued: no answer to wait for
  ASSERT_TRUE(s.corvane.Corvane->WaitForExchangeCount(before + 1, std::chrono::seconds(5)));
  // The flags are read from the simulator directly, past the protocol, so its work has to be
  // finished first.
  s.corvane.Corvane->WaitUntilIdle();
  EXPECT_EQ(s.corvane.Corvane->AutoInformFlags(), flags | 8);
}

TEST(DeviceWithSimulator, StatusRecordsAreRead) {
  TStation s;
  station::TSystemStateData state;
  EXPECT_TRUE(s.device->CVN_GetSystemState(state));
  station::TRailComData railCom;
  EXPECT_TRUE(s.device->CVN_GetRailCom(railCom));
  station::TNetworkChildren children;
  EXPECT_TRUE(s.device->CVN_GetNetworkChildren(children));
  EXPECT_EQ(station::Encode(state), station::Encode(sim::TCorvaneConfig::DefaultSystemState()));
  EXPECT_EQ(station::Encode(railCom), station::Encode(sim::TCorvaneConfig::DefaultRailCom()));
}

// The 66-byte record does not fit one report: the station sends its first 62 bytes under a length
// byte of 68; the rest reads as 0.
TEST(DeviceWithSimulator, TheWirelessModuleRecordArrivesWithItsFirstSixtyTwoBytes) {
  sim::TSimulatedCorvaneConfig config;
  config.Corvane.WirelessModule.Version = 0x0207;
  // Letters throughout, without a zero byte, so zeros in the name read back can only come from the
  // cut.
  for (std::size_t i = 0; i < config.Corvane.WirelessModule.Name.size(); ++i)
    config.Corvane.WirelessModule.Name[i] = static_cast<std::uint8_t>('A' + i % 26);
  TStation s(config);
  station::TWirelessModuleVersion version;
  ASSERT_TRUE(s.device->CVN_GetWirelessModuleVersion(version));
  EXPECT_EQ(version.Version, 0x0207);
  station::TWirelessModuleVersion expected = config.Corvane.WirelessModule;
  // The version takes 2 of the 62 bytes that arrive, which leaves 60 for the name.
  std::fill(expected.Name.begin() + 60, expected.Name.end(), 0);
  EXPECT_EQ(version, expected);

  // The station's own record, whose name ends well inside the report, comes back whole.
  TStation plain;
  ASSERT_TRUE(plain.device->CVN_GetWirelessModuleVersion(version));
  // version still held the first station's letters, so equality also shows that none of them
  // survive behind the shorter name.
  EXPECT_EQ(version, sim::TCorvaneConfig::DefaultWirelessModule());
  EXPECT_EQ(station::WirelessModuleName(version), "Corvane Funkmodul 2.4 GHz");
}

TEST(DeviceWithSimulator, TheTavikAnswersItsCommands) {
  TStation s;
  EXPECT_TRUE(s.device->TVX_EnterTestMode());
  std::uint8_t xbus = 0, sub = 0;
  std::uint16_t software = 0;
  ASSERT_TRUE(s.device->TVX_GetVersionInfo(xbus, sub, software));
  EXPECT_EQ(software, 0x0103);
  EXPECT_TRUE(s.device->TVX_ExitTestMode());
  s.device->SetResetCPUWait(2000);
  EXPECT_TRUE(s.device->TVX_ResetCPU(true));
  EXPECT_TRUE(s.device->TVX_EnterBootMode());
  std::array<std::uint8_t, 128> block{};
  // The factor 7 is odd, so all 128 values differ modulo 256 (37 gives 259, stored as 3) and a
  // shifted or repeated byte is noticed.
  for (std::size_t i = 0; i < block.size(); ++i)
    block[i] = static_cast<std::uint8_t>(i * 7);
  EXPECT_EQ(s.device->TVX_WriteBlock(200, block), 128);
  const auto flash = s.corvane.Tavik->FlashSnapshot();
  // The first argument of TVX_WriteBlock counts blocks, not bytes: block 200 starts at 200 * 128 =
  // 25600 in the flash.
  EXPECT_TRUE(std::equal(block.begin(), block.end(), flash.begin() + 200 * 128));
  EXPECT_TRUE(s.device->TVX_ExitBootMode());
}

}  // namespace
