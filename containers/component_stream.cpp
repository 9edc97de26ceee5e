/*
 * Encodes values into a growing byte vector and decodes them from a borrowed range, both sides
 * using the same tags and little-endian layout. A tagged value is one tag byte and then its
 * content, while short names, raw blocks and bare 32-bit numbers carry no tag, so a caller must
 * read them in the order they were written. Reads go through ReadByte, ReadRaw or PeekByte, whose
 * end checks come before fPosition moves; a failed check throws through Fail with the current
 * offset. String lengths count bytes except in the wide form, where they count UTF-16 units.
 */
#include "containers/component_stream.h"

#include <algorithm>
#include <limits>

#include "containers/errors.h"
#include "containers/text_codec.h"

namespace containers {
namespace {

constexpr std::size_t kShortLimit = 255;
// Exclusive, unlike kShortLimit: 255 bytes still fit the length byte, 256 need vtLString.
constexpr std::size_t kOneByteStringLimit = 256;

bool IsPlainAscii(std::string_view aText) {
  // The cast matters where char is signed: byte 0xC3 would be negative there and pass the test.
  return std::all_of(aText.begin(), aText.end(), [](char c) { return static_cast<std::uint8_t>(c) < 0x80; });
}

std::string_view AsChars(std::span<const std::uint8_t> aBytes) {
  return {reinterpret_cast<const char*>(aBytes.data()), aBytes.size()};
}

}  // namespace

void TStreamWriter::WriteTag(TValueTag aTag) {
  WriteByte(static_cast<std::uint8_t>(aTag));
}

void TStreamWriter::WriteInteger(std::int64_t aValue) {
  // The ranges are tried from narrow to wide: 100 becomes 02 64, 200 exceeds 127 and becomes 03 C8
  // 00, 40000 exceeds 32767 and takes the four-byte form.
  if (aValue >= std::numeric_limits<std::int8_t>::min() &&
      aValue <= std::numeric_limits<std::int8_t>::max()) {
    WriteTag(TValueTag::vtInt8);
    WriteByte(static_cast<std::uint8_t>(aValue));
  } else if (aValue >= std::numeric_limits<std::int16_t>::min() &&
             aValue <= std::numeric_limits<std::int16_t>::max()) {
    WriteTag(TValueTag::vtInt16);
    const auto bits = static_cast<std::uint16_t>(aValue);
    WriteByte(static_cast<std::uint8_t>(bits));
    WriteByte(static_cast<std::uint8_t>(bits >> 8));
  } else if (aValue >= std::numeric_limits<std::int32_t>::min() &&
             aValue <= std::numeric_limits<std::int32_t>::max()) {
    WriteTag(TValueTag::vtInt32);
    WriteUInt32(static_cast<std::uint32_t>(aValue));
  } else {
    throw TStreamWriteError("Stream-Schreibfehler: Ganzzahl " + std::to_string(aValue) + " zu groß");
  }
}

void TStreamWriter::WriteLength(std::size_t aLength) {
  if (aLength > std::numeric_limits<std::int32_t>::max()) {
    throw TStreamWriteError("Stream-Schreibfehler: Zeichenkette zu lang");
  }
  WriteUInt32(static_cast<std::uint32_t>(aLength));
}

void TStreamWriter::WriteString(std::string_view aText) {
  const std::string text = NormalizeUtf8(aText);
  const std::size_t units = Utf16Length(text);
  // "Größe" has 7 UTF-8 bytes against 5 units, and 7 < 10 keeps it out of this form; "é" alone has
  // 2 bytes against 1 unit and takes it. Empty text takes it too, since 0 >= 0, with a count of 0.
  if (text.size() >= 2 * units) {
    WriteTag(TValueTag::vtWString);
    WriteLength(units);
    AppendUtf16Le(fBytes, text);
  } else if (!IsPlainAscii(text)) {
    WriteTag(TValueTag::vtUtf8String);
    WriteLength(text.size());
    fBytes.insert(fBytes.end(), text.begin(), text.end());
  } else if (text.size() >= kOneByteStringLimit) {
    WriteTag(TValueTag::vtLString);
    WriteLength(text.size());
    fBytes.insert(fBytes.end(), text.begin(), text.end());
  } else {
    WriteTag(TValueTag::vtString);
    WriteByte(static_cast<std::uint8_t>(text.size()));
    fBytes.insert(fBytes.end(), text.begin(), text.end());
  }
}

void TStreamWriter::WriteBoolean(bool aValue) {
  WriteTag(aValue ? TValueTag::vtTrue : TValueTag::vtFalse);
}

void TStreamWriter::WriteIdent(std::string_view aIdent) {
  WriteTag(TValueTag::vtIdent);
  WriteShortName(aIdent);
}

void TStreamWriter::WriteShortName(std::string_view aName) {
  // Tested first, because the one-byte cast below would turn a length of 256 into 0.
  if (aName.size() > kShortLimit) {
    throw TStreamWriteError("Stream-Schreibfehler: Name länger als 255 Zeichen");
  }
  WriteByte(static_cast<std::uint8_t>(aName.size()));
  fBytes.insert(fBytes.end(), aName.begin(), aName.end());
}

void TStreamWriter::WriteUInt32(std::uint32_t aValue) {
  for (int shift = 0; shift < 32; shift += 8)
    WriteByte(static_cast<std::uint8_t>(aValue >> shift));
}

void TStreamWriter::WriteRaw(std::span<const std::uint8_t> aBytes) {
  fBytes.insert(fBytes.end(), aBytes.begin(), aBytes.end());
}

void TStreamReader::Fail(const std::string& aWhat) const {
  throw TStreamReadError("Stream-Lesefehler bei Position " + std::to_string(fPosition) + ": " + aWhat);
}

std::uint8_t TStreamReader::ReadByte() {
  if (AtEnd()) Fail("unerwartetes Ende der Daten");
  return fBytes[fPosition++];
}

std::span<const std::uint8_t> TStreamReader::ReadRaw(std::size_t aCount) {
  // Compared with what is left instead of adding to fPosition, so a huge count cannot wrap past
  // the test. The result is a view, valid only as long as the underlying bytes.
  if (aCount > Remaining()) Fail("unerwartetes Ende der Daten");
  const std::span<const std::uint8_t> bytes = fBytes.subspan(fPosition, aCount);
  fPosition += aCount;
  return bytes;
}

TValueTag TStreamReader::ReadTag() {
  return static_cast<TValueTag>(ReadByte());
}

std::uint8_t TStreamReader::PeekByte() const {
  if (AtEnd()) Fail("unerwartetes Ende der Daten");
  return fBytes[fPosition];
}

bool TStreamReader::TakeEndOfList() {
  // In a property list this byte is either the next name's length or the end tag, so a length of 0
  // always reads as the end of the list.
  if (PeekTag() != TValueTag::vtEndOfList) return false;
  ++fPosition;
  return true;
}

std::uint32_t TStreamReader::ReadUInt32() {
  const std::span<const std::uint8_t> bytes = ReadRaw(4);
  return std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) | (std::uint32_t{bytes[2]} << 16) |
         (std::uint32_t{bytes[3]} << 24);
}

std::int32_t TStreamReader::ReadInteger() {
  switch (ReadTag()) {
    case TValueTag::vtInt8:
      return static_cast<std::int8_t>(ReadByte());
    case TValueTag::vtInt16: {
      const std::span<const std::uint8_t> bytes = ReadRaw(2);
      // Both bytes promote to int, so FE FF gives 65534 before the cast makes it -2.
      return static_cast<std::int16_t>(bytes[0] | (bytes[1] << 8));
    }
    case TValueTag::vtInt32:
      return static_cast<std::int32_t>(ReadUInt32());
    default:
      // Steps back over the tag so that the message gives the position where the unexpected value
      // starts.
      --fPosition;
      Fail("Ganzzahl erwartet");
  }
}

std::string TStreamReader::ReadStringOfTag(TValueTag aTag) {
  switch (aTag) {
    case TValueTag::vtString:
      return AnsiToUtf8(ReadRaw(ReadByte()));
    case TValueTag::vtLString:
      return AnsiToUtf8(ReadRaw(ReadUInt32()));
    case TValueTag::vtUtf8String:
      return NormalizeUtf8(AsChars(ReadRaw(ReadUInt32())));
    case TValueTag::vtWString: {
      const std::uint64_t units = ReadUInt32();
      // The 64-bit product keeps the doubling exact: 0x80000001 units would wrap to 2 bytes in 32
      // bits and pass.
      if (units * 2 > Remaining()) Fail("unerwartetes Ende der Daten");
      return Utf16LeToUtf8(ReadRaw(static_cast<std::size_t>(units * 2)));
    }
    default:
      // Relies on the caller having consumed just the tag byte.
      --fPosition;
      Fail("Zeichenkette erwartet");
  }
}

std::string TStreamReader::ReadString() {
  return ReadStringOfTag(ReadTag());
}

bool TStreamReader::ReadBoolean() {
  switch (ReadTag()) {
    case TValueTag::vtFalse:
      return false;
    case TValueTag::vtTrue:
      return true;
    default:
      --fPosition;
      Fail("Wahrheitswert erwartet");
  }
}

std::string TStreamReader::ReadIdent() {
  if (ReadTag() != TValueTag::vtIdent) {
    --fPosition;
    Fail("Bezeichner erwartet");
  }
  return ReadShortName();
}

void TStreamReader::ReadListBegin() {
  if (ReadTag() != TValueTag::vtList) {
    --fPosition;
    Fail("Liste erwartet");
  }
}

void TStreamReader::ReadListEnd() {
  if (ReadTag() != TValueTag::vtEndOfList) {
    --fPosition;
    Fail("Listenende erwartet");
  }
}

std::string TStreamReader::ReadShortName() {
  // Names are ASCII; anything else is taken as ANSI so that messages naming it stay readable.
  return AnsiToUtf8(ReadRaw(ReadByte()));
}

}  // namespace containers
