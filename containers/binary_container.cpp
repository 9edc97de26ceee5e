/*
 * Holds one byte block and fills it from a file, a program resource or a stored property stream,
 * each source replacing the whole block. The file routes, Reload and UpdateFile, test that the
 * file exists before they share ReadBlockFrom, so a missing file leaves the old block in place. In
 * stored form the block is a length and raw bytes under Data, while the DataSize value is dropped
 * on reading.
 */
#include "containers/binary_container.h"

#include <algorithm>

#include "containers/errors.h"
#include "containers/file_io.h"
#include "containers/resource_registry.h"
#include "containers/text_codec.h"

namespace containers {

void TBinaryContainer::SetDataSize(std::uint32_t /*aValue*/) {
  RefuseReadOnlyWrite();
}

void TBinaryContainer::ReadBlockFrom(const std::string& aFileName) {
  // Empties the block before the read: when ReadFileBytes throws, fData stays empty rather than
  // keeping the former file's bytes.
  fData.clear();
  fData.shrink_to_fit();
  fData = ReadFileBytes(aFileName);
}

bool TBinaryContainer::Reload(const std::string& aFileName, std::uint16_t aSoftwareVersion) {
  if (!FileExists(aFileName)) return false;
  AssignFileName(aFileName);
  SetSoftwareVersion(aSoftwareVersion);
  ReadBlockFrom(aFileName);
  return true;
}

bool TBinaryContainer::UpdateFile() {
  const std::string fileName = FileName();
  if (!FileExists(fileName)) return false;
  ReadBlockFrom(fileName);
  return true;
}

bool TBinaryContainer::ReloadRes(const std::string& aResName, std::uint16_t aSoftwareVersion) {
  const std::span<const std::uint8_t> resource = FindResource(aResName);
  SetSoftwareVersion(aSoftwareVersion);
  fData.assign(resource.begin(), resource.end());
  return true;
}

void TBinaryContainer::GetData(std::span<std::uint8_t> aData) const {
  // With a 10-byte block, a 4-byte target gets the first 4 bytes; a 16-byte target gets 10 and its
  // last 6 stay untouched.
  const std::size_t count = std::min(aData.size(), fData.size());
  std::copy_n(fData.begin(), count, aData.begin());
}

void TBinaryContainer::GetData(std::uint8_t* aData, std::uint32_t aDataSize) const {
  if (!aData) return;
  GetData(std::span<std::uint8_t>(aData, aDataSize));
}

void TBinaryContainer::DataToStream(std::ostream& aStream) const {
  aStream.write(reinterpret_cast<const char*>(fData.data()), static_cast<std::streamsize>(fData.size()));
  if (!aStream) throw TStreamWriteError("Stream-Schreibfehler beim Schreiben des Datenblocks");
}

void TBinaryContainer::WriteOwnProperties(TStreamWriter& aWriter) const {
  aWriter.WriteShortName("DataSize");
  aWriter.WriteInteger(DataSize());
}

void TBinaryContainer::WriteDefinedProperty(TStreamWriter& aWriter) const {
  aWriter.WriteShortName("Data");
  aWriter.WriteUInt32(DataSize());
  aWriter.WriteRaw(fData);
}

bool TBinaryContainer::ReadOwnProperty(const std::string& aName, TStreamReader& aReader) {
  if (EqualsIgnoreAsciiCase(aName, "DataSize")) {
    // The block length comes from the "Data" value, not from this one.
    SetDataSize(static_cast<std::uint32_t>(aReader.ReadInteger()));
  } else if (EqualsIgnoreAsciiCase(aName, "Data")) {
    const std::uint32_t length = aReader.ReadUInt32();
    // The length is checked against the remaining bytes before fData is touched. The view points
    // into the reader's bytes, hence the copy.
    const std::span<const std::uint8_t> block = aReader.ReadRaw(length);
    fData.assign(block.begin(), block.end());
  } else {
    return false;
  }
  return true;
}

}  // namespace containers
