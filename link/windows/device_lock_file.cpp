#include "link/windows/device_lock_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace usb {
namespace {

// Longer names are cut and told apart by a hash of the whole path, so that the file's full path
// stays well within what every Windows API takes.
constexpr std::size_t kMaxNameLength = 120;

std::uint64_t Fnv1a(const std::string& aText) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : aText) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

}  // namespace

std::string DeviceLockFile(const std::string& aDevicePath) {
  const char* base = std::getenv("ProgramData");
  if (base == nullptr || *base == '\0' || aDevicePath.empty()) return {};
  const std::filesystem::path folder = std::filesystem::path(base) / "tavik-update" / "locks";
  if (!folder.is_absolute()) return {};
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return {};

  // Letters in lower case and digits stay; every other character (the path's "\\?\", '#', '&', '{')
  // becomes '_', which no file system refuses.
  std::string name;
  for (const char c : aDevicePath) {
    const bool digit = c >= '0' && c <= '9';
    const bool lower = c >= 'a' && c <= 'z';
    const bool upper = c >= 'A' && c <= 'Z';
    name += digit || lower ? c : upper ? static_cast<char>(c - 'A' + 'a') : '_';
  }
  if (name.size() > kMaxNameLength) {
    char hash[20];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(Fnv1a(name)));
    name = name.substr(0, kMaxNameLength - 17) + "_" + hash;
  }
  return (folder / (name + ".lock")).string();
}

}  // namespace usb
