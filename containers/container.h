#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "component/component.h"
#include "containers/component_stream.h"

namespace containers {

// The values of the two action properties: writing them in a designer starts the action.
enum class TOpenFile { OpenFileNow };
enum class TUpdateFile { UpdateFileNow };

inline constexpr const char* kTextChooseDoOpenFile =
    "Wählen Sie DoOpenFile mit einem Doppelklick aus um eine Datei zu laden!";
inline constexpr const char* kTextFileNotFound = "Datei wurde nicht gefunden!";
inline constexpr const char* kTextReadOnlyProperty = "Dies ist eine Nur-Lese Eigenschaft!";
inline constexpr const char* kTextOpenFileTitle = "Datei öffnen";

// A non-visual component that carries the content of a data file with a few identifying numbers.
// Setters behave by situation: while stored properties are read (loading), while edited in a
// designer (design mode, not loading) and otherwise (run time).
class TContainer : public component::TComponent {
 public:
  explicit TContainer(component::TComponent* aOwner) : TComponent(aOwner) {}

  // The class name that stored form data gives for this kind of container.
  virtual std::string ClassName() const = 0;

  std::uint16_t ID() const { return fID; }
  void SetID(std::uint16_t aValue) { fID = aValue; }
  std::uint16_t ModuleType() const { return fModuleType; }
  void SetModuleType(std::uint16_t aValue) { fModuleType = aValue; }
  std::uint16_t HardwareVersion() const { return fHardwareVersion; }
  void SetHardwareVersion(std::uint16_t aValue) { fHardwareVersion = aValue; }
  // High byte major, low byte minor as two hexadecimal digits: 0x0104 is version 1.04.
  std::uint16_t SoftwareVersion() const { return fSoftwareVersion; }
  void SetSoftwareVersion(std::uint16_t aValue) { fSoftwareVersion = aValue; }

  const std::string& FileName() const { return fFileName; }
  // Taken only while loading: in a designer the file is chosen through DoOpenFile, at run time it
  // changes only through Reload.
  void SetFileName(const std::string& aValue);
  bool UpdateOnOpen() const { return fUpdateOnOpen; }
  void SetUpdateOnOpen(bool aValue) { fUpdateOnOpen = aValue; }

  TOpenFile DoOpenFile() const { return TOpenFile::OpenFileNow; }
  void SetDoOpenFile(TOpenFile aValue);
  TUpdateFile DoUpdateFile() const { return TUpdateFile::UpdateFileNow; }
  void SetDoUpdateFile(TUpdateFile aValue);

  // Where the designer shows the component.
  std::int32_t DesignLeft() const { return fDesignLeft; }
  void SetDesignLeft(std::int32_t aValue) { fDesignLeft = aValue; }
  std::int32_t DesignTop() const { return fDesignTop; }
  void SetDesignTop(std::int32_t aValue) { fDesignTop = aValue; }

  // Re-reads the content from the file named by FileName; False when that file does not exist.
  virtual bool UpdateFile() = 0;

  // In a designer with UpdateOnOpen set, re-reads the file first (its result does not matter).
  void Loaded() override;

  // The stored property list, end tag included.
  void WriteProperties(TStreamWriter& aWriter) const;
  // Properties up to and including the end tag, through the setters. The caller marks the start of
  // loading before and calls Loaded after.
  void ReadProperties(TStreamReader& aReader);

 protected:
  // The container kind's own published properties, written after DoUpdateFile.
  virtual void WriteOwnProperties(TStreamWriter& aWriter) const = 0;
  // The defined property with the content, written last.
  virtual void WriteDefinedProperty(TStreamWriter& aWriter) const = 0;
  // Reads the value of a property of the container kind; False when the name is not one of them.
  virtual bool ReadOwnProperty(const std::string& aName, TStreamReader& aReader) = 0;

  bool IsDesignEditing() const { return IsDesigning() && !IsLoading(); }
  // The answer to writing a read-only property: an error box in a designer, silence otherwise.
  void RefuseReadOnlyWrite() const;
  // Reload takes its file name directly, past the setter's rules.
  void AssignFileName(const std::string& aValue) { fFileName = aValue; }

 private:
  std::uint16_t ReadWord(const std::string& aName, TStreamReader& aReader) const;

  bool fUpdateOnOpen = false;
  std::string fFileName;
  std::uint16_t fID = 0;
  std::uint16_t fModuleType = 0;
  std::uint16_t fHardwareVersion = 0;
  std::uint16_t fSoftwareVersion = 0;
  std::int32_t fDesignLeft = 0;
  std::int32_t fDesignTop = 0;
};

}  // namespace containers
