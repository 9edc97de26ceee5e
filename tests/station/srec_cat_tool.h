#pragma once

// srec_cat as an independent reader and writer of HEX files for the station tests. Its path is
// found when the tests are configured; without it the tests that need it are skipped.
#if __has_include(<sys/wait.h>)
#include <sys/wait.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace srec {

#ifdef TAVIK_SREC_CAT
inline const char* const kSrecCat = TAVIK_SREC_CAT;
#else
inline const char* const kSrecCat = "";
#endif

// An address as srec_cat's command line takes it.
inline std::string Hex(std::uint32_t aValue) {
  std::ostringstream text;
  text << "0x" << std::hex << aValue;
  return text.str();
}

// True when the command ran and exited with 0.
inline bool RunCommand(const std::string& aCommand) {
  const int status = std::system(aCommand.c_str());
#ifdef WIFEXITED
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
#else
  return status == 0;
#endif
}

inline std::vector<std::uint8_t> ReadAll(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace srec
