#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

// A directory of its own for the running test, removed at the end. The name carries the process
// id and the test's name, so test processes that run side by side do not meet.
class TTempDir {
 public:
  TTempDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "station_" + std::to_string(::getpid()) + "_";
    for (const char ch : std::string(info->test_suite_name()) + "_" + info->name()) {
      name += (ch == '/' ? '_' : ch);
    }
    fPath = std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(fPath);
  }
  ~TTempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(fPath, ignored);
  }
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  const std::filesystem::path& Path() const { return fPath; }

  std::string Write(const std::string& aName, const std::string& aBytes) const {
    const auto path = fPath / aName;
    std::ofstream(path, std::ios::binary) << aBytes;
    return path.string();
  }

 private:
  std::filesystem::path fPath;
};
