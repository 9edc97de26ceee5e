/*
 * Gives the byte arrays linked into the program their resource names and fills the main form's
 * containers from the stored form stream. Each array comes with a size symbol, and the spans made
 * from the two point at the linked data without copying it.
 */
#include "resources/carried_resources.h"

#include <array>
#include <cstddef>

#include "containers/form_stream.h"
#include "containers/resource_registry.h"

namespace resources {

namespace embedded {
// Declares an array and its size together: kMainForm also yields kMainFormSize. The size symbol is
// needed because an extern array of unknown bound has no sizeof.
#define TAVIK_EMBEDDED(symbol)        \
  extern const std::uint8_t symbol[]; \
  extern const std::size_t symbol##Size;
TAVIK_EMBEDDED(kFirmware104)
TAVIK_EMBEDDED(kDEU_ENG_FRA_IT)
TAVIK_EMBEDDED(kCES_MAG_POL_SLO)
TAVIK_EMBEDDED(kDAE_SKA_SVE_ENG)
TAVIK_EMBEDDED(kENG_ITA_POL_RUS)
TAVIK_EMBEDDED(kNED_ENG_DEU_FRA)
TAVIK_EMBEDDED(kNED_ESP_POR_ENG)
TAVIK_EMBEDDED(kMainForm)
#undef TAVIK_EMBEDDED
}  // namespace embedded

namespace {

using containers::TResourceEntry;

std::span<const std::uint8_t> Bytes(const std::uint8_t* aData, std::size_t aSize) {
  return {aData, aSize};
}

}  // namespace

void RegisterCarriedResources() {
  using namespace embedded;
  const std::array<TResourceEntry, 7> entries = {{
      {kFirmwareResource, Bytes(kFirmware104, kFirmware104Size)},
      {kDisplayTextResource, Bytes(kDEU_ENG_FRA_IT, kDEU_ENG_FRA_ITSize)},
      {"CES_MAG_POL_SLO", Bytes(kCES_MAG_POL_SLO, kCES_MAG_POL_SLOSize)},
      {"DAE_SKA_SVE_ENG", Bytes(kDAE_SKA_SVE_ENG, kDAE_SKA_SVE_ENGSize)},
      {"ENG_ITA_POL_RUS", Bytes(kENG_ITA_POL_RUS, kENG_ITA_POL_RUSSize)},
      {"NED_ENG_DEU_FRA", Bytes(kNED_ENG_DEU_FRA, kNED_ENG_DEU_FRASize)},
      {"NED_ESP_POR_ENG", Bytes(kNED_ESP_POR_ENG, kNED_ESP_POR_ENGSize)},
  }};
  containers::RegisterResources(entries);
}

std::span<const std::uint8_t> MainFormData() {
  return Bytes(embedded::kMainForm, embedded::kMainFormSize);
}

void ReadMainFormContainers(containers::TStringContainer& aFirmware,
                            containers::TBinaryContainer& aResource) {
  // Registered before the stream is read, so that the resources can already be found by name while
  // the containers are being filled.
  RegisterCarriedResources();
  const std::array<containers::TFormChild, 2> children = {{
      {"TavikFirmware", &aFirmware},
      {"TavikResource", &aResource},
  }};
  containers::ReadFormStream(MainFormData(), "TMainForm", children);
}

}  // namespace resources
