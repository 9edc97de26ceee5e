#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// The program's resources by name: byte blocks compiled into the binary. The library that carries
// them registers them once at start; ReloadRes finds them here.
namespace containers {

struct TResourceEntry {
  std::string_view Name;
  std::span<const std::uint8_t> Data;
};

// Names and data must stay valid for the rest of the program (static storage). A name registered
// again is replaced. Safe to call from any thread.
void RegisterResources(std::span<const TResourceEntry> aEntries);

// The resource of that name (ASCII case ignored); TResourceNotFound when the program carries none.
std::span<const std::uint8_t> FindResource(std::string_view aName);

}  // namespace containers
