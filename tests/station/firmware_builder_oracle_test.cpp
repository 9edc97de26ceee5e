// The image builder against an independent reader: srec_cat turns the same HEX file into a binary
// filled with 0xFF, and the two images must be equal. The HEX files come from this test (the shape
// of the carried firmware) and from srec_cat itself (linear and segment addressing, long records,
// data above 64 KiB).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "station/firmware_builder.h"
#include "tests/station/error_text.h"
#include "tests/station/hex_text.h"
#include "tests/station/srec_cat_tool.h"
#include "tests/station/temp_dir.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

using srec::Hex;
using srec::kSrecCat;
using srec::ReadAll;
using srec::RunCommand;

// Address is absolute and goes to srec_cat as -offset. Size is a byte count, and the content is
// random.
struct TPiece {
  std::uint32_t Address;
  std::size_t Size;
};

// An empty Pieces selects the generated firmware text, and HexOptions is then not used. Pieces
// must lie inside the window from FlashStart, because the builder is expected to succeed in each
// case.
struct TOracleCase {
  const char* Name;
  std::vector<TPiece> Pieces;  // binary pieces srec_cat turns into HEX; empty: the firmware-shaped text
  std::string HexOptions;      // srec_cat output options for the HEX file
  std::uint32_t FlashStart;
  std::int32_t FlashSize;
};

// The second piece runs from 0xFF00 to 0x10AB7, so it crosses the 64 KiB boundary. The last one
// ends at 0x2FFFF, the final byte of the 0x30000 window.
const std::vector<TPiece> kScattered = {{0x0100, 5000}, {0xFF00, 3000}, {0x2A000, 777}, {0x2FFF0, 16}};

std::vector<TOracleCase> OracleCases() {
  return {
      {"firmware_shaped_text", {}, "", 0, 0x7C00},
      {"linear_addressing_16_byte_records", kScattered, "-Intel -Output_Block_Size 16", 0, 0x30000},
      {"segment_addressing_16_byte_records", kScattered, "-Intel -address-length=3 -Output_Block_Size 16", 0,
       0x30000},
      {"linear_addressing_255_byte_records", kScattered, "-Intel -Output_Block_Size 255", 0, 0x30000},
      {"segment_addressing_32_byte_records", kScattered, "-Intel -address-length=3 -Output_Block_Size 32", 0,
       0x30000},
      {"window_above_64k", {{0x10000, 0x100}, {0x10F00, 0x7100}}, "-Intel", 0x10000, 0x8000},
  };
}

// GoogleTest finds this by argument-dependent lookup and prints the case name when a test fails.
void PrintTo(const TOracleCase& aCase, std::ostream* aOut) {
  *aOut << aCase.Name;
}

class BuildMatchesSrecCat : public ::testing::TestWithParam<TOracleCase> {};

TEST_P(BuildMatchesSrecCat, SameImage) {
  const std::string srecCat = kSrecCat;
  if (srecCat.empty()) GTEST_SKIP() << "srec_cat was not found when the tests were configured";
  const TOracleCase& c = GetParam();
  TTempDir dir;
  const std::string hexFile = (dir.Path() / "input.hex").string();

  if (c.Pieces.empty()) {
    const auto lines = hex_text::FirmwareShapedText(1729);
    // 0x6BF8 is 27640 bytes, which gives 1727 full records, one of 8 bytes and the end-of-file
    // record.
    ASSERT_EQ(lines.size(), 1729u);
    std::string text;
    for (const auto& line : lines)
      text += line + "\r\n";
    dir.Write("input.hex", text);
  } else {
    // The seed is the window size, so runs repeat, and the four cases with a 0x30000 window carry
    // the same bytes in different HEX encodings.
    std::mt19937 random(static_cast<unsigned>(c.FlashSize));
    std::string inputs;
    for (std::size_t i = 0; i < c.Pieces.size(); ++i) {
      std::string bytes(c.Pieces[i].Size, '\0');
      for (auto& byte : bytes)
        byte = static_cast<char>(random());
      const std::string piece = dir.Write("piece" + std::to_string(i) + ".bin", bytes);
      inputs += " " + piece + " -Binary -offset " + Hex(c.Pieces[i].Address);
    }
    ASSERT_TRUE(RunCommand(srecCat + inputs + " -o " + hexFile + " " + c.HexOptions));
  }

  const std::string expectedFile = (dir.Path() / "expected.bin").string();
  // The negative offset moves the window to address 0, as in the builder's image, and the fill
  // covers the gaps up to FlashSize. For window_above_64k, 0x10F00 becomes 0x0F00.
  ASSERT_TRUE(RunCommand(srecCat + " " + hexFile + " -Intel -offset -" + Hex(c.FlashStart) +
                         " -fill 0xFF 0 " + Hex(static_cast<std::uint32_t>(c.FlashSize)) + " -o " +
                         expectedFile + " -Binary"));
  const Bytes expected = ReadAll(expectedFile);
  // A wrong size means srec_cat wrote something other than the bare window, so the comparison
  // would say nothing about the builder.
  ASSERT_EQ(expected.size(), static_cast<std::size_t>(c.FlashSize));

  messages::TMessages error;
  const auto image = station::BuildFirmwareEx(c.FlashStart, 0, c.FlashSize, hexFile, nullptr, error);
  ASSERT_TRUE(image.has_value()) << messages::Render(error);
  EXPECT_EQ(*image, expected);
}

// Case names become part of the test names, so they may hold letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Files, BuildMatchesSrecCat, ::testing::ValuesIn(OracleCases()),
                         [](const ::testing::TestParamInfo<TOracleCase>& aInfo) { return aInfo.param.Name; });

}  // namespace
