#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "containers/container.h"

// Stored form data: the signature "TPF0", then the root object (one byte class-name length and
// class name, one byte name length and name, its property list, its child objects, end tag); each
// child is an object of the same shape. Containers are the children; the root carries no
// properties of its own here.
namespace containers {

// One container's property list on its own, end tag included.
std::vector<std::uint8_t> WriteContainerStream(const TContainer& aContainer);
// Reads one container's property list as stored properties (loading, then Loaded). Bytes left over
// after the list are an error.
void ReadContainerStream(std::span<const std::uint8_t> aBytes, TContainer& aContainer);

struct TFormChild {
  std::string_view Name;
  TContainer* Container;
};

std::vector<std::uint8_t> WriteFormStream(std::string_view aRootClass, std::string_view aRootName,
                                          std::span<const TFormChild> aChildren);

// Reads a form into the given containers, matched by object name; each one must appear exactly once
// and with its own class name, and takes the name. Loaded runs for every container once the whole
// form is read. Any fault raises TStreamReadError; the containers then keep what was read so far and
// are no longer loading.
void ReadFormStream(std::span<const std::uint8_t> aBytes, std::string_view aRootClass,
                    std::span<const TFormChild> aChildren);

}  // namespace containers
