// What the simulated devices tell the observer that keeps them, and in which order. A state folder
// saves each call as it comes, so the state after any prefix of the calls must be one the device could
// have been in: a valid mark never outlives the firmware it vouches for, a version never comes ahead of
// the segment that names it.
#include "sim/kept_state.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "sim_test_support.h"
#include "station/byte_order.h"

namespace {

using simtest::Bytes;
using simtest::TStationFixture;

// Two lower-case digits per byte in memory order, without separators: {0x01, 0x00} gives "0100".
// Multi-byte values therefore appear in the byte order the device reported, not as numbers.
std::string HexOf(std::span<const std::uint8_t> aBytes) {
  std::string text;
  // Two digits and the terminating zero that snprintf writes.
  char digits[3];
  for (const std::uint8_t byte : aBytes) {
    std::snprintf(digits, sizeof digits, "%02x", byte);
    text += digits;
  }
  return text;
}

// Every call as a line: "flash 00002000+16", "eeprom 00000010+3", "firmware-valid=00"; the bytes
// of memory changes are kept apart, to be held against the device's memory afterwards.
class TRecorder final : public sim::IKeptStateObserver {
 public:
  // One reported change with its own copy of the bytes, so that it can be compared after the call
  // has returned.
  struct TMemoryChange {
    sim::TKeptMemory Memory;
    std::uint32_t Adress;
    Bytes Contents;
  };

  void MemoryChanged(sim::TKeptMemory aMemory, std::uint32_t aAdress,
                     std::span<const std::uint8_t> aBytes) override {
    // The longest line is "eeprom ", 8 address digits, "+" and up to 20 digits of a 64-bit size,
    // 36 characters and the terminator, so 48 bytes do not cut it.
    char line[48];
    std::snprintf(line, sizeof line, "%s %08x+%zu", aMemory == sim::TKeptMemory::kmFlash ? "flash" : "eeprom",
                  aAdress, aBytes.size());
    // Calls can come from the device's thread while the test takes the list. Both lists change
    // under one lock, so a Take() never gets a line without its bytes.
    std::lock_guard lock(fMutex);
    fCalls.emplace_back(line);
    fChanges.push_back({aMemory, aAdress, Bytes(aBytes.begin(), aBytes.end())});
  }
  void ValueChanged(std::string_view aName, std::span<const std::uint8_t> aBytes) override {
    std::lock_guard lock(fMutex);
    fCalls.push_back(std::string(aName) + "=" + HexOf(aBytes));
  }

  // The calls since the last time, and the memory changes among them.
  std::vector<std::string> Take(std::vector<TMemoryChange>* aChanges = nullptr) {
    // The changes are cleared in both cases: without aChanges they are dropped, and after the move
    // the vector is in an unspecified state that clear() makes empty again.
    std::lock_guard lock(fMutex);
    if (aChanges) *aChanges = std::move(fChanges);
    fChanges.clear();
    return std::exchange(fCalls, {});
  }

 private:
  std::mutex fMutex;
  std::vector<std::string> fCalls;
  std::vector<TMemoryChange> fChanges;
};

// One action on the device and the exact calls it must cause, in order. An empty Calls means that
// the device must report nothing.
struct TStep {
  std::string Name;
  std::function<void()> Act;
  std::vector<std::string> Calls;
};

// Runs aSteps; after each, the calls must be exactly the expected ones, and every memory change must
// hold what aMemory now reads there.
void RunSteps(
    TRecorder& aRecorder, const std::vector<TStep>& aSteps,
    const std::function<Bytes(sim::TKeptMemory, std::uint32_t, std::size_t)>& aMemory,
    const std::function<void()>& aSettle = [] {}) {
  for (const TStep& step : aSteps) {
    SCOPED_TRACE(step.Name);
    step.Act();
    // Has to come before Take(), or calls still on their way would be counted to the next step.
    // The default does nothing, for callers whose steps return only when the device is done.
    aSettle();
    std::vector<TRecorder::TMemoryChange> changes;
    EXPECT_EQ(aRecorder.Take(&changes), step.Calls);
    // The comparison is with the memory after the whole step, so a step must not change the same
    // bytes twice.
    for (const auto& change : changes)
      EXPECT_EQ(change.Contents, aMemory(change.Memory, change.Adress, change.Contents.size()))
          << change.Adress;
  }
}

// A full 62-byte write request as the PC sends it.
Bytes WriteRequest(std::uint32_t aAdress, const Bytes& aData) {
  // Byte 0 is the data size, bytes 2 to 5 the address with the low byte first, and the data starts
  // at byte 6, which leaves room for 62 - 6 = 56 bytes. Four bytes for 0x2010 start the request
  // with 04 00 10 20 00 00.
  Bytes request(62, 0);
  request[0] = static_cast<std::uint8_t>(aData.size());
  station::PutLE32(request, 2, aAdress);
  std::copy_n(aData.begin(), std::min<std::size_t>(aData.size(), 56), request.begin() + 6);
  return request;
}

TEST(KeptState, TheCorvaneClearsItsValidMarkBeforeTheFlashItSpoilsChanges) {
  sim::TSimulatedCorvaneConfig config;
  // The steps begin with an erase and send no command to change the mode first, so the station has
  // to start in the boot loader.
  config.Corvane.Mode = sim::TCorvaneMode::cmBootLoader;
  TStationFixture f(config);
  ASSERT_TRUE(f.Opened());
  const auto recorder = std::make_shared<TRecorder>();
  // Setting the observer reports the whole present state at once. Taking it here checks it and
  // keeps it out of the first step's calls.
  f.Corvane().SetKeptStateObserver(recorder);
  EXPECT_EQ(recorder->Take(),
            (std::vector<std::string>{"mode=01", "firmware-valid=01", "serial-number=19990100",
                                      "settings=" + HexOf(station::Encode(config.Corvane.Settings)),
                                      "security=" + HexOf(station::Encode(config.Corvane.Security)),
                                      "dcc-settings=" + HexOf(station::Encode(config.Corvane.DCCSettings)),
                                      "auto-inform-flags=01000000"}));

  const Bytes settings(station::TEEPromSettings::kWireSize, 0x3C);
  // The steps build on each other, so their order matters. The mark is reported only when it
  // changes, which is why the first write after the erase brings no second firmware-valid=00. That
  // write fills 0x2000 to 0x200F, so the one at 0x2010 meets bytes that are still erased, while
  // 0xFF over the 0x12 at 0x2000 would have to set bits, which only an erase can do.
  const std::vector<TStep> steps{
      {"erase", [&] { f.Exchange(0xF9, {1}); }, {"firmware-valid=00", "flash 00002000+8192"}},
      {"write after it, the mark already clear",
       [&] { f.Exchange(0xFB, WriteRequest(0x2000, Bytes(16, 0x12))); },
       {"flash 00002000+16"}},
      {"finalize", [&] { f.Exchange(0xFD); }, {"firmware-valid=01"}},
      {"write the EEPROM sector, which vouches for no firmware",
       [&] { f.Exchange(0xFB, WriteRequest(0xF00000, Bytes(8, 0x34))); },
       {"flash 00f00000+8"}},
      {"write flash again",
       [&] { f.Exchange(0xFB, WriteRequest(0x2010, Bytes(4, 0x56))); },
       {"firmware-valid=00", "flash 00002010+4"}},
      {"a write that needs an erase changes nothing",
       [&] { f.Exchange(0xFB, WriteRequest(0x2000, Bytes(4, 0xFF))); },
       {}},
      {"finalize and start",
       [&] {
         // The write two steps before cleared the mark, so finalizing has to report it again,
         // ahead of the change of mode.
         f.Exchange(0xFD);
         f.Exchange(0xFC);
       },
       {"firmware-valid=01", "mode=02"}},
      {"a stored record", [&] { f.Send(0x13, settings); }, {"settings=" + HexOf(settings)}},
      {"a reset that clears the mark",
       [&] { f.Exchange(0x02, {sim::TCorvaneConfig::kDefaultClearFirmwareValidCode}); },
       {"firmware-valid=00", "mode=01"}},
  };
  // Settling is needed here because the stored record is sent without reading an answer.
  RunSteps(
      *recorder, steps,
      [&](sim::TKeptMemory, std::uint32_t aAdress, std::size_t aSize) {
        // The kind of memory can be ignored: the EEPROM sector at 0xF00000 is reported as flash
        // too and is read by the same address.
        return f.Corvane().ReadMemory(aAdress, aSize);
      },
      [&] { f.Settle(); });
}

TEST(KeptState, TheTavikSavesSegmentZeroBeforeTheVersionItNames) {
  TStationFixture f;
  ASSERT_TRUE(f.Opened());
  const auto recorder = std::make_shared<TRecorder>();
  f.Tavik().SetKeptStateObserver(recorder);
  EXPECT_EQ(recorder->Take(), (std::vector<std::string>{"version=01020103", "boot-mode=00"}));

  // Only the first 128 bytes of the newer image are written, and they are enough to change the
  // version.
  station::tvx::TBlock newest{};
  const Bytes image = sim::SampleTavikImage(0x0107);
  std::copy_n(image.begin(), newest.size(), newest.begin());
  // Segment 5 starts at 5 * 128 = 640 = 0x280 and brings no version call. Segment 0 carries the
  // version, so its bytes must be reported before version=01020107; a state saved between the two
  // calls then holds new flash with the old version, never the reverse.
  const std::vector<TStep> steps{
      {"enter boot mode", [&] { f.Tvx(station::tvx::kEnterBootModeFrame); }, {"boot-mode=01"}},
      {"a segment", [&] { f.WriteBlock(5, simtest::PatternBlock(1)); }, {"flash 00000280+128"}},
      {"segment 0 with a newer version",
       [&] { f.WriteBlock(0, newest); },
       {"flash 00000000+128", "version=01020107"}},
      {"leave boot mode", [&] { f.Tvx(station::tvx::kExitBootModeFrame); }, {"boot-mode=00"}},
  };
  // No settling is passed, because Tvx and WriteBlock wait for the Tavik's reply through
  // Pending(), which settles the station.
  RunSteps(*recorder, steps, [&](sim::TKeptMemory, std::uint32_t aAdress, std::size_t aSize) {
    const Bytes flash = f.Tavik().FlashSnapshot();
    return Bytes(flash.begin() + aAdress, flash.begin() + aAdress + static_cast<std::ptrdiff_t>(aSize));
  });
}

TEST(KeptState, AHandheldTellsItsFlashEEPromAndBootLoader) {
  sim::TWirelessHandheld handheld;
  const auto recorder = std::make_shared<TRecorder>();
  handheld.SetKeptStateObserver(recorder);
  EXPECT_EQ(recorder->Take(), (std::vector<std::string>{"boot-loader=00", "mac-address=014a"}));

  // Calls the handheld directly on the test's thread, without a platform or USB, so its reports
  // have been recorded when the command returns.
  const auto command = [&handheld](std::uint8_t aHeader, const Bytes& aPayload) {
    handheld.OnCommand(aHeader, aPayload, sim::TDeviceScheduler::TClock::now());
  };
  const std::vector<TStep> steps{
      {"an EEPROM window",
       [&] {
         // The address comes first, low byte first: 10 00 is 0x0010, and the remaining three bytes
         // are the data.
         command(0xE5, {0x10, 0x00, 1, 2, 3});
       },
       {"eeprom 00000010+3"}},
      {"the MAC address",
       [&] {
         // The value is recorded in the order it was sent, so 34 12 is expected as 3412.
         command(0xF9, {0x34, 0x12});
       },
       {"mac-address=3412"}},
      {"the boot loader", [&] { handheld.EnterBootLoader(); }, {"boot-loader=01"}},
      {"an erase",
       [&] {
         // 00 10 00 00 is address 0x1000; the erase is reported as the full 4096 bytes from there.
         command(0xF1, {0x00, 0x10, 0x00, 0x00});
       },
       {"flash 00001000+4096"}},
      {"a write",
       [&] {
         // Four address bytes, a two-byte size with the low byte first (02 00), then that many
         // data bytes.
         command(0xF4, {0x00, 0x10, 0x00, 0x00, 2, 0, 0xAB, 0xCD});
       },
       {"flash 00001000+2"}},
      {"the EEPROM cleared with the restart",
       [&] { command(0xF7, {0xEE}); },
       {"eeprom 00000000+512", "boot-loader=00"}},
  };
  // Flash and EEPROM addresses both start at 0, so the kind has to choose the memory: 0x10 exists
  // in each.
  RunSteps(*recorder, steps, [&](sim::TKeptMemory aMemory, std::uint32_t aAdress, std::size_t aSize) {
    const Bytes memory =
        aMemory == sim::TKeptMemory::kmFlash ? handheld.FlashSnapshot() : handheld.EEPromSnapshot();
    return Bytes(memory.begin() + aAdress, memory.begin() + aAdress + static_cast<std::ptrdiff_t>(aSize));
  });
}

}  // namespace
