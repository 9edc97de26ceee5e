/*
 * Pins the byte format in which containers are stored, from single integers and strings up to
 * whole property lists. Most tests write with TStreamWriter or WriteContainerStream, compare with
 * expected bytes and read the result back, so writer and reader are held to the same format. Other
 * streams are built by hand from Cat and Name to show what the reader accepts beyond the writer's
 * own choices and what it must refuse. After a refused stream a container must no longer be in its
 * loading state.
 */
#include "containers/component_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "containers/binary_container.h"
#include "containers/errors.h"
#include "containers/form_stream.h"
#include "containers/string_container.h"
#include "stream_bytes.h"
#include "temp_dir.h"

namespace {

using namespace containers;
using containers_test::Bytes;
using containers_test::Cat;
using containers_test::Name;

// Gives a fresh writer to aWrite and returns what it wrote, so each case starts from an empty
// stream.
Bytes Written(const std::function<void(TStreamWriter&)>& aWrite) {
  TStreamWriter writer;
  aWrite(writer);
  return writer.Bytes();
}

TEST(StreamInteger, TakesTheSmallestFormAndReadsBack) {
  // The first byte is the tag: 2, 3 and 4 stand for signed values of one, two and four bytes, low
  // byte first. The cases sit on both sides of each limit. 128 no longer fits a signed byte and
  // takes tag 3, and 65535 needs tag 4 although it would fit two unsigned bytes. 1730 is 0x06C2,
  // hence 0xC2, 0x06.
  const struct {
    std::int64_t value;
    Bytes expected;
  } cases[] = {
      {0, {2, 0x00}},
      {127, {2, 0x7F}},
      {-128, {2, 0x80}},
      {128, {3, 0x80, 0x00}},
      {-129, {3, 0x7F, 0xFF}},
      {258, {3, 0x02, 0x01}},
      {1730, {3, 0xC2, 0x06}},
      {4096, {3, 0x00, 0x10}},
      {32767, {3, 0xFF, 0x7F}},
      {32768, {4, 0x00, 0x80, 0x00, 0x00}},
      {65535, {4, 0xFF, 0xFF, 0x00, 0x00}},
      {-32769, {4, 0xFF, 0x7F, 0xFF, 0xFF}},
      {std::numeric_limits<std::int32_t>::max(), {4, 0xFF, 0xFF, 0xFF, 0x7F}},
  };
  for (const auto& c : cases) {
    const Bytes bytes = Written([&](TStreamWriter& w) { w.WriteInteger(c.value); });
    EXPECT_EQ(bytes, c.expected) << c.value;
    TStreamReader reader(bytes);
    EXPECT_EQ(reader.ReadInteger(), c.value);
    // Shows that the reader consumed exactly what was written, since a leftover byte would be
    // taken for the next tag.
    EXPECT_TRUE(reader.AtEnd());
  }
  TStreamWriter writer;
  // One above the largest 32-bit value: the writer raises instead of cutting the number short.
  EXPECT_THROW(writer.WriteInteger(std::int64_t{1} << 31), TStreamWriteError);
}

TEST(StreamString, TagFollowsTheTextAndReadsBack) {
  const std::string chars255(255, 'a');
  const std::string chars256(256, 'a');
  // Text with one UTF-8 byte per character gets tag 6 with a one-byte length, or 12 with four
  // length bytes from 256 on. Otherwise UTF-16 (18) is taken when UTF-8 needs at least two bytes
  // per unit, and UTF-8 (20) when it is shorter. The length counts units after 18 but bytes after
  // 20, so "aä" with 3 bytes for 2 units is stored as UTF-8 with length 3.
  const struct {
    std::string text;
    Bytes expectedStart;
  } cases[] = {
      {"", {18, 0, 0, 0, 0}},  // UTF-8 length 0 >= 2 * 0
      {"abc", {6, 3, 'a', 'b', 'c'}},
      {chars255, {6, 255, 'a'}},
      {chars256, {12, 0x00, 0x01, 0x00, 0x00, 'a'}},
      {"ä", {18, 1, 0, 0, 0, 0xE4, 0x00}},        // 2 bytes for 1 unit
      {"aä", {20, 3, 0, 0, 0, 'a', 0xC3, 0xA4}},  // 3 bytes for 2 units
      {"日本", {18, 2, 0, 0, 0, 0xE5, 0x65}},
      {"a\U0001F682", {20, 5, 0, 0, 0, 'a', 0xF0}},  // 5 bytes for 3 units
      {"\U0001F682", {18, 2, 0, 0, 0, 0x3D, 0xD8}},  // 4 bytes for 2 units
  };
  for (const auto& c : cases) {
    const Bytes bytes = Written([&](TStreamWriter& w) { w.WriteString(c.text); });
    ASSERT_GE(bytes.size(), c.expectedStart.size()) << c.text;
    // Only the start is compared, which keeps the long cases short; reading back covers the rest.
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(c.expectedStart.size())),
              c.expectedStart)
        << c.text;
    TStreamReader reader(bytes);
    EXPECT_EQ(reader.ReadString(), c.text);
    EXPECT_TRUE(reader.AtEnd());
  }
}

TEST(StreamString, ReaderAcceptsAllFourStringForms) {
  // The one-byte forms 6 and 12 are decoded as Windows-1252, where 0xFC is ü, 0x80 is € and 0xDF
  // is ß. The reader must also take forms the writer would not choose, such as an empty string
  // under tag 6.
  const struct {
    Bytes bytes;
    std::string expected;
  } cases[] = {
      {{6, 3, 'G', 0xFC, 0x80}, "Gü€"},
      {{12, 2, 0, 0, 0, 0xDF, '!'}, "ß!"},
      {{18, 2, 0, 0, 0, 'O', 0, 0xAC, 0x20}, "O€"},
      {{20, 3, 0, 0, 0, 'a', 0xC3, 0xA4}, "aä"},
      {{6, 0}, ""},
  };
  for (const auto& c : cases) {
    TStreamReader reader(c.bytes);
    EXPECT_EQ(reader.ReadString(), c.expected);
    EXPECT_TRUE(reader.AtEnd());
  }
}

// The golden bytes pin the stored form of a small container: names, order, and every tag.
TEST(ContainerStream, StringContainerGoldenBytes) {
  TStringContainer container(nullptr);
  container.SetID(1);
  container.SetModuleType(300);
  container.SetHardwareVersion(40000);
  container.SetSoftwareVersion(0x0104);
  container.SetSecure(false);
  container.AddLine("AB");
  container.AddLine("");
  container.SetDesignLeft(-2);
  container.SetDesignTop(200);
  // Each property is its name followed by a tagged value. Tags 8 and 9 are false and true, 7
  // announces an identifier, and 1 opens a list that a 0 closes. The final 0 ends the properties.
  // The values were picked to reach different integer forms: 40000 is above 32767 and takes four
  // bytes, 200 is above 127 and takes two, and -2 is the single byte 0xFE.
  const Bytes expected = Cat({
      Name("ID"),
      {2, 1},
      Name("ModuleType"),
      {3, 0x2C, 0x01},
      Name("HardwareVersion"),
      {4, 0x40, 0x9C, 0x00, 0x00},
      Name("SoftwareVersion"),
      {3, 0x04, 0x01},
      Name("FileName"),
      {18, 0, 0, 0, 0},
      Name("UpdateOnOpen"),
      {8},
      Name("DoOpenFile"),
      {7},
      Name("OpenFileNow"),
      Name("DoUpdateFile"),
      {7},
      Name("UpdateFileNow"),
      Name("Secure"),
      {8},
      Name("LineCount"),
      {2, 2},
      Name("Left"),
      {2, 0xFE},
      Name("Top"),
      {3, 200, 0},
      Name("StringList"),
      {1, 6, 2, 'A', 'B', 18, 0, 0, 0, 0, 0},
      {0},
  });
  EXPECT_EQ(WriteContainerStream(container), expected);
}

TEST(ContainerStream, EmptyContainersStoreAnEmptyListAndAZeroLength) {
  TStringContainer strings(nullptr);
  const Bytes stringsStream = WriteContainerStream(strings);
  // Secure is true here without being set, which is the default of a new string container. The
  // list is still written when empty, as an opening 1 directly followed by the closing 0.
  const Bytes stringsTail = Cat({Name("Secure"),
                                 {9},
                                 Name("LineCount"),
                                 {2, 0},
                                 Name("Left"),
                                 {2, 0},
                                 Name("Top"),
                                 {2, 0},
                                 Name("StringList"),
                                 {1, 0},
                                 {0}});
  ASSERT_GE(stringsStream.size(), stringsTail.size());
  // Compares from the back, so just the end of the stream has to match. The size check before it
  // keeps the reverse walk inside stringsStream.
  EXPECT_TRUE(std::equal(stringsTail.rbegin(), stringsTail.rend(), stringsStream.rbegin()));

  TBinaryContainer binary(nullptr);
  // Outside loading the setter has no effect, so the expected stream holds an empty FileName.
  binary.SetFileName("ignored at run time");
  // Unlike the other values, Data carries no tag: a four-byte length comes directly after the
  // name, followed by the raw bytes, of which there are none here.
  const Bytes expected = Cat({
      Name("ID"),
      {2, 0},
      Name("ModuleType"),
      {2, 0},
      Name("HardwareVersion"),
      {2, 0},
      Name("SoftwareVersion"),
      {2, 0},
      Name("FileName"),
      {18, 0, 0, 0, 0},
      Name("UpdateOnOpen"),
      {8},
      Name("DoOpenFile"),
      {7},
      Name("OpenFileNow"),
      Name("DoUpdateFile"),
      {7},
      Name("UpdateFileNow"),
      Name("DataSize"),
      {2, 0},
      Name("Left"),
      {2, 0},
      Name("Top"),
      {2, 0},
      Name("Data"),
      {0, 0, 0, 0},
      {0},
  });
  EXPECT_EQ(WriteContainerStream(binary), expected);
}

TEST(ContainerStream, StringContainerRoundTrip) {
  for (bool secure : {true, false}) {
    TStringContainer source(nullptr);
    source.SetSecure(secure);
    source.SetID(7);
    source.SetSoftwareVersion(0x0102);
    source.SetUpdateOnOpen(true);
    source.SetDesignLeft(24);
    source.SetDesignTop(-16);
    // A file name is accepted only while the container is loading, so the setter is wrapped in
    // BeginLoading and Loaded.
    source.BeginLoading();
    source.SetFileName("C:\\Firmware\\Tavik_V102.hex");
    source.Loaded();
    // Covers an empty line and characters of one to four UTF-8 bytes, both scrambled and plain,
    // depending on secure.
    for (const char* line : {":020000040000FA", "", "Grüße €", "日本語", "\U0001F682", ":00000001FF"}) {
      source.AddLine(line);
    }
    const Bytes stream = WriteContainerStream(source);

    TStringContainer copy(nullptr);
    // Reading must replace this line, not append to it; the comparison of the held lines would
    // fail otherwise.
    copy.AddLine("to be replaced");
    ReadContainerStream(stream, copy);
    EXPECT_FALSE(copy.IsLoading());
    EXPECT_EQ(copy.Secure(), secure);
    EXPECT_EQ(copy.ID(), 7);
    EXPECT_EQ(copy.SoftwareVersion(), 0x0102);
    EXPECT_TRUE(copy.UpdateOnOpen());
    EXPECT_EQ(copy.FileName(), "C:\\Firmware\\Tavik_V102.hex");
    EXPECT_EQ(copy.DesignLeft(), 24);
    EXPECT_EQ(copy.DesignTop(), -16);
    EXPECT_EQ(copy.HeldLines(), source.HeldLines()) << "lines are taken as stored";
    // Writing the copy again has to give the same bytes, which also covers properties that are not
    // compared one by one above.
    EXPECT_EQ(WriteContainerStream(copy), stream);
  }
}

TEST(ContainerStream, BinaryContainerRoundTripWithEveryByteValue) {
  containers_test::TTempDir dir;
  // All 256 values, so a byte that looks like a tag or a terminator inside the block would be
  // noticed.
  std::string all;
  for (int i = 0; i < 256; ++i)
    all.push_back(static_cast<char>(i));
  TBinaryContainer source(nullptr);
  ASSERT_TRUE(source.Reload(dir.Write("all.bin", all), 0x0104));
  const Bytes stream = WriteContainerStream(source);

  TBinaryContainer copy(nullptr);
  ReadContainerStream(stream, copy);
  EXPECT_EQ(copy.DataSize(), 256u);
  EXPECT_TRUE(std::ranges::equal(copy.Data(), source.Data()));
  EXPECT_EQ(copy.FileName(), source.FileName());
  EXPECT_EQ(copy.SoftwareVersion(), 0x0104);
  EXPECT_EQ(WriteContainerStream(copy), stream);
}

TEST(ContainerStream, StoredCountAndSizeCarryNoInformation) {
  // LineCount claims 5 while the list holds three strings; the list itself decides.
  const Bytes strings =
      Cat({Name("LineCount"), {2, 5}, Name("StringList"), {1, 6, 1, 'a', 6, 1, 'b', 6, 1, 'c', 0}, {0}});
  TStringContainer stringContainer(nullptr);
  stringContainer.SetSecure(false);
  ReadContainerStream(strings, stringContainer);
  EXPECT_EQ(stringContainer.LineCount(), 3);

  // DataSize claims 0x1000, but the length in front of the data says 2 and that is what counts.
  const Bytes binary =
      Cat({Name("DataSize"), {4, 0x00, 0x10, 0x00, 0x00}, Name("Data"), {2, 0, 0, 0, 0xAA, 0xBB}, {0}});
  TBinaryContainer binaryContainer(nullptr);
  ReadContainerStream(binary, binaryContainer);
  EXPECT_EQ(binaryContainer.DataSize(), 2u);
}

TEST(ContainerStream, SecureArrivesBeforeTheLinesAndConvertsNothing) {
  // The line arrives while Secure is false and Secure turns true afterwards. The held line must
  // stay "hi", because the reader takes lines as stored and does not scramble them when the
  // property changes.
  const Bytes stream =
      Cat({Name("Secure"), {8}, Name("StringList"), {1, 6, 2, 'h', 'i', 0}, Name("Secure"), {9}, {0}});
  TStringContainer container(nullptr);
  ReadContainerStream(stream, container);
  EXPECT_TRUE(container.Secure());
  EXPECT_EQ(container.HeldLines(), std::vector<std::string>{"hi"});
}

TEST(ContainerStream, MalformedDataRaisesReadError) {
  // The integer cases are out of range for a 16-bit word: 0x00011170 is 70000, and 0xFF in the
  // one-byte form is -1. The length cases claim far more than the stream holds and must end in
  // TStreamReadError, not in some other exception from a huge allocation or a read past the end.
  const struct {
    const char* name;
    Bytes stream;
  } cases[] = {
      {"string list without list tag", Cat({Name("StringList"), {6, 1, 'a', 0}, {0}})},
      {"integer inside the string list", Cat({Name("StringList"), {1, 2, 5, 0}, {0}})},
      {"unknown value tag in the list", Cat({Name("StringList"), {1, 0x55, 0}, {0}})},
      {"unknown property", Cat({Name("Colour"), {2, 1}, {0}})},
      {"boolean expected", Cat({Name("Secure"), {2, 1}, {0}})},
      {"integer expected", Cat({Name("ID"), {6, 1, '1'}, {0}})},
      {"word above 65535", Cat({Name("ID"), {4, 0x70, 0x11, 0x01, 0x00}, {0}})},
      {"negative word", Cat({Name("SoftwareVersion"), {2, 0xFF}, {0}})},
      {"wrong identifier", Cat({Name("DoOpenFile"), {7}, Name("OpenNothing"), {0}})},
      {"identifier expected", Cat({Name("DoUpdateFile"), {6, 1, 'x'}, {0}})},
      {"string expected", Cat({Name("FileName"), {2, 1}, {0}})},
      {"bytes after the list", Cat({Name("ID"), {2, 1}, {0}, {0}})},
      {"empty stream", {}},
      {"data length beyond the stream", Cat({Name("Data"), {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3}, {0}})},
      {"UTF-16 count beyond the stream", Cat({Name("FileName"), {18, 0xFF, 0xFF, 0xFF, 0x7F, 'a', 0}, {0}})},
      {"one-byte string length beyond the stream",
       Cat({Name("FileName"), {12, 0xFF, 0xFF, 0xFF, 0xFF}, {0}})},
      {"UTF-8 length beyond the stream", Cat({Name("FileName"), {20, 0x00, 0x00, 0x00, 0x80}, {0}})},
  };
  for (const auto& c : cases) {
    // Each stream goes to both container types. A property that belongs to just one of them, such
    // as StringList or Data, is unknown to the other, and that has to raise the same error.
    for (bool binary : {false, true}) {
      std::unique_ptr<TContainer> container;
      if (binary) {
        container = std::make_unique<TBinaryContainer>(nullptr);
      } else {
        container = std::make_unique<TStringContainer>(nullptr);
      }
      EXPECT_THROW(ReadContainerStream(c.stream, *container), TStreamReadError) << c.name;
      // Loading must be ended on the error path as well, or the container would stay in that state
      // after the exception.
      EXPECT_FALSE(container->IsLoading()) << c.name;
    }
  }
}

TEST(ContainerStream, EveryTruncationRaisesReadError) {
  TStringContainer strings(nullptr);
  strings.AddLine(":100000000C9440000C94E3330C944B000C944B0084");
  strings.AddLine("Grüße");
  strings.AddLine("日本");
  const Bytes stringStream = WriteContainerStream(strings);
  // Stops one short of the full length, since the complete stream is valid. Even the longest
  // prefix must fail, as it lacks only the closing 0 of the property list.
  for (std::size_t length = 0; length < stringStream.size(); ++length) {
    // A new target for every length, so nothing left by an earlier attempt can influence the next
    // one.
    TStringContainer target(nullptr);
    EXPECT_THROW(ReadContainerStream(std::span(stringStream).first(length), target), TStreamReadError)
        << length;
    EXPECT_FALSE(target.IsLoading());
  }

  containers_test::TTempDir dir;
  TBinaryContainer binary(nullptr);
  ASSERT_TRUE(binary.Reload(dir.Write("b.bin", "12345"), 1));
  const Bytes binaryStream = WriteContainerStream(binary);
  // The same for raw data, where a cut inside the block leaves fewer bytes than its length
  // announces.
  for (std::size_t length = 0; length < binaryStream.size(); ++length) {
    TBinaryContainer target(nullptr);
    EXPECT_THROW(ReadContainerStream(std::span(binaryStream).first(length), target), TStreamReadError)
        << length;
    EXPECT_FALSE(target.IsLoading());
  }
}

}  // namespace
