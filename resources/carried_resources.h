#pragma once

#include <cstdint>
#include <span>

#include "containers/binary_container.h"
#include "containers/string_container.h"

// The data the program carries: the Tavik firmware, the display-text blocks and the window's stored
// form data.
namespace resources {

inline constexpr const char* kFirmwareResource = "Firmware104";
inline constexpr const char* kDisplayTextResource = "DEU_ENG_FRA_IT";
// The software version of the carried firmware and display texts: V1.04.
inline constexpr std::uint16_t kCarriedSoftwareVersion = 0x0104;

// Makes the carried firmware and display-text blocks findable by name for ReloadRes. Call once at
// start; calling again does no harm. Safe from any thread.
void RegisterCarriedResources();

// The window's stored form data: the component stream with TavikFirmware and TavikResource.
std::span<const std::uint8_t> MainFormData();

// Fills the window's two containers from its stored form data, as creating the window does; they take
// the names TavikFirmware and TavikResource. Registers the carried resources as well. Damaged data
// raises containers::TStreamReadError.
void ReadMainFormContainers(containers::TStringContainer& aFirmware, containers::TBinaryContainer& aResource);

}  // namespace resources
