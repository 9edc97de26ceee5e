// The log `corvane` leaves of each run, read after the real program ran as a subprocess: what it
// holds, where a failed run says it is, and that runs which only looked never push out one that
// wrote or failed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/cli_test_support.h"
#include "update/run_log/log_folder.h"

namespace clitest {
namespace {

namespace fs = std::filesystem;

// One environment variable for the length of a test, the old value back after it.
class TVariable {
 public:
  TVariable(const char* aName, const std::string& aValue) : fName(aName) {
    if (const char* old = std::getenv(aName)) fOld = old;
    setenv(aName, aValue.c_str(), 1);
  }
  ~TVariable() {
    if (fOld)
      setenv(fName, fOld->c_str(), 1);
    else
      unsetenv(fName);
  }
  TVariable(const TVariable&) = delete;
  TVariable& operator=(const TVariable&) = delete;

 private:
  const char* fName;
  std::optional<std::string> fOld;
};

std::string TestName() {
  std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::replace(name.begin(), name.end(), '/', '-');
  return name;
}

std::string Text(const fs::path& aFile) {
  const Bytes bytes = ReadFile(aFile.string());
  return std::string(bytes.begin(), bytes.end());
}

// sha256sum's digest of aFile, to hold the log's against an implementation not our own.
std::string Sha256Sum(const fs::path& aFile) {
  const std::string command = "sha256sum < '" + aFile.string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "sha256sum could not be run";
  char digest[65] = {};
  const std::size_t got = std::fread(digest, 1, 64, pipe);
  pclose(pipe);
  return std::string(digest, got);
}

// The last line of aText without its line end.
std::string LastLine(const std::string& aText) {
  std::string text = aText;
  while (!text.empty() && text.back() == '\n')
    text.pop_back();
  const std::size_t start = text.rfind('\n');
  return start == std::string::npos ? text : text.substr(start + 1);
}

// A home of the test's own with the run logs' folder inside, so that the tests never touch the real
// home and see only the logs of their own runs.
class CorvaneRunLog : public ::testing::Test {
 protected:
  CorvaneRunLog()
      : fHome(fs::path(ScratchPath("run-log-" + TestName())) / "home" / "bob"),
        fHomeVariable("HOME", fHome.string()),
        fStateVariable("XDG_STATE_HOME", (fHome / "state").string()) {
    fs::create_directories(fHome);
  }

  fs::path Folder() const { return fHome / "state" / "tavik-update"; }

  std::vector<fs::path> Logs() const {
    std::vector<fs::path> logs;
    std::error_code error;
    for (fs::directory_iterator it(Folder(), error), end; !error && it != end; it.increment(error))
      logs.push_back(it->path());
    std::sort(logs.begin(), logs.end());
    return logs;
  }

  // The one log there is; an empty path, after a failure, when there is not exactly one.
  fs::path OnlyLog() const {
    const auto logs = Logs();
    if (logs.size() == 1) return logs.front();
    ADD_FAILURE() << logs.size() << " logs in " << Folder();
    return {};
  }

  fs::path fHome;
  TVariable fHomeVariable, fStateVariable;
};

TEST_F(CorvaneRunLog, ABadFileLeavesTheOptionsTheFileAndTheErrorBeforeAnyDeviceIsOpened) {
  const fs::path firmware = fHome / "Firmware Neu.hex";
  WriteFile(firmware.string(), std::string(":020000040000FA\n:0400000001020304F2\n:10000000\n"));
  const TRun run =
      RunProgram({"--simulate", "--serial", "0001", "tavik", "update", "--firmware", firmware.string(),
                  "--firmware-version", "1.05", "--texts", "NED_ENG_DEU_FRA"});
  ASSERT_EQ(run.ExitCode, 1) << run.Err;
  const fs::path path = OnlyLog();
  ASSERT_FALSE(path.empty());
  const std::string log = Text(path);

  const std::string shown = "~/Firmware Neu.hex";
  for (const std::string& expected :
       {"] options --simulate --serial 0001 tavik update --firmware '" + shown +
            "' --firmware-version 1.05 --texts NED_ENG_DEU_FRA\n",
        "] file " + shown + ": " + std::to_string(fs::file_size(firmware)) + " bytes, SHA-256 " +
            Sha256Sum(firmware) + "\n",
        "] error bad-hex-file: " + shown + ": line 3: ", std::string("] ended with exit code 1\n")}) {
    EXPECT_NE(log.find(expected), std::string::npos) << expected << " missing in\n" << log;
  }
  EXPECT_EQ(log.find("Corvane /"), std::string::npos) << "a device was opened:\n" << log;
  EXPECT_EQ(log.find(fHome.string()), std::string::npos) << log;
  EXPECT_EQ(log.find("bob"), std::string::npos) << log;
  EXPECT_EQ(runlog::RunKindOf(path), runlog::TRunKind::rkWritingOrFailed);
  // The file's place on stderr, after the error, as the one last line.
  EXPECT_NE(run.Err.find("line 3"), std::string::npos) << run.Err;
  EXPECT_EQ(LastLine(run.Err), "corvane: log " + path.string()) << run.Err;
}

struct TFailureCase {
  const char* name;
  std::vector<std::string> args;
  int exitCode;
  std::string id;
};

void PrintTo(const TFailureCase& aCase, std::ostream* aOut) {
  *aOut << aCase.name;
}

class CorvaneRunLogFailure : public CorvaneRunLog, public ::testing::WithParamInterface<TFailureCase> {};

TEST_P(CorvaneRunLogFailure, LogsTheErrorAndTellsWhereTheLogIs) {
  const TFailureCase& c = GetParam();
  const TRun run = RunProgram(c.args);
  ASSERT_EQ(run.ExitCode, c.exitCode) << run.Out << run.Err;
  const fs::path path = OnlyLog();
  ASSERT_FALSE(path.empty());
  const std::string log = Text(path);
  // Every argument with its value; these need no quoting.
  std::string options;
  for (const std::string& arg : c.args)
    options += " " + arg;
  EXPECT_NE(log.find("] options" + options + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find("] error " + c.id + ": "), std::string::npos) << log;
  EXPECT_NE(log.find("] ended with exit code " + std::to_string(c.exitCode) + "\n"), std::string::npos)
      << log;
  EXPECT_EQ(runlog::RunKindOf(path), runlog::TRunKind::rkWritingOrFailed);

  const bool json = std::find(c.args.begin(), c.args.end(), "--json") != c.args.end();
  if (json) {
    const auto lines = run.JsonLines();
    ASSERT_FALSE(lines.empty());
    const auto& error = lines.back();
    EXPECT_EQ(error["type"], "error");
    EXPECT_EQ(error["id"], c.id);
    EXPECT_EQ(error["log"], path.string());
    // The text the object carries is the one logged, word for word; its further lines (the attached
    // Corvanes) stand indented under the first.
    std::string text = error["message"].get<std::string>();
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
      text.insert(at + 1, std::string(14, ' '));
    EXPECT_NE(log.find("] error " + c.id + ": " + text + "\n"), std::string::npos) << log;
    EXPECT_EQ(run.Err.find("corvane: log"), std::string::npos) << run.Err;
  } else {
    EXPECT_EQ(LastLine(run.Err), "corvane: log " + path.string()) << run.Err;
    const std::string told = "corvane: log " + path.string() + "\n";
    EXPECT_EQ(run.Err.find(told), run.Err.rfind(told)) << "told twice:\n" << run.Err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CorvaneRunLogFailure,
    ::testing::Values(
        TFailureCase{
            "NoSuchDevice", {"--simulate", "--device", "/dev/nothing-here", "info"}, 3, "device-not-found"},
        TFailureCase{"NoSuchDeviceJson",
                     {"--simulate", "--json", "--device", "/dev/nothing-here", "info"},
                     3,
                     "device-not-found"},
        TFailureCase{
            "NoSuchSerialJson", {"--json", "--simulate", "--serial", "9999", "info"}, 3, "serial-not-found"},
        TFailureCase{"UnknownCommand", {"frobnicate"}, 2, "usage"},
        TFailureCase{"UnknownCommandJson", {"--json", "frobnicate"}, 2, "usage"},
        TFailureCase{"NoCommand", {"--simulate"}, 2, "no-command"},
        TFailureCase{"BadSimulation", {"--simulate", "--sim-tavik-version", "xyz", "info"}, 2, "bad-option"},
        TFailureCase{"TavikNewer",
                     {"--simulate", "--sim-tavik-version", "0105", "tavik", "update"},
                     1,
                     "tavik-software-newer"}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

struct TSuccessCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> logged;
  runlog::TRunKind kind;
};

void PrintTo(const TSuccessCase& aCase, std::ostream* aOut) {
  *aOut << aCase.name;
}

class CorvaneRunLogSuccess : public CorvaneRunLog, public ::testing::WithParamInterface<TSuccessCase> {};

TEST_P(CorvaneRunLogSuccess, NamesTheDeviceAndTheKindOfRunAndTellsNoPath) {
  const TSuccessCase& c = GetParam();
  const TRun run = RunProgram(c.args);
  ASSERT_EQ(run.ExitCode, 0) << run.Out << run.Err;
  const fs::path path = OnlyLog();
  ASSERT_FALSE(path.empty());
  const std::string log = Text(path);
  for (const std::string& expected : c.logged)
    EXPECT_NE(log.find(expected), std::string::npos) << expected << " missing in\n" << log;
  EXPECT_EQ(log.find("] error "), std::string::npos) << log;
  EXPECT_EQ(runlog::RunKindOf(path), c.kind);
  EXPECT_EQ(run.Err.find("corvane: log"), std::string::npos) << run.Err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CorvaneRunLogSuccess,
    ::testing::Values(
        TSuccessCase{"List",
                     {"--simulate", "list"},
                     {"] options --simulate list\n", ": USB serial 0001, mode program, firmware 140\n"},
                     runlog::TRunKind::rkReadOnly},
        TSuccessCase{"InfoInTheBootLoader",
                     {"--simulate", "--sim-mode", "bootloader", "info"},
                     {"] options --simulate --sim-mode bootloader info\n",
                      ": USB serial 0001, mode bootloader, firmware "},
                     runlog::TRunKind::rkReadOnly},
        TSuccessCase{"TavikUpdate",
                     {"--simulate", "--serial", "0001", "tavik", "update", "--texts", "NED_ENG_DEU_FRA"},
                     {"] options --simulate --serial 0001 tavik update --texts NED_ENG_DEU_FRA\n",
                      ": USB serial 0001, mode program, firmware 140\n", "] update succeeded, "},
                     runlog::TRunKind::rkWritingOrFailed},
        TSuccessCase{"DryRunWritesNothing",
                     {"--simulate", "--dry-run", "tavik", "update"},
                     {"] options --simulate --dry-run tavik update\n"},
                     runlog::TRunKind::rkReadOnly}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

// The case this is all for: a failed update, then more runs of `corvane list` than the read-only
// runs kept; the failed update's log stays.
TEST_F(CorvaneRunLog, ListRunsNeverPushOutAFailedUpdate) {
  const TRun failed = RunProgram({"--simulate", "--sim-tavik-version", "0105", "tavik", "update"});
  ASSERT_EQ(failed.ExitCode, 1) << failed.Err;
  const fs::path failedLog = OnlyLog();
  ASSERT_FALSE(failedLog.empty());
  for (std::size_t i = 0; i < runlog::kKeptReadOnlyRuns + 2; ++i)
    ASSERT_EQ(RunProgram({"--simulate", "list"}).ExitCode, 0);

  EXPECT_TRUE(fs::exists(failedLog));
  std::size_t readOnly = 0;
  for (const fs::path& log : Logs())
    readOnly += runlog::RunKindOf(log) == runlog::TRunKind::rkReadOnly;
  // The kept ones and the newest, whose kind the next run's start looks at.
  EXPECT_EQ(readOnly, runlog::kKeptReadOnlyRuns + 1);
  EXPECT_EQ(Logs().size(), runlog::kKeptReadOnlyRuns + 2);
}

// Ctrl+C while the Tavik is written: the log says when it came and that the write was finished, the
// run counts as failed (it ends with 130) and, having no final error, still tells where its log is.
TEST_F(CorvaneRunLog, ACtrlCDuringAWriteIsLoggedAndThePathTold) {
  TRunningProgram program({"--simulate", "--sim-hardware-timing", "tavik", "update"},
                          TRunningProgram::TWatched::wStderr);
  ASSERT_TRUE(program.Started());
  ASSERT_TRUE(program.AwaitText("Aktualisieren der Firmware und der Resourcen..."))
      << "the update never showed progress";
  program.Signal(SIGINT);
  std::vector<std::string> restLines;
  ASSERT_EQ(program.Finish(restLines), 130);
  std::string rest;
  for (const std::string& restLine : restLines)
    rest += restLine;

  const fs::path path = OnlyLog();
  ASSERT_FALSE(path.empty());
  const std::string log = Text(path);
  const std::string signal = std::to_string(SIGINT);
  for (const std::string& expected :
       {"] interrupted by signal " + signal + " during a write; the write goes on to its end\n",
        std::string("] update succeeded, "),
        "] interrupted by signal " + signal + " during a write, which was finished\n",
        std::string("] ended with exit code 130\n")}) {
    EXPECT_NE(log.find(expected), std::string::npos) << expected << " missing in\n" << log;
  }
  EXPECT_EQ(runlog::RunKindOf(path), runlog::TRunKind::rkWritingOrFailed);
  EXPECT_EQ(LastLine(rest), "corvane: log " + path.string()) << rest;
}

}  // namespace
}  // namespace clitest
