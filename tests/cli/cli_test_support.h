#pragma once

// Running `corvane` for the tests: the program as a subprocess, or the commands in process against a
// simulator the test holds.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "link/hid_platform.h"
#include "platform/platform_choice.h"

namespace clitest {

using Bytes = std::vector<std::uint8_t>;

struct TRun {
  int ExitCode = -1;
  std::string Out;
  std::string Err;
  // The stdout lines parsed as JSON; a line that is not JSON fails the test that asks for them.
  std::vector<nlohmann::json> JsonLines() const;
};

// The program with aArgs, stdout and stderr captured in files (so stderr is not a terminal).
TRun RunProgram(const std::vector<std::string>& aArgs);
// The same with stdout redirected as aStdout says in the shell's words (">&-", ">/dev/full"); empty:
// captured.
TRun RunProgramWithStdout(const std::vector<std::string>& aArgs, const std::string& aStdout);
// The program started by the shell after aShellCommands (e.g. "ulimit -n 12").
TRun RunProgramAfter(const std::string& aShellCommands, const std::vector<std::string>& aArgs,
                     const std::string& aStdout = "");

// The program running on while the test watches one of its streams line by line: stdout
// (sWatchStdout) or stderr, the other one going to aOtherTo. Killed at the end of the test at the
// latest.
class TRunningProgram {
 public:
  enum class TWatched { wStdout, wStderr };
  TRunningProgram(const std::vector<std::string>& aArgs, TWatched aWatched = TWatched::wStdout,
                  const std::string& aOtherTo = "/dev/null");
  ~TRunningProgram();
  TRunningProgram(const TRunningProgram&) = delete;
  TRunningProgram& operator=(const TRunningProgram&) = delete;

  bool Started() const;
  // The next line of the watched stream, with its line end; false at its end.
  bool NextLine(std::string& aLine);
  // Reads lines until one is aWanted (a JSON line parsed, a discarded value for others); false when
  // the stream ended first.
  bool AwaitLine(const std::function<bool(const nlohmann::json&)>& aWanted);
  // Reads lines until one holds aPart; false when the stream ended first.
  bool AwaitText(const std::string& aPart);
  void Signal(int aSignal);
  // Reads the watched stream to its end and waits for the exit; the exit code, or -1 when it did not
  // exit normally.
  int Finish(std::vector<std::string>& aRest);
  // SIGKILL, as when the machine's user ends the program the hard way; returns once it is gone.
  void Kill();

 private:
  int fPid = -1;
  std::FILE* fWatched = nullptr;
};

// The commands in process against aPlatform.
TRun RunInProcess(const std::vector<std::string>& aArgs, std::shared_ptr<usb::IHidPlatform> aPlatform);

// A scratch directory of this test process, removed at exit.
std::string ScratchPath(const std::string& aName);

Bytes ReadFile(const std::string& aPath);
void WriteFile(const std::string& aPath, const std::string& aText);
void WriteFile(const std::string& aPath, const Bytes& aBytes);

// Pseudo-random bytes, the same for the same seed.
Bytes RandomBytes(std::size_t aCount, std::uint32_t aSeed);

// An Intel HEX file made by srec_cat from pieces of binary data at the given addresses.
struct TPiece {
  std::uint32_t Address;
  Bytes Data;
};
std::string SrecCatHexFile(const std::string& aName, const std::vector<TPiece>& aPieces);
// srec_cat's image of aHexFile over aSize bytes from aBase, 0xFF where the file has no data.
Bytes SrecCatImage(const std::string& aHexFile, std::uint32_t aBase, std::uint32_t aSize);

bool HaveTshark();
// tshark's fields of every packet of aCapture, one line per packet, fields separated by tabs.
std::vector<std::string> TsharkFields(const std::string& aCapture, const std::vector<std::string>& aFields);

}  // namespace clitest
