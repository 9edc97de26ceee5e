#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The binary component stream that carries stored form data: property names as one length byte and
// ASCII, values as one tag byte and their content, all numbers little-endian.
namespace containers {

enum class TValueTag : std::uint8_t {
  vtEndOfList = 0,
  vtList = 1,
  vtInt8 = 2,
  vtInt16 = 3,
  vtInt32 = 4,
  vtString = 6,  // one length byte, one-byte characters
  vtIdent = 7,
  vtFalse = 8,
  vtTrue = 9,
  vtLString = 12,     // four-byte length, one-byte characters
  vtWString = 18,     // four-byte character count, UTF-16LE
  vtUtf8String = 20,  // four-byte length, UTF-8
};

class TStreamWriter {
 public:
  const std::vector<std::uint8_t>& Bytes() const { return fBytes; }

  void WriteTag(TValueTag aTag);
  // In the smallest of the 1-, 2- and 4-byte integer forms that holds the value; a value beyond the
  // 4-byte form raises TStreamWriteError.
  void WriteInteger(std::int64_t aValue);
  // As UTF-16 when the UTF-8 form is at least twice the UTF-16 length, else as UTF-8 when the text is
  // not plain ASCII, else as a one-byte string (long form from 256 bytes on).
  void WriteString(std::string_view aText);
  void WriteBoolean(bool aValue);
  void WriteIdent(std::string_view aIdent);
  void WriteListBegin() { WriteTag(TValueTag::vtList); }
  void WriteListEnd() { WriteTag(TValueTag::vtEndOfList); }
  // A property, class or object name: one length byte, then the bytes (at most 255).
  void WriteShortName(std::string_view aName);
  void WriteUInt32(std::uint32_t aValue);
  void WriteRaw(std::span<const std::uint8_t> aBytes);

 private:
  void WriteByte(std::uint8_t aByte) { fBytes.push_back(aByte); }
  void WriteLength(std::size_t aLength);

  std::vector<std::uint8_t> fBytes;
};

// Reads values from a byte range it does not own. Every read is checked against the end of the range:
// malformed or cut-off data raises TStreamReadError, and no length taken from the data can make it
// allocate more than the bytes that are actually left.
class TStreamReader {
 public:
  explicit TStreamReader(std::span<const std::uint8_t> aBytes) : fBytes(aBytes) {}

  std::size_t Position() const { return fPosition; }
  std::size_t Remaining() const { return fBytes.size() - fPosition; }
  bool AtEnd() const { return fPosition == fBytes.size(); }

  TValueTag ReadTag();
  TValueTag PeekTag() const { return static_cast<TValueTag>(PeekByte()); }
  std::uint8_t PeekByte() const;
  // True, and the end-of-list tag consumed, when the next value ends a list.
  bool TakeEndOfList();
  std::int32_t ReadInteger();
  std::string ReadString();
  bool ReadBoolean();
  std::string ReadIdent();
  void ReadListBegin();
  void ReadListEnd();
  std::string ReadShortName();
  std::uint32_t ReadUInt32();
  std::span<const std::uint8_t> ReadRaw(std::size_t aCount);

  [[noreturn]] void Fail(const std::string& aWhat) const;

 private:
  std::uint8_t ReadByte();
  std::string ReadStringOfTag(TValueTag aTag);

  std::span<const std::uint8_t> fBytes;
  std::size_t fPosition = 0;
};

}  // namespace containers
