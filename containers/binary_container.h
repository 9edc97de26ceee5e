#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "containers/container.h"

namespace containers {

// Carries a block of bytes. A size of 0 means no block.
class TBinaryContainer : public TContainer {
 public:
  explicit TBinaryContainer(component::TComponent* aOwner) : TContainer(aOwner) {}

  std::string ClassName() const override { return "TBinaryContainer"; }

  std::uint32_t DataSize() const { return static_cast<std::uint32_t>(fData.size()); }
  // The size follows the block; a written value is ignored (in a designer with an error box).
  void SetDataSize(std::uint32_t aValue);

  // Replaces the block with a file's bytes and takes its name and aSoftwareVersion. False, with
  // nothing changed, when the file does not exist. A file that cannot be opened raises
  // TFileOpenError (TInOutError when it cannot be read to its end); the container then holds no
  // block but already has the new name and version.
  bool Reload(const std::string& aFileName, std::uint16_t aSoftwareVersion);
  // Replaces the block with a program resource's bytes and takes aSoftwareVersion; FileName stays.
  // An unknown resource raises TResourceNotFound and changes nothing.
  bool ReloadRes(const std::string& aResName, std::uint16_t aSoftwareVersion);
  // Reload from FileName, keeping FileName and SoftwareVersion.
  bool UpdateFile() override;

  // Copies the first min(aData.size(), DataSize) bytes of the block to aData.
  void GetData(std::span<std::uint8_t> aData) const;
  void GetData(std::uint8_t* aData, std::uint32_t aDataSize) const;
  // Writes the whole block at the stream's position; a failing stream raises TStreamWriteError.
  void DataToStream(std::ostream& aStream) const;
  std::span<const std::uint8_t> Data() const { return fData; }

 protected:
  void WriteOwnProperties(TStreamWriter& aWriter) const override;
  void WriteDefinedProperty(TStreamWriter& aWriter) const override;
  bool ReadOwnProperty(const std::string& aName, TStreamReader& aReader) override;

 private:
  void ReadBlockFrom(const std::string& aFileName);

  std::vector<std::uint8_t> fData;
};

}  // namespace containers
