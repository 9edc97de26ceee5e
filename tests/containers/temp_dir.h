/*
 * Gives a test a directory of its own and ways to fill it. The constructor creates the directory,
 * PathOf turns a name into a path inside it, and Write and MakeUnopenable build on PathOf to put
 * entries there. The destructor removes the whole tree, so paths handed out are of use only while
 * the object lives.
 */
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace containers_test {

// A fresh directory under the system's temporary directory, removed with everything in it.
class TTempDir {
 public:
  TTempDir() {
#ifdef _WIN32
    // The process number keeps parallel test programs apart, the counter keeps objects of one
    // program apart: process 4120 makes containers_4120_1, then containers_4120_2.
    static int sCount = 0;
    fPath = std::filesystem::temp_directory_path() /
            ("containers_" + std::to_string(::GetCurrentProcessId()) + "_" + std::to_string(++sCount));
    std::filesystem::create_directories(fPath);
#else
    std::string pattern = (std::filesystem::temp_directory_path() / "containers_XXXXXX").string();
    // mkdtemp replaces the six X in place, so pattern holds the real name afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    fPath = pattern;
#endif
  }
  ~TTempDir() {
#ifdef _WIN32
    // Must come before remove_all: Windows does not delete a file held open without sharing.
    if (fHeld != INVALID_HANDLE_VALUE) ::CloseHandle(fHeld);
#endif
    // With an error code remove_all reports failure here instead of throwing out of a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(fPath, ignored);
  }
  // A copy would remove the same directory a second time, while the other object still uses it.
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  std::string PathOf(std::string_view aName) const {
    return (fPath / aName).string();
  }

  std::string Write(std::string_view aName, std::string_view aBytes) const {
    const std::string path = PathOf(aName);
    // Binary mode keeps line ends as given. The temporary stream closes at the end of this
    // statement, so the bytes are written out before the path is returned.
    std::ofstream(path, std::ios::binary).write(aBytes.data(), static_cast<std::streamsize>(aBytes.size()));
    return path;
  }

#ifdef _WIN32
  // A file held open without sharing: it exists and is no directory, but cannot be opened.
  std::string MakeUnopenable(std::string_view aName) {
    const std::string path = Write(aName, "x");
    fHeld = ::CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (fHeld == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot hold the file");
    return path;
  }
#else
  // A Unix socket: it exists and is no directory, but cannot be opened as a file.
  std::string MakeUnopenable(std::string_view aName) const {
    const std::string path = PathOf(aName);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The terminating zero needs room too: a sun_path of 108 bytes takes at most 107 characters.
    if (path.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long");
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int socketHandle = socket(AF_UNIX, SOCK_STREAM, 0);
    if (socketHandle < 0) throw std::runtime_error("socket failed");
    const int bound = bind(socketHandle, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // Closing leaves the socket's entry in the directory, and doing it before the check releases
    // the descriptor on failure as well.
    close(socketHandle);
    if (bound != 0) throw std::runtime_error("bind failed");
    return path;
  }
#endif

 private:
  std::filesystem::path fPath;
#ifdef _WIN32
  HANDLE fHeld = INVALID_HANDLE_VALUE;
#endif
};

}  // namespace containers_test
