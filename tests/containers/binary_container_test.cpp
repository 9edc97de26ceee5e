/*
 * Exercises TBinaryContainer against real temporary files and a registered resource: loading,
 * rereading, copying out and writing to a stream. The tests fix what each kind of failure leaves
 * behind. A missing file or resource keeps the earlier state, while a file that exists but cannot
 * be opened has already replaced the name and version and dropped the block.
 */
#include "containers/binary_container.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "containers/errors.h"
#include "temp_dir.h"
#include "test_resources.h"

namespace {

using namespace containers;
using containers_test::TTempDir;
using Bytes = std::vector<std::uint8_t>;

// Copies the block into a vector, since a span has no comparison that EXPECT_EQ could use.
Bytes Held(const TBinaryContainer& aContainer) {
  return {aContainer.Data().begin(), aContainer.Data().end()};
}

TEST(BinaryContainer, ReloadTakesTheFileBytesAndReplacesTheBlock) {
  TTempDir dir;
  // The explicit length is needed because the text starts with a zero byte, which would otherwise
  // end the string at length 0.
  const std::string first = dir.Write("a.bin", std::string("\x00\xFF\x10", 3));
  const std::string second = dir.Write("b.bin", "xyz!");
  TBinaryContainer container(nullptr);
  EXPECT_EQ(container.DataSize(), 0u);

  ASSERT_TRUE(container.Reload(first, 1));
  EXPECT_EQ(Held(container), (Bytes{0x00, 0xFF, 0x10}));
  EXPECT_EQ(container.DataSize(), 3u);
  ASSERT_TRUE(container.Reload(second, 2));
  EXPECT_EQ(Held(container), (Bytes{'x', 'y', 'z', '!'}));
  EXPECT_EQ(container.FileName(), second);
  EXPECT_EQ(container.SoftwareVersion(), 2);
}

TEST(BinaryContainer, ReloadOfAnEmptyFileLeavesNoBlock) {
  TTempDir dir;
  TBinaryContainer container(nullptr);
  ASSERT_TRUE(container.Reload(dir.Write("some.bin", "1234"), 1));
  // The four bytes loaded before must go, so an empty file counts as a successful load rather than
  // as nothing to do.
  ASSERT_TRUE(container.Reload(dir.Write("empty.bin", ""), 1));
  EXPECT_EQ(container.DataSize(), 0u);
  EXPECT_TRUE(container.Data().empty());
}

TEST(BinaryContainer, ReloadOfAMissingFileChangesNothing) {
  TTempDir dir;
  const std::string path = dir.Write("a.bin", "abc");
  TBinaryContainer container(nullptr);
  ASSERT_TRUE(container.Reload(path, 5));
  // A missing file returns false and is noticed before anything is stored, so version 6 does not
  // appear below.
  EXPECT_FALSE(container.Reload(dir.PathOf("missing.bin"), 6));
  EXPECT_EQ(container.FileName(), path);
  EXPECT_EQ(container.SoftwareVersion(), 5);
  EXPECT_EQ(Held(container), (Bytes{'a', 'b', 'c'}));
}

TEST(BinaryContainer, UpdateFileRereadsKeepingNameAndVersion) {
  TTempDir dir;
  const std::string path = dir.Write("a.bin", "abc");
  TBinaryContainer container(nullptr);
  ASSERT_TRUE(container.Reload(path, 5));
  dir.Write("a.bin", "de");
  ASSERT_TRUE(container.UpdateFile());
  EXPECT_EQ(Held(container), (Bytes{'d', 'e'}));
  EXPECT_EQ(container.FileName(), path);
  EXPECT_EQ(container.SoftwareVersion(), 5);
  std::filesystem::remove(path);
  // The name is still held but its file is gone: the reread reports false and the last block stays
  // usable.
  EXPECT_FALSE(container.UpdateFile());
  EXPECT_EQ(Held(container), (Bytes{'d', 'e'}));
}

TEST(BinaryContainer, FileThatCannotBeOpenedRaisesAndLeavesNoBlock) {
  TTempDir dir;
  const std::string unopenablePath = dir.MakeUnopenable("unopenable");
  TBinaryContainer container(nullptr);
  ASSERT_TRUE(container.Reload(dir.Write("a.bin", "abc"), 1));
  // Unlike a missing file, this one raises after the new name and version were taken and the old
  // block released, as the three checks below show.
  EXPECT_THROW(container.Reload(unopenablePath, 0x0104), TFileOpenError);
  EXPECT_EQ(container.FileName(), unopenablePath);
  EXPECT_EQ(container.SoftwareVersion(), 0x0104);
  EXPECT_EQ(container.DataSize(), 0u);
}

TEST(BinaryContainer, GetDataCopiesAtMostTheBlock) {
  // The count copied is the smaller of content and buffer size, with the cases below, at and above
  // the block's length and both zero cases.
  const struct {
    std::string content;
    std::size_t bufferSize;
    std::size_t copied;
  } cases[] = {{"12345678", 4, 4}, {"12345678", 8, 8}, {"12345678", 12, 8}, {"12345678", 0, 0}, {"", 4, 0}};
  for (const auto& c : cases) {
    TTempDir dir;
    TBinaryContainer container(nullptr);
    ASSERT_TRUE(container.Reload(dir.Write("a.bin", c.content), 1));
    // One guard byte past the buffer shows any write beyond it.
    Bytes buffer(c.bufferSize + 1, 0xEE);
    container.GetData(buffer.data(), static_cast<std::uint32_t>(c.bufferSize));
    Bytes expected(c.content.begin(), c.content.begin() + static_cast<std::ptrdiff_t>(c.copied));
    // The untouched rest keeps the fill value. For 8 bytes into a buffer of 12, the expectation is
    // the 8 characters followed by five bytes of 0xEE, the last of them the guard.
    expected.resize(c.bufferSize + 1, 0xEE);
    EXPECT_EQ(buffer, expected) << c.content << " into " << c.bufferSize;
  }
  TBinaryContainer container(nullptr);
  container.GetData(nullptr, 16);  // nothing to copy to, nothing happens
}

TEST(BinaryContainer, DataToStreamWritesTheBlockAtThePosition) {
  TTempDir dir;
  TBinaryContainer container(nullptr);
  ASSERT_TRUE(container.Reload(dir.Write("a.bin", std::string("\x01\x00\x02", 3)), 1));
  std::ostringstream stream;
  stream << "head";
  container.DataToStream(stream);
  // Seven bytes in all: the stream's position after "head" is kept, and the zero byte inside the
  // block is written like any other.
  EXPECT_EQ(stream.str(), std::string("head\x01\x00\x02", 7));

  std::ostringstream failed;
  // A stream that is already bad accepts nothing, and the container has to report that by raising
  // instead of losing the data silently.
  failed.setstate(std::ios::badbit);
  EXPECT_THROW(container.DataToStream(failed), TStreamWriteError);
}

TEST(BinaryContainer, ReloadResTakesTheResourceAndKeepsFileName) {
  containers_test::RegisterTestResources();
  TBinaryContainer container(nullptr);
  ASSERT_TRUE(container.ReloadRes("TestBlock", 0x0104));
  EXPECT_EQ(Held(container), Bytes(std::begin(containers_test::kBlock), std::end(containers_test::kBlock)));
  EXPECT_EQ(container.SoftwareVersion(), 0x0104);
  EXPECT_EQ(container.FileName(), "");

  // A failed lookup must leave version and block as they were, so 0x0200 is not stored.
  EXPECT_THROW(container.ReloadRes("NoSuchBlock", 0x0200), TResourceNotFound);
  EXPECT_EQ(container.SoftwareVersion(), 0x0104);
  EXPECT_EQ(container.DataSize(), sizeof containers_test::kBlock);
}

}  // namespace
