// The containers' stored form data from hostile bytes: one container's property list, read into a
// string container and into a binary container, and a whole form with both as children, the way
// the wizard reads its carried form.
//
// Every read either succeeds or raises TStreamReadError (anything else escaping is a finding);
// whatever was read must then write back and read again to the same content.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "containers/binary_container.h"
#include "containers/errors.h"
#include "containers/form_stream.h"
#include "containers/string_container.h"
#include "fuzz/fuzz_check.h"

namespace {

using containers::TBinaryContainer;
using containers::TContainer;
using containers::TStringContainer;

bool SameStoredValues(const TContainer& aLeft, const TContainer& aRight) {
  return aLeft.ID() == aRight.ID() && aLeft.ModuleType() == aRight.ModuleType() &&
         aLeft.HardwareVersion() == aRight.HardwareVersion() &&
         aLeft.SoftwareVersion() == aRight.SoftwareVersion() && aLeft.FileName() == aRight.FileName() &&
         aLeft.UpdateOnOpen() == aRight.UpdateOnOpen() && aLeft.DesignLeft() == aRight.DesignLeft() &&
         aLeft.DesignTop() == aRight.DesignTop();
}

bool SameContent(const TStringContainer& aLeft, const TStringContainer& aRight) {
  return SameStoredValues(aLeft, aRight) && aLeft.Secure() == aRight.Secure() &&
         aLeft.HeldLines() == aRight.HeldLines();
}

bool SameContent(const TBinaryContainer& aLeft, const TBinaryContainer& aRight) {
  const auto left = aLeft.Data();
  const auto right = aRight.Data();
  return SameStoredValues(aLeft, aRight) && std::vector<std::uint8_t>(left.begin(), left.end()) ==
                                                std::vector<std::uint8_t>(right.begin(), right.end());
}

void ReadEveryLine(const TStringContainer& aContainer) {
  for (int line = 0; line < aContainer.LineCount(); ++line)
    aContainer.GetLine(line);
}

void ReadEveryLine(const TBinaryContainer& /*aContainer*/) {}

// True when the bytes were read; a stream read error is a clean refusal.
template <typename TKind>
bool ReadOneContainer(std::span<const std::uint8_t> aBytes, TKind& aContainer) {
  try {
    containers::ReadContainerStream(aBytes, aContainer);
  } catch (const containers::TStreamReadError&) {
    fuzzing::Require(!aContainer.IsLoading(), "a refused read ends loading");
    return false;
  }
  fuzzing::Require(!aContainer.IsLoading(), "a finished read ends loading");
  return true;
}

template <typename TKind>
void FuzzOneContainer(std::span<const std::uint8_t> aBytes) {
  TKind container(nullptr);
  if (!ReadOneContainer(aBytes, container)) return;
  ReadEveryLine(container);

  const std::vector<std::uint8_t> written = containers::WriteContainerStream(container);
  TKind again(nullptr);
  fuzzing::Require(ReadOneContainer(written, again), "what was read writes back readably");
  fuzzing::Require(SameContent(container, again), "writing and reading again keeps the content");
  fuzzing::Require(containers::WriteContainerStream(again) == written,
                   "a second writing gives the same bytes");
}

struct TForm {
  TStringContainer firmware{nullptr};
  TBinaryContainer resource{nullptr};

  std::array<containers::TFormChild, 2> Children() {
    return {{{"TavikFirmware", &firmware}, {"TavikResource", &resource}}};
  }
  bool Read(std::span<const std::uint8_t> aBytes) {
    try {
      containers::ReadFormStream(aBytes, "TMainForm", Children());
    } catch (const containers::TStreamReadError&) {
      fuzzing::Require(!firmware.IsLoading() && !resource.IsLoading(), "a refused form ends loading");
      return false;
    }
    return true;
  }
};

void FuzzForm(std::span<const std::uint8_t> aBytes) {
  TForm form;
  if (!form.Read(aBytes)) return;
  ReadEveryLine(form.firmware);

  const std::vector<std::uint8_t> written =
      containers::WriteFormStream("TMainForm", "MainForm", form.Children());
  TForm again;
  fuzzing::Require(again.Read(written), "a form that was read writes back readably");
  fuzzing::Require(SameContent(form.firmware, again.firmware) && SameContent(form.resource, again.resource),
                   "writing and reading the form again keeps the content");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
  const std::span<const std::uint8_t> bytes(aData, aSize);
  FuzzOneContainer<TStringContainer>(bytes);
  FuzzOneContainer<TBinaryContainer>(bytes);
  FuzzForm(bytes);
  return 0;
}
