// Programming the Corvane's own firmware against a scripted bootloader: the image walk (blank runs,
// rounding, chunk limits, sector ends), erasing each touched sector once, the finalization, the
// messages, read-back verification, erasing, start and reset, and the file and container forms.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>

#include "device_bootloader_station.h"
#include "device_test_support.h"
#include "hex_text.h"
#include "temp_dir.h"
#include "tests/station/error_text.h"

namespace {

using devicetest::Bytes;
using devicetest::kEraseable;
using devicetest::kErased;
using devicetest::kFinish;
using devicetest::kFlashFlags;
using devicetest::kIdentify;
using devicetest::kRead;
using devicetest::kReadable;
using devicetest::kReset;
using devicetest::kSectorErase;
using devicetest::kSectorInfo;
using devicetest::kStart;
using devicetest::kValid;
using devicetest::kWrite;
using devicetest::kWriteable;
using devicetest::Reply;
using devicetest::TChunkRequest;
using devicetest::TScriptedBootloader;
using devicetest::TTestSector;
using station::TDeviceMode;

// Lowest flash address of the layout, so image offset 0 stands for station address 0x1000; adding
// kBase turns an image offset into the address a message or request must show, for example 0x45
// into 0x1045.
constexpr std::uint32_t kBase = 0x1000;
// Sum of the four sector sizes in Layout(): 0x40 + 0x100 + 0x40 + 0x10 = 0x190. It must follow any
// change there, since it sizes the images and is the progress maximum the tests expect.
constexpr std::size_t kTotalSize = 0x190;

// Image offsets: sector 11 at 0x000-0x03F, sector 12 at 0x040-0x13F, sector 13 (erased) at
// 0x140-0x17F; 0x180-0x18F lie in no sector, because the EEPROM (counted in the total size) sits
// apart at 0xF00000. Numbers differ from indices so that messages show which one they use.
std::vector<TTestSector> Layout() {
  // Each row gives index, flags, number, address, size and content. Erase requests carry the index
  // (1, 2), while the messages show the number (11, 12), so a mix-up of the two makes an
  // expectation fail.
  return {
      {1, kFlashFlags, 11, kBase, 0x40, {}},
      {2, kFlashFlags, 12, kBase + 0x40, 0x100, {}},
      {3, kFlashFlags | kErased, 13, kBase + 0x140, 0x40, {}},
      // Eraseable and not erased, so that only its being the EEPROM keeps Erase away from it.
      {0xFF, kFlashFlags, 0, 0x00F00000, 0x10, {}},
  };
}

using TLayoutChange = std::function<void(std::vector<TTestSector>&)>;

// Bytes at image offsets; everything else 0xFF.
struct TPlacement {
  // Counted from kBase, not from the start of a sector: 0x40 is the first byte of sector 12.
  // Offset plus data size must stay within the image, because ImageOf copies without a bounds
  // check.
  std::size_t Offset;
  Bytes Data;
};

// Consecutive byte values, so that a shifted or swapped chunk shows up in a comparison. Values
// wrap after 0xFF: Counting(0x80, 0xA0) holds 0xFF at index 0x5F and 0x00 at 0x60. A 0xFF produced
// this way counts as blank in an image.
Bytes Counting(std::size_t aCount, std::uint8_t aFirst) {
  Bytes bytes(aCount);
  for (std::size_t i = 0; i < aCount; ++i)
    bytes[i] = static_cast<std::uint8_t>(aFirst + i);
  return bytes;
}

// Starts from a blank image and lays the placements over it in order, so a later placement wins
// where two overlap. The size can be given separately for layouts whose sectors do not add up to
// kTotalSize.
std::vector<std::uint8_t> ImageOf(const std::vector<TPlacement>& aPlacements,
                                  std::size_t aSize = kTotalSize) {
  std::vector<std::uint8_t> image(aSize, 0xFF);
  for (const TPlacement& placement : aPlacements)
    std::copy(placement.Data.begin(), placement.Data.end(),
              image.begin() + static_cast<std::ptrdiff_t>(placement.Offset));
  return image;
}

// (address, count) of each request, the form most expectations take.
using TChunks = std::vector<std::pair<std::uint32_t, int>>;
// Drops the data and keeps the order of sending, so one comparison checks addresses, lengths,
// repeats and sequence together. The count is widened to int, which lets the expectations be
// written as plain numbers.
TChunks ChunksOf(const std::vector<TChunkRequest>& aRequests) {
  TChunks chunks;
  for (const TChunkRequest& request : aRequests)
    chunks.emplace_back(request.Address, request.Count);
  return chunks;
}

// Common ground of the tests below: a device that has already identified the scripted bootloader
// and scanned its four sectors, with the command log empty. Tests then call the device and compare
// its result and message with what the scripted bootloader and the station recorded.
class DeviceProgramming : public devicetest::TStationFixture {
 protected:
  // The base fixture comes first because Boot works on its station and device. Parameterized tests
  // that need another layout call Boot a second time from their body.
  void SetUp() override {
    TStationFixture::SetUp();
    Boot();
  }

  // A station in its bootloader with aChange applied to the layout, identified and scanned.
  void Boot(const TLayoutChange& aChange = {}) {
    // The local copy serves twice: it feeds the scripted bootloader and is what Scanned later
    // compares the device's sector list with, so a changed layout is checked as changed.
    std::vector<TTestSector> layout = Layout();
    if (aChange) aChange(layout);
    // A further Boot replaces the scripted bootloader together with its answers and records. Tests
    // therefore call Boot first and set write, read or erase behaviour afterwards.
    bootloader = std::make_unique<TScriptedBootloader>(layout);
    bootloader->Attach(*station);
    // The identification waits 100 ms for its reply; on a heavily loaded machine a reply can come
    // later than that. Setting up is not what the tests look at, so it may take a few tries.
    for (int attempt = 0; attempt < 5; ++attempt) {
      // A reply that arrives after its wait is over would otherwise be taken for the answer to a
      // command of the next try. The first try has nothing to drain.
      if (attempt > 0) DrainLateReplies();
      device->Update(false);
      if (Scanned(layout)) break;
    }
    // Reached after a success as well as after five failed tries, so these checks tell the two
    // apart. If one fails during SetUp, gtest does not run the test body.
    ASSERT_EQ(device->Mode(), TDeviceMode::dmBootLoader);
    ASSERT_TRUE(Scanned(layout));
    // Removes the identification and sector scan of the setup from the log. Tests can then expect
    // exact command lists, and Identified() speaks only about what the test itself caused.
    station->ClearCommands();
  }
  // Compares every record field by field with the layout instead of trusting the count alone, so a
  // try that produced a wrong or stale record is repeated.
  bool Scanned(const std::vector<TTestSector>& aLayout) {
    // The count is checked before the loop because the loop indexes aLayout with the device's
    // sector positions.
    if (device->Mode() != TDeviceMode::dmBootLoader || device->Count() != static_cast<int>(aLayout.size()))
      return false;
    for (int i = 0; i < device->Count(); ++i) {
      const TTestSector& expected = aLayout[static_cast<std::size_t>(i)];
      if (device->Get(i)->SectorInfo() != station::TSectorInfo{expected.Index, expected.Flags,
                                                               expected.Number, expected.Adress,
                                                               expected.Size})
        return false;
    }
    return true;
  }
  // Takes every report still queued off the input queue.
  void DrainLateReplies() {
    // The result, the buffer and the received size are ignored on purpose: the transfer is made
    // for its effect on the input queue, with 50 ms as the time to wait.
    std::uint8_t buffer[64];
    std::uint16_t size = 0;
    device->TransferEx(0, 0xEE, nullptr, 0, buffer, sizeof buffer, &size, 50);
  }

  // The programming commands the station received (identification and sector records left out).
  std::vector<std::uint8_t> ProgrammingHeaders() {
    // Keeps the order of sending and repeated headers, so a test can check that the erase comes
    // before the writes and the finalization last.
    std::vector<std::uint8_t> headers;
    for (const std::uint8_t header : station->Headers()) {
      if (header != kIdentify && header != kSectorInfo) headers.push_back(header);
    }
    return headers;
  }
  bool Identified() {
    // True if an identification was sent since the command log was last cleared. Tests use it to
    // see whether an operation refreshed the device object at its end.
    const auto headers = station->Headers();
    return std::find(headers.begin(), headers.end(), kIdentify) != headers.end();
  }
  // Records the progress calls.
  void WatchProgress() {
    // Positions are appended over several operations, so a test that watches two of them clears
    // progress in between. The maximum is overwritten on every call and shows the last one
    // reported.
    device->RegisterEvents([this](station::TDevice* aSender, std::int32_t aMax, std::int32_t aPosition) {
      EXPECT_EQ(aSender, device.get());
      progressMax = aMax;
      progress.push_back(aPosition);
    });
  }

  // Created anew by each Boot, so a reference to the former object must not be kept across that
  // call.
  std::unique_ptr<TScriptedBootloader> bootloader;
  std::vector<std::int32_t> progress;
  // Starts at -1, which is none of the expected maxima, so a missing progress call cannot pass as
  // a reported value.
  std::int32_t progressMax = -1;
};

// ---- The download walk ----

struct TWalkCase {
  // Also becomes the last part of the gtest test name, so it must be unique within its table and
  // consist of letters, digits or underscores.
  const char* name;
  // gtest finds this overload when it prints the parameter; without it a failure would show the
  // raw bytes of the struct instead of the case name.
  friend void PrintTo(const TWalkCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }
  std::vector<TPlacement> image;
  // The requests expected in order, including parts sent again. The count is what the device asked
  // for, not what the station says it stored: with a station that stores ten bytes it is still 54.
  TChunks writes;
  // Sector indices in the order of erasing. Each index appears once even if several chunks fall
  // into that sector, and an already erased sector does not appear.
  std::vector<std::uint8_t> erases;
  // Left empty, the case runs on Layout() as SetUp booted it; otherwise the test boots again with
  // the change applied.
  TLayoutChange layout = {};
  TScriptedBootloader::TWriteAnswer writeAnswer = {};
};

// Two tests share this table: one checks the exact requests of each case, the other checks general
// rules that the chunks of every case must keep.
class DeviceDownloadWalk : public DeviceProgramming, public ::testing::WithParamInterface<TWalkCase> {};

TEST_P(DeviceDownloadWalk, WritesTheChunksAndErasesTouchedSectorsOnce) {
  // Order matters here: Boot creates a new scripted bootloader, so a write answer set before it
  // would be lost.
  if (GetParam().layout) Boot(GetParam().layout);
  if (GetParam().writeAnswer) bootloader->SetWriteAnswer(GetParam().writeAnswer);
  const auto image = ImageOf(GetParam().image);
  // An earlier message is put in beforehand to show that a successful download leaves it as it
  // was. Erase behaves differently and clears it.
  messages::TMessages error = Earlier("vorher");
  EXPECT_TRUE(device->DownloadEx(&image, error));
  EXPECT_EQ(messages::Render(error), "vorher");
  EXPECT_EQ(ChunksOf(bootloader->Writes()), GetParam().writes);
  EXPECT_EQ(bootloader->Erases(), GetParam().erases);
  EXPECT_EQ(bootloader->Finishes(), 1);
  // Checks the payload against the image at the address named in the request. This covers
  // overlapping and repeated chunks too: 0x1074 must again carry the two bytes at 0x1074 and
  // 0x1075 that the chunk at 0x1040 already held.
  for (const TChunkRequest& write : bootloader->Writes()) {
    const std::size_t offset = write.Address - kBase;
    EXPECT_EQ(write.Data, Bytes(image.begin() + static_cast<std::ptrdiff_t>(offset),
                                image.begin() + static_cast<std::ptrdiff_t>(offset + write.Count)))
        << "at 0x" << std::hex << write.Address;
  }
}

// States the rules behind the table's numbers: at most 54 bytes, no chunk across a sector end, and
// a start at a multiple of four, except directly behind a chunk of fewer than four bytes.
TEST_P(DeviceDownloadWalk, EveryChunkStartsOnTheGridOrBehindAShortChunkAndStaysInItsSector) {
  if (GetParam().layout) Boot(GetParam().layout);
  if (GetParam().writeAnswer) bootloader->SetWriteAnswer(GetParam().writeAnswer);
  const auto image = ImageOf(GetParam().image);
  messages::TMessages error;
  ASSERT_TRUE(device->DownloadEx(&image, error));
  const auto writes = bootloader->Writes();
  for (std::size_t i = 0; i < writes.size(); ++i) {
    const std::uint32_t address = writes[i].Address;
    EXPECT_LE(writes[i].Count, 54);
    // The start must lie in a known sector before its end can be compared. The end is exclusive,
    // so a chunk may reach exactly up to it: 0x1038 + 8 = 0x1040 is allowed for sector 11.
    const station::TSector* sector = device->SectorByAddress(address);
    ASSERT_NE(sector, nullptr);
    EXPECT_LE(address + writes[i].Count, sector->Adress() + sector->Size());
    // The grid is measured from kBase, that is in image offsets. In the case with the sector end
    // at 0x103E, the chunk there has offset 0x3E, remainder 2, and is accepted because the chunk
    // before it was 0x103C with 2 bytes.
    const bool onGrid = (address - kBase) % 4 == 0;
    const bool behindShortChunk =
        i > 0 && writes[i - 1].Count < 4 && address == writes[i - 1].Address + writes[i - 1].Count;
    EXPECT_TRUE(onGrid || behindShortChunk) << "chunk at 0x" << std::hex << address;
  }
}

// The station writes at most aMost bytes of each chunk.
TScriptedBootloader::TWriteAnswer WritesAtMost(std::uint8_t aMost) {
  // The second reply byte is the number of bytes stored. The limit is captured by value because
  // the returned function runs long after this call has ended. A request shorter than the limit is
  // reported as stored completely.
  return [aMost](const TChunkRequest& aRequest) {
    return std::optional<Bytes>(Bytes{0, std::min(aRequest.Count, aMost)});
  };
}

// The numbers follow from one walk: find the next byte that is not 0xFF, round its offset down to
// a multiple of four, send up to 54 bytes but not past the sector end, then go on behind the bytes
// stored. For data at 0x40-0xBF, the first chunk ends before 0x76, which rounds down to 0x74; the
// second ends before 0xAA, which rounds to 0xA8. With ten bytes stored per chunk, the starts are
// 0, 10 to 8, 18 to 0x10 and 26 to 0x18.
INSTANTIATE_TEST_SUITE_P(
    Table, DeviceDownloadWalk,
    ::testing::Values(
        TWalkCase{"OnlyBlankBytesWriteAndEraseNothing", {}, {}, {}},
        TWalkCase{"OneByteAtOffsetFiveWritesFromTheMultipleOfFourBelow", {{5, {0xAB}}}, {{0x1004, 54}}, {1}},
        TWalkCase{"FullChunksOverlapByTwoBytes",
                  {{0x40, Counting(0x80, 1)}},
                  {{0x1040, 54}, {0x1074, 54}, {0x10A8, 54}},
                  {2}},
        TWalkCase{"ChunkEightBytesBeforeASectorEndWritesEightThenGoesOn",
                  {{0x38, Counting(0x10, 1)}},
                  {{0x1038, 8}, {0x1040, 54}},
                  {1, 2}},
        TWalkCase{"AlreadyErasedSectorIsWrittenWithoutErase", {{0x150, {1, 2, 3}}}, {{0x1150, 48}}, {}},
        TWalkCase{"LastBytesOfTheLastFlashSector", {{0x17C, {1, 2, 3, 4}}}, {{0x117C, 4}}, {}},
        TWalkCase{"StationWritingTenOfEachChunkMovesOnFromTheMultipleOfFourBelow",
                  {{0, Counting(0x20, 1)}},
                  {{0x1000, 54}, {0x1008, 54}, {0x1010, 48}, {0x1018, 40}},
                  {1},
                  {},
                  WritesAtMost(10)},
        TWalkCase{"BlankRunBetweenTwoSectorsIsSkipped",
                  {{0x00, {1}}, {0x100, {2}}},
                  {{0x1000, 54}, {0x1100, 54}},
                  {1, 2}},
        TWalkCase{"SectorThatIsNotEraseableIsWrittenWithoutErase",
                  {{0x00, {1}}},
                  {{0x1000, 54}},
                  {},
                  [](std::vector<TTestSector>& aLayout) { aLayout[0].Flags &= ~kEraseable; }},
        TWalkCase{"SectorEndOffTheGridIsFollowedByAnUnroundedChunk",
                  {{0x30, Counting(0x20, 1)}},
                  {{0x1030, 14}, {0x103C, 2}, {0x103E, 54}},
                  {1, 2},
                  [](std::vector<TTestSector>& aLayout) {
                    // Moves the border between sectors 11 and 12 to offset 0x3E, keeping the end
                    // of sector 12 at 0x140. After the 14 bytes from 0x30, offset 0x3E rounds down
                    // to 0x3C, back in sector 11, which leaves room for two bytes. Rounding once
                    // more would give 0x3C again without end, so the next chunk starts at 0x3E
                    // itself.
                    aLayout[0].Size = 0x3E;
                    aLayout[1].Adress = kBase + 0x3E;
                    aLayout[1].Size = 0x102;
                  }}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

// Looks at the sequence of commands as a whole, where the table above compares writes and erases
// separately and so cannot show how they are interleaved.
TEST_F(DeviceProgramming, DownloadErasesBeforeTheFirstWriteFinishesAndIdentifiesAgain) {
  const auto image = ImageOf({{0x40, Counting(0x80, 1)}});
  messages::TMessages error;
  ASSERT_TRUE(device->DownloadEx(&image, error));
  EXPECT_EQ(ProgrammingHeaders(), (std::vector<std::uint8_t>{kSectorErase, kWrite, kWrite, kWrite, kFinish}));
  // After the finalization the station is identified and its sectors scanned again.
  const auto headers = station->Headers();
  // Searches the unfiltered log, because ProgrammingHeaders() leaves out exactly the two commands
  // that have to follow the finalization.
  const auto finish = std::find(headers.begin(), headers.end(), kFinish);
  ASSERT_NE(finish, headers.end());
  EXPECT_EQ(std::vector<std::uint8_t>(finish + 1, finish + 3),
            (std::vector<std::uint8_t>{kIdentify, kSectorInfo}));
  EXPECT_EQ(device->Count(), 4);
  EXPECT_FALSE(device->Get(0)->Erased());  // untouched: no erase, still not erased
  // Content is asked for by sector index, so 2 means sector 12. Its second half must read 0xFF:
  // the last chunk covers part of it with blank image bytes, and the rest is blank because of the
  // erase.
  const Bytes stored = bootloader->Content(2);
  EXPECT_EQ(Bytes(stored.begin(), stored.begin() + 0x80), Counting(0x80, 1));
  EXPECT_EQ(Bytes(stored.begin() + 0x80, stored.end()), Bytes(0x80, 0xFF));
}

// With two bytes stored, the next byte to write is at offset 2, which rounds down to 0. The same
// 54 bytes are therefore sent again, and the second, complete answer lets the walk go on. A
// station that stays at two bytes is among the failures further down.
TEST_F(DeviceProgramming, ChunkTheStationFellShortOnIsSentAgainFromTheSameStart) {
  // The first write stores two bytes only; every later one all it gets.
  auto writes = std::make_shared<int>(0);
  // The counter lives behind a shared pointer so that copies of the answer function count
  // together; a counter captured by value would start afresh in each copy.
  bootloader->SetWriteAnswer([writes](const TChunkRequest& aRequest) {
    return std::optional<Bytes>(Bytes{0, ++*writes == 1 ? std::uint8_t{2} : aRequest.Count});
  });
  const auto image = ImageOf({{0x00, Counting(0x10, 1)}});
  messages::TMessages error;
  ASSERT_TRUE(device->DownloadEx(&image, error)) << messages::Render(error);
  EXPECT_EQ(ChunksOf(bootloader->Writes()), (TChunks{{0x1000, 54}, {0x1000, 54}}));
}

// The request puts six bytes before the data: the count 54, a zero byte and the address 0x1104
// with its lowest byte first. The 54 data bytes follow, which is where the chunk limit comes from
// in a 64-byte report.
TEST_F(DeviceProgramming, WriteRequestFillsAWholeReport) {
  const auto image = ImageOf({{0x104, {0xAA, 0xBB}}});
  messages::TMessages error;
  ASSERT_TRUE(device->DownloadEx(&image, error));
  std::vector<devicetest::TCommand> writes;
  // Picks the raw commands from the station's log, since the length of the report is not part of
  // the chunk requests the scripted bootloader records.
  for (const auto& command : station->Commands()) {
    if (command.Header() == kWrite) writes.push_back(command);
  }
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].Length(), 64);
  const Bytes data = writes[0].Data();
  EXPECT_EQ(Bytes(data.begin(), data.begin() + 8), (Bytes{54, 0x00, 0x04, 0x11, 0x00, 0x00, 0xAA, 0xBB}));
}

// Ten bytes in a sector of 64: the chunk is cut at the end of the image, not at the sector end or
// at 54, so nothing behind the image is read.
TEST_F(DeviceProgramming, ImageShorterThanTheSectorListEndsTheWalkAtItsEnd) {
  const std::vector<std::uint8_t> image(10, 0x42);
  messages::TMessages error;
  ASSERT_TRUE(device->DownloadEx(&image, error));
  EXPECT_EQ(ChunksOf(bootloader->Writes()), (TChunks{{0x1000, 10}}));
}

// A null image is no failure: the call returns true and leaves the message alone. It differs from
// an all-blank image, which does send the finalization and depends on its answer.
TEST_F(DeviceProgramming, NoImageSendsNothingButStillIdentifiesAgain) {
  messages::TMessages error = Earlier("vorher");
  EXPECT_TRUE(device->DownloadEx(nullptr, error));
  EXPECT_EQ(messages::Render(error), "vorher");
  EXPECT_TRUE(ProgrammingHeaders().empty());
  EXPECT_TRUE(Identified());
  EXPECT_EQ(device->Count(), 4);
}

// ---- Finalization decides a walk without failure ----

struct TFinishCase {
  const char* name;
  friend void PrintTo(const TFinishCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }
  // The data of the reply to the finalization; an empty list is a reply without data, which is not
  // the same as no reply at all.
  std::optional<Bytes> answer;
  bool result;
  std::string error;
};

class DeviceFinish : public DeviceProgramming, public ::testing::WithParamInterface<TFinishCase> {};

// A blank image makes the walk succeed without a write or an erase, so the result and message seen
// here can come only from the finalization.
TEST_P(DeviceFinish, AllBlankImageLeavesTheResultToTheFinalization) {
  bootloader->SetFinishAnswer(GetParam().answer);
  const auto image = ImageOf({});
  messages::TMessages error = Earlier("vorher");
  EXPECT_EQ(device->DownloadEx(&image, error), GetParam().result);
  EXPECT_EQ(messages::Render(error), GetParam().error);
  EXPECT_EQ(ProgrammingHeaders(), (std::vector<std::uint8_t>{kFinish}));
  EXPECT_TRUE(Identified());
}

// A reply of exactly one byte is judged by its value: 1 is success, anything else fails without
// touching the message. A reply of another length counts as a failed transfer, whose message
// replaces the earlier one.
INSTANTIATE_TEST_SUITE_P(Table, DeviceFinish,
                         ::testing::Values(TFinishCase{"One", Bytes{1}, true, "vorher"},
                                           TFinishCase{"ZeroFailsWithoutMessage", Bytes{0}, false, "vorher"},
                                           TFinishCase{"TwoFailsWithoutMessage", Bytes{2}, false, "vorher"},
                                           TFinishCase{"TwoBytes", Bytes{1, 1}, false,
                                                       "Fehler beim Übertragen der Finalisierungssequenz"},
                                           TFinishCase{"NoByte", Bytes{}, false,
                                                       "Fehler beim Übertragen der Finalisierungssequenz"}),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

// Calls the finalization directly, without a download around it. A missing reply is reported in
// the same words as a reply of the wrong length.
TEST_F(DeviceProgramming, FinishProgramWithoutAnswerGivesItsMessage) {
  bootloader->SetFinishAnswer(std::nullopt);
  messages::TMessages error;
  EXPECT_FALSE(device->FinishProgram(error));
  EXPECT_EQ(messages::Render(error), "Fehler beim Übertragen der Finalisierungssequenz");
}

// ---- Download failures ----

struct TDownloadFailureCase {
  const char* name;
  friend void PrintTo(const TDownloadFailureCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }
  std::vector<TPlacement> image;
  // Applied to the scripted bootloader after a possible Boot, for the reason given in the walk
  // test. Left empty, the station behaves normally and the failure comes from the image or the
  // layout.
  std::function<void(TScriptedBootloader&)> station;
  std::string error;
  std::size_t writes;  // write commands sent before the failure
  TLayoutChange layout = {};
};

class DeviceDownloadFailure : public DeviceProgramming,
                              public ::testing::WithParamInterface<TDownloadFailureCase> {};

// Every failure must end the walk the same way: no finalization, so the firmware is not marked
// valid, but a new identification, so the device object matches the station again.
TEST_P(DeviceDownloadFailure, StopsWithItsMessageSendsNoFinalizationAndIdentifiesAgain) {
  if (GetParam().layout) Boot(GetParam().layout);
  if (GetParam().station) GetParam().station(*bootloader);
  const auto image = ImageOf(GetParam().image);
  messages::TMessages error = Earlier("vorher");
  EXPECT_FALSE(device->DownloadEx(&image, error));
  // The failures differ in how they treat the earlier message: a failed write is put in front of
  // it, separated by a carriage return, while a sector that cannot be written or erased replaces
  // it.
  EXPECT_EQ(messages::Render(error), GetParam().error);
  EXPECT_EQ(bootloader->Writes().size(), GetParam().writes);
  EXPECT_EQ(bootloader->Finishes(), 0);
  EXPECT_TRUE(Identified());
  EXPECT_EQ(device->Count(), 4);
}

// Gives the same reply to each write whatever it contains; std::nullopt leaves the write
// unanswered.
TScriptedBootloader::TWriteAnswer WriteAnswer(std::optional<Bytes> aAnswer) {
  return [aAnswer](const TChunkRequest&) { return aAnswer; };
}

// A reply that is missing, too short, zero or larger than the chunk fails at once, after one
// write. A station that stores two bytes at a time gets the same chunk three times before the walk
// gives up, since offset 2 rounds down to 0 each time. The address in the message is the chunk
// start, not the first byte set: a byte at offset 5 gives 0x1004.
INSTANTIATE_TEST_SUITE_P(
    Table, DeviceDownloadFailure,
    ::testing::Values(
        TDownloadFailureCase{"StationWritesZeroBytes",
                             {{5, {1}}},
                             [](TScriptedBootloader& b) {
                               // A valid two-byte reply that reports no progress. It is not tried
                               // again, unlike the reply with two stored bytes.
                               b.SetWriteAnswer(WriteAnswer(Bytes{0, 0}));
                             },
                             "Fehler beim Schreiben auf Sektor 11 (Adresse=0x00001004)\rvorher",
                             1},
        TDownloadFailureCase{"WriteReplyOfOneByte",
                             {{5, {1}}},
                             [](TScriptedBootloader& b) { b.SetWriteAnswer(WriteAnswer(Bytes{54})); },
                             "Fehler beim Schreiben auf Sektor 11 (Adresse=0x00001004)\rvorher",
                             1},
        TDownloadFailureCase{"WriteReplyCountsMoreThanWasSent",
                             {{0x10C, {1}}},
                             [](TScriptedBootloader& b) {
                               // The chunk from 0x110C to the sector end at 0x1140 has 52 bytes,
                               // so a count of 55 cannot be true. Accepting it would move the walk
                               // past data that was not sent.
                               b.SetWriteAnswer(WriteAnswer(Bytes{0, 55}));
                             },
                             "Fehler beim Schreiben auf Sektor 12 (Adresse=0x0000110C)\rvorher",
                             1},
        TDownloadFailureCase{"WriteNotAnswered",
                             {{5, {1}}},
                             [](TScriptedBootloader& b) { b.SetWriteAnswer(WriteAnswer(std::nullopt)); },
                             "Fehler beim Schreiben auf Sektor 11 (Adresse=0x00001004)\rvorher",
                             1},
        TDownloadFailureCase{"FailureInALaterChunkNamesThatChunk",
                             {{0x00, Counting(0x60, 1)}},
                             [](TScriptedBootloader& b) {
                               // Data at 0x00-0x5F gives chunks at 0x1000 with 54 bytes, 0x1034
                               // with 12 and 0x1040. Refusing the third shows that the message
                               // follows the walk into sector 12.
                               b.SetWriteAnswer([](const TChunkRequest& aRequest) {
                                 return std::optional<Bytes>(
                                     Bytes{0, aRequest.Address == 0x1040 ? std::uint8_t{0} : aRequest.Count});
                               });
                             },
                             "Fehler beim Schreiben auf Sektor 12 (Adresse=0x00001040)\rvorher",
                             3},
        TDownloadFailureCase{"StationKeepsWritingTwoBytes",
                             {{0x00, Counting(0x10, 1)}},
                             [](TScriptedBootloader& b) { b.SetWriteAnswer(WritesAtMost(2)); },
                             "Fehler beim Schreiben auf Sektor 11 (Adresse=0x00001000)\rvorher",
                             3},
        TDownloadFailureCase{"SectorNotWriteable",
                             {{0x40, {1}}},
                             {},
                             "Der Sektor 12 kann nicht beschrieben werden",
                             0,
                             [](std::vector<TTestSector>& aLayout) { aLayout[1].Flags &= ~kWriteable; }},
        TDownloadFailureCase{"EraseRefused",
                             {{0x00, {1}}},
                             [](TScriptedBootloader& b) { b.RefuseErase(1); },
                             "Fehler beim Löschen des Sektors 11",
                             0},
        TDownloadFailureCase{
            "ByteInNoSector", {{0x185, {1}}}, {}, "Ein unbekannter Sektor kann nicht beschrieben werden", 0}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

// A sector record that reaches past the end of the 32-bit address space: download and verification
// handle its bytes up to the last address and then find no sector there, instead of going on at the
// wrapped address 0, where the EEPROM lies here.
TEST_F(DeviceProgramming, SectorReachingPastTheAddressSpaceEndIsHandledOnlyUpToIt) {
  // Sector 11 covers 0xFFFFFF00 up to the last address, with 0x100 of its 0x200 bytes beyond it.
  // The EEPROM at 0 is what a wrapped address would hit. It does not become the base of the image,
  // because the base is the lowest flash address.
  Boot([](std::vector<TTestSector>& aLayout) {
    aLayout = {{1, kFlashFlags | kErased, 11, 0xFFFFFF00, 0x200, {}}, {0xFF, kFlashFlags, 0, 0x0, 0x100, {}}};
  });
  // The size is 0x200 + 0x100, the sum of both sectors. The data lies at offsets 0xF0-0x10F, so 16
  // bytes fit before the last address and 16 fall behind it.
  const auto image = ImageOf({{0xF0, Counting(0x20, 1)}}, 0x300);

  messages::TMessages error;
  EXPECT_FALSE(device->DownloadEx(&image, error));
  EXPECT_EQ(messages::Render(error), "Ein unbekannter Sektor kann nicht beschrieben werden");
  EXPECT_EQ(ChunksOf(bootloader->Writes()), (TChunks{{0xFFFFFFF0, 16}}));
  EXPECT_EQ(bootloader->Finishes(), 0);
  // The EEPROM must still hold its initial zeros; the data for offset 0x100 would have landed at
  // address 0 if the address had wrapped.
  EXPECT_EQ(bootloader->Content(0xFF), Bytes(0x100, 0x00));

  error.clear();
  // The 16 bytes written before the failure are in the station, so verification passes the first
  // chunk and stops at the same place as the download.
  EXPECT_FALSE(device->VerifyEx(&image, error));
  EXPECT_EQ(messages::Render(error), "Ein unbekannter Sektor kann nicht gelesen werden");
  EXPECT_EQ(ChunksOf(bootloader->Reads()), (TChunks{{0xFFFFFFF0, 16}}));
}

// ---- Progress ----

TEST_F(DeviceProgramming, DownloadAndVerifyReportEachChunkStartAndTheEnd) {
  // Positions are image offsets, one at the start of each chunk, and the total size closes the
  // list. The jump from 0xA8 to 0x190 shows that blank stretches are passed without a report.
  WatchProgress();
  const auto image = ImageOf({{0x40, Counting(0x80, 1)}});
  messages::TMessages error;
  ASSERT_TRUE(device->DownloadEx(&image, error));
  const std::vector<std::int32_t> expected{0x40, 0x74, 0xA8, 0x190};
  EXPECT_EQ(progress, expected);
  EXPECT_EQ(progressMax, static_cast<std::int32_t>(kTotalSize));
  // StartTime is back at 0 once the operation has returned; the same must hold after an exception,
  // which the next test checks.
  EXPECT_EQ(device->StartTime(), 0u);

  progress.clear();
  ASSERT_TRUE(device->VerifyEx(&image, error)) << messages::Render(error);
  EXPECT_EQ(progress, expected);
  EXPECT_EQ(device->StartTime(), 0u);
}

TEST_F(DeviceProgramming, ExceptionFromTheProgressCallbackEndsTheBracketAndSkipsTheUpdate) {
  // The callback is called at the start of a chunk before its write is sent. Throwing in the
  // second call therefore leaves exactly one write in the record.
  int calls = 0;
  device->RegisterEvents([&](station::TDevice*, std::int32_t, std::int32_t) {
    if (++calls == 2) throw std::runtime_error("cancelled");
  });
  const auto image = ImageOf({{0x40, Counting(0x80, 1)}});
  messages::TMessages error;
  // The exception passes through DownloadEx to the caller. StartTime must still be reset on the
  // way out, while the finalization and the new identification are left out.
  EXPECT_THROW(device->DownloadEx(&image, error), std::runtime_error);
  EXPECT_EQ(device->StartTime(), 0u);
  EXPECT_FALSE(Identified());
  EXPECT_EQ(bootloader->Writes().size(), 1u);
  EXPECT_EQ(bootloader->Finishes(), 0);
}

// ---- Verification ----

TEST_F(DeviceProgramming, VerifyPassesAfterADownloadAndLeavesTheObjectAlone) {
  // Two stretches with a blank gap, ending in sector 13. Verification walks like the download:
  // 0x36 rounds down to 0x34 with 12 bytes left in sector 11, then follow 0x1040 and, after the
  // gap, 0x1150 with 48 bytes.
  const auto image = ImageOf({{0x00, Counting(0x50, 0x10)}, {0x150, Counting(0x30, 0x80)}});
  messages::TMessages error;
  ASSERT_TRUE(device->DownloadEx(&image, error)) << messages::Render(error);
  // Clears away the download's commands, so that the following checks see what verification sends:
  // one read per chunk, no identification and no finalization.
  station->ClearCommands();
  EXPECT_TRUE(device->VerifyEx(&image, error)) << messages::Render(error);
  EXPECT_EQ(ProgrammingHeaders(), std::vector<std::uint8_t>(bootloader->Reads().size(), kRead));
  EXPECT_FALSE(Identified());
  EXPECT_EQ(ChunksOf(bootloader->Reads()), (TChunks{{0x1000, 54}, {0x1034, 12}, {0x1040, 54}, {0x1150, 48}}));
}

// The request has the same six leading bytes as a write but no data: count 54, a zero byte and the
// address 0x1100 with the lowest byte first.
TEST_F(DeviceProgramming, ReadRequestCarriesCountReservedByteAndAddress) {
  bootloader->Store(0x1100, {7});
  const auto image = ImageOf({{0x100, {7}}});
  messages::TMessages error;
  ASSERT_TRUE(device->VerifyEx(&image, error)) << messages::Render(error);
  const auto commands = station->Commands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].Header(), kRead);
  EXPECT_EQ(commands[0].Data(), (Bytes{54, 0x00, 0x00, 0x11, 0x00, 0x00}));
}

// Offset 0x35 is the last byte of the 54-byte chunk starting at 0, so both bytes come back in one
// read. The 52 bytes between them are 0xFF in the image and 0x00 in the station, and they must not
// count as a difference.
TEST_F(DeviceProgramming, VerifyIgnoresBlankImageBytesWhateverTheStationHolds) {
  // The station holds 0x00 everywhere; only the two bytes the image sets are compared.
  bootloader->Store(0x1000, {0x12});
  bootloader->Store(0x1035, {0x34});
  const auto image = ImageOf({{0x00, {0x12}}, {0x35, {0x34}}});
  messages::TMessages error;
  EXPECT_TRUE(device->VerifyEx(&image, error)) << messages::Render(error);
}

struct TMismatchCase {
  const char* name;
  friend void PrintTo(const TMismatchCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }
  // The test changes the sixth byte of this chunk, so the address in the message can be told apart
  // from the chunk start.
  std::size_t chunkStart;  // image offset of the chunk that holds the difference
  std::string error;
};

class DeviceVerifyMismatch : public DeviceProgramming, public ::testing::WithParamInterface<TMismatchCase> {};

TEST_P(DeviceVerifyMismatch, NamesTheAddressOfTheDifferingByte) {
  const Bytes written = Counting(0x80, 0xA0);
  Bytes held = written;
  // The held data begins at image offset 0x40, hence the subtraction. For chunk 0x74 the index is
  // 0x34 + 5 = 0x39, where the image has 0xA0 + 0x39 = 0xD9 and the address is 0x1079.
  held[GetParam().chunkStart - 0x40 + 5] = 0xCD;
  // Puts the data straight into the station's memory without a download, so no write or erase
  // takes part in the comparison.
  bootloader->Store(kBase + 0x40, held);
  const auto image = ImageOf({{0x40, written}});
  messages::TMessages error = Earlier("vorher");
  EXPECT_FALSE(device->VerifyEx(&image, error));
  EXPECT_EQ(messages::Render(error), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DeviceVerifyMismatch,
    ::testing::Values(
        TMismatchCase{
            "InTheFirstChunk", 0x40,
            "Unterschiedliche Daten in Sektor 12 (Adresse=0x00001045, Erwartet=0xA5, Gelesen=0xCD)"},
        TMismatchCase{
            "InTheSecondChunk", 0x74,
            "Unterschiedliche Daten in Sektor 12 (Adresse=0x00001079, Erwartet=0xD9, Gelesen=0xCD)"}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

struct TVerifyFailureCase {
  const char* name;
  friend void PrintTo(const TVerifyFailureCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }
  std::vector<TPlacement> image;
  // Left empty, the station answers with what it has stored, and the failure comes from the layout
  // or the image.
  TScriptedBootloader::TReadAnswer answer;
  std::string error;
  std::size_t reads;
  TLayoutChange layout = {};
};

class DeviceVerifyFailure : public DeviceProgramming,
                            public ::testing::WithParamInterface<TVerifyFailureCase> {};

// The counterpart of the download failure test. A failed verification does not identify the
// station again, because it has changed nothing there.
TEST_P(DeviceVerifyFailure, StopsWithItsMessage) {
  if (GetParam().layout) Boot(GetParam().layout);
  if (GetParam().answer) bootloader->SetReadAnswer(GetParam().answer);
  const auto image = ImageOf(GetParam().image);
  messages::TMessages error = Earlier("vorher");
  EXPECT_FALSE(device->VerifyEx(&image, error));
  EXPECT_EQ(messages::Render(error), GetParam().error);
  EXPECT_EQ(bootloader->Reads().size(), GetParam().reads);
  EXPECT_FALSE(Identified());
}

// Adapts a function that needs only the stored bytes to the form the scripted bootloader calls,
// which also passes the request.
TScriptedBootloader::TReadAnswer ReadAnswer(std::function<std::optional<Bytes>(const Bytes&)> aAnswer) {
  return [aAnswer](const TChunkRequest&, const Bytes& aStored) { return aAnswer(aStored); };
}

// The images contain zeros, which is what the station holds from the start, so no difference in
// data can hide the read failure under test. As with writes, a failed read is put in front of the
// earlier message, while an unreadable or unknown sector replaces it.
INSTANTIATE_TEST_SUITE_P(
    Table, DeviceVerifyFailure,
    ::testing::Values(
        TVerifyFailureCase{"NoByteRead",
                           {{0x44, {0}}},
                           ReadAnswer([](const Bytes&) { return std::optional<Bytes>(Bytes{}); }),
                           "Fehler beim Lesen aus Sektor 12 (Adresse=0x00001044)\rvorher",
                           1},
        TVerifyFailureCase{"ReadNotAnswered",
                           {{0x44, {0}}},
                           ReadAnswer([](const Bytes&) { return std::optional<Bytes>(); }),
                           "Fehler beim Lesen aus Sektor 12 (Adresse=0x00001044)\rvorher",
                           1},
        TVerifyFailureCase{"MoreBytesThanAskedFor",
                           {{0x38, {0}}},
                           ReadAnswer([](const Bytes& aStored) {
                             // Eight bytes remain from 0x38 to the sector end, so the station
                             // returns twelve. The surplus makes the whole reply invalid, even
                             // though the first eight bytes match.
                             Bytes more = aStored;
                             more.resize(aStored.size() + 4, 0);
                             return std::optional<Bytes>(more);
                           }),
                           "Fehler beim Lesen aus Sektor 11 (Adresse=0x00001038)\rvorher",
                           1},
        TVerifyFailureCase{"StationKeepsDeliveringTwoBytes",
                           {{0x00, Bytes(0x10, 0)}},
                           ReadAnswer([](const Bytes& aStored) {
                             // The two bytes are correct, but offset 2 rounds down to 0 and the
                             // same chunk is asked for again. After three reads without getting
                             // ahead, verification gives up.
                             return std::optional<Bytes>(Bytes(aStored.begin(), aStored.begin() + 2));
                           }),
                           "Fehler beim Lesen aus Sektor 11 (Adresse=0x00001000)\rvorher",
                           3},
        TVerifyFailureCase{"SectorNotReadable",
                           {{0x40, {0}}},
                           {},
                           "Der Sektor 12 kann nicht gelesen werden",
                           0,
                           [](std::vector<TTestSector>& aLayout) { aLayout[1].Flags &= ~kReadable; }},
        TVerifyFailureCase{
            "ByteInNoSector", {{0x18F, {0}}}, {}, "Ein unbekannter Sektor kann nicht gelesen werden", 0}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

// Unlike a download without an image, this sends no command at all, not even the identification.
TEST_F(DeviceProgramming, VerifyWithoutImageSendsNothing) {
  messages::TMessages error = Earlier("vorher");
  EXPECT_TRUE(device->VerifyEx(nullptr, error));
  EXPECT_EQ(messages::Render(error), "vorher");
  EXPECT_TRUE(station->Commands().empty());
}

// ---- Erase ----

TEST_F(DeviceProgramming, EraseErasesFlashSectorsThatNeedItAndNeverTheEEProm) {
  WatchProgress();
  // Remembers the sector object to show later that Erase updates the existing list; a rebuilt list
  // would hand out other objects.
  const station::TSector* first = device->Get(0);
  messages::TMessages error = Earlier("vorher");
  EXPECT_TRUE(device->Erase(error));
  // Erase clears the earlier message even when it succeeds, where DownloadEx keeps it.
  EXPECT_EQ(messages::Render(error), "");
  EXPECT_EQ(bootloader->Erases(), (std::vector<std::uint8_t>{1, 2}));
  // Progress counts sectors, not bytes, and includes those that are skipped: sector 13 is already
  // erased and the EEPROM is excluded, yet both have their step.
  EXPECT_EQ(progress, (std::vector<std::int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(progressMax, 4);
  // Identified again with the list kept, its records refreshed by the erases.
  EXPECT_TRUE(Identified());
  EXPECT_EQ(device->Get(0), first);
  EXPECT_TRUE(device->Get(0)->Erased());
  EXPECT_TRUE(device->Get(1)->Erased());
  EXPECT_FALSE(device->Get(3)->Erased());
}

TEST_F(DeviceProgramming, EraseWithNothingToDoSendsNoEraseButIdentifiesAgain) {
  messages::TMessages error;
  // The first call brings every flash sector into the erased state, so the second one finds
  // nothing left to do.
  ASSERT_TRUE(device->Erase(error));
  station->ClearCommands();
  error = Earlier("vorher");
  EXPECT_TRUE(device->Erase(error));
  EXPECT_EQ(messages::Render(error), "");
  // The log holds the identification alone: no erase, and no new scan of the sector records
  // either.
  EXPECT_EQ(station->Headers(), (std::vector<std::uint8_t>{kIdentify}));
  EXPECT_EQ(device->Count(), 4);
}

TEST_F(DeviceProgramming, EraseStopsAtTheFirstRefusal) {
  // Refusal is set by index 1, while the message names sector 11. Index 2 must not be tried
  // afterwards, yet the station is still identified at the end.
  bootloader->RefuseErase(1);
  messages::TMessages error;
  EXPECT_FALSE(device->Erase(error));
  EXPECT_EQ(messages::Render(error), "Fehler beim Löschen des Sektors 11");
  EXPECT_EQ(bootloader->Erases(), (std::vector<std::uint8_t>{1}));
  EXPECT_TRUE(Identified());
}

// ---- Start and reset ----

struct TAnswerCase {
  const char* name;
  friend void PrintTo(const TAnswerCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }
  // The reply's data, or std::nullopt for a command that gets no reply.
  std::optional<Bytes> answer;
  bool result;
  std::string error;
};

class DeviceStart : public DeviceProgramming, public ::testing::WithParamInterface<TAnswerCase> {};

TEST_P(DeviceStart, ResultMessageAndMode) {
  // Sets the reply directly on the station. Without one the command runs into the failed transfer
  // case.
  if (GetParam().answer) station->Answer(kStart, {Reply(kStart, *GetParam().answer)});
  messages::TMessages error = Earlier("vorher");
  EXPECT_EQ(device->Start(error), GetParam().result);
  EXPECT_EQ(messages::Render(error), GetParam().error);
  // After a successful start the device can no longer assume a bootloader, so the mode is unknown
  // until the next Update. A failed start leaves the mode as it was.
  EXPECT_EQ(device->Mode(), GetParam().result ? TDeviceMode::dmUnknown : TDeviceMode::dmBootLoader);
  const auto commands = station->Commands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].Header(), kStart);
  EXPECT_EQ(commands[0].Length(), 2);
}

// One byte decides by its value: 1 means started, 0 means there is no valid application. A reply
// of two bytes and a missing reply are both reported as a failed transfer.
INSTANTIATE_TEST_SUITE_P(Table, DeviceStart,
                         ::testing::Values(TAnswerCase{"Started", Bytes{1}, true, "vorher"},
                                           TAnswerCase{"AnsweredZero", Bytes{0}, false,
                                                       "Die Applikation ist nicht gültig!"},
                                           TAnswerCase{"AnsweredTwoBytes", Bytes{1, 1}, false,
                                                       "Fehler beim Übertragen der Startsequenz"},
                                           TAnswerCase{"NotAnswered", std::nullopt, false,
                                                       "Fehler beim Übertragen der Startsequenz"}),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

struct TResetCase {
  const char* name;
  friend void PrintTo(const TResetCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }
  bool clear;
  // The single data byte the reset must carry: the code that clears the valid mark, or 0x00 to
  // keep it.
  std::uint8_t code;
  std::optional<Bytes> answer;
  bool result;
  std::string error;
};

class DeviceReset : public DeviceProgramming, public ::testing::WithParamInterface<TResetCase> {};

// Checks both directions: the byte sent for each value of the flag, and how the reply is judged.
// As with the start, success makes the mode unknown and failure keeps the bootloader mode.
TEST_P(DeviceReset, SendsItsCodeAndJudgesTheAnswer) {
  if (GetParam().answer) station->Answer(kReset, {Reply(kReset, *GetParam().answer)});
  messages::TMessages error = Earlier("vorher");
  EXPECT_EQ(device->Reset(GetParam().clear, error), GetParam().result);
  EXPECT_EQ(messages::Render(error), GetParam().error);
  EXPECT_EQ(device->Mode(), GetParam().result ? TDeviceMode::dmUnknown : TDeviceMode::dmBootLoader);
  const auto commands = station->Commands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].Header(), kReset);
  EXPECT_EQ(commands[0].Data(), Bytes{GetParam().code});
}

constexpr std::uint8_t kClear = station::bootloader::kClearFirmwareValid;

// A reply of one byte must be 1; 0 and 2 give the same message about the value. A reply without
// data or no reply gives the message about the transfer. Both messages replace the earlier one.
INSTANTIATE_TEST_SUITE_P(
    Table, DeviceReset,
    ::testing::Values(
        TResetCase{"ClearingTheValidMark", true, kClear, Bytes{1}, true, "vorher"},
        TResetCase{"KeepingTheValidMark", false, 0x00, Bytes{1}, true, "vorher"},
        TResetCase{"AnsweredTwo", true, kClear, Bytes{2}, false, "Unbekannter Fehler (Valid!=1)!"},
        TResetCase{"AnsweredZero", false, 0x00, Bytes{0}, false, "Unbekannter Fehler (Valid!=1)!"},
        TResetCase{"AnsweredNoByte", true, kClear, Bytes{}, false, "Fehler beim Übertragen der Resetsequenz"},
        TResetCase{"NotAnswered", false, 0x00, std::nullopt, false,
                   "Fehler beim Übertragen der Resetsequenz"}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

// ---- Images from HEX files and line sources ----

std::vector<std::string> HexLines() {
  // The records carry station addresses. They lie in sectors 11, 12 and 13 at image offsets 0x00,
  // 0x48 and 0x170, and the last one ends exactly at the end of the flash, 0x1180.
  return {hex_text::Data(0x1000, Counting(16, 0x30)), hex_text::Data(0x1048, Counting(16, 0x60)),
          hex_text::Data(0x1170, Counting(16, 0x90)), hex_text::EndOfFile()};
}

// Each line, including the last, ends with a carriage return and a line feed, so the file form is
// read with those line ends.
std::string JoinLines(const std::vector<std::string>& aLines) {
  std::string text;
  for (const std::string& line : aLines)
    text += line + "\r\n";
  return text;
}

TEST_F(DeviceProgramming, BuildFirmwareSpansTheSectorListFromTheLowestFlashAddress) {
  // An empty file name together with a line source makes BuildFirmware read the lines instead of a
  // file.
  hex_text::TLines lines(HexLines());
  messages::TMessages error = Earlier("vorher");
  const station::TFirmwareImage image = device->BuildFirmware("", &lines, error);
  ASSERT_TRUE(image) << messages::Render(error);
  EXPECT_EQ(messages::Render(error), "");
  EXPECT_EQ(*image,
            ImageOf({{0x00, Counting(16, 0x30)}, {0x48, Counting(16, 0x60)}, {0x170, Counting(16, 0x90)}}));

  // Address 0x1190 lies 0x190 behind the base, the first offset outside the image. The message
  // shows this offset, not the station address.
  hex_text::TLines beyond({hex_text::Data(0x1190, {1})});
  EXPECT_FALSE(device->BuildFirmware("", &beyond, error));
  EXPECT_EQ(messages::Render(error), "Die Adresse 0x00000190 liegt ausserhalb des Flashbereichs");
  EXPECT_TRUE(station->Commands().empty());
}

TEST_F(DeviceProgramming, SectorListLargerThanTheBuilderTakesGetsTheParameterMessage) {
  Boot([](std::vector<TTestSector>& aLayout) {
    // One sector of 16 MiB pushes the total over what the builder accepts. The failure must come
    // before any programming, as the empty command log shows.
    aLayout[2].Size = 0x01000000;
    aLayout[2].Content = {0};
  });
  hex_text::TLines lines(HexLines());
  messages::TMessages error;
  EXPECT_FALSE(device->DownloadContainer(&lines, error));
  // rfind with start position 0 tests whether the message begins with this text. What follows
  // SC=0x is left open, since it depends on the line source passed in.
  EXPECT_EQ(
      messages::Render(error).rfind("Die Parameter der Routine BuildFirmwareEx sind ungültig (FN=, SC=0x", 0),
      0u)
      << messages::Render(error);
  EXPECT_TRUE(station->Commands().empty());
}

TEST_F(DeviceProgramming, FileRoundTripAndAChangedByte) {
  TTempDir dir;
  const std::string file = dir.Write("corvane.hex", JoinLines(HexLines()));
  messages::TMessages error;
  ASSERT_TRUE(device->DownloadFile(file, error)) << messages::Render(error);
  ASSERT_TRUE(device->VerifyFile(file, error)) << messages::Render(error);

  // The record at 0x1048 counts up from 0x60, so its fourth byte, at 0x104B, should be 0x63.
  // Overwriting it in the station leaves the file as the correct side of the comparison.
  bootloader->Store(0x1048 + 3, {0x00});
  EXPECT_FALSE(device->VerifyFile(file, error));
  EXPECT_EQ(messages::Render(error),
            "Unterschiedliche Daten in Sektor 12 (Adresse=0x0000104B, Erwartet=0x63, Gelesen=0x00)");
}

TEST_F(DeviceProgramming, ContainerRoundTrip) {
  // The same line source serves the download and the verification, so building an image must read
  // it from its first line each time.
  hex_text::TLines lines(HexLines());
  messages::TMessages error;
  ASSERT_TRUE(device->DownloadContainer(&lines, error)) << messages::Render(error);
  EXPECT_EQ(bootloader->Erases(), (std::vector<std::uint8_t>{1, 2}));
  EXPECT_TRUE(device->VerifyContainer(&lines, error)) << messages::Render(error);
}

struct TSourceFailureCase {
  const char* name;
  friend void PrintTo(const TSourceFailureCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }
  // Wraps the call under test, so that the file and container forms of download and verification
  // can share one test body.
  std::function<bool(station::TDevice&, messages::TMessages&)> call;
  std::string error;
};

class DeviceSourceFailure : public DeviceProgramming,
                            public ::testing::WithParamInterface<TSourceFailureCase> {};

// When no image can be built, the operation ends there: the builder's message replaces the earlier
// one, and not even an identification is sent.
TEST_P(DeviceSourceFailure, GivesTheBuildersMessageAndSendsNothing) {
  messages::TMessages error = Earlier("vorher");
  EXPECT_FALSE(GetParam().call(*device, error));
  EXPECT_EQ(messages::Render(error), GetParam().error);
  EXPECT_TRUE(station->Commands().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, DeviceSourceFailure,
    ::testing::Values(TSourceFailureCase{"DownloadOfAMissingFile",
                                         [](station::TDevice& d, messages::TMessages& e) {
                                           return d.DownloadFile("/no/such.hex", e);
                                         },
                                         "Die Datei /no/such.hex wurde nicht gefunden!"},
                      TSourceFailureCase{"VerifyOfAMissingFile",
                                         [](station::TDevice& d, messages::TMessages& e) {
                                           return d.VerifyFile("/no/such.hex", e);
                                         },
                                         "Die Datei /no/such.hex wurde nicht gefunden!"},
                      TSourceFailureCase{
                          "DownloadOfNoContainer",
                          [](station::TDevice& d, messages::TMessages& e) {
                            return d.DownloadContainer(nullptr, e);
                          },
                          "Die Parameter der Routine BuildFirmwareEx sind ungültig (FN=, SC=0x00000000)!"},
                      TSourceFailureCase{"VerifyOfAMalformedContainer",
                                         [](station::TDevice& d, messages::TMessages& e) {
                                           // A record that announces 0x10 data bytes and then
                                           // ends. The failure must come back as a message and a
                                           // false result, not as an exception leaving
                                           // VerifyContainer.
                                           hex_text::TLines lines({":10"});
                                           return d.VerifyContainer(&lines, e);
                                         },
                                         "Allgemeine Zugriffsverletzung"}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

}  // namespace
