/*
 * Keeps one process-wide list of named byte blocks, filled by RegisterResources and searched by
 * FindResource. Both take the same mutex for their whole run. Entries hold views only, so the
 * bytes themselves are never copied.
 */
#include "containers/resource_registry.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "containers/errors.h"
#include "containers/text_codec.h"

namespace containers {
namespace {

struct TRegistry {
  std::mutex fMutex;
  std::vector<TResourceEntry> fEntries;
};

TRegistry& Registry() {
  // Built on first use, so registration also works from static initialisers that run before
  // others; the language makes this first construction thread-safe.
  static TRegistry registry;
  return registry;
}

}  // namespace

void RegisterResources(std::span<const TResourceEntry> aEntries) {
  TRegistry& registry = Registry();
  const std::lock_guard lock(registry.fMutex);
  for (const TResourceEntry& entry : aEntries) {
    auto known = std::find_if(
        registry.fEntries.begin(), registry.fEntries.end(),
        [&](const TResourceEntry& aKnown) { return EqualsIgnoreAsciiCase(aKnown.Name, entry.Name); });
    if (known != registry.fEntries.end()) {
      *known = entry;
    } else {
      registry.fEntries.push_back(entry);
    }
  }
}

std::span<const std::uint8_t> FindResource(std::string_view aName) {
  TRegistry& registry = Registry();
  const std::lock_guard lock(registry.fMutex);
  for (const TResourceEntry& entry : registry.fEntries) {
    // The span is copied out while the lock is held. It stays usable afterwards because it points
    // to the registered data, not into fEntries.
    if (EqualsIgnoreAsciiCase(entry.Name, aName)) return entry.Data;
  }
  throw TResourceNotFound("Ressource " + std::string(aName) + " wurde nicht gefunden");
}

}  // namespace containers
