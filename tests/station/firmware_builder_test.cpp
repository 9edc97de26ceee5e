/*
 * Runs BuildFirmwareEx over Intel HEX records and compares the resulting image, or the rendered
 * message, with what is expected. The main table feeds lines through TLines, which also counts how
 * many were fetched, and its expected images are built by laying placements over 0xFF. A seeded
 * random test then damages well-formed text and accepts a full-size image or one of two message
 * forms. The remaining tests refuse bad parameters and read real files from a directory that lives
 * as long as the fixture. Where an earlier message is planted in the error object, the builder has
 * to clear or replace it.
 */
#include "station/firmware_builder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstdint>
#include <iomanip>
#include <ostream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/station/error_text.h"
#include "tests/station/hex_text.h"
#include "tests/station/temp_dir.h"

namespace {

using station::BuildFirmwareEx;
using Bytes = std::vector<std::uint8_t>;
using hex_text::Data;
using hex_text::EndOfFile;
using hex_text::Record;
using hex_text::TLines;

// The one text expected for malformed records of all kinds: missing fields, non-hex digits, too
// few data bytes.
const std::string kGeneralFailure = "Allgemeine Zugriffsverletzung";

// aDigits is the record's address relative to the window start, as eight upper-case hex digits and
// before the buffer offset is added. Address 2048 with a window at 4096 gives -2048, shown as
// FFFFF800.
std::string OutOfRange(const std::string& aDigits) {
  return "Die Adresse 0x" + aDigits + " liegt ausserhalb des Flashbereichs";
}

// Index counts from the start of the image, so the window start is already subtracted and the
// buffer offset added.
struct TPlacement {
  std::size_t Index;
  Bytes Data;
};

// The cases use designated initializers, which must follow the declaration order, so reordering
// these fields breaks the table. Fields a case leaves out keep the defaults given here.
struct TBuildCase {
  const char* Name = "";
  std::vector<std::string> Lines{};
  std::string Error{};               // empty: an image is expected
  std::vector<TPlacement> Placed{};  // applied in order onto 0xFF
  std::uint32_t FlashStart = 0;
  std::int32_t BufferOffset = 0;
  std::int32_t FlashSize = 0x7C00;  // the Tavik's application window
  int LinesRead = -1;               // checked when not -1
};

// The parentheses matter: with braces the vector would hold the two values themselves instead of
// aCount copies.
Bytes Repeat(std::uint8_t aByte, std::size_t aCount) {
  return Bytes(aCount, aByte);
}

// Starts at 1 and rises by one, so a shifted, swapped or lost byte shows up in the comparison.
Bytes Counting(std::size_t aCount) {
  Bytes bytes(aCount);
  for (std::size_t i = 0; i < aCount; ++i)
    bytes[i] = static_cast<std::uint8_t>(i + 1);
  return bytes;
}

std::string HexOf(const Bytes& aBytes) {
  // The unary plus turns the byte into an int, which prints as a number rather than a character.
  // The width is set again for each byte because the stream drops it after one output.
  std::ostringstream text;
  for (const auto byte : aBytes)
    text << std::uppercase << std::hex << std::setw(2) << std::setfill('0') << +byte;
  return text.str();
}

// Some numbers behind the table: segment value 0x1000 is shifted left by 4 to 0x10000, so offset
// 0x0010 gives 65552, which is index 0x10 in a window at 0x10000. Linear value 0x0001 is shifted
// by 16 and gives the same base. Sixteen bytes at 0x7BF0 end exactly at 0x7C00 and fit; at 0x7BF1
// they do not. With a buffer offset of 0x10 and a 0x100 window, 16 bytes at 0xF0 would end at
// 0x110, so the record is refused although its address lies in the window.
std::vector<TBuildCase> BuildCases() {
  return {
      {.Name = "no lines at all", .Lines = {}},
      {.Name = "lines that are not records are skipped",
       .Lines = {"", "; comment", " :0400000001020304F2", "\t:01000000AA55", "01000000AA55"}},
      {.Name = "end-of-file record in the middle does not stop reading",
       .Lines = {Data(0, {1, 2}), EndOfFile(), Data(0x10, {3})},
       .Placed = {{0, {1, 2}}, {0x10, {3}}}},
      {.Name = "16 bytes ending on the window's last byte",
       .Lines = {Data(0x7BF0, Repeat(0x11, 16))},
       .Placed = {{31728, Repeat(0x11, 16)}}},
      {.Name = "16 bytes one past the window's end",
       .Lines = {Data(0x7BF1, Repeat(0x11, 16))},
       .Error = OutOfRange("00007BF1")},
      {.Name = "record below the window start",
       .Lines = {Data(2048, {1})},
       .Error = OutOfRange("FFFFF800"),
       .FlashStart = 4096},
      {.Name = "extended segment address",
       .Lines = {Record(2, 0, {0x10, 0x00}), Data(0x0010, {0xAB})},
       .Placed = {{65552 - 0x10000, {0xAB}}},
       .FlashStart = 0x10000,
       .FlashSize = 0x100},
      {.Name = "extended linear address",
       .Lines = {Record(4, 0, {0x00, 0x01}), Data(0, {0xCD})},
       .Placed = {{0, {0xCD}}},
       .FlashStart = 0x10000,
       .FlashSize = 0x100},
      {.Name = "each extended address replaces the one before completely",
       .Lines = {Record(2, 0, {0x20, 0x00}), Record(4, 0, {0x00, 0x01}), Data(0x20, {7}),
                 Record(4, 0, {0x00, 0x02}), Record(2, 0, {0x10, 0x00}), Data(0x21, {8})},
       .Placed = {{0x20, {7}}, {0x21, {8}}},
       .FlashStart = 0x10000,
       .FlashSize = 0x100},
      {.Name = "wrong checksum is used as if right",
       .Lines = {":0200000012340000"},
       .Placed = {{0, {0x12, 0x34}}}},
      {.Name = "missing checksum is not needed", .Lines = {":020000001234"}, .Placed = {{0, {0x12, 0x34}}}},
      {.Name = "lower-case digits", .Lines = {":02001000abcd"}, .Placed = {{0x10, {0xAB, 0xCD}}}},
      {.Name = "fields missing", .Lines = {":10"}, .Error = kGeneralFailure},
      {.Name = "type cut short", .Lines = {":0100000"}, .Error = kGeneralFailure},
      {.Name = "line shorter than its count",
       .Lines = {":10000000" + HexOf(Repeat(0x22, 15))},
       .Error = kGeneralFailure},
      {.Name = "a stray digit where the checksum goes",
       .Lines = {":0200000012345"},
       .Placed = {{0, {0x12, 0x34}}}},
      {.Name = "non-hex count", .Lines = {":0G00000000"}, .Error = kGeneralFailure},
      {.Name = "non-hex address", .Lines = {":0100X00000"}, .Error = kGeneralFailure},
      {.Name = "non-hex type", .Lines = {":010000Z000"}, .Error = kGeneralFailure},
      {.Name = "non-hex data", .Lines = {":01000000G0"}, .Error = kGeneralFailure},
      {.Name = "blank inside a data byte", .Lines = {":01000000 1"}, .Error = kGeneralFailure},
      {.Name = "sign inside a field", .Lines = {":-100000000"}, .Error = kGeneralFailure},
      {.Name = "non-hex data in an ignored record type", .Lines = {":01000005XX"}, .Error = kGeneralFailure},
      {.Name = "record of 32 data bytes",
       .Lines = {Data(0x40, Counting(32))},
       .Placed = {{0x40, Counting(32)}}},
      {.Name = "record of 255 data bytes",
       .Lines = {Data(0x100, Counting(255))},
       .Placed = {{0x100, Counting(255)}}},
      {.Name = "extended segment address with one data byte",
       .Lines = {Record(2, 0, {0x10})},
       .Error = kGeneralFailure},
      {.Name = "extended linear address without data", .Lines = {Record(4, 0, {})}, .Error = kGeneralFailure},
      {.Name = "later record overwrites an earlier one",
       .Lines = {Data(0, {1, 2, 3, 4}), Data(2, {9})},
       .Placed = {{0, {1, 2, 3, 4}}, {2, {9}}}},
      {.Name = "records in any order",
       .Lines = {Data(0x20, {2}), Data(0x10, {1})},
       .Placed = {{0x20, {2}}, {0x10, {1}}}},
      {.Name = "other record types are ignored",
       .Lines = {Record(3, 0, {0, 0, 0, 0}), Record(5, 0, {0, 0, 0, 0x10}), Record(0x7F, 0, {}),
                 Data(0, {5})},
       .Placed = {{0, {5}}}},
      {.Name = "first out-of-range record ends the build",
       .Lines = {Data(0, {1}), Data(0x7C00, {2}), Data(0x7C01, {3}), Data(1, {3})},
       .Error = OutOfRange("00007C00"),
       .LinesRead = 2},
      {.Name = "malformed line ends the build",
       .Lines = {":10", Data(0, {1})},
       .Error = kGeneralFailure,
       .LinesRead = 1},
      {.Name = "record end past 4 GiB is out of range, not wrapped",
       .Lines = {Record(4, 0, {0xFF, 0xFF}), Data(0xFFF8, Repeat(0x33, 16))},
       .Error = OutOfRange("FFFFFFF8")},
      {.Name = "window at the top of the address space",
       .Lines = {Record(4, 0, {0xFF, 0xFF}), Data(0xFFF0, Repeat(0x22, 16))},
       .Placed = {{0xF0, Repeat(0x22, 16)}},
       .FlashStart = 0xFFFFFF00,
       .FlashSize = 0x100},
      {.Name = "buffer offset moves the data",
       .Lines = {Data(0, {1, 2})},
       .Placed = {{0x10, {1, 2}}},
       .BufferOffset = 0x10,
       .FlashSize = 0x100},
      {.Name = "buffer offset that would carry a window record past the buffer",
       .Lines = {Data(0xF0, Repeat(0x44, 16))},
       .Error = OutOfRange("000000F0"),
       .BufferOffset = 0x10,
       .FlashSize = 0x100},
      {.Name = "negative buffer offset",
       .Lines = {Data(0x10, {1})},
       .Placed = {{0, {1}}},
       .BufferOffset = -0x10,
       .FlashSize = 0x100},
      {.Name = "negative buffer offset that would place before the buffer",
       .Lines = {Data(0x08, {1, 2, 3, 4, 5, 6, 7, 8, 9})},
       .Error = OutOfRange("00000008"),
       .BufferOffset = -0x10,
       .FlashSize = 0x100},
      {.Name = "empty window without records", .Lines = {EndOfFile()}, .FlashSize = 0},
      {.Name = "empty window with a data record",
       .Lines = {Data(0, {1})},
       .Error = OutOfRange("00000000"),
       .FlashSize = 0},
      {.Name = "empty data record at the window's end", .Lines = {Data(0x7C00, {})}},
  };
}

void PrintTo(const TBuildCase& aCase, std::ostream* aOut) {
  *aOut << aCase.Name;
}

class BuildFromLines : public ::testing::TestWithParam<TBuildCase> {};

// Covers both outcomes of a case: the exact image, or no image and the exact message.
TEST_P(BuildFromLines, ImageOrMessage) {
  const TBuildCase& c = GetParam();
  TLines lines(c.Lines);
  // Planted text, so the test notices when success does not clear the message or failure adds to
  // it instead of replacing it.
  messages::TMessages error = Earlier("left from an earlier step");
  // The empty file name makes the builder read from the container.
  const auto image = BuildFirmwareEx(c.FlashStart, c.BufferOffset, c.FlashSize, "", &lines, error);
  // Shows where reading stopped. With the second of four records out of range, a count of 2 proves
  // that the later lines were not fetched.
  if (c.LinesRead != -1) {
    EXPECT_EQ(lines.LinesRead(), c.LinesRead);
  }
  if (!c.Error.empty()) {
    EXPECT_FALSE(image.has_value());
    EXPECT_EQ(messages::Render(error), c.Error);
    return;
  }
  ASSERT_TRUE(image.has_value()) << messages::Render(error);
  EXPECT_EQ(messages::Render(error), "");
  // Bytes that no record covers must stay 0xFF. Placements are copied in table order, so {1, 2, 3,
  // 4} followed by 9 at index 2 gives 1, 2, 9, 4.
  Bytes expected(static_cast<std::size_t>(c.FlashSize), 0xFF);
  for (const auto& placement : c.Placed) {
    // The copy has no bounds check, so a placement in the table must fit into FlashSize.
    std::copy(placement.Data.begin(), placement.Data.end(),
              expected.begin() + static_cast<std::ptrdiff_t>(placement.Index));
  }
  EXPECT_EQ(*image, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, BuildFromLines, ::testing::ValuesIn(BuildCases()),
                         [](const ::testing::TestParamInfo<TBuildCase>& aInfo) {
                           // GoogleTest accepts only letters, digits and underscores here, so
                           // other characters become underscores. Two case names that differ only
                           // in punctuation would collide.
                           std::string name;
                           for (const char ch : std::string(aInfo.param.Name)) {
                             // The cast is needed because isalnum is undefined for negative char
                             // values.
                             name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           }
                           return name;
                         });

// Damaged text (characters replaced, lines cut, stray extended-address records) with windows and
// buffer offsets of every kind: the result is always a full image or one of the known messages,
// and the sanitizer builds see no access outside the buffer.
TEST(BuildFromDamagedText, AlwaysAnImageOrAKnownMessage) {
  // The fixed seed makes a failing round come up again on the next run.
  std::mt19937 random(2024);
  // Gives 0 to aBound - 1. aBound must not be 0, which holds for the source lines since the
  // shortest has 11 characters.
  const auto pick = [&random](std::size_t aBound) { return static_cast<std::size_t>(random() % aBound); };
  const std::vector<std::string> source = hex_text::FirmwareShapedText(5);
  // Besides hex digits it holds characters that break a field: a letter past F, a blank, a minus
  // sign, a carriage return and the record mark itself.
  const std::string alphabet = ":0123456789ABCDEFabcdefG -\r";
  const std::regex outOfRange("Die Adresse 0x[0-9A-F]{8} liegt ausserhalb des Flashbereichs");
  int images = 0;
  int failures = 0;
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> lines;
    for (int i = 0; i < 12; ++i) {
      std::string line = source[pick(source.size())];
      // Three of 24 values do damage, so about one line in eight is changed and many rounds still
      // yield an image.
      switch (pick(24)) {
        case 0:
          line[pick(line.size())] = alphabet[pick(alphabet.size())];
          break;
        case 1:
          // The new length is below the old one, so at least one character is lost, and the line
          // may become empty.
          line.resize(pick(line.size()));
          break;
        case 2:
          // A well-formed segment or linear address record with a random base, which mostly moves
          // the data lines after it out of the window.
          line = Record(static_cast<std::uint8_t>(pick(2) == 0 ? 2 : 4), 0,
                        {static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random())});
          break;
        default:
          break;
      }
      lines.push_back(line);
    }
    // Three rounds in four start at 0, where the source text lies. The others use a random 32-bit
    // start.
    const std::uint32_t flashStart = pick(4) != 0 ? 0 : static_cast<std::uint32_t>(random());
    // One round in three draws an offset from -0x100 to 0xFF, so records can be pushed past either
    // end of the buffer.
    const auto bufferOffset =
        static_cast<std::int32_t>(pick(3) == 0 ? static_cast<int>(pick(0x200)) - 0x100 : 0);
    // Half the rounds use the usual window; the rest draw 0 to 0x7FFF, an empty window included.
    const auto flashSize = static_cast<std::int32_t>(pick(2) == 0 ? 0x7C00 : pick(0x8000));
    const TLines text(lines);
    messages::TMessages error;
    const auto image = BuildFirmwareEx(flashStart, bufferOffset, flashSize, "", &text, error);
    if (image.has_value()) {
      ++images;
      EXPECT_EQ(image->size(), static_cast<std::size_t>(flashSize));
      EXPECT_EQ(messages::Render(error), "");
    } else {
      ++failures;
      const std::string shown = messages::Render(error);
      // With a failure, the text must match one of the known forms as a whole, since regex_match
      // does not accept a partial match.
      EXPECT_TRUE(shown == kGeneralFailure || std::regex_match(shown, outOfRange)) << shown;
    }
  }
  // Both outcomes occur, so the loop exercises placement as well as refusal.
  EXPECT_GT(images, 0);
  // Guards against a change of seed or damage rate that would leave refusals untested.
  EXPECT_GT(failures, 0);
}

// Eight digits is a minimum width: a null pointer gives 00000000, while a longer 64-bit address is
// printed in full.
std::string PointerDigits(const void* aPointer) {
  std::ostringstream text;
  text << std::uppercase << std::hex << std::setw(8) << std::setfill('0')
       << reinterpret_cast<std::uintptr_t>(aPointer);
  return text.str();
}

// Parameters are refused before any source is read, and the message names the file and the
// container's address.
TEST(BuildFirmwareParameters, NoSourceAndWindowsThatCannotBeBuilt) {
  // The one record is valid, so a refusal can come only from the parameters.
  const TLines lines({Data(0, {1})});
  struct TCase {
    const char* Name;
    std::string FileName;
    const station::IFirmwareLines* Lines;
    std::int32_t FlashSize;
    std::string Error;
  };
  // With a file that exists, the message for the largest size cannot stem from a failed file
  // lookup.
  const std::string existing = "/proc/self/status";  // any file that exists
  const std::vector<TCase> cases = {
      {"no file, no container", "", nullptr, 0x7C00,
       "Die Parameter der Routine BuildFirmwareEx sind ungültig (FN=, SC=0x00000000)!"},
      {"negative size", "", &lines, -1,
       "Die Parameter der Routine BuildFirmwareEx sind ungültig (FN=, SC=0x" + PointerDigits(&lines) + ")!"},
      {"size above the limit", "", &lines, station::kMaxFlashSize + 1,
       "Die Parameter der Routine BuildFirmwareEx sind ungültig (FN=, SC=0x" + PointerDigits(&lines) + ")!"},
      {"largest size", existing, nullptr, INT32_MAX,
       "Die Parameter der Routine BuildFirmwareEx sind ungültig (FN=" + existing + ", SC=0x00000000)!"},
  };
  for (const auto& c : cases) {
    messages::TMessages error = Earlier("old");
    EXPECT_FALSE(BuildFirmwareEx(0, 0, c.FlashSize, c.FileName, c.Lines, error).has_value()) << c.Name;
    EXPECT_EQ(messages::Render(error), c.Error) << c.Name;
  }
}

// GoogleTest builds a new fixture for each test, so each gets its own directory, which is removed
// when the test ends.
class BuildFromFile : public ::testing::Test {
 protected:
  // Returns the full path, so a call can stand directly as the builder's file name argument.
  std::string Write(const std::string& aName, const std::string& aText) { return fDir.Write(aName, aText); }

  TTempDir fDir;
};

// The text has a blank line in it and a data record after the end-of-file record, so both sources
// must skip the first and read on past the second.
TEST_F(BuildFromFile, CrLfFileGivesTheSameImageAsTheLines) {
  const std::vector<std::string> text = {Record(4, 0, {0x00, 0x00}), Data(0x100, Counting(16)), "",
                                         EndOfFile(), Data(0x7BFF, {0x5A})};
  std::string crlf;
  for (const auto& line : text)
    crlf += line + "\r\n";
  const TLines lines(text);
  messages::TMessages fileError;
  messages::TMessages linesError;
  const auto fromFile = BuildFirmwareEx(0, 0, 0x7C00, Write("image.hex", crlf), nullptr, fileError);
  const auto fromLines = BuildFirmwareEx(0, 0, 0x7C00, "", &lines, linesError);
  ASSERT_TRUE(fromFile.has_value()) << messages::Render(fileError);
  ASSERT_TRUE(fromLines.has_value()) << messages::Render(linesError);
  EXPECT_EQ(*fromFile, *fromLines);
  // 0x7BFF is the window's last byte and is set by the record after the end-of-file record.
  // Without this check, two images that both lack it would still compare equal.
  EXPECT_EQ((*fromFile)[0x7BFF], 0x5A);
}

TEST_F(BuildFromFile, LastLineWithoutLineBreakIsRead) {
  messages::TMessages error;
  const auto image =
      BuildFirmwareEx(0, 0, 0x10, Write("tail.hex", Data(0, {1}) + "\n" + Data(1, {2})), nullptr, error);
  ASSERT_TRUE(image.has_value()) << messages::Render(error);
  EXPECT_EQ((*image)[0], 1);
  EXPECT_EQ((*image)[1], 2);
}

// Both sources write address 0 with different bytes, so the image shows which one was used.
TEST_F(BuildFromFile, FileNameWinsOverTheContainer) {
  const TLines lines({Data(0, {0xCC})});
  messages::TMessages error;
  const auto image = BuildFirmwareEx(0, 0, 0x10, Write("wins.hex", Data(0, {0xAA}) + "\n"), &lines, error);
  ASSERT_TRUE(image.has_value()) << messages::Render(error);
  EXPECT_EQ((*image)[0], 0xAA);
  // Zero fetched lines shows that the container was not read at all, not merely overwritten by the
  // file.
  EXPECT_EQ(lines.LinesRead(), 0);
}

// A usable container is passed as well: a bad file name must fail and not fall back to it. A
// directory exists but gets the same message as a missing file.
TEST_F(BuildFromFile, MissingFileOrDirectoryIsNotFound) {
  const TLines lines({Data(0, {0xCC})});
  for (const std::string& name : {(fDir.Path() / "missing.hex").string(), fDir.Path().string()}) {
    messages::TMessages error;
    EXPECT_FALSE(BuildFirmwareEx(0, 0, 0x10, name, &lines, error).has_value());
    EXPECT_EQ(messages::Render(error), "Die Datei " + name + " wurde nicht gefunden!");
  }
}

// The first record is good, so this also shows that no partial image comes back once a later line
// fails.
TEST_F(BuildFromFile, MalformedFileLineEndsTheBuild) {
  messages::TMessages error;
  EXPECT_FALSE(BuildFirmwareEx(0, 0, 0x10, Write("bad.hex", Data(0, {1}) + "\n:01000000ZZ\n"), nullptr, error)
                   .has_value());
  EXPECT_EQ(messages::Render(error), kGeneralFailure);
}

}  // namespace
