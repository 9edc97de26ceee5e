// The Corvane's firmware programming against the simulated Corvane's bootloader: an Intel HEX file
// made by srec_cat goes into the simulated flash, srec_cat's own reading of the file is the image
// the flash must then hold, and a changed byte, a refused write, start, reset and erase show that
// both sides of the protocol agree.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "link/hid_usb.h"
#include "sim/simulated_corvane.h"
#include "station/bootloader_protocol.h"
#include "station/device.h"
#include "tests/station/error_text.h"
#include "tests/station/srec_cat_tool.h"
#include "tests/station/temp_dir.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

using srec::Hex;
using srec::kSrecCat;
using srec::ReadAll;
using srec::RunCommand;

constexpr std::uint8_t kSectorErase = 0xF9;
constexpr std::uint8_t kWrite = 0xFB;

// A piece of firmware at a station address.
struct TPiece {
  std::uint32_t Address;
  Bytes Data;
};

// Into sector 1 from its start, across the end of sector 3 into sector 4, and above 64 KiB into
// sector 6; sectors 2, 5 and 7 stay untouched.
std::vector<TPiece> Firmware() {
  std::mt19937 random(20240611);
  const auto piece = [&](std::uint32_t aAddress, std::size_t aSize) {
    TPiece result{aAddress, Bytes(aSize)};
    for (std::uint8_t& byte : result.Data)
      byte = static_cast<std::uint8_t>(random());
    return result;
  };
  return {piece(0x2000, 3000), piece(0x7F00, 0x300), piece(0x2A000, 777)};
}

class DeviceProgrammingWithSimulator : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(kSrecCat).empty())
      GTEST_SKIP() << "srec_cat was not found when the tests were configured";
    sim::TSimulatedCorvaneConfig config;
    config.Corvane.Mode = sim::TCorvaneMode::cmBootLoader;
    config.Corvane.ClearFirmwareValidCode = station::bootloader::kClearFirmwareValid;
    corvane = sim::TSimulatedCorvane::Plug(platform, std::move(config));
    link.SetVendorID(0x16D0);
    link.SetProductID(0x05C2);
    link.SetSyncDataReceived(false);
    ASSERT_TRUE(link.Open(corvane.Device->Path()));
    device = std::make_unique<station::TDevice>(&link);
    // The identification waits 100 ms for its reply, which a heavily loaded machine can miss;
    // setting up may take a few tries.
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (attempt > 0) {
        // Late replies of the try before are taken off the queue first.
        corvane.Corvane->WaitUntilIdle();
        std::uint8_t buffer[64];
        std::uint16_t size = 0;
        device->TransferEx(0, 0xEE, nullptr, 0, buffer, sizeof buffer, &size, 50);
      }
      device->Update(false);
      if (device->Mode() == station::TDeviceMode::dmBootLoader && device->Count() == 8) break;
    }
    ASSERT_EQ(device->Mode(), station::TDeviceMode::dmBootLoader);
    ASSERT_EQ(device->Count(), 8);
    base = device->FirstFlashAddress();
    totalSize = static_cast<std::size_t>(device->TotalSize());
  }

  // The pieces as an Intel HEX file made by srec_cat.
  std::string HexFile(const std::string& aName, const std::vector<TPiece>& aPieces) {
    std::string inputs;
    for (std::size_t i = 0; i < aPieces.size(); ++i) {
      const std::string binary = dir.Write(aName + std::to_string(i) + ".bin",
                                           std::string(aPieces[i].Data.begin(), aPieces[i].Data.end()));
      inputs += " " + binary + " -Binary -offset " + Hex(aPieces[i].Address);
    }
    const std::string file = (dir.Path() / (aName + ".hex")).string();
    EXPECT_TRUE(RunCommand(std::string(kSrecCat) + inputs + " -o " + file + " -Intel -Output_Block_Size 16"));
    return file;
  }

  // srec_cat's image of the file over the station's window, 0xFF where the file has no data.
  Bytes SrecCatImage(const std::string& aHexFile) {
    const std::string binary = (dir.Path() / "expected.bin").string();
    EXPECT_TRUE(RunCommand(std::string(kSrecCat) + " " + aHexFile + " -Intel -offset -" + Hex(base) +
                           " -fill 0xFF 0 " + Hex(static_cast<std::uint32_t>(totalSize)) + " -o " + binary +
                           " -Binary"));
    return ReadAll(binary);
  }

  std::size_t CommandsWithHeader(std::uint8_t aHeader) {
    std::size_t count = 0;
    for (const sim::TExchangeRecord& exchange : corvane.Corvane->Exchanges()) {
      if (exchange.Header() == aHeader) ++count;
    }
    return count;
  }

  TTempDir dir;
  std::shared_ptr<sim::TVirtualHidPlatform> platform = std::make_shared<sim::TVirtualHidPlatform>();
  sim::TSimulatedCorvane corvane;
  usb::THidUsb link{nullptr, platform};
  std::unique_ptr<station::TDevice> device;
  std::uint32_t base = 0;
  std::size_t totalSize = 0;
};

TEST_F(DeviceProgrammingWithSimulator, HexFileRoundTripLeavesTheFlashAsSrecCatReadsTheFile) {
  const std::string file = HexFile("firmware", Firmware());
  const Bytes expected = SrecCatImage(file);
  ASSERT_EQ(expected.size(), totalSize);

  messages::TMessages error;
  ASSERT_TRUE(device->DownloadFile(file, error)) << messages::Render(error);
  EXPECT_EQ(messages::Render(error), "");
  EXPECT_TRUE(corvane.Corvane->FirmwareValid());  // the finalization marked the firmware valid
  EXPECT_EQ(device->Mode(), station::TDeviceMode::dmBootLoader);
  EXPECT_TRUE(device->FirmwareValid());
  EXPECT_EQ(CommandsWithHeader(kSectorErase), 4u);

  // Sectors the file writes into hold srec_cat's image, the others their earlier firmware.
  for (int i = 0; i < device->Count(); ++i) {
    const station::TSector* sector = device->Get(i);
    if (!sector->IsFlash()) continue;
    const std::size_t offset = sector->Adress() - base;
    const Bytes slice(expected.begin() + static_cast<std::ptrdiff_t>(offset),
                      expected.begin() + static_cast<std::ptrdiff_t>(offset + sector->Size()));
    const Bytes flash = corvane.Corvane->ReadMemory(sector->Adress(), sector->Size());
    const bool touched = std::any_of(slice.begin(), slice.end(), [](std::uint8_t b) { return b != 0xFF; });
    if (touched) {
      EXPECT_EQ(flash, slice) << "sector " << sector->Number();
    } else {
      Bytes earlier(sector->Size());
      for (std::uint32_t j = 0; j < sector->Size(); ++j)
        earlier[j] = sim::TSectorTable::EarlierFirmwareByte(sector->Adress() + j);
      EXPECT_EQ(flash, earlier) << "sector " << sector->Number();
    }
  }

  EXPECT_TRUE(device->VerifyFile(file, error)) << messages::Render(error);
}

TEST_F(DeviceProgrammingWithSimulator, ChangedByteFailsTheVerificationAtItsAddress) {
  std::vector<TPiece> pieces = Firmware();
  const std::string file = HexFile("firmware", pieces);
  messages::TMessages error;
  ASSERT_TRUE(device->DownloadFile(file, error)) << messages::Render(error);

  // Byte 0x150 of the second piece lies at 0x8050, in sector 4.
  std::uint8_t& changed = pieces[1].Data[0x150];
  const std::uint8_t held = changed;
  changed = static_cast<std::uint8_t>(held ^ 0x5A);
  if (changed == 0xFF) changed = static_cast<std::uint8_t>(held ^ 0x01);
  const std::string other = HexFile("changed", pieces);
  EXPECT_FALSE(device->VerifyFile(other, error));
  char text[128];
  std::snprintf(text, sizeof text,
                "Unterschiedliche Daten in Sektor 4 (Adresse=0x00008050, Erwartet=0x%02X, Gelesen=0x%02X)",
                static_cast<unsigned>(changed), static_cast<unsigned>(held));
  EXPECT_EQ(messages::Render(error), text);
}

TEST_F(DeviceProgrammingWithSimulator, RefusedWriteNamesItsChunkAndSkipsTheFinalization) {
  const std::string file = HexFile("firmware", Firmware());
  // The first command of the download erases sector 1, the second reads its record again, the
  // third is the first write.
  corvane.Corvane->InjectFault(
      {.Kind = sim::TFaultKind::fkRefuseWrite, .Exchange = corvane.Corvane->ExchangeCount() + 2});
  messages::TMessages error;
  EXPECT_FALSE(device->DownloadFile(file, error));
  EXPECT_EQ(messages::Render(error), "Fehler beim Schreiben auf Sektor 1 (Adresse=0x00002000)\r");
  EXPECT_EQ(CommandsWithHeader(kWrite), 1u);
  EXPECT_FALSE(corvane.Corvane->FirmwareValid());  // a firmware only partly written is not valid
}

TEST_F(DeviceProgrammingWithSimulator, ShortWriteIsSentAgainAndTheDownloadGoesOn) {
  const std::string file = HexFile("firmware", Firmware());
  // The first write stores two bytes only.
  const std::uint64_t firstWrite = corvane.Corvane->ExchangeCount() + 2;
  corvane.Corvane->InjectFault({.Kind = sim::TFaultKind::fkShortCount, .Exchange = firstWrite, .Value = 2});
  messages::TMessages error;
  ASSERT_TRUE(device->DownloadFile(file, error)) << messages::Render(error);
  EXPECT_TRUE(device->VerifyFile(file, error)) << messages::Render(error);

  const auto exchanges = corvane.Corvane->Exchanges();
  ASSERT_GT(exchanges.size(), firstWrite + 1);
  const sim::TExchangeRecord& shortWrite = exchanges[firstWrite];
  const sim::TExchangeRecord& again = exchanges[firstWrite + 1];
  EXPECT_EQ(shortWrite.Faults, std::vector<sim::TFaultKind>{sim::TFaultKind::fkShortCount});
  ASSERT_EQ(shortWrite.Header(), kWrite);
  ASSERT_EQ(again.Header(), kWrite);
  // Both ask for the same 54 bytes at 0x2000.
  const Bytes first(shortWrite.Data().begin(), shortWrite.Data().end());
  const Bytes second(again.Data().begin(), again.Data().end());
  EXPECT_EQ(first, second);
  ASSERT_GE(first.size(), 6u);
  EXPECT_EQ(Bytes(first.begin(), first.begin() + 6), (Bytes{54, 0x00, 0x00, 0x20, 0x00, 0x00}));
}

TEST_F(DeviceProgrammingWithSimulator, StartAndResetAgreeWithTheBootloader) {
  const std::string file = HexFile("firmware", Firmware());
  messages::TMessages error;
  ASSERT_TRUE(device->DownloadFile(file, error)) << messages::Render(error);

  ASSERT_TRUE(device->Start(error)) << messages::Render(error);
  EXPECT_EQ(device->Mode(), station::TDeviceMode::dmUnknown);
  device->Update(false);
  EXPECT_EQ(device->Mode(), station::TDeviceMode::dmProgram);

  // A reset that keeps the mark comes back into the program, one that clears it into the bootloader.
  ASSERT_TRUE(device->Reset(false, error)) << messages::Render(error);
  device->Update(false);
  EXPECT_EQ(device->Mode(), station::TDeviceMode::dmProgram);
  ASSERT_TRUE(device->Reset(true, error)) << messages::Render(error);
  device->Update(false);
  EXPECT_EQ(device->Mode(), station::TDeviceMode::dmBootLoader);
  EXPECT_FALSE(device->FirmwareValid());

  // Without a valid firmware there is nothing to start.
  error.clear();
  EXPECT_FALSE(device->Start(error));
  EXPECT_EQ(messages::Render(error), "Die Applikation ist nicht gültig!");
}

TEST_F(DeviceProgrammingWithSimulator, EraseBlanksEveryFlashSectorAndThenFinalizationFindsNoProgram) {
  messages::TMessages error;
  ASSERT_TRUE(device->Erase(error)) << messages::Render(error);
  for (const sim::TSectorDescription& sector : corvane.Corvane->Sectors())
    EXPECT_EQ(sector.Erased, sector.Index != sim::TSectorTable::kEEPromIndex) << "sector " << sector.Number;
  for (int i = 0; i < device->Count(); ++i)
    EXPECT_EQ(device->Get(i)->Erased(), device->Get(i)->IsFlash()) << i;

  // An all-blank image writes nothing, and the finalization decides: no program, no valid mark.
  const std::vector<std::uint8_t> blank(totalSize, 0xFF);
  error = Earlier("vorher");
  EXPECT_FALSE(device->DownloadEx(&blank, error));
  EXPECT_EQ(messages::Render(error), "vorher");
  EXPECT_EQ(CommandsWithHeader(kWrite), 0u);
}

}  // namespace
