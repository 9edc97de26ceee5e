// The sector list of a station in its bootloader: scan order, the rows in the view, erasing, the
// address lookups and progress.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <tuple>

#include "device_fake_row_sink.h"
#include "device_test_support.h"
#include "station/sector_info.h"
#include "tests/station/error_text.h"

namespace {

using devicetest::Bytes;
using devicetest::IdentificationData;
using devicetest::kIdentify;
using devicetest::Reply;
using devicetest::TCommand;
using devicetest::TFakeRowSink;
using station::TDeviceMode;
using station::TSectorInfo;

// The request carries one data byte, the sector index: 1 and up for flash, 0xFF for the EEPROM.
// The reply data is a whole encoded sector record.
constexpr std::uint8_t kSectorInfo = 0xF8;
// The request carries the index of the sector, and a good reply is that same single byte sent
// back.
constexpr std::uint8_t kSectorErase = 0xF9;
// The sum 0x80 | 0x04 | 0x02 | 0x01. Adding 0x08 marks the sector as erased, giving 0x8F; dropping
// 0x80 gives 0x07, the record the tests use to end a scan.
constexpr std::uint8_t kValidRWE = 0x87;  // valid, readable, writeable, eraseable

// Encodes through the station code itself, so no test spells out byte offsets. The index must come
// first in the encoded bytes, because DeviceSectorLookup::Scan tells EEPROM records apart by
// record[0].
Bytes Record(std::uint8_t aIndex, std::uint8_t aFlags, std::uint32_t aNumber, std::uint32_t aAddress,
             std::uint32_t aSize) {
  const auto bytes = station::EncodeSectorInfo({aIndex, aFlags, aNumber, aAddress, aSize});
  return Bytes(bytes.begin(), bytes.end());
}

// Flash sector i: number i, 0x4000 bytes from 0x4000 * i.
Bytes FlashRecord(std::uint8_t aIndex, std::uint8_t aFlags = kValidRWE) {
  // The sectors lie end to end: index 3 covers 0xC000 to 0xFFFF, and index 4 would start at
  // 0x10000.
  return Record(aIndex, aFlags, aIndex, 0x4000u * aIndex, 0x4000);
}
Bytes EEPromRecord() {
  // Flags 0x83 mean valid, writeable and readable, but not eraseable. Number 0 never shows up in
  // the view, where the caption is "EEProm".
  return Record(0xFF, 0x83, 0, 0x00F00000, 0x100);
}

// The record data the station answers for an index; no value means no answer at all.
using TSectorTable = std::function<std::optional<Bytes>(std::uint8_t aIndex)>;

// Fixture whose device writes its rows into a fake sink, so a test can compare the sector list,
// the rows and the log of sink calls with one another.
class DeviceSectors : public devicetest::TStationFixture {
 protected:
  station::IRowSink* ListView() override { return &sink; }

  // Tests call this again after a scan so that later reads find other records, for example a
  // sector that is now erased. The handler keeps its own copy of the table, so a temporary lambda
  // may be passed.
  void ServeSectors(TSectorTable aTable) {
    station->On(kSectorInfo, [aTable](const TCommand& aCommand) {
      const auto record = aTable(aCommand.Data().at(0));
      // An empty vector sends no reply at all, which is a different case from a reply holding a
      // bad record.
      return record ? std::vector<Bytes>{Reply(kSectorInfo, *record)} : std::vector<Bytes>{};
    });
  }
  // Mode 1 puts the device into dmBootLoader, the mode in which sectors are read. Mode 2 stands
  // for a mode without a sector list.
  void ReportMode(std::uint8_t aMode) {
    station->Answer(kIdentify, {Reply(kIdentify, IdentificationData(aMode, 1, 3, 4, u"Varlow", u"Corvane"))});
  }
  // Sectors 1 to 3 and the EEPROM, scanned.
  void ScanThreeAndEEProm() {
    ReportMode(1);
    ServeSectors([](std::uint8_t aIndex) -> std::optional<Bytes> {
      if (aIndex >= 1 && aIndex <= 3) return FlashRecord(aIndex);
      if (aIndex == 0xFF) return EEPromRecord();
      // Index 4 gets this record, which ends the flash scan after sector 3.
      return FlashRecord(aIndex, 0x07);  // no Valid bit
    });
    device->Update(false);
    // A failed ASSERT in a helper leaves only the helper; the calling test would still go on.
    ASSERT_EQ(device->Count(), 4);
    // Commands and sink log start empty from here, so a test sees only what its own calls cause.
    // The sectors and their rows stay.
    station->ClearCommands();
    sink.Log.clear();
  }
  // Keeps the order of the requests and skips other commands such as kIdentify, so a scan can be
  // compared as a plain sequence.
  std::vector<std::uint8_t> AskedIndices() {
    std::vector<std::uint8_t> indices;
    for (const TCommand& command : station->Commands()) {
      if (command.Header() == kSectorInfo) indices.push_back(command.Data().at(0));
    }
    return indices;
  }
  // Takes the index from the stored record, in list order. Together with AskedIndices it shows
  // which of the requested sectors were accepted.
  std::vector<std::uint8_t> ListedIndices() {
    std::vector<std::uint8_t> indices;
    for (int i = 0; i < device->Count(); ++i)
      indices.push_back(device->Get(i)->SectorInfo().Index);
    return indices;
  }

  TFakeRowSink sink;
};

// ---- Scan order ----

struct TScanCase {
  const char* name;
  // GoogleTest finds this overload by argument lookup and prints the case name instead of the raw
  // bytes of the struct.
  friend void PrintTo(const TScanCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }
  TSectorTable table;
  // Every index requested, in order, including the one whose bad or absent answer ended the flash
  // scan.
  std::vector<std::uint8_t> asked;
  std::vector<std::uint8_t> listed;
};

class DeviceSectorScan : public DeviceSectors, public ::testing::WithParamInterface<TScanCase> {};

// The flash scan starts at 1 and stops at the first index without a usable record. The EEPROM at
// 255 is asked for in each case, however the flash scan ended.
TEST_P(DeviceSectorScan, AsksFlashIndicesUpToTheFirstMissThenTheEEProm) {
  ReportMode(1);
  ServeSectors(GetParam().table);
  device->Update(false);
  EXPECT_EQ(device->Mode(), TDeviceMode::dmBootLoader);
  EXPECT_EQ(AskedIndices(), GetParam().asked);
  EXPECT_EQ(ListedIndices(), GetParam().listed);
  EXPECT_EQ(static_cast<int>(sink.Rows.size()), device->Count());
}

// Both ends are included. The counter is an int because a std::uint8_t would wrap from 255 to 0
// and the loop for Range(1, 255) would never end.
std::vector<std::uint8_t> Range(int aFirst, int aLast) {
  std::vector<std::uint8_t> values;
  for (int i = aFirst; i <= aLast; ++i)
    values.push_back(static_cast<std::uint8_t>(i));
  return values;
}

INSTANTIATE_TEST_SUITE_P(Table, DeviceSectorScan,
                         ::testing::Values(TScanCase{"ThreeSectorsAndEEProm",
                                                     [](std::uint8_t i) -> std::optional<Bytes> {
                                                       // Index 4 is answered without the Valid bit, so it
                                                       // is asked for but not listed.
                                                       if (i <= 3) return FlashRecord(i);
                                                       return i == 0xFF ? EEPromRecord()
                                                                        : FlashRecord(i, 0x07);
                                                     },
                                                     {1, 2, 3, 4, 255},
                                                     {1, 2, 3, 255}},
                                           TScanCase{"NoAnswerForIndexOne",
                                                     [](std::uint8_t i) -> std::optional<Bytes> {
                                                       if (i == 0xFF) return EEPromRecord();
                                                       // Silence at index 1 leaves no flash sector, yet the
                                                       // EEPROM is still asked for and listed.
                                                       return std::nullopt;
                                                     },
                                                     {1, 255},
                                                     {255}},
                                           TScanCase{"RecordWithoutValidBitEndsTheFlashScan",
                                                     [](std::uint8_t i) -> std::optional<Bytes> {
                                                       if (i == 0xFF) return EEPromRecord();
                                                       // Index 3 would be valid again, but the scan has
                                                       // stopped at 2 and never gets there.
                                                       return FlashRecord(i, i == 2 ? 0x07 : kValidRWE);
                                                     },
                                                     {1, 2, 255},
                                                     {1, 255}},
                                           TScanCase{"RecordOfWrongSizeEndsTheFlashScan",
                                                     [](std::uint8_t i) -> std::optional<Bytes> {
                                                       if (i == 0xFF) return EEPromRecord();
                                                       Bytes record = FlashRecord(i);
                                                       // One byte short. The flags still say valid, so the
                                                       // length alone rejects the record.
                                                       if (i == 2) record.pop_back();
                                                       return record;
                                                     },
                                                     {1, 2, 255},
                                                     {1, 255}},
                                           TScanCase{"LongerRecordEndsTheFlashScan",
                                                     [](std::uint8_t i) -> std::optional<Bytes> {
                                                       if (i == 0xFF) return EEPromRecord();
                                                       Bytes record = FlashRecord(i);
                                                       // One byte too many is rejected as well, not cut
                                                       // down to the expected length. Sectors 1 and 2, read
                                                       // before it, stay in the list.
                                                       if (i == 3) record.push_back(0);
                                                       return record;
                                                     },
                                                     {1, 2, 3, 255},
                                                     {1, 2, 255}},
                                           TScanCase{"NoEEProm",
                                                     [](std::uint8_t i) -> std::optional<Bytes> {
                                                       // The answer for 0xFF also lacks the Valid bit, so
                                                       // the EEPROM is asked for but gets no entry.
                                                       return FlashRecord(i, i == 1 ? kValidRWE : 0x07);
                                                     },
                                                     {1, 2, 255},
                                                     {1}},
                                           TScanCase{"EveryIndexValidStopsAt254",
                                                     [](std::uint8_t i) -> std::optional<Bytes> {
                                                       // No miss ever ends the flash scan here, so it has
                                                       // to stop by itself after 254. Index 255 is then
                                                       // asked for once, as the EEPROM.
                                                       return i == 0xFF ? EEPromRecord() : FlashRecord(i);
                                                     },
                                                     Range(1, 255), Range(1, 255)}),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

// The list is filled first, so the test proves that a full update in mode 2 removes old sectors
// and rows and does not merely fail to add new ones.
TEST_F(DeviceSectors, ProgramModeLeavesTheListEmptyAndAsksNoSector) {
  ScanThreeAndEEProm();
  ReportMode(2);
  device->Update(false);
  EXPECT_EQ(device->Count(), 0);
  EXPECT_TRUE(sink.Rows.empty());
  EXPECT_TRUE(AskedIndices().empty());
}

TEST_F(DeviceSectors, UpdateFalseRebuildsInsideOneUpdateBracket) {
  ScanThreeAndEEProm();
  device->Update(false);
  // Guards the iterator arithmetic below, which reads up to begin() + 6. One BeginUpdate, four
  // FreeRow, one Clear and one EndUpdate already make seven entries before any new row is logged.
  ASSERT_GE(sink.Log.size(), 8u);
  EXPECT_EQ(sink.Log.front(), "BeginUpdate");
  EXPECT_EQ(sink.Log.back(), "EndUpdate");
  // The old rows go front first, before the view is cleared and the new rows come.
  EXPECT_EQ(std::vector<std::string>(sink.Log.begin() + 1, sink.Log.begin() + 6),
            (std::vector<std::string>{"FreeRow 1", "FreeRow 2", "FreeRow 3", "FreeRow 4", "Clear"}));
  // A second bracket nested inside the first would pass the front and back checks, so the number
  // is checked too.
  EXPECT_EQ(std::count(sink.Log.begin(), sink.Log.end(), "BeginUpdate"), 1);
  EXPECT_EQ(sink.Captions(), (std::vector<std::string>{"1", "2", "3", "EEProm"}));
}

// In the bootloader, Update(true) only identifies the station again. Code that holds a TSector
// pointer across such an update relies on this.
TEST_F(DeviceSectors, UpdateTrueInTheBootloaderKeepsListAndRowsUntouched) {
  ScanThreeAndEEProm();
  std::vector<station::TSector*> before;
  for (int i = 0; i < device->Count(); ++i)
    before.push_back(device->Get(i));
  device->Update(true);
  // Only the identification was sent: no sector was read again.
  EXPECT_EQ(station->Headers(), (std::vector<std::uint8_t>{kIdentify}));
  EXPECT_TRUE(sink.Log.empty());
  ASSERT_EQ(device->Count(), 4);
  // Compares pointers, not contents, since a rebuilt list with equal records would be a different
  // result.
  for (int i = 0; i < device->Count(); ++i)
    EXPECT_EQ(device->Get(i), before[static_cast<std::size_t>(i)]);
}

TEST_F(DeviceSectors, UpdateTrueInAnotherModeEmptiesTheList) {
  ScanThreeAndEEProm();
  ReportMode(2);
  device->Update(true);
  EXPECT_EQ(device->Count(), 0);
  EXPECT_TRUE(sink.Rows.empty());
  // The rows are freed without an update bracket here, unlike in the rebuild by Update(false).
  EXPECT_EQ(std::count(sink.Log.begin(), sink.Log.end(), "BeginUpdate"), 0);
}

// An unanswered identification sets the mode to dmUnknown but does not count as a change to
// another mode, so sectors and rows survive. Compare the test above, where the station does report
// another mode.
TEST_F(DeviceSectors, UpdateTrueThatCannotIdentifyKeepsTheList) {
  ScanThreeAndEEProm();
  station->Silence(kIdentify);
  device->Update(true);
  EXPECT_EQ(device->Mode(), TDeviceMode::dmUnknown);
  EXPECT_EQ(device->Count(), 4);
  EXPECT_EQ(sink.Rows.size(), 4u);
}

TEST_F(DeviceSectors, DestroyAllFreesEveryRowFrontFirst) {
  ScanThreeAndEEProm();
  device->DestroyAll();
  EXPECT_EQ(device->Count(), 0);
  EXPECT_TRUE(sink.Rows.empty());
  // The whole log is compared: DestroyAll frees row by row, with neither a Clear nor an update
  // bracket.
  EXPECT_EQ(sink.Log, (std::vector<std::string>{"FreeRow 1", "FreeRow 2", "FreeRow 3", "FreeRow 4"}));
}

// ---- Row texts ----

TEST_F(DeviceSectors, RowsShowCaptionAddressSizeAndFlags) {
  ReportMode(1);
  ServeSectors([](std::uint8_t i) -> std::optional<Bytes> {
    if (i == 1) return Record(1, 0x80 | 0x08 | 0x01, 7, 0x00004000, 0x400);  // erased, readable only
    // Eraseable and writeable, but not readable. The number is the largest 32-bit value; a signed
    // conversion would show it as -1.
    if (i == 2) return Record(2, 0x80 | 0x04 | 0x02, 4294967295u, 0xABCDEF12, 0x10000);
    if (i == 0xFF) return EEPromRecord();
    return FlashRecord(i, 0x07);
  });
  device->Update(false);
  ASSERT_EQ(sink.Rows.size(), 3u);

  // Cells in order: address, size, erased (0x08), eraseable (0x04), writeable (0x02), readable
  // (0x01). Record 1 has 0x08 and 0x01 set, hence Ja, Nein, Nein, Ja.
  const std::vector<std::vector<std::string>> expected{
      {"0x00004000", "0x00000400", "Ja", "Nein", "Nein", "Ja"},
      {"0xABCDEF12", "0x00010000", "Nein", "Ja", "Ja", "Nein"},
      {"0x00F00000", "0x00000100", "Nein", "Nein", "Ja", "Ja"},
  };
  EXPECT_EQ(sink.Captions(), (std::vector<std::string>{"7", "4294967295", "EEProm"}));
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(sink.Rows[i]->Cells, expected[i]) << "row " << i;
    // Row and sector point at each other: the row's Data is the sector, and the sector's ListItem
    // is the row.
    EXPECT_EQ(sink.Rows[i]->Data, device->Get(static_cast<int>(i))) << "row " << i;
    EXPECT_EQ(device->Get(static_cast<int>(i))->ListItem(), sink.Rows[i].get());
  }
}

TEST_F(DeviceSectors, CaptionFollowsTheIndexTheStationReports) {
  ReportMode(1);
  // Asked as flash index 1, the station answers with the EEPROM's index.
  ServeSectors([](std::uint8_t i) -> std::optional<Bytes> {
    // The record's index byte is 0xFF although 1 was asked for. The kind of sector and its caption
    // follow that byte, while Index() still gives 1.
    if (i == 1) return Record(0xFF, 0x83, 1, 0, 0x100);
    return FlashRecord(i, 0x07);
  });
  device->Update(false);
  ASSERT_EQ(device->Count(), 1);
  EXPECT_TRUE(device->Get(0)->IsEEProm());
  EXPECT_FALSE(device->Get(0)->IsFlash());
  EXPECT_EQ(device->Get(0)->Index(), 1);
  EXPECT_EQ(sink.Captions(), (std::vector<std::string>{"EEProm"}));
}

// ---- Erase ----

TEST_F(DeviceSectors, EraseReadsTheRecordAgainAndRewritesOnlyTheErasedCell) {
  // List positions start at 0 and flash indices at 1, so Get(1) and Rows[1] below belong to the
  // sector with index 2.
  ScanThreeAndEEProm();
  station->Answer(kSectorErase, {Reply(kSectorErase, {2})});
  // The second read returns 0x8F, the same flags with the erased bit added.
  ServeSectors([](std::uint8_t i) -> std::optional<Bytes> { return FlashRecord(i, kValidRWE | 0x08); });
  auto* row = sink.Rows[1].get();
  // Filling the row during the scan also wrote its cells; without the reset those writes would be
  // counted below.
  row->ResetWriteCounts();

  messages::TMessages error = Earlier("earlier");
  ASSERT_TRUE(device->Get(1)->Erase(error));
  // Success adds nothing to the message list and leaves what was already in it.
  EXPECT_EQ(messages::Render(error), "earlier");
  EXPECT_TRUE(device->Get(1)->Erased());
  EXPECT_EQ(row->Cells[2], "Ja");
  // Only cell 2, the erased column, was written, and only once.
  EXPECT_EQ(row->CellWrites, (std::vector<int>{0, 0, 1, 0, 0, 0}));

  // The erase has to come before the read, or the record would still show the old state. Both
  // commands carry index 2.
  const auto commands = station->Commands();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].Header(), kSectorErase);
  EXPECT_EQ(commands[0].Data(), (Bytes{2}));
  EXPECT_EQ(commands[1].Header(), kSectorInfo);
  EXPECT_EQ(commands[1].Data(), (Bytes{2}));
}

// One failing erase: the flags at scan time, the station's answer to the erase, the flags in the
// record read afterwards, and then the expected messages and commands.
struct TEraseCase {
  const char* name;
  friend void PrintTo(const TEraseCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }
  std::uint8_t flags;
  std::vector<Bytes> eraseReply;
  std::uint8_t rereadFlags;
  // The complete rendered list. The list starts with "earlier", so an expected text without that
  // word means the old message was replaced.
  std::string error;
  // Commands sent by Erase alone, in order. An empty list means it gave up before sending
  // anything.
  std::vector<std::uint8_t> headers;
};

class DeviceSectorErase : public DeviceSectors, public ::testing::WithParamInterface<TEraseCase> {};

TEST_P(DeviceSectorErase, Fails) {
  const TEraseCase& c = GetParam();
  ReportMode(1);
  ServeSectors([&c](std::uint8_t i) -> std::optional<Bytes> {
    if (i == 1) return Record(1, c.flags, 7, 0x4000, 0x4000);
    // Every index but 1 is invalid, the EEPROM included, so the list holds exactly one sector.
    return FlashRecord(i, 0x07);
  });
  device->Update(false);
  ASSERT_EQ(device->Count(), 1);
  station->ClearCommands();
  station->Answer(kSectorErase, c.eraseReply);
  // Replaces the scan table, so a read after the erase sees rereadFlags.
  ServeSectors(
      [&c](std::uint8_t) -> std::optional<Bytes> { return Record(1, c.rereadFlags, 7, 0x4000, 0x4000); });

  messages::TMessages error = Earlier("earlier");
  EXPECT_FALSE(device->Get(0)->Erase(error));
  EXPECT_EQ(messages::Render(error), c.error);
  const auto commands = CommandsBeforeMarker();
  std::vector<std::uint8_t> headers;
  for (const auto& command : commands)
    headers.push_back(command.Header());
  EXPECT_EQ(headers, c.headers);
}

// NotEraseable (0x83) lacks 0x04 and fails without sending, though the station would have
// confirmed. An echo of 2 for sector 1, the two bytes {1, 1} and an empty reply all count as a
// failed erase, and the record is not read again. In the last case the erase is confirmed but the
// new record, 0x0F, has no Valid bit: Erase returns false without a message of its own. The texts
// name the sector number 7, not the index 1.
INSTANTIATE_TEST_SUITE_P(Table, DeviceSectorErase,
                         ::testing::Values(TEraseCase{"NotEraseable",
                                                      0x83,
                                                      {Reply(kSectorErase, {1})},
                                                      0x8B,
                                                      "Der Sektor 7 kann nicht gelöscht werden",
                                                      {}},
                                           TEraseCase{"EchoOfAnotherIndex",
                                                      kValidRWE,
                                                      {Reply(kSectorErase, {2})},
                                                      0x8F,
                                                      "Fehler beim Löschen des Sektors 7",
                                                      {kSectorErase}},
                                           TEraseCase{"ReplyOfTwoBytes",
                                                      kValidRWE,
                                                      {Reply(kSectorErase, {1, 1})},
                                                      0x8F,
                                                      "Fehler beim Löschen des Sektors 7",
                                                      {kSectorErase}},
                                           TEraseCase{"EmptyReply",
                                                      kValidRWE,
                                                      {Reply(kSectorErase)},
                                                      0x8F,
                                                      "Fehler beim Löschen des Sektors 7",
                                                      {kSectorErase}},
                                           TEraseCase{"RereadWithoutValidBitKeepsTheMessage",
                                                      kValidRWE,
                                                      {Reply(kSectorErase, {1})},
                                                      0x0F,
                                                      "earlier",
                                                      {kSectorErase, kSectorInfo}}),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

// ---- Lookups over the list ----

class DeviceSectorLookup : public devicetest::TStationFixture {
 protected:
  // A flash record must stand at position index - 1, so record 1 comes first. The EEPROM record is
  // found by its first byte and may stand anywhere in the list.
  void Scan(std::vector<Bytes> aRecords) {
    station->Answer(kIdentify, {Reply(kIdentify, IdentificationData(1, 1, 3, 4, u"", u""))});
    station->On(kSectorInfo, [aRecords](const TCommand& aCommand) {
      const std::uint8_t index = aCommand.Data().at(0);
      if (index == 0xFF) {
        for (const Bytes& record : aRecords) {
          if (record[0] == 0xFF) return std::vector<Bytes>{Reply(kSectorInfo, record)};
        }
      } else if (index <= aRecords.size() && aRecords[index - 1][0] != 0xFF) {
        return std::vector<Bytes>{Reply(kSectorInfo, aRecords[index - 1])};
      }
      // Answers every index without a record. It ends the flash scan and, when no EEPROM record
      // was given, keeps the EEPROM out of the list.
      return std::vector<Bytes>{Reply(kSectorInfo, FlashRecord(index, 0x07))};
    });
    device->Update(false);
  }
};

// Nothing has been scanned, so this pins the results for an empty list: null pointers and zeros.
TEST_F(DeviceSectorLookup, EmptyList) {
  EXPECT_EQ(device->Count(), 0);
  EXPECT_EQ(device->Get(0), nullptr);
  EXPECT_EQ(device->TotalSize(), 0u);
  EXPECT_EQ(device->FirstFlashAddress(), 0u);
  EXPECT_EQ(device->SectorByAddress(0), nullptr);
}

TEST_F(DeviceSectorLookup, SectorByAddressAtTheEdges) {
  // The first range ends exactly where the second begins: 0x1000 + 0x1000 = 0x2000. The second
  // ends at 0x2000 + 0x800 = 0x2800.
  Scan({Record(1, kValidRWE, 1, 0x1000, 0x1000), Record(2, kValidRWE, 2, 0x2000, 0x800), EEPromRecord()});
  ASSERT_EQ(device->Count(), 3);
  EXPECT_EQ(device->SectorByAddress(0x0FFF), nullptr);
  EXPECT_EQ(device->SectorByAddress(0x1000), device->Get(0));
  // The end is exclusive: 0x1FFF is the last address of the first sector, and 0x2000 already
  // belongs to the next.
  EXPECT_EQ(device->SectorByAddress(0x1FFF), device->Get(0));
  EXPECT_EQ(device->SectorByAddress(0x2000), device->Get(1));
  EXPECT_EQ(device->SectorByAddress(0x27FF), device->Get(1));
  EXPECT_EQ(device->SectorByAddress(0x2800), nullptr);
  // The EEPROM takes part in the address lookup like a flash sector; its last address is
  // 0x00F00000 + 0x100 - 1.
  EXPECT_EQ(device->SectorByAddress(0x00F000FF), device->Get(2));
  EXPECT_EQ(device->SectorByAddress(0x00F00100), nullptr);
  // Positions 0 to 2 exist. One past the end and a negative position both give null.
  EXPECT_EQ(device->Get(3), nullptr);
  EXPECT_EQ(device->Get(-1), nullptr);
}

TEST_F(DeviceSectorLookup, EmptySectorHoldsNoAddressAndTheTopSectorHoldsTheLastOne) {
  // The second sector ends at 0xFFFFFF00 + 0x100, which wraps to 0 in 32 bits. A lookup that
  // compared against such an end would miss the whole sector.
  Scan({Record(1, kValidRWE, 1, 0, 0), Record(2, kValidRWE, 2, 0xFFFFFF00, 0x100)});
  ASSERT_EQ(device->Count(), 2);
  // With size 0, not even the sector's own start address lies inside it.
  EXPECT_EQ(device->SectorByAddress(0), nullptr);
  EXPECT_EQ(device->SectorByAddress(0x12345678), nullptr);
  EXPECT_EQ(device->SectorByAddress(0xFFFFFFFF), device->Get(1));
}

TEST_F(DeviceSectorLookup, FirstFlashAddressIsTheLowestAndTotalSizeCountsTheEEProm) {
  // The lowest address stands second, so neither the first nor the last entry is the right answer.
  // The two large sizes add up to 0x100000000, which would be 0 in a 32-bit sum.
  Scan({Record(1, kValidRWE, 1, 0x8000, 0x80000000), Record(2, kValidRWE, 2, 0x4000, 0x80000000),
        Record(3, kValidRWE, 3, 0x6000, 0x100), EEPromRecord()});
  ASSERT_EQ(device->Count(), 4);
  EXPECT_EQ(device->FirstFlashAddress(), 0x4000u);
  // The last two terms are flash sector 3 and the EEPROM, 0x100 bytes each.
  EXPECT_EQ(device->TotalSize(), 0x100000000ull + 0x100 + 0x100);
}

TEST_F(DeviceSectorLookup, FirstFlashAddressWithoutFlashSectorsIsZero) {
  Scan({EEPromRecord()});
  ASSERT_EQ(device->Count(), 1);
  // The EEPROM starts at 0x00F00000, but its address does not count as a flash address, while its
  // size does enter the total.
  EXPECT_EQ(device->FirstFlashAddress(), 0u);
  EXPECT_EQ(device->TotalSize(), 0x100u);
}

// ---- Progress ----

TEST_F(DeviceSectorLookup, ProgressReachesOnlyTheRegisteredCallback) {
  device->StartProgress(50);
  device->SetProgress(1);  // no callback yet: nothing happens
  std::vector<std::tuple<station::TDevice*, std::int32_t, std::int32_t>> calls;
  device->RegisterEvents([&](station::TDevice* aSender, std::int32_t aMax, std::int32_t aPosition) {
    calls.emplace_back(aSender, aMax, aPosition);
  });
  // Starting and stopping do not reach the callback. The two recorded calls come from the two
  // SetProgress calls, each with the maximum set here.
  device->StartProgress(100);
  EXPECT_EQ(device->MaxProgress(), 100);
  device->SetProgress(5);
  device->SetProgress(100);
  device->StopProgress();
  EXPECT_EQ(device->StartTime(), 0u);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], std::make_tuple(device.get(), 100, 5));
  EXPECT_EQ(calls[1], std::make_tuple(device.get(), 100, 100));

  // Passing nullptr takes the callback away again; the count stays at 2 after the next
  // SetProgress.
  device->RegisterEvents(nullptr);
  device->SetProgress(7);
  EXPECT_EQ(calls.size(), 2u);
}

}  // namespace
