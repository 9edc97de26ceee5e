/*
 * Implements the properties shared by the container kinds and their stored form, with the loading
 * and design flags deciding what a write does. ReadProperties sends values through the setters, so
 * BeginLoading must come first: then FileName is stored and the two action properties do nothing.
 * In a designer outside loading, the same setters open a dialog, re-read the file or show an error
 * box. Names not known here go to the derived class's ReadOwnProperty, and Loaded ends the loading
 * phase after an optional re-read.
 */
#include "containers/container.h"

#include <utility>

#include "containers/container_ui.h"
#include "containers/errors.h"
#include "containers/text_codec.h"

namespace containers {
namespace {

constexpr const char* kOpenFileIdent = "OpenFileNow";
constexpr const char* kUpdateFileIdent = "UpdateFileNow";

void ShowErrorBox(const std::string& aText) {
  if (TContainerUi* ui = ContainerUi()) ui->ShowErrorBox(aText);
}

}  // namespace

void TContainer::SetFileName(const std::string& aValue) {
  // Tested before design mode because both flags can be set at once, and then the stored name must
  // be taken without an error box.
  if (IsLoading()) {
    fFileName = aValue;
  } else if (IsDesigning()) {
    ShowErrorBox(kTextChooseDoOpenFile);
  }
}

void TContainer::SetDoOpenFile(TOpenFile /*aValue*/) {
  if (!IsDesignEditing()) return;
  TContainerUi* ui = ContainerUi();
  if (!ui) return;
  const std::optional<std::string> chosen = ui->OpenFileDialog(
      TOpenFileRequest{kTextOpenFileTitle, /*PathMustExist=*/true, /*FileMustExist=*/true});
  if (!chosen) return;
  // Stored before the re-read, since UpdateFile takes its path from FileName.
  fFileName = *chosen;
  UpdateFile();
}

void TContainer::SetDoUpdateFile(TUpdateFile /*aValue*/) {
  if (!IsDesignEditing()) return;
  if (!UpdateFile()) ShowErrorBox(kTextFileNotFound);
}

void TContainer::RefuseReadOnlyWrite() const {
  if (IsDesignEditing()) ShowErrorBox(kTextReadOnlyProperty);
}

void TContainer::Loaded() {
  // The loading flag ends also when re-reading the file fails.
  struct TEndLoading {
    TContainer& fContainer;
    // The qualified name calls the base version directly; a virtual call would enter this override
    // again. It runs after UpdateFile, also when an exception leaves the function, so IsLoading is
    // still true during the re-read.
    ~TEndLoading() { fContainer.TComponent::Loaded(); }
  } endLoading{*this};
  if (IsDesigning() && fUpdateOnOpen) UpdateFile();
}

void TContainer::WriteProperties(TStreamWriter& aWriter) const {
  const std::pair<const char*, std::uint16_t> words[] = {{"ID", fID},
                                                         {"ModuleType", fModuleType},
                                                         {"HardwareVersion", fHardwareVersion},
                                                         {"SoftwareVersion", fSoftwareVersion}};
  for (const auto& [name, value] : words) {
    aWriter.WriteShortName(name);
    aWriter.WriteInteger(value);
  }
  aWriter.WriteShortName("FileName");
  aWriter.WriteString(fFileName);
  aWriter.WriteShortName("UpdateOnOpen");
  aWriter.WriteBoolean(fUpdateOnOpen);
  aWriter.WriteShortName("DoOpenFile");
  aWriter.WriteIdent(kOpenFileIdent);
  aWriter.WriteShortName("DoUpdateFile");
  aWriter.WriteIdent(kUpdateFileIdent);
  WriteOwnProperties(aWriter);
  aWriter.WriteShortName("Left");
  aWriter.WriteInteger(fDesignLeft);
  aWriter.WriteShortName("Top");
  aWriter.WriteInteger(fDesignTop);
  WriteDefinedProperty(aWriter);
  aWriter.WriteListEnd();
}

std::uint16_t TContainer::ReadWord(const std::string& aName, TStreamReader& aReader) const {
  const std::int32_t value = aReader.ReadInteger();
  // Words above 32767 arrive in the four-byte form, so 40000 is accepted, while -1 is refused
  // instead of becoming 65535 in the cast.
  if (value < 0 || value > 0xFFFF) aReader.Fail("ungültiger Eigenschaftswert für " + aName);
  return static_cast<std::uint16_t>(value);
}

void TContainer::ReadProperties(TStreamReader& aReader) {
  while (!aReader.TakeEndOfList()) {
    const std::string name = aReader.ReadShortName();
    if (EqualsIgnoreAsciiCase(name, "ID")) {
      SetID(ReadWord(name, aReader));
    } else if (EqualsIgnoreAsciiCase(name, "ModuleType")) {
      SetModuleType(ReadWord(name, aReader));
    } else if (EqualsIgnoreAsciiCase(name, "HardwareVersion")) {
      SetHardwareVersion(ReadWord(name, aReader));
    } else if (EqualsIgnoreAsciiCase(name, "SoftwareVersion")) {
      SetSoftwareVersion(ReadWord(name, aReader));
    } else if (EqualsIgnoreAsciiCase(name, "FileName")) {
      SetFileName(aReader.ReadString());
    } else if (EqualsIgnoreAsciiCase(name, "UpdateOnOpen")) {
      SetUpdateOnOpen(aReader.ReadBoolean());
    } else if (EqualsIgnoreAsciiCase(name, "DoOpenFile")) {
      if (!EqualsIgnoreAsciiCase(aReader.ReadIdent(), kOpenFileIdent))
        aReader.Fail("ungültiger Wert für DoOpenFile");
      SetDoOpenFile(TOpenFile::OpenFileNow);
    } else if (EqualsIgnoreAsciiCase(name, "DoUpdateFile")) {
      if (!EqualsIgnoreAsciiCase(aReader.ReadIdent(), kUpdateFileIdent)) {
        aReader.Fail("ungültiger Wert für DoUpdateFile");
      }
      SetDoUpdateFile(TUpdateFile::UpdateFileNow);
    } else if (EqualsIgnoreAsciiCase(name, "Left")) {
      SetDesignLeft(aReader.ReadInteger());
    } else if (EqualsIgnoreAsciiCase(name, "Top")) {
      SetDesignTop(aReader.ReadInteger());
    } else if (!ReadOwnProperty(name, aReader)) {
      // An unknown property cannot simply be skipped: a value such as that of Data has no tag from
      // which its extent could be told.
      aReader.Fail("Eigenschaft " + name + " existiert nicht");
    }
  }
}

}  // namespace containers
