/*
 * Converts containers to and from stored bytes, either one property list alone or a whole form
 * with named children. Writing nests the lists through one TStreamWriter, and each list needs its
 * own end tag. Reading puts a container into the loading state, lets it read its properties, and
 * ends loading on success and on failure alike. On success the container's own Loaded runs; after
 * a fault only the base version does. For a form, the Loaded calls wait until the whole stream has
 * been checked.
 */
#include "containers/form_stream.h"

#include <algorithm>
#include <exception>
#include <string>

#include "containers/errors.h"
#include "containers/text_codec.h"

namespace containers {
namespace {

constexpr std::uint8_t kSignature[] = {'T', 'P', 'F', '0'};
// A first header byte with all four upper bits set announces object flags, which these forms never use.
constexpr std::uint8_t kFlagsMarker = 0xF0;

// The qualified call bypasses virtual dispatch: the TComponent version runs, and no override of
// Loaded in TContainer or a class below it does.
void EndLoadingWithoutNotice(TContainer& aContainer) {
  aContainer.component::TComponent::Loaded();
}

// Runs Loaded for every container even when one of them fails, then passes the first fault on.
void NotifyLoaded(const std::vector<TContainer*>& aContainers) {
  // Later faults are dropped in favour of the first, so one failing container does not leave the
  // others loading.
  std::exception_ptr firstFault;
  for (TContainer* container : aContainers) {
    try {
      container->Loaded();
    } catch (...) {
      if (!firstFault) firstFault = std::current_exception();
      EndLoadingWithoutNotice(*container);
    }
  }
  if (firstFault) std::rethrow_exception(firstFault);
}

struct TObjectHeader {
  std::string ClassName;
  std::string Name;
};

TObjectHeader ReadObjectHeader(TStreamReader& aReader) {
  // The byte is only peeked at, because without flags it is the length of the class name that
  // ReadShortName needs next. A length of 16 (0x10) passes; 0xF0 and above is refused.
  if ((aReader.PeekByte() & kFlagsMarker) == kFlagsMarker) {
    aReader.Fail("Objekt-Kennzeichen werden nicht unterstützt");
  }
  TObjectHeader header;
  header.ClassName = aReader.ReadShortName();
  header.Name = aReader.ReadShortName();
  return header;
}

}  // namespace

std::vector<std::uint8_t> WriteContainerStream(const TContainer& aContainer) {
  TStreamWriter writer;
  aContainer.WriteProperties(writer);
  return writer.Bytes();
}

void ReadContainerStream(std::span<const std::uint8_t> aBytes, TContainer& aContainer) {
  TStreamReader reader(aBytes);
  // Loading must begin before the first property is read, since setters may act differently while
  // it lasts: TStringContainer::SetSecure then changes only its flag.
  aContainer.BeginLoading();
  try {
    aContainer.ReadProperties(reader);
    if (!reader.AtEnd()) reader.Fail("Daten nach dem Ende der Eigenschaftsliste");
  } catch (...) {
    EndLoadingWithoutNotice(aContainer);
    throw;
  }
  // Stands outside the try block, so a fault raised by Loaded itself goes straight to the caller
  // without the clean-up above.
  aContainer.Loaded();
}

std::vector<std::uint8_t> WriteFormStream(std::string_view aRootClass, std::string_view aRootName,
                                          std::span<const TFormChild> aChildren) {
  TStreamWriter writer;
  writer.WriteRaw(kSignature);
  writer.WriteShortName(aRootClass);
  writer.WriteShortName(aRootName);
  writer.WriteListEnd();  // the root's properties
  for (const TFormChild& child : aChildren) {
    writer.WriteShortName(child.Container->ClassName());
    writer.WriteShortName(child.Name);
    child.Container->WriteProperties(writer);
    writer.WriteListEnd();  // the child's own children
  }
  // Ends the root's child list. A form without children thus has two end tags after the root name:
  // one for properties, one for children.
  writer.WriteListEnd();
  return writer.Bytes();
}

void ReadFormStream(std::span<const std::uint8_t> aBytes, std::string_view aRootClass,
                    std::span<const TFormChild> aChildren) {
  TStreamReader reader(aBytes);
  // Containers whose loading has begun, in stream order. The list serves to detect duplicates, to
  // end loading after a fault and to call Loaded at the end.
  std::vector<TContainer*> begun;
  try {
    if (!std::ranges::equal(reader.ReadRaw(sizeof kSignature), kSignature)) {
      reader.Fail("keine gespeicherten Formulardaten");
    }
    const TObjectHeader root = ReadObjectHeader(reader);
    if (!EqualsIgnoreAsciiCase(root.ClassName, aRootClass))
      reader.Fail("unerwartete Klasse " + root.ClassName);
    // The root's property list must be empty; otherwise the next item is a property name, which is
    // read only to name it in the message.
    if (!reader.TakeEndOfList()) reader.Fail("Eigenschaft " + reader.ReadShortName() + " existiert nicht");
    while (!reader.TakeEndOfList()) {
      const TObjectHeader header = ReadObjectHeader(reader);
      const auto child = std::find_if(aChildren.begin(), aChildren.end(), [&](const TFormChild& aChild) {
        return EqualsIgnoreAsciiCase(aChild.Name, header.Name);
      });
      // Fail has to leave by an exception here, because the next statement dereferences child.
      if (child == aChildren.end()) reader.Fail("unbekannte Komponente " + header.Name);
      TContainer& container = *child->Container;
      if (std::find(begun.begin(), begun.end(), &container) != begun.end()) {
        reader.Fail("Komponente " + header.Name + " ist doppelt vorhanden");
      }
      if (!EqualsIgnoreAsciiCase(header.ClassName, container.ClassName())) {
        reader.Fail("Komponente " + header.Name + " hat die Klasse " + header.ClassName + " statt " +
                    container.ClassName());
      }
      // The container takes the spelling given by the caller, which may differ in case from the
      // one in the stream.
      container.SetName(std::string(child->Name));
      container.BeginLoading();
      // Recorded before the properties are read, so a fault in the middle of them still ends
      // loading for this container.
      begun.push_back(&container);
      container.ReadProperties(reader);
      if (!reader.TakeEndOfList())
        reader.Fail("Komponente " + header.Name + " darf keine Unterobjekte haben");
    }
    if (!reader.AtEnd()) reader.Fail("Daten nach dem Ende des Formulars");
    // Comparing counts is enough: each entry in begun came from aChildren, and a repeated
    // container was refused above.
    if (begun.size() != aChildren.size()) reader.Fail("nicht alle Komponenten sind vorhanden");
  } catch (...) {
    for (TContainer* container : begun)
      EndLoadingWithoutNotice(*container);
    throw;
  }
  NotifyLoaded(begun);
}

}  // namespace containers
