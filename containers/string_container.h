#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "containers/container.h"

namespace containers {

// Carries a text file as a list of lines. With Secure set every held line is in scrambled form;
// GetLine always gives the plain text.
class TStringContainer : public TContainer {
 public:
  explicit TStringContainer(component::TComponent* aOwner) : TContainer(aOwner) {}

  std::string ClassName() const override { return "TStringContainer"; }

  bool Secure() const { return fSecure; }
  // Outside loading the held lines are converted to the new form; while loading only the flag
  // changes, since the stored lines already come in the form the stored flag says.
  void SetSecure(bool aValue);

  int LineCount() const { return static_cast<int>(fStringList.size()); }
  // The count follows the lines; a written value is ignored (in a designer with an error box).
  void SetLineCount(int aValue);

  // Replaces the lines with those of an ANSI text file and takes its name and aSoftwareVersion.
  // False, with nothing changed, when the file does not exist; a file that cannot be read raises
  // TInOutError.
  bool Reload(const std::string& aFileName, std::uint16_t aSoftwareVersion);
  // Replaces the lines with a program resource's text and takes aSoftwareVersion; FileName stays.
  // An unknown resource raises TResourceNotFound and changes nothing.
  bool ReloadRes(const std::string& aResName, std::uint16_t aSoftwareVersion);
  // Reload from FileName, keeping FileName and SoftwareVersion.
  bool UpdateFile() override;

  void ClearLines() { fStringList.clear(); }
  // The plain text of a line (0-based); TListIndexError outside 0 .. LineCount - 1.
  std::string GetLine(int aLine) const;
  // Appends a plain line, scrambled first when Secure.
  void AddLine(const std::string& aLine);

  // The lines as held: scrambled when Secure.
  const std::vector<std::string>& HeldLines() const { return fStringList; }

 protected:
  void WriteOwnProperties(TStreamWriter& aWriter) const override;
  void WriteDefinedProperty(TStreamWriter& aWriter) const override;
  bool ReadOwnProperty(const std::string& aName, TStreamReader& aReader) override;

 private:
  void ReadLinesFrom(const std::string& aFileName);
  void ReadStringList(TStreamReader& aReader);

  std::vector<std::string> fStringList;
  bool fSecure = true;
};

}  // namespace containers
