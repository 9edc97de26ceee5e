/*
 * Holds a text file's lines, scrambled or plain according to fSecure, and fills them from a file,
 * a resource or stored properties. Text from files and resources is plain and goes through
 * AddLine, which scrambles when needed. Stored lines are already in held form and bypass it.
 * Reading a line back through GetLine undoes the scrambling without changing what is held.
 */
#include "containers/string_container.h"

#include "containers/errors.h"
#include "containers/file_io.h"
#include "containers/resource_registry.h"
#include "containers/scramble.h"
#include "containers/text_codec.h"

namespace containers {

void TStringContainer::SetSecure(bool aValue) {
  if (aValue == fSecure) return;
  fSecure = aValue;
  // Stored lines match the stored flag, so converting them here would scramble or unscramble them
  // once too often. It also makes the order of Secure and StringList in the stream irrelevant.
  if (IsLoading()) return;
  for (std::string& line : fStringList)
    line = fSecure ? ScrambleLine(line) : UnscrambleLine(line);
}

void TStringContainer::SetLineCount(int /*aValue*/) {
  RefuseReadOnlyWrite();
}

void TStringContainer::AddLine(const std::string& aLine) {
  fStringList.push_back(fSecure ? ScrambleLine(aLine) : aLine);
}

std::string TStringContainer::GetLine(int aLine) const {
  // The negative test must come first: cast to size_t, -1 would become a huge number.
  if (aLine < 0 || static_cast<std::size_t>(aLine) >= fStringList.size()) {
    throw TListIndexError("Listenindex überschreitet das Maximum (" + std::to_string(aLine) + ")");
  }
  const std::string& held = fStringList[static_cast<std::size_t>(aLine)];
  return fSecure ? UnscrambleLine(held) : held;
}

void TStringContainer::ReadLinesFrom(const std::string& aFileName) {
  // The old lines go before the file is opened, so after a read fault the list holds just the
  // lines delivered until then.
  ClearLines();
  ReadAnsiTextLines(aFileName, [this](std::string aLine) { AddLine(aLine); });
}

bool TStringContainer::Reload(const std::string& aFileName, std::uint16_t aSoftwareVersion) {
  if (!FileExists(aFileName)) return false;
  // Name and version are set before reading and therefore stay set if the read raises.
  AssignFileName(aFileName);
  SetSoftwareVersion(aSoftwareVersion);
  ReadLinesFrom(aFileName);
  return true;
}

bool TStringContainer::UpdateFile() {
  const std::string fileName = FileName();
  if (!FileExists(fileName)) return false;
  ReadLinesFrom(fileName);
  return true;
}

bool TStringContainer::ReloadRes(const std::string& aResName, std::uint16_t aSoftwareVersion) {
  // Looked up before anything is changed, so an unknown name leaves version and lines as they
  // were.
  const std::span<const std::uint8_t> resource = FindResource(aResName);
  SetSoftwareVersion(aSoftwareVersion);
  ClearLines();
  for (const std::string& line : SplitTextLines(DecodeTextWithByteOrderMark(resource)))
    AddLine(line);
  return true;
}

void TStringContainer::WriteOwnProperties(TStreamWriter& aWriter) const {
  aWriter.WriteShortName("Secure");
  aWriter.WriteBoolean(fSecure);
  aWriter.WriteShortName("LineCount");
  aWriter.WriteInteger(LineCount());
}

void TStringContainer::WriteDefinedProperty(TStreamWriter& aWriter) const {
  aWriter.WriteShortName("StringList");
  aWriter.WriteListBegin();
  for (const std::string& line : fStringList)
    aWriter.WriteString(line);
  aWriter.WriteListEnd();
}

void TStringContainer::ReadStringList(TStreamReader& aReader) {
  aReader.ReadListBegin();
  ClearLines();
  // Pushed directly rather than through AddLine, which would scramble already scrambled lines
  // again.
  while (!aReader.TakeEndOfList())
    fStringList.push_back(aReader.ReadString());
}

bool TStringContainer::ReadOwnProperty(const std::string& aName, TStreamReader& aReader) {
  if (EqualsIgnoreAsciiCase(aName, "Secure")) {
    SetSecure(aReader.ReadBoolean());
  } else if (EqualsIgnoreAsciiCase(aName, "LineCount")) {
    // The number is not kept, but it must be read to move the reader past the value.
    SetLineCount(aReader.ReadInteger());
  } else if (EqualsIgnoreAsciiCase(aName, "StringList")) {
    ReadStringList(aReader);
  } else {
    // Nothing has been taken from aReader at this point, so the property's value is still unread.
    return false;
  }
  return true;
}

}  // namespace containers
