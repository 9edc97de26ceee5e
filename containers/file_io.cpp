/*
 * Reads files for the containers, as converted lines or as one block of bytes, and reports
 * failures as container errors. Names pass through PathFromUtf8 before they reach the file system.
 * The line reader works in fixed chunks and hands on each finished line; the byte reader takes the
 * size from the end of the file and fills one buffer.
 */
#include "containers/file_io.h"

#include <array>
#include <fstream>
#include <limits>
#include <system_error>

#include "containers/errors.h"
#include "containers/text_codec.h"

namespace containers {
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

std::span<const std::uint8_t> AsBytes(std::string_view aText) {
  return {reinterpret_cast<const std::uint8_t*>(aText.data()), aText.size()};
}

}  // namespace

std::filesystem::path PathFromUtf8(std::string_view aFileName) {
  // The char8_t string makes the path constructor take the bytes as UTF-8; plain char would be
  // read in the platform's native narrow encoding.
  return std::filesystem::path(std::u8string(aFileName.begin(), aFileName.end()));
}

bool FileExists(const std::string& aFileName) {
  if (aFileName.empty()) return false;
  // With an error_code the query does not throw for file system errors; a status that cannot be
  // determined counts as not existing.
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(PathFromUtf8(aFileName), error);
  return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

void ReadAnsiTextLines(const std::string& aFileName, const std::function<void(std::string)>& aOnLine) {
  std::ifstream file(PathFromUtf8(aFileName), std::ios::binary);
  if (!file.is_open()) throw TInOutError("E/A-Fehler: Datei " + aFileName + " kann nicht geöffnet werden");
  // Lives across chunks, so a line cut by a chunk boundary is completed by the next read.
  std::string pending;
  std::array<char, kReadChunk> chunk{};
  while (true) {
    file.read(chunk.data(), chunk.size());
    // Only bad() is a fault here: the last, short read also sets the fail bit, which is the normal
    // end.
    if (file.bad()) throw TInOutError("E/A-Fehler beim Lesen der Datei " + aFileName);
    const auto got = static_cast<std::size_t>(file.gcount());
    for (std::size_t i = 0; i < got; ++i) {
      const char c = chunk[i];
      if (c == '\n') {
        aOnLine(AnsiToUtf8(AsBytes(pending)));
        pending.clear();
      } else if (c != '\r') {
        pending.push_back(c);
      }
    }
    if (got < chunk.size()) break;
  }
  if (!pending.empty()) aOnLine(AnsiToUtf8(AsBytes(pending)));
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& aFileName) {
  // Opening at the end lets tellg give the size, so the position must return to 0 before reading.
  std::ifstream file(PathFromUtf8(aFileName), std::ios::binary | std::ios::ate);
  if (!file.is_open()) throw TFileOpenError("Datei " + aFileName + " kann nicht geöffnet werden");
  const std::streamoff size = file.tellg();
  if (size < 0) throw TInOutError("E/A-Fehler: Größe der Datei " + aFileName + " unbekannt");
  if (static_cast<std::uint64_t>(size) > std::numeric_limits<std::uint32_t>::max()) {
    throw TInOutError("E/A-Fehler: Datei " + aFileName + " ist zu groß");
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  file.seekg(0);
  file.read(reinterpret_cast<char*>(bytes.data()), size);
  if (file.gcount() != size) throw TInOutError("E/A-Fehler beim Lesen der Datei " + aFileName);
  return bytes;
}

}  // namespace containers
