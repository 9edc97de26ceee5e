/*
 * Runs simulated updates and hand-made logs through the run log, then reads the files back to
 * check their lines, which older logs are pruned and what happens when no log can be written. Most
 * tests share a fixture that points the home and state variables into a scratch folder before the
 * process-wide log is opened. The log has to be closed before its text is read, and opening a new
 * one is what prunes the folder. Tables cover retention, the closing lines and the choice of
 * folder.
 */
#include "update/run_log/run_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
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
  // The old value is read before the new one is set, and copied into a string because the pointer
  // from getenv may not outlive the change. Objects for the same variable can be nested: they are
  // destroyed in reverse order, so each puts back what it found.
  TEnvironment(const char* aName, const std::optional<std::string>& aValue) : fName(aName) {
    if (const char* old = std::getenv(aName)) fOld = old;
    Set(aName, aValue);
  }
  ~TEnvironment() { Set(fName, fOld); }

 private:
  // With nullopt the variable is removed, which is not the same as empty where the system tells
  // the two apart.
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

  // Only the pointer is kept, so the name must outlive the object; the callers pass literals or
  // constants.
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
  // The process id and the test's name make the folder's name, so tests running side by side do
  // not meet. The variables are already set when the body runs. TAVIK_LOG is removed so that a
  // developer's own setting cannot switch the trace on.
  RunLog()
      : fRoot(fs::temp_directory_path() / ("run-log-test-" + std::to_string(getpid()) + "-" + TestName())),
        fHome(fRoot / "home" / "alice"),
        fHomeVariable(kHomeVariable, fHome.string()),
        fStateVariable(kStateVariable, (fHome / "state").string()),
        fLogVariable("TAVIK_LOG", std::nullopt) {
    // Clears what an aborted run with the same process id and test name may have left, as a stray
    // log would upset the counts.
    fs::remove_all(fRoot);
    fs::create_directories(fHome);
  }
  // The process's log outlives the test, so it is closed here, before its folder goes and before
  // the next test opens it. The members are destroyed after this body, so the variables still
  // point into the scratch folder until then.
  ~RunLog() override {
    runlog::ProcessLog().Close();
    std::error_code error;
    fs::remove_all(fRoot, error);
  }

  // Where the logs are expected when the state variable is set to an absolute path: its value with
  // "tavik-update" added.
  fs::path Folder() const { return fHome / "state" / "tavik-update"; }

  // The test's name as one folder name: a parameterized test's holds a '/'.
  static std::string TestName() {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');
    return name;
  }

  // Sorted because a directory iterator promises no order. It throws when the folder does not
  // exist.
  std::vector<fs::path> LogsIn(const fs::path& aFolder) const {
    std::vector<fs::path> logs;
    for (const auto& entry : fs::directory_iterator(aFolder))
      if (entry.path().extension() == ".log") logs.push_back(entry.path());
    std::sort(logs.begin(), logs.end());
    return logs;
  }

  // A file that cannot be opened gives an empty text, not an error.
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
    // Throws because the ASSERT macros can only be used in functions that return void; gtest
    // reports the exception as a failure of the test.
    if (logs.size() != 1) throw std::runtime_error("expected one log, found " + std::to_string(logs.size()));
    return Text(logs.front());
  }

  fs::path fRoot;
  fs::path fHome;
  // Declared after the paths because their initializers use fHome.
  TEnvironment fHomeVariable, fStateVariable, fLogVariable;
};

// A simulated update from the connection check to the final page, as the wizard runs it.
void RunUpdate(TUpdateRig& aRig, TFakeWindow& aWindow) {
  // A failed ASSERT leaves only this function, not the calling test, so the callers check
  // window.succeeded afterwards.
  ASSERT_EQ(update::CheckOpenedCorvane(*aRig.device), update::TConnectionResult::crReady);
  // A fixed seed makes the run draw the same random numbers each time.
  update::SeedRandom(5);
  aRig.Run(aWindow);
}

// Follows a whole update and looks for its traces in the log, from the options to the result. The
// same log must hold no failed step, no traced report and nothing of the home folder's path.
TEST_F(RunLog, SuccessfulUpdateLeavesIdentificationStepsAndResult) {
  ASSERT_TRUE(runlog::OpenProcessLog("tavik-update", "1.04", "--drive"));
  // The version holds the major number in the high byte and the minor in the low one: 0x0103 shows
  // up in the log as V1.03.
  TUpdateRig rig(wizardtest::TavikRunning(0x0103));
  TFakeWindow window;
  RunUpdate(rig, window);
  ASSERT_EQ(window.succeeded, std::optional<bool>(true));
  const std::string log = OnlyLog();

  // The fragments begin with the "] " that closes an entry's time, so they match only where an
  // entry's text starts. Those ending in a line feed pin its end as well.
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
  // Set before the run, so the simulated Tavik refuses during the update itself and the connection
  // check still passes.
  rig.station.Tavik->RefuseBlock(216, 1);
  TFakeWindow window;
  RunUpdate(rig, window);
  ASSERT_EQ(window.succeeded, std::optional<bool>(false));
  ASSERT_FALSE(window.error.empty());
  const std::string log = OnlyLog();
  // The log must carry the very text the user saw, both in the line of the failing step and in the
  // one for the whole update.
  EXPECT_NE(log.find("] step failed: " + window.error + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find("] update failed after 0 segments, shown: " + window.error + "\n"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("update succeeded"), std::string::npos);
}

TEST_F(RunLog, AnUnwritablePlaceNeitherStopsTheUpdateNorComplainsTwice) {
  // The state variable naming a file: the folder cannot be made. (Tests run as root, for whom a
  // read-only folder is writable, so a file is the reliable obstacle.)
  const fs::path blocker = fRoot / "a-file";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the variable names it.
  std::ofstream(blocker) << "not a folder";
  // Overrides the fixture's setting for this test only; it is destroyed before the fixture and
  // puts the fixture's value back.
  TEnvironment state(kStateVariable, blocker.string());

  ::testing::internal::CaptureStderr();
  // A failed opening is reported by the return value alone, and the update below goes on without a
  // log.
  EXPECT_FALSE(runlog::OpenProcessLog("tavik-update", "1.04", ""));
  TUpdateRig rig(wizardtest::TavikRunning(0x0103));
  TFakeWindow window;
  RunUpdate(rig, window);
  runlog::Log("one more line");
  // The capture spans the failed opening, the whole update and one further line, so a second
  // complaint from any of them would raise the count of line ends above 1.
  const std::string complaints = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(window.succeeded, std::optional<bool>(true));
  EXPECT_FALSE(runlog::ProcessLog().IsOpen());
  EXPECT_EQ(std::count(complaints.begin(), complaints.end(), '\n'), 1) << complaints;
  EXPECT_NE(complaints.find("tavik-update: the run's log is not written"), std::string::npos) << complaints;
  EXPECT_EQ(complaints.find(blocker.string()), std::string::npos) << "the home path on stderr";
}

// An earlier run's log as a run of aKind left it, moved into the folder afterwards: opened there, it
// would already prune what the test sets up. aKind: r read only, w wrote, f failed, k killed (never
// closed), c killed while writing its last line.
fs::path EarlierLog(const fs::path& aRoot, const fs::path& aFolder, char aKind, int aIndex) {
  runlog::TRunLog log;
  runlog::TRunLog::TStart start;
  // The programs alternate, so the retention cases mix logs of both in one folder and the limits
  // have to hold across them.
  start.Program = aIndex % 2 == 0 ? "corvane" : "tavik-update";
  // One second per index makes a higher index a later run, the order in which the retention cases
  // are written.
  start.Time = std::chrono::system_clock::from_time_t(1'800'000'000) + std::chrono::seconds(aIndex);
  start.ProcessId = 100 + aIndex;
  // A staging folder per run, so that opening this log finds no others to prune.
  const fs::path staging = aRoot / ("staging-" + std::to_string(aIndex));
  if (!log.Open(staging, start)) throw std::runtime_error("no earlier log");
  const fs::path made = log.Path();
  log.Write("a step");
  switch (aKind) {
    case 'r':
      log.End(0);
      break;
    case 'w':
      log.NoteWriting();
      log.End(0);
      break;
    case 'f':
      log.End(1);
      break;
    // Closing without an end leaves a log that does not say what kind of run it was.
    case 'k':
      log.Close();
      break;
    case 'c':
      log.End(0);
      // The complete log ends in "run kind: read-only" and a line feed. Six bytes less leave "run
      // kind: read", which must not be taken for a read-only run.
      fs::resize_file(made, fs::file_size(made) - 6);
      break;
    default:
      throw std::runtime_error("unknown kind of run");
  }
  const fs::path placed = aFolder / made.filename();
  // The file keeps its name, and with it the run's time. Both folders lie under the same scratch
  // root, so a plain rename is enough.
  fs::rename(made, placed);
  return placed;
}

// Both strings hold one character per run and must be equally long; the test asserts it before it
// uses them as parallel lists.
struct TRetentionCase {
  const char* name;
  // The earlier runs, oldest first, in EarlierLog's letters.
  std::string runs;
  // For each of them: + kept, - removed.
  std::string kept;
};

// Lets gtest print a case by its name instead of dumping the bytes of the struct.
void PrintTo(const TRetentionCase& aCase, std::ostream* aOut) {
  *aOut << aCase.name;
}

class RunLogRetention : public RunLog, public ::testing::WithParamInterface<TRetentionCase> {};

// Fills the folder with finished logs and with things that only resemble them, then opens one more
// log, which does the pruning. Afterwards the earlier runs must match the table and the rest must
// still be there.
TEST_P(RunLogRetention, KeepsEachKindOnItsOwnAndNothingButRunLogsIsRemoved) {
  const TRetentionCase& c = GetParam();
  ASSERT_EQ(c.runs.size(), c.kept.size());
  fs::create_directories(Folder());
  std::vector<fs::path> earlier;
  for (std::size_t i = 0; i < c.runs.size(); ++i)
    earlier.push_back(EarlierLog(fRoot, Folder(), c.runs[i], static_cast<int>(i)));

  // Named almost like run logs and older than all of them, so that they would go first were they
  // taken for some; half of them read as a read-only run's, half as a failed one's.
  const std::vector<std::string> strangers{"notes.log",
                                           "README",
                                           "2000-01-01T00-00-00-0000000001-corvane.log.bak",
                                           "2000-01-01T00-00-00-12-corvane.log",
                                           "2000-01-01T00-00-00-0000000001-Corvane.log",
                                           "2000-01-01T00-00-00-0000000001-.log",
                                           "2000-01-01 00-00-00-0000000001-corvane.log",
                                           "2000-01-01T00-00-00-0000000001-corvane log.log"};
  // Apart from the first two, each name breaks the pattern in one place: a suffix after ".log", a
  // process number that is too short, a capital letter, no program name, a blank for the 'T', a
  // blank within the program's name.
  for (std::size_t i = 0; i < strangers.size(); ++i)
    std::ofstream(Folder() / strangers[i]) << (i % 2 == 0 ? "[    0.001] run kind: read-only\n" : "mine\n");
  // The name is a log's in full, but it belongs to a folder, which has to stay together with its
  // contents.
  const fs::path folderNamedLikeALog = Folder() / "2000-01-01T00-00-00-0000000002-corvane.log";
  fs::create_directories(folderNamedLikeALog);
  std::ofstream(folderNamedLikeALog / "inside") << "mine\n";
#ifndef _WIN32
  const fs::path outside = fRoot / "outside.log";
  std::ofstream(outside) << "[    0.001] run kind: read-only\n";
  // A link with a proper log name, leading to a file that reads like a read-only run's. Neither
  // the link nor the file behind it may be removed.
  const fs::path link = Folder() / "2000-01-01T00-00-00-0000000003-corvane.log";
  fs::create_symlink(outside, link);
#endif

  runlog::TRunLog log;
  runlog::TRunLog::TStart start;
  start.Program = "corvane";
  // An hour after the base time, and so later than the earlier runs, which lie one second apart.
  start.Time = std::chrono::system_clock::from_time_t(1'800'000'000) + std::chrono::hours(1);
  start.ProcessId = 1;
  // The new log is not counted against the limits: the table keeps ten read-only runs besides this
  // one.
  ASSERT_TRUE(log.Open(Folder(), start));

  for (std::size_t i = 0; i < earlier.size(); ++i) {
    EXPECT_EQ(fs::exists(earlier[i]), c.kept[i] == '+')
        << "run " << i << " (" << c.runs[i] << "), " << earlier[i].filename();
  }
  EXPECT_TRUE(fs::exists(log.Path()));
  for (const std::string& stranger : strangers)
    EXPECT_TRUE(fs::exists(Folder() / stranger)) << stranger;
  EXPECT_TRUE(fs::exists(folderNamedLikeALog / "inside"));
#ifndef _WIN32
  // symlink_status looks at the link itself; a plain exists would follow it and answer for the
  // target.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
  EXPECT_TRUE(fs::exists(outside));
#endif
}

// Repeats the text as a whole: Times(3, "rw") is "rwrwrw", and a count of 0 gives an empty string.
std::string Times(int aCount, const std::string& aText) {
  std::string text;
  for (int i = 0; i < aCount; ++i)
    text += aText;
  return text;
}

// The limits are ten read-only runs and twenty that wrote or failed, counted apart. In the last
// case twelve times "rw" and ten "f" make 12 read-only and 22 others. The two oldest of each kind
// go, which are the first four runs, and 30 stay.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunLogRetention,
    ::testing::Values(
        // Ten and more runs that only looked do not push out the failed update before them.
        TRetentionCase{"ReadOnlyRunsLeaveAFailedOne", "f" + Times(11, "r"), "+-" + Times(10, "+")},
        TRetentionCase{"ReadOnlyRunsLeaveAWritingOne", "w" + Times(25, "r"),
                       "+" + Times(15, "-") + Times(10, "+")},
        // A run that never said what it did may have written: it is kept like one that did.
        TRetentionCase{"KilledRunsCountAsWritingOrFailed", "kc" + Times(11, "r"), "++-" + Times(10, "+")},
        TRetentionCase{"WritingOrFailedBeyondTwenty", "www" + Times(2, "r") + Times(10, "f") + Times(9, "k"),
                       "--+" + Times(21, "+")},
        TRetentionCase{"UpToBothLimitsNothingGoes", Times(10, "wr") + Times(10, "f"), Times(30, "+")},
        TRetentionCase{"BothKindsBeyondTheirLimits", Times(12, "rw") + Times(10, "f"),
                       "----" + Times(30, "+")}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

struct TEndCase {
  const char* name;
  bool wrote;
  // None: closed without an end, as by a signal.
  std::optional<int> exitCode;
  runlog::TRunKind expected;
  // The texts of the last two lines, without their times.
  std::vector<std::string> lastLines;
};

// Cuts the time off each line, so "[    0.001] run kind: read-only" becomes "run kind: read-only";
// a line without such a head stays whole. When there are fewer lines than asked for, what there is
// comes back.
std::vector<std::string> LastTexts(const std::string& aLog, std::size_t aCount) {
  std::vector<std::string> texts;
  std::istringstream lines(aLog);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t head = line.find("] ");
    texts.push_back(line.front() == '[' && head != std::string::npos ? line.substr(head + 2) : line);
  }
  if (texts.size() > aCount) texts.erase(texts.begin(), texts.end() - static_cast<std::ptrdiff_t>(aCount));
  return texts;
}

void PrintTo(const TEndCase& aCase, std::ostream* aOut) {
  *aOut << aCase.name;
}

class RunLogEnd : public RunLog, public ::testing::WithParamInterface<TEndCase> {};

// The process log is used for two runs in a row, the first of which wrote to a device. The second
// must be judged by its own notes, by its closing lines as well as by what RunKindOf reads from
// the file.
TEST_P(RunLogEnd, NamesTheKindOfRunInItsLastLine) {
  const TEndCase& c = GetParam();
  // A writing run before, in the same log object: its note must not carry over to this run.
  ASSERT_TRUE(runlog::OpenProcessLog("corvane", "1.04", "station flash x.hex"));
  runlog::ProcessLog().NoteWriting();
  runlog::ProcessLog().End(0);
  // Removes the first run's log, leaving the second run an empty start.
  fs::remove_all(Folder());

  ASSERT_TRUE(runlog::OpenProcessLog("corvane", "1.04", "list"));
  // Taken while the log is open, so that the file can be read after End or Close.
  const fs::path path = runlog::ProcessLog().Path();
  if (c.wrote) runlog::ProcessLog().NoteWriting();
  // Asks whether there is an exit code, not whether it is non-zero: with 0 the run still ends
  // through End.
  if (c.exitCode)
    runlog::ProcessLog().End(*c.exitCode);
  else
    runlog::ProcessLog().Close();
  EXPECT_FALSE(runlog::ProcessLog().IsOpen());
  const std::string log = Text(path);
  EXPECT_TRUE(log.ends_with('\n')) << log;
  EXPECT_EQ(LastTexts(log, 2), c.lastLines) << log;
  EXPECT_EQ(runlog::RunKindOf(path), c.expected);
}

// Only a run that ended with 0 and noted no writing counts as read-only. Without an end the last
// lines are still those of the start, with no kind among them, and the run counts as one that
// wrote or failed.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunLogEnd,
    ::testing::Values(TEndCase{"ReadOnly",
                               false,
                               0,
                               runlog::TRunKind::rkReadOnly,
                               {"ended with exit code 0", "run kind: read-only"}},
                      TEndCase{"Wrote",
                               true,
                               0,
                               runlog::TRunKind::rkWritingOrFailed,
                               {"ended with exit code 0", "run kind: wrote to a device or failed"}},
                      TEndCase{"Failed",
                               false,
                               3,
                               runlog::TRunKind::rkWritingOrFailed,
                               {"ended with exit code 3", "run kind: wrote to a device or failed"}},
                      TEndCase{"Interrupted",
                               true,
                               130,
                               runlog::TRunKind::rkWritingOrFailed,
                               {"ended with exit code 130", "run kind: wrote to a device or failed"}},
                      TEndCase{"ClosedWithoutAnEnd",
                               false,
                               std::nullopt,
                               runlog::TRunKind::rkWritingOrFailed,
                               {"program corvane 1.04", "options list"}}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

// A text with line ends or control characters stays one entry: it can neither end the log with a
// line that passes for the read-only run's nor drive a terminal that shows the log.
TEST_F(RunLog, ATextCannotPassForALineOfItsOwn) {
  // The three line ends must give the same log, so "\r\n" has to count as one break and not as
  // two.
  for (const char* end : {"\n", "\r", "\r\n"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(end)));
    ASSERT_TRUE(runlog::OpenProcessLog("corvane", "1.04", ""));
    // The second half copies the form of a real entry, time included, to show that a text cannot
    // produce one.
    runlog::Log(std::string("done") + end + "[    1.000] run kind: read-only");
    runlog::Log("bell\a, escape\x1b[2J, delete\x7f, tab\tkept");
    const fs::path path = runlog::ProcessLog().Path();
    const std::string log = OnlyLog();
    fs::remove_all(Folder());
    EXPECT_EQ(runlog::RunKindOf(path), runlog::TRunKind::rkWritingOrFailed);
    // What follows the break is indented, so it does not begin with '[' as an entry does.
    EXPECT_NE(log.find("] done\n              [    1.000] run kind: read-only\n"), std::string::npos) << log;
    // Control characters are written out as \x and two capital hex digits: the escape character
    // becomes \x1B. A tab is left as it is.
    EXPECT_NE(log.find("] bell\\x07, escape\\x1B[2J, delete\\x7F, tab\tkept\n"), std::string::npos) << log;
  }
}

// PathToTell gives the path on its first call and an empty one after that. Opening the log again,
// even on the same object, makes the new path available once more.
TEST_F(RunLog, ThePathIsToldOncePerRun) {
  ASSERT_TRUE(runlog::OpenProcessLog("corvane", "1.04", ""));
  const fs::path first = runlog::ProcessLog().Path();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(runlog::ProcessLog().PathToTell(), first);
  EXPECT_EQ(runlog::ProcessLog().PathToTell(), fs::path());
  // Ends the first run, which also closes the log, so that the same object can be opened again.
  runlog::ProcessLog().End(1);

  runlog::TRunLog::TStart start;
  start.Program = "corvane";
  start.ProcessId = 2;
  start.Time = std::chrono::system_clock::from_time_t(1'800'000'000);
  ASSERT_TRUE(runlog::ProcessLog().Open(Folder(), start));
  const fs::path second = runlog::ProcessLog().Path();
  EXPECT_NE(second, first);
  EXPECT_EQ(runlog::ProcessLog().PathToTell(), second);
}

TEST_F(RunLog, AFileAlreadyUnderItsNameIsLeftAsItWas) {
  fs::create_directories(Folder());
  runlog::TRunLog::TStart start;
  start.Program = "corvane";
  start.Time = std::chrono::system_clock::from_time_t(1'800'000'000);
  start.ProcessId = 42;
  // Built from the same start values that Open receives below, so the two are bound to meet on one
  // name.
  const fs::path taken = Folder() / runlog::LogFileName(start.Time, start.ProcessId, start.Program);
  std::ofstream(taken) << "someone else's\n";

  runlog::TRunLog log;
  ::testing::internal::CaptureStderr();
  // The opening has to fail instead of emptying the file or adding to it, as the unchanged text at
  // the end confirms.
  EXPECT_FALSE(log.Open(Folder(), start));
  const std::string complaint = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(log.IsOpen());
  EXPECT_NE(complaint.find("corvane: the run's log is not written"), std::string::npos) << complaint;
  EXPECT_EQ(Text(taken), "someone else's\n");
}

// Hands the same report to the listener at three levels and expects it in the log at "trace"
// alone. The log is opened anew in each round, after the variable has been set.
TEST_F(RunLog, ReportsAppearOnlyAtTrace) {
  // 00 02 01: report ID, length, Identify; the rest is padding the trace leaves out.
  const std::array<std::uint8_t, 6> identify{0x00, 0x02, 0x01, 0xEE, 0xEE, 0xEE};
  for (const char* level : {"trace", "debug", ""}) {
    SCOPED_TRACE(level);
    TEnvironment variable("TAVIK_LOG", std::string(level));
    ASSERT_TRUE(runlog::OpenProcessLog("corvane", "1.04", "tavik update"));
    runlog::TReportLog listener;
    // The length byte 02 takes in itself and the 01 after it. With the report ID in front, three
    // of the six bytes are printed.
    listener.OnReport(reports::TReportDirection::rdOut, "/dev/hidraw0", identify);
    const std::string log = OnlyLog();
    fs::remove_all(Folder());
    const bool traced = std::string(level) == "trace";
    EXPECT_EQ(log.find(">> Identify                 00 02 01\n") != std::string::npos, traced) << log;
    EXPECT_EQ(log.find("EE"), std::string::npos);
  }
}

// The replacement has to work in the options written at the start and in later lines alike, since
// both may hold paths.
TEST_F(RunLog, HomeIsWrittenAsTilde) {
  ASSERT_TRUE(runlog::OpenProcessLog("corvane", "1.04", "--file " + (fHome / "image.hex").string()));
  runlog::Log("reading " + (fHome / "Dokumente" / "x.hex").string());
  const std::string log = OnlyLog();
  // Built as paths so that the separator after the tilde is the platform's own.
  const std::string image = (fs::path("~") / "image.hex").string();
  const std::string document = (fs::path("~") / "Dokumente" / "x.hex").string();
  EXPECT_NE(log.find("] options --file " + image + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find("] reading " + document + "\n"), std::string::npos) << log;
  EXPECT_EQ(log.find(fHome.string()), std::string::npos);
}

// Two threads together write 30,000 lines of 201 characters, over 6,000,000 bytes even without the
// time heads, which is more than the log accepts. So the test covers both the locking and the
// upper limit on size.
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
  // Both threads must be done before the log is ended, as they use payload by reference and write
  // to the same log.
  update.join();
  window.join();
  // A full log has no room left to say the run only read: it is kept as one that may have written.
  runlog::ProcessLog().End(0);
  EXPECT_EQ(runlog::RunKindOf(path), runlog::TRunKind::rkWritingOrFailed);
  const std::string log = OnlyLog();

  EXPECT_LE(fs::file_size(path), runlog::kMaxLogBytes);
  // The log must also come close to its limit: a line takes little more than 200 bytes, so
  // stopping over 1024 bytes short would mean that entries were dropped too early.
  EXPECT_GT(fs::file_size(path), runlog::kMaxLogBytes - 1024);
  EXPECT_TRUE(log.ends_with("[...] the log is full; later lines are left out\n"))
      << log.substr(log.size() - 300);
  std::istringstream lines(log);
  std::string line;
  int written = 0;
  while (std::getline(lines, line)) {
    if (line.find(payload) == std::string::npos) continue;
    ++written;
    // The payload must stand directly behind one tag and the end of the time, and reach to the end
    // of the line. Two entries run into each other would break that.
    EXPECT_TRUE(line.ends_with("] u" + payload) || line.ends_with("] w" + payload)) << line;
  }
  // One thread alone writes 15,000 lines, so a higher number proves that lines of both got in.
  EXPECT_GT(written, 15'000);
}

// An unset variable is nullopt and an empty one is "". In expected, nullopt means that no folder
// can be named.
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
  // Names HOME itself and not kHomeVariable, because the Windows cases set it to show that it has
  // no influence there.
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
// An absolute state variable wins. When it is missing, empty or relative, ".local/state" under
// HOME takes its place, and when HOME is missing or relative as well there is no folder at all. A
// relative path would depend on where the program was started.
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
