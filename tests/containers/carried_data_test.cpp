// The data the program carries, checked on their own terms: the HEX records, the image they make, the
// display blocks and the stored form data.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "containers/binary_container.h"
#include "containers/component_stream.h"
#include "containers/errors.h"
#include "containers/form_stream.h"
#include "containers/resource_registry.h"
#include "containers/string_container.h"
#include "resources/carried_resources.h"

namespace {

using namespace containers;

// The unit in which the tests count what an image occupies; a segment holding nothing but 0xFF
// counts as empty.
constexpr std::size_t kSegmentSize = 128;

struct THexRecord {
  std::uint8_t type = 0;
  std::uint16_t address = 0;
  std::vector<std::uint8_t> data;
};

// Parses one record and checks its checksum; nothing for anything malformed.
std::optional<THexRecord> ParseHexRecord(const std::string& aLine) {
  // The shortest record is a colon and five bytes of two digits, 11 characters. A colon plus whole
  // pairs always has an odd length, so an even one means half a byte.
  if (aLine.size() < 11 || aLine[0] != ':' || aLine.size() % 2 == 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 1; i < aLine.size(); i += 2) {
    const std::string pair = aLine.substr(i, 2);
    // Checked before stoul, which would accept signs, spaces and a lone leading digit. Lower-case
    // digits are rejected too.
    if (pair.find_first_not_of("0123456789ABCDEF") != std::string::npos) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(pair, nullptr, 16)));
  }
  std::uint8_t sum = 0;
  for (std::uint8_t byte : bytes)
    sum = static_cast<std::uint8_t>(sum + byte);
  // All bytes including the checksum add up to 0 modulo 256, and the first byte counts only the
  // data, leaving five for length, address, type and checksum. For :00000001FF the sum is 0x01 +
  // 0xFF = 0x100, which wraps to 0, and there are 0 + 5 bytes.
  if (sum != 0 || bytes.size() != std::size_t{bytes[0]} + 5) return std::nullopt;
  THexRecord record;
  // The address is stored high byte first, unlike the integers in the display blocks.
  record.address = static_cast<std::uint16_t>((bytes[1] << 8) | bytes[2]);
  record.type = bytes[3];
  record.data.assign(bytes.begin() + 4, bytes.end() - 1);
  return record;
}

// The image the records describe, 0xFF where none wrote; nothing when a line is not a valid record.
std::optional<std::vector<std::uint8_t>> ImageOf(const TStringContainer& aFirmware, std::size_t* aEnd) {
  std::vector<std::uint8_t> image(0x8000, 0xFF);
  *aEnd = 0;
  for (int i = 0; i < aFirmware.LineCount(); ++i) {
    const std::optional<THexRecord> record = ParseHexRecord(aFirmware.GetLine(i));
    if (!record) return std::nullopt;
    // Only data records write. An extended address record is skipped without being applied, which
    // is right for an upper address of 0, as in :020000040000FA, where the 16-bit addresses stand
    // unchanged.
    if (record->type != 0) continue;
    // Keeps the copy below inside the image; a record reaching past 0x8000 invalidates the whole
    // result.
    if (record->address + record->data.size() > image.size()) return std::nullopt;
    std::copy(record->data.begin(), record->data.end(), image.begin() + record->address);
    *aEnd = std::max(*aEnd, record->address + record->data.size());
  }
  return image;
}

bool SegmentEmpty(std::span<const std::uint8_t> aImage, std::size_t aSegment) {
  const auto segment = aImage.subspan(aSegment * kSegmentSize, kSegmentSize);
  return std::all_of(segment.begin(), segment.end(), [](std::uint8_t b) { return b == 0xFF; });
}

std::size_t NonEmptySegments(std::span<const std::uint8_t> aBlock) {
  std::size_t count = 0;
  // Counts whole segments, so a remainder shorter than 128 bytes would be left out.
  for (std::size_t s = 0; s < aBlock.size() / kSegmentSize; ++s)
    count += SegmentEmpty(aBlock, s) ? 0 : 1;
  return count;
}

class CarriedData : public testing::Test {
 protected:
  // Runs before every test here, so registering the same resources again in one process has to
  // work.
  void SetUp() override { resources::RegisterCarriedResources(); }
};

TEST_F(CarriedData, FirmwareIsIntelHexUpTo0x6BF7WithVersion104) {
  TStringContainer firmware(nullptr);
  ASSERT_TRUE(firmware.ReloadRes(resources::kFirmwareResource, resources::kCarriedSoftwareVersion));
  EXPECT_EQ(firmware.SoftwareVersion(), 0x0104);
  // 1728 data records and the end record.
  ASSERT_EQ(firmware.LineCount(), 1729);
  EXPECT_EQ(firmware.GetLine(1728), ":00000001FF");
  for (int i = 0; i < 1728; ++i) {
    const std::optional<THexRecord> record = ParseHexRecord(firmware.GetLine(i));
    ASSERT_TRUE(record) << "line " << i << ": " << firmware.GetLine(i);
    EXPECT_EQ(record->type, 0);
    EXPECT_EQ(record->address, i * 16);
    // The last data record is half full: 1727 * 16 + 8 = 27640, which is the end 0x6BF8 expected
    // below.
    EXPECT_EQ(record->data.size(), i < 1727 ? 16u : 8u);
  }

  std::size_t end = 0;
  const auto image = ImageOf(firmware, &end);
  ASSERT_TRUE(image);
  EXPECT_EQ(end, 0x6BF8u);
  // 27640 bytes reach into segment 215, as 216 * 128 = 27648. The image of 0x8000 bytes has 256
  // segments, and those from 216 on must be untouched.
  for (std::size_t s = 0; s < 216; ++s)
    EXPECT_FALSE(SegmentEmpty(*image, s)) << "segment " << s;
  for (std::size_t s = 216; s < 256; ++s)
    EXPECT_TRUE(SegmentEmpty(*image, s)) << "segment " << s;
  // Reset vector: a jump to the start-up code in the first segment; identification with the version.
  EXPECT_EQ((*image)[0], 0x0C);
  EXPECT_EQ((*image)[1], 0x94);
  EXPECT_EQ(std::string(image->begin() + 0x54, image->begin() + 0x56), "TV");
  EXPECT_EQ((*image)[0x56], 0x01);
  EXPECT_EQ((*image)[0x57], 0x04);
}

TEST_F(CarriedData, DisplayBlocksAre4096BytesWithTheirResourceTable) {
  for (const char* name : {"DEU_ENG_FRA_IT", "CES_MAG_POL_SLO", "DAE_SKA_SVE_ENG", "ENG_ITA_POL_RUS",
                           "NED_ENG_DEU_FRA", "NED_ESP_POR_ENG"}) {
    TBinaryContainer block(nullptr);
    ASSERT_TRUE(block.ReloadRes(name, 0x0104)) << name;
    ASSERT_EQ(block.DataSize(), 4096u) << name;
    const std::span<const std::uint8_t> data = block.Data();
    EXPECT_EQ(std::string(data.begin(), data.begin() + 4), "TVTX") << name;
    EXPECT_EQ(data[5], 4) << name << ": four languages";
    // The four language codes of the table, in the order of the name.
    std::string codes;
    for (std::size_t language = 0; language < 4; ++language) {
      // The table starts at 0x10 with 20 bytes per language, so the entries lie at 0x10, 0x24,
      // 0x38 and 0x4C. Each begins with a three-letter code and has a 16-bit address at offset 4,
      // low byte first.
      const auto entry = data.subspan(0x10 + 20 * language, 20);
      codes += std::string(entry.begin(), entry.begin() + 3) + "_";
      const std::uint16_t tableAddress = static_cast<std::uint16_t>(entry[4] | (entry[5] << 8));
      // The addresses are positions in the firmware image, where the block occupies 0x6C00 to
      // 0x7BFF. The lower bound 0x6C80 leaves out the block's first segment, which holds the table
      // itself.
      EXPECT_GE(tableAddress, 0x6C80) << name;
      EXPECT_LT(tableAddress, 0x7C00) << name;
    }
    std::string expectedCodes = std::string(name) + "_";
    // This resource name shortens its last code to IT, while the table holds ITA like the others.
    if (expectedCodes == "DEU_ENG_FRA_IT_") expectedCodes = "DEU_ENG_FRA_ITA_";
    EXPECT_EQ(codes, expectedCodes);
  }
}

TEST_F(CarriedData, FullUpdateWrites242Segments) {
  TBinaryContainer texts(nullptr);
  ASSERT_TRUE(texts.ReloadRes(resources::kDisplayTextResource, 0x0104));
  EXPECT_EQ(NonEmptySegments(texts.Data()), 26u);
  EXPECT_FALSE(SegmentEmpty(texts.Data(), 0)) << "the resource table";

  TStringContainer firmware(nullptr);
  ASSERT_TRUE(firmware.ReloadRes(resources::kFirmwareResource, 0x0104));
  std::size_t end = 0;
  auto image = ImageOf(firmware, &end);
  ASSERT_TRUE(image);
  // Lays the texts over the image where the firmware leaves off. 0x6C00 is 216 * 128, so no
  // segment is shared and the counts simply add: 216 of firmware and 26 of texts make 242.
  texts.GetData(std::span(*image).subspan(0x6C00, 4096));
  EXPECT_EQ(NonEmptySegments(std::span(*image).first(0x7C00)), 242u);
}

TEST_F(CarriedData, StoredFormHoldsScrambledEarlierFirmwareAndTheTexts) {
  TStringContainer firmware(nullptr);
  TBinaryContainer texts(nullptr);
  resources::ReadMainFormContainers(firmware, texts);

  EXPECT_EQ(firmware.Name(), "TavikFirmware");
  EXPECT_TRUE(firmware.Secure());
  EXPECT_EQ(firmware.SoftwareVersion(), 258);
  // One line more than the carried firmware, and here the first is an extended address record.
  ASSERT_EQ(firmware.LineCount(), 1730);
  EXPECT_EQ(firmware.GetLine(0), ":020000040000FA");
  EXPECT_EQ(firmware.GetLine(1729), ":00000001FF");
  // HeldLines gives the lines as stored and GetLine the readable text, so a difference shows that
  // the line really is held scrambled.
  EXPECT_NE(firmware.HeldLines()[0], firmware.GetLine(0));
  for (const std::string& held : firmware.HeldLines()) {
    TStreamWriter writer;
    writer.WriteString(held);
    // The first byte is the tag WriteString chose. It is 6 for up to 255 characters that each take
    // one byte in UTF-8, so scrambling must not produce characters outside that range.
    ASSERT_EQ(writer.Bytes()[0], 6) << "scrambled lines stay one-byte strings: " << held;
  }
  std::size_t end = 0;
  const auto image = ImageOf(firmware, &end);
  ASSERT_TRUE(image) << "every stored line unscrambles to a valid record";
  EXPECT_EQ(end, 0x6BF8u);
  EXPECT_EQ((*image)[0x56], 0x01);
  // Together with the byte before it this is version 0x0102, or 258, matching SoftwareVersion
  // above.
  EXPECT_EQ((*image)[0x57], 0x02);

  EXPECT_EQ(texts.Name(), "TavikResource");
  EXPECT_EQ(texts.SoftwareVersion(), 258);
  EXPECT_EQ(texts.DataSize(), 4096u);
  EXPECT_EQ(NonEmptySegments(texts.Data()), 26u);
}

TEST_F(CarriedData, StoredFormIsWhatTheWriterWritesAgain) {
  TStringContainer firmware(nullptr);
  TBinaryContainer texts(nullptr);
  resources::ReadMainFormContainers(firmware, texts);
  // The children have to be given in their stored order, since the comparison below covers every
  // byte of the stream.
  const std::array<TFormChild, 2> children = {{{"TavikFirmware", &firmware}, {"TavikResource", &texts}}};
  const std::vector<std::uint8_t> again = WriteFormStream("TMainForm", "MainForm", children);
  const std::span<const std::uint8_t> stored = resources::MainFormData();
  EXPECT_TRUE(std::ranges::equal(again, stored)) << "sizes " << again.size() << " and " << stored.size();
}

TEST_F(CarriedData, UpdateReloadsReplaceTheStoredContent) {
  TStringContainer firmware(nullptr);
  TBinaryContainer texts(nullptr);
  resources::ReadMainFormContainers(firmware, texts);
  // 260 is 0x0104, replacing the stored 258.
  ASSERT_TRUE(firmware.ReloadRes(resources::kFirmwareResource, 260));
  ASSERT_TRUE(texts.ReloadRes(resources::kDisplayTextResource, 260));
  EXPECT_EQ(firmware.LineCount(), 1729);
  EXPECT_EQ(firmware.SoftwareVersion(), 260);
  EXPECT_EQ(firmware.FileName(), "Tavik_V102.hex") << "ReloadRes keeps the stored file name";
  EXPECT_EQ(texts.SoftwareVersion(), 260);
}

// The update thread reloads containers while the window's thread may look up resources too.
TEST_F(CarriedData, ReloadsOnTwoThreadsAtOnce) {
  auto reload = [] {
    for (int i = 0; i < 3; ++i) {
      TStringContainer firmware(nullptr);
      TBinaryContainer texts(nullptr);
      firmware.ReloadRes(resources::kFirmwareResource, 260);
      texts.ReloadRes(resources::kDisplayTextResource, 260);
      // Sixteen data bytes, address 0, type 0: the start of the first data record, so a scrambled
      // or half-loaded container would show here.
      EXPECT_EQ(firmware.GetLine(0).substr(0, 9), ":10000000");
      // Registers again while the other thread may be looking resources up, so the registry is
      // written and read at the same time.
      resources::RegisterCarriedResources();
    }
  };
  std::thread worker(reload);
  // The same work runs on the test's own thread alongside the worker, which is joined before the
  // test ends.
  reload();
  worker.join();
}

}  // namespace
