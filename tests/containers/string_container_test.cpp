/*
 * Compares two views of one container: HeldLines, the text as it is kept, and GetLine, the plain
 * text. Secure decides whether the two differ, so many tests run with it both on and off. The
 * others fill the container from a file or a resource, often over an older line, and check what a
 * success replaces and what each kind of failure leaves behind.
 */
#include "containers/string_container.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "containers/errors.h"
#include "containers/scramble.h"
#include "containers/text_codec.h"
#include "temp_dir.h"
#include "test_resources.h"

namespace {

using namespace containers;
using containers_test::TTempDir;
using Lines = std::vector<std::string>;

// Includes an empty line and characters that take two, three and four bytes in UTF-8, so lengths
// counted in bytes instead of characters would show up as errors.
const Lines kSampleLines = {":100000000C9440000C94E3330C944B000C944B0084", "", "Grüße – €", "\U0001F682",
                            ":00000001FF"};

// Reads through GetLine, so the result is plain text whether the container is secure or not.
Lines PlainLines(const TStringContainer& aContainer) {
  Lines lines;
  for (int i = 0; i < aContainer.LineCount(); ++i)
    lines.push_back(aContainer.GetLine(i));
  return lines;
}

TEST(StringContainer, StartsEmptyAndSecure) {
  TStringContainer container(nullptr);
  EXPECT_TRUE(container.Secure());
  EXPECT_EQ(container.LineCount(), 0);
  EXPECT_EQ(container.FileName(), "");
  EXPECT_EQ(container.SoftwareVersion(), 0);
  EXPECT_FALSE(container.UpdateOnOpen());
}

TEST(StringContainer, SecureLinesAreHeldScrambledAndReadPlain) {
  TStringContainer container(nullptr);
  for (const std::string& line : kSampleLines)
    container.AddLine(line);
  ASSERT_EQ(container.LineCount(), static_cast<int>(kSampleLines.size()));
  for (std::size_t i = 0; i < kSampleLines.size(); ++i) {
    const std::string& held = container.HeldLines()[i];
    EXPECT_EQ(Utf8ToCodePoints(held).size(), 2 * Utf8ToCodePoints(kSampleLines[i]).size());
    // An empty line has no characters to scramble, so it is held as "" and equals its plain text.
    if (!kSampleLines[i].empty()) {
      EXPECT_NE(held, kSampleLines[i]);
    }
  }
  EXPECT_EQ(PlainLines(container), kSampleLines);
}

// Goes from secure to plain and back, comparing after each step. A conversion that lost or doubled
// a character would show in the plain text.
TEST(StringContainer, SwitchingSecureConvertsHeldLinesAndKeepsPlainText) {
  TStringContainer container(nullptr);
  for (const std::string& line : kSampleLines)
    container.AddLine(line);
  const Lines firstScrambled = container.HeldLines();

  container.SetSecure(false);
  EXPECT_EQ(container.HeldLines(), kSampleLines);
  EXPECT_EQ(PlainLines(container), kSampleLines);

  container.SetSecure(true);
  EXPECT_EQ(PlainLines(container), kSampleLines);
  EXPECT_NE(container.HeldLines()[0], firstScrambled[0]) << "fillers are drawn anew";

  // Lines added while not secure are held as given.
  container.SetSecure(false);
  container.AddLine("plain");
  EXPECT_EQ(container.HeldLines().back(), "plain");
}

// Lines are added after the first call, so the second one has something it could spoil. Scrambling
// again would change the held text of the secure lines, and unscrambling again would drop
// characters from the plain ones.
TEST(StringContainer, SettingSecureToItsValueConvertsNothing) {
  for (bool secure : {true, false}) {
    TStringContainer container(nullptr);
    container.SetSecure(secure);
    for (const std::string& line : kSampleLines)
      container.AddLine(line);
    const Lines held = container.HeldLines();
    container.SetSecure(secure);
    EXPECT_EQ(container.HeldLines(), held);
  }
}

// Valid indexes run from 0 to LineCount() - 1. The cases are one below, one above, and 0 once the
// list has been cleared.
TEST(StringContainer, GetLineOutsideTheLinesRaisesIndexError) {
  TStringContainer container(nullptr);
  container.AddLine("only");
  EXPECT_THROW(container.GetLine(-1), TListIndexError);
  EXPECT_THROW(container.GetLine(1), TListIndexError);
  EXPECT_EQ(container.GetLine(0), "only");
  container.ClearLines();
  EXPECT_THROW(container.GetLine(0), TListIndexError);
}

// A line feed ends a line and carriage returns are dropped wherever they stand, so "a\rb\r\n" is
// the single line "ab". A final line ending opens no further line: "\r\n" gives one empty line,
// and an empty file gives none. Bytes are decoded to UTF-8, with 0x80 read as the euro sign as in
// Windows-1252.
TEST(StringContainer, ReloadSplitsTheFileIntoLines) {
  const struct {
    const char* name;
    std::string content;
    Lines expected;
  } cases[] = {
      {"CR LF endings, the last one too", "a\r\nb\r\n", {"a", "b"}},
      {"empty line in the middle kept", "a\n\nb\n", {"a", "", "b"}},
      {"no final line ending", "a\nb", {"a", "b"}},
      {"carriage returns dropped", "a\rb\r\n", {"ab"}},
      {"ANSI bytes", "Gr\xFC\xDF \x80\n", {"Grüß €"}},
      {"empty file", "", {}},
      {"one empty line", "\r\n", {""}},
  };
  for (bool secure : {true, false}) {
    for (const auto& c : cases) {
      TTempDir dir;
      const std::string path = dir.Write("text.hex", c.content);
      TStringContainer container(nullptr);
      container.SetSecure(secure);
      // Must be gone after Reload. In the empty file's case this is what proves that the old lines
      // are cleared.
      container.AddLine("old");
      ASSERT_TRUE(container.Reload(path, 0x0104)) << c.name;
      EXPECT_EQ(PlainLines(container), c.expected) << c.name;
      // Fillers are random, so secure lines can be checked by their length but not against a fixed
      // text.
      if (secure) {
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
          EXPECT_EQ(Utf8ToCodePoints(container.HeldLines()[i]).size(),
                    2 * Utf8ToCodePoints(c.expected[i]).size());
        }
      } else {
        EXPECT_EQ(container.HeldLines(), c.expected) << c.name;
      }
      EXPECT_EQ(container.FileName(), path);
      EXPECT_EQ(container.SoftwareVersion(), 0x0104);
    }
  }
}

// All three names are refused with false and not with an exception, and before anything is taken
// over. The version 9 passed along would show if it had been stored too early.
TEST(StringContainer, ReloadOfAMissingFileChangesNothing) {
  TTempDir dir;
  const std::string existing = dir.Write("old.hex", "old\n");
  TStringContainer container(nullptr);
  ASSERT_TRUE(container.Reload(existing, 7));
  EXPECT_FALSE(container.Reload(dir.PathOf("missing.hex"), 9));
  EXPECT_FALSE(container.Reload(dir.PathOf(""), 9)) << "a directory is no file";
  EXPECT_FALSE(container.Reload("", 9));
  EXPECT_EQ(container.FileName(), existing);
  EXPECT_EQ(container.SoftwareVersion(), 7);
  EXPECT_EQ(PlainLines(container), Lines{"old"});
}

// Unlike Reload, UpdateFile takes no arguments and uses the stored name. When the file is gone it
// returns false and the lines last read stay in place.
TEST(StringContainer, UpdateFileRereadsKeepingNameAndVersion) {
  TTempDir dir;
  const std::string path = dir.Write("fw.hex", "one\n");
  TStringContainer container(nullptr);
  ASSERT_TRUE(container.Reload(path, 0x0102));
  dir.Write("fw.hex", "two\nthree\n");
  ASSERT_TRUE(container.UpdateFile());
  EXPECT_EQ(PlainLines(container), (Lines{"two", "three"}));
  EXPECT_EQ(container.FileName(), path);
  EXPECT_EQ(container.SoftwareVersion(), 0x0102);

  std::filesystem::remove(path);
  EXPECT_FALSE(container.UpdateFile());
  EXPECT_EQ(PlainLines(container), (Lines{"two", "three"}));
}

// A file that exists but cannot be opened gets further than a missing one. By the time the error
// is raised, the new name and version are stored and the old line is cleared, so a caller that
// catches it holds an empty container under the new name.
TEST(StringContainer, UnreadableFileRaisesAfterTakingNameAndVersion) {
  TTempDir dir;
  const std::string unopenablePath = dir.MakeUnopenable("unopenable");
  TStringContainer container(nullptr);
  container.AddLine("old");
  EXPECT_THROW(container.Reload(unopenablePath, 0x0104), TInOutError);
  EXPECT_EQ(container.FileName(), unopenablePath);
  EXPECT_EQ(container.SoftwareVersion(), 0x0104);
  EXPECT_EQ(container.LineCount(), 0);
}

// The resources have to be registered before the first ReloadRes. FileName stays empty because
// this container was never filled from a file.
TEST(StringContainer, ReloadResDecodesByByteOrderMarkAndKeepsFileName) {
  containers_test::RegisterTestResources();
  const struct {
    const char* resource;
    Lines expected;
  } cases[] = {
      {"TestAnsi", {"Grüß", "", "x", "y"}},
      {"TestUtf8", {"Grüß", "z"}},
      {"TestUtf16Le", {"Grüß"}},
      {"testutf16be", {"Grüß"}},  // names are found regardless of case
  };
  for (bool secure : {true, false}) {
    for (const auto& c : cases) {
      TStringContainer container(nullptr);
      container.SetSecure(secure);
      container.AddLine("old");
      ASSERT_TRUE(container.ReloadRes(c.resource, 0x0104));
      EXPECT_EQ(PlainLines(container), c.expected) << c.resource;
      // One comparison serves both modes: held and plain text are equal exactly when the container
      // is not secure. It works because the first line of each case is not empty.
      EXPECT_EQ(container.HeldLines()[0] == c.expected[0], !secure);
      EXPECT_EQ(container.FileName(), "");
      EXPECT_EQ(container.SoftwareVersion(), 0x0104);
    }
  }
}

// An unknown resource raises an error, where a missing file just returns false. The lookup fails
// before the lines or the version are touched. The exception is caught by hand so that its message
// can be searched for the name.
TEST(StringContainer, ReloadResOfAnUnknownNameRaisesAndChangesNothing) {
  TStringContainer container(nullptr);
  container.AddLine("old");
  container.SetSoftwareVersion(3);
  try {
    container.ReloadRes("NoSuchResource", 0x0104);
    FAIL() << "no error raised";
  } catch (const TResourceNotFound& error) {
    EXPECT_NE(std::string(error.what()).find("NoSuchResource"), std::string::npos);
  }
  EXPECT_EQ(PlainLines(container), Lines{"old"});
  EXPECT_EQ(container.SoftwareVersion(), 3);
}

}  // namespace
