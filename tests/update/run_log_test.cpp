#include "update/run_log/run_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "update/connection_check.h"
#include "update/random.h"
#include "update/run_log/log_folder.h"
#include "update/run_log/report_log.h"
#include "update_rig.h"

namespace {

namespace fs = std::filesystem;
using wizardtest::TFakeWindow;
using wizardtest::TUpdateRig;

// One environment variable set (or removed) for the length of a test, the old value back after it.
class TEnvironment {
 public:
  TEnvironment(const char* aName, const std::optional<std::string>& aValue) : fName(aName) {
    if (const char* old = std::getenv(aName)) fOld = old;
    Set(aName, aValue);
  }
  ~TEnvironment() { Set(fName, fOld); }

 private:
  static void Set(const char* aName, const std::optional<std::string>& aValue) {
#ifdef _WIN32
    // An empty value takes the variable away, as unsetting does elsewhere.
    _putenv_s(aName, aValue ? aValue->c_str() : "");
#else
    if (aValue)
      setenv(aName, aValue->c_str(), 1);
    else
      unsetenv(aName);
#endif
  }

  const char* fName;
  std::optional<std::string> fOld;
};

// The variables naming the folder under which the run logs' own folder is made, and the home that
// the logs write as "~".
#ifdef _WIN32
constexpr const char* kStateVariable = "LOCALAPPDATA";
constexpr const char* kHomeVariable = "USERPROFILE";
#else
constexpr const char* kStateVariable = "XDG_STATE_HOME";
constexpr const char* kHomeVariable = "HOME";
#endif

// A scratch folder with a pretend home inside; the state variable and HOME point into it, so that no
// test writes into the real home.
class RunLog : public ::testing::Test {
 protected:
  RunLog()
      : fRoot(fs::temp_directory_path() / ("run-log-test-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name())),
        fHome(fRoot / "home" / "alice"),
        fHomeVariable(kHomeVariable, fHome.string()),
        fStateVariable(kStateVariable, (fHome / "state").string()),
        fLogVariable("TAVIK_LOG", std::nullopt) {
    fs::remove_all(fRoot);
    fs::create_directories(fHome);
  }
  ~RunLog() override {
    runlog::ProcessLog().Close();
    std::error_code error;
    fs::remove_all(fRoot, error);
  }

  fs::path Folder() const { return fHome / "state" / "tavik-update"; }

  std::vector<fs::path> LogsIn(const fs::path& aFolder) const {
    std::vector<fs::path> logs;
    for (const auto& entry : fs::directory_iterator(aFolder))
      if (entry.path().extension() == ".log") logs.push_back(entry.path());
    std::sort(logs.begin(), logs.end());
    return logs;
  }

  static std::string Text(const fs::path& aFile) {
    std::ifstream file(aFile);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  // The one log of this test, read after the process's log was closed.
  std::string OnlyLog() {
    runlog::ProcessLog().Close();
    const auto logs = LogsIn(Folder());
    if (logs.size() != 1) throw std::runtime_error("expected one log, found " + std::to_string(logs.size()));
    return Text(logs.front());
  }

  fs::path fRoot;
  fs::path fHome;
  TEnvironment fHomeVariable, fStateVariable, fLogVariable;
};

// A simulated update from the connection check to the final page, as the wizard runs it.
void RunUpdate(TUpdateRig& aRig, TFakeWindow& aWindow) {
  ASSERT_EQ(update::CheckOpenedCorvane(*aRig.device), update::TConnectionResult::crReady);
  update::SeedRandom(5);
  aRig.Run(aWindow);
}

TEST_F(RunLog, SuccessfulUpdateLeavesIdentificationStepsAndResult) {
  ASSERT_TRUE(runlog::OpenProcessLog("tavik-update", "1.04", "--drive"));
  TUpdateRig rig(wizardtest::TavikRunning(0x0103));
  TFakeWindow window;
  RunUpdate(rig, window);
  ASSERT_EQ(window.succeeded, std::optional<bool>(true));
  const std::string log = OnlyLog();

  for (const char* expected :
       {"] started 20", "] program tavik-update 1.04\n", "] options --drive\n", "] Corvane: serial number ",
        "] connection check: ready\n", "] Tavik: software V1.03, carried V1.04\n",
        "] step: Initialisierung des Programmiervorgangs (Bitte warten...)\n",
        "] step: Aktualisieren der Firmware und der Resourcen...\n", "] update succeeded, "}) {
    EXPECT_NE(log.find(expected), std::string::npos) << expected << " missing in\n" << log;
  }
  EXPECT_EQ(log.find("step failed"), std::string::npos) << log;
  EXPECT_EQ(log.find(">> "), std::string::npos) << "a trace without TAVIK_LOG=trace";
  EXPECT_EQ(log.find(fHome.string()), std::string::npos);
  EXPECT_EQ(log.find("alice"), std::string::npos);
}

TEST_F(RunLog, FailedUpdateLeavesTheFailingStepAndTheTextShown) {
  ASSERT_TRUE(runlog::OpenProcessLog("tavik-update-demo", "1.04", ""));
  TUpdateRig rig(wizardtest::TavikRunning(0x0103));
  rig.station.Tavik->RefuseBlock(216, 1);
  TFakeWindow window;
  RunUpdate(rig, window);
  ASSERT_EQ(window.succeeded, std::optional<bool>(false));
  ASSERT_FALSE(window.error.empty());
  const std::string log = OnlyLog();
  EXPECT_NE(log.find("] step failed: " + window.error + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find("] update failed after 0 segments, shown: " + window.error + "\n"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("update succeeded"), std::string::npos);
}

TEST_F(RunLog, AnUnwritablePlaceNeitherStopsTheUpdateNorComplainsTwice) {
  // The state variable naming a file: the folder cannot be made. (Tests run as root, for whom a
  // read-only folder is writable, so a file is the reliable obstacle.)
  const fs::path blocker = fRoot / "a-file";
  std::ofstream(blocker) << "not a folder";
  TEnvironment state(kStateVariable, blocker.string());

  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(runlog::OpenProcessLog("tavik-update", "1.04", ""));
  TUpdateRig rig(wizardtest::TavikRunning(0x0103));
  TFakeWindow window;
  RunUpdate(rig, window);
  runlog::Log("one more line");
  const std::string complaints = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(window.succeeded, std::optional<bool>(true));
  EXPECT_FALSE(runlog::ProcessLog().IsOpen());
  EXPECT_EQ(std::count(complaints.begin(), complaints.end(), '\n'), 1) << complaints;
  EXPECT_NE(complaints.find("tavik-update: the run's log is not written"), std::string::npos) << complaints;
  EXPECT_EQ(complaints.find(blocker.string()), std::string::npos) << "the home path on stderr";
}

TEST_F(RunLog, RotationKeepsTheNewestTenAndLeavesOtherFilesAlone) {
  fs::create_directories(Folder());
  const auto base = std::chrono::system_clock::from_time_t(1'800'000'000);
  std::vector<std::string> names;
  for (int run = 0; run < 14; ++run) {
    // Out of order, and two runs in one second told apart by their process IDs (9 before 10).
    const auto when = base + std::chrono::seconds((run * 7) % 14);
    names.push_back(runlog::LogFileName(when, run == 3 ? 9 : 10 + run, "tavik-update"));
    std::ofstream(Folder() / names.back()) << "old\n";
  }
  std::ofstream(Folder() / "notes.log") << "someone else's\n";
  std::ofstream(Folder() / "README") << "someone else's\n";

  runlog::TRunLog log;
  runlog::TRunLog::TStart start;
  start.Program = "corvane";
  start.Time = base + std::chrono::hours(1);
  start.ProcessId = 1;
  ASSERT_TRUE(log.Open(Folder(), start));

  std::sort(names.begin(), names.end());
  std::vector<fs::path> expected;
  for (std::size_t i = names.size() - 9; i < names.size(); ++i)
    expected.push_back(Folder() / names[i]);
  expected.push_back(log.Path());
  std::sort(expected.begin(), expected.end());
  std::vector<fs::path> runs;
  for (const fs::path& path : LogsIn(Folder()))
    if (path.filename() != "notes.log") runs.push_back(path);
  EXPECT_EQ(runs, expected);
  EXPECT_TRUE(fs::exists(Folder() / "notes.log"));
  EXPECT_TRUE(fs::exists(Folder() / "README"));
}

TEST_F(RunLog, AFileAlreadyUnderItsNameIsLeftAsItWas) {
  fs::create_directories(Folder());
  runlog::TRunLog::TStart start;
  start.Program = "corvane";
  start.Time = std::chrono::system_clock::from_time_t(1'800'000'000);
  start.ProcessId = 42;
  const fs::path taken = Folder() / runlog::LogFileName(start.Time, start.ProcessId, start.Program);
  std::ofstream(taken) << "someone else's\n";

  runlog::TRunLog log;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(log.Open(Folder(), start));
  const std::string complaint = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(log.IsOpen());
  EXPECT_NE(complaint.find("corvane: the run's log is not written"), std::string::npos) << complaint;
  EXPECT_EQ(Text(taken), "someone else's\n");
}

TEST_F(RunLog, ReportsAppearOnlyAtTrace) {
  // 00 02 01: report ID, length, Identify; the rest is padding the trace leaves out.
  const std::array<std::uint8_t, 6> identify{0x00, 0x02, 0x01, 0xEE, 0xEE, 0xEE};
  for (const char* level : {"trace", "debug", ""}) {
    SCOPED_TRACE(level);
    TEnvironment variable("TAVIK_LOG", std::string(level));
    ASSERT_TRUE(runlog::OpenProcessLog("corvane", "1.04", "tavik update"));
    runlog::TReportLog listener;
    listener.OnReport(reports::TReportDirection::rdOut, "/dev/hidraw0", identify);
    const std::string log = OnlyLog();
    fs::remove_all(Folder());
    const bool traced = std::string(level) == "trace";
    EXPECT_EQ(log.find(">> Identify                 00 02 01\n") != std::string::npos, traced) << log;
    EXPECT_EQ(log.find("EE"), std::string::npos);
  }
}

TEST_F(RunLog, HomeIsWrittenAsTilde) {
  ASSERT_TRUE(runlog::OpenProcessLog("corvane", "1.04", "--file " + (fHome / "image.hex").string()));
  runlog::Log("reading " + (fHome / "Dokumente" / "x.hex").string());
  const std::string log = OnlyLog();
  const std::string image = (fs::path("~") / "image.hex").string();
  const std::string document = (fs::path("~") / "Dokumente" / "x.hex").string();
  EXPECT_NE(log.find("] options --file " + image + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find("] reading " + document + "\n"), std::string::npos) << log;
  EXPECT_EQ(log.find(fHome.string()), std::string::npos);
}

TEST_F(RunLog, LinesFromTwoThreadsStayWholeAndTheFileStaysBounded) {
  ASSERT_TRUE(runlog::OpenProcessLog("tavik-update", "1.04", ""));
  const fs::path path = runlog::ProcessLog().Path();
  const std::string payload(200, 'x');
  auto writer = [&](char aTag) {
    for (int i = 0; i < 15'000; ++i)
      runlog::Log(std::string(1, aTag) + payload);
  };
  std::thread update(writer, 'u');
  std::thread window(writer, 'w');
  update.join();
  window.join();
  const std::string log = OnlyLog();

  EXPECT_LE(fs::file_size(path), runlog::kMaxLogBytes);
  EXPECT_GT(fs::file_size(path), runlog::kMaxLogBytes - 1024);
  EXPECT_TRUE(log.ends_with("[...] the log is full; later lines are left out\n"))
      << log.substr(log.size() - 300);
  std::istringstream lines(log);
  std::string line;
  int written = 0;
  while (std::getline(lines, line)) {
    if (line.find(payload) == std::string::npos) continue;
    ++written;
    EXPECT_TRUE(line.ends_with("] u" + payload) || line.ends_with("] w" + payload)) << line;
  }
  EXPECT_GT(written, 15'000);
}

struct TFolderCase {
  const char* name;
  std::optional<std::string> state;
  std::optional<std::string> home;
  std::optional<std::string> expected;
};

class LogFolderTable : public ::testing::TestWithParam<TFolderCase> {};

TEST_P(LogFolderTable, FollowsTheEnvironment) {
  const TFolderCase& c = GetParam();
  TEnvironment state(kStateVariable, c.state);
  TEnvironment home("HOME", c.home);
  const auto folder = runlog::LogFolder();
  EXPECT_EQ(folder ? std::optional<std::string>(folder->string()) : std::nullopt, c.expected);
}

#ifdef _WIN32
// %LOCALAPPDATA% alone decides; HOME, which some shells set on Windows too, never does.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogFolderTable,
    ::testing::Values(TFolderCase{"LocalAppData", R"(C:\Users\alice\AppData\Local)", R"(C:\h)",
                                  R"(C:\Users\alice\AppData\Local\tavik-update)"},
                      TFolderCase{"NoLocalAppData", std::nullopt, R"(C:\h)", std::nullopt},
                      TFolderCase{"RelativeLocalAppData", "Local", R"(C:\h)", std::nullopt},
                      TFolderCase{"WithoutDrive", R"(\Local)", R"(C:\h)", std::nullopt}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });
#else
INSTANTIATE_TEST_SUITE_P(
    Cases, LogFolderTable,
    ::testing::Values(TFolderCase{"State", "/s", "/h", "/s/tavik-update"},
                      TFolderCase{"EmptyState", "", "/h", "/h/.local/state/tavik-update"},
                      TFolderCase{"RelativeState", "state", "/h", "/h/.local/state/tavik-update"},
                      TFolderCase{"NoState", std::nullopt, "/h", "/h/.local/state/tavik-update"},
                      TFolderCase{"Nothing", std::nullopt, std::nullopt, std::nullopt},
                      TFolderCase{"RelativeHome", std::nullopt, "h", std::nullopt}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });
#endif

}  // namespace
