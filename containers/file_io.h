#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The few file operations the containers need. File names are UTF-8.
namespace containers {

std::filesystem::path PathFromUtf8(std::string_view aFileName);

// True for an existing entry that is not a directory.
bool FileExists(const std::string& aFileName);

// Hands every line of an ANSI text file to aOnLine as it is read: a line ends at a line feed,
// carriage returns are dropped, and a final line ending adds no empty line. A file that cannot be
// opened or read raises TInOutError; lines handed over before the fault stay handed over.
void ReadAnsiTextLines(const std::string& aFileName, const std::function<void(std::string)>& aOnLine);

// The whole file. Raises TFileOpenError when it cannot be opened, TInOutError when it cannot be read
// completely or is larger than a 32-bit size.
std::vector<std::uint8_t> ReadFileBytes(const std::string& aFileName);

}  // namespace containers
