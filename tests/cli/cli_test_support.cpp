/*
 * Runs corvane for the tests in two ways: as a child process whose exit code and streams are
 * collected, or through cli::RunCorvane inside the test process. The one-shot runs all end in
 * RunProgramAfter, which builds a shell command, sends the streams to numbered scratch files and
 * reads them back. TRunningProgram spawns the program without a shell and hands the test one
 * stream through a pipe, until Finish or Kill reaps the child. The other helpers make and read
 * files, partly by calling srec_cat and tshark through the same Quote and RunShell.
 */
#include "tests/cli/cli_test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "cli/corvane.h"

namespace clitest {
namespace {

// The corvane processes started here leave their run logs in the scratch folder, never in the home
// folder of whoever runs the tests.
const bool gLogsInScratch = [] {
  const auto folder = std::filesystem::temp_directory_path() / "corvane-test-state";
  // Runs while the namespace's constants are initialised, before any test body, so children
  // inherit the variable both through system and through the environ passed to posix_spawn. The 1
  // replaces a value that is already set.
  return setenv("XDG_STATE_HOME", folder.c_str(), 1) == 0;
}();

// Wraps the text in single quotes, inside which the shell expands nothing. A single quote cannot
// be escaped there, so it closes the quoting, adds an escaped quote and opens it again: it's
// becomes 'it'\''s'.
std::string Quote(const std::string& aText) {
  std::string quoted = "'";
  for (char c : aText) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string ReadText(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// system returns a wait status, not an exit code. A shell that could not be started or did not
// exit normally gives -1, which no real exit code (0 to 255) can equal.
int RunShell(const std::string& aCommand) {
  const int status = std::system(aCommand.c_str());
  if (status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

struct TScratch {
  std::filesystem::path Directory;
  TScratch() {
    // The process id keeps test programs that run at the same time out of each other's files.
    Directory = std::filesystem::temp_directory_path() / ("corvane-tests-" + std::to_string(getpid()));
    std::filesystem::create_directories(Directory);
  }
  ~TScratch() {
    // The overload with an error code reports a failed removal there instead of throwing, and an
    // exception leaving a destructor would end the process.
    std::error_code ignored;
    std::filesystem::remove_all(Directory, ignored);
  }
};

}  // namespace

std::vector<nlohmann::json> TRun::JsonLines() const {
  std::vector<nlohmann::json> lines;
  std::istringstream in(Out);
  std::string line;
  while (std::getline(in, line)) {
    try {
      lines.push_back(nlohmann::json::parse(line));
    } catch (const nlohmann::json::parse_error& error) {
      // A bad line, an empty one included, records a failure without stopping, so the later lines
      // are still parsed and the result can be shorter than the output.
      ADD_FAILURE() << "not a JSON line: " << line << " (" << error.what() << ")";
    }
  }
  return lines;
}

std::string ScratchPath(const std::string& aName) {
  // Created at the first call and destroyed at normal process exit, so one directory serves all
  // calls.
  static TScratch scratch;
  return (scratch.Directory / aName).string();
}

TRun RunProgram(const std::vector<std::string>& aArgs) {
  return RunProgramWithStdout(aArgs, "");
}

TRun RunProgramWithStdout(const std::vector<std::string>& aArgs, const std::string& aStdout) {
  return RunProgramAfter("", aArgs, aStdout);
}

TRun RunProgramAfter(const std::string& aShellCommands, const std::vector<std::string>& aArgs,
                     const std::string& aStdout) {
  // Gives each run its own pair of files, such as stdout3 and stderr3, so a later run does not
  // overwrite the output of an earlier one.
  static int counter = 0;
  const std::string out = ScratchPath("stdout" + std::to_string(++counter));
  const std::string err = ScratchPath("stderr" + std::to_string(counter));
  // The commands go in unquoted because the shell has to interpret them. They run in the same
  // shell as the program, so a limit set by ulimit applies to it, and the semicolon starts the
  // program even if they fail.
  std::string command = (aShellCommands.empty() ? "" : aShellCommands + "; ") + Quote(TAVIK_CORVANE);
  for (const std::string& arg : aArgs)
    command += " " + Quote(arg);
  // With aStdout given, the out file is not created, and ReadText then returns an empty string for
  // it. Input from /dev/null makes a program that reads stdin see its end instead of waiting for a
  // terminal.
  command += (aStdout.empty() ? " >" + Quote(out) : " " + aStdout) + " 2>" + Quote(err) + " </dev/null";
  TRun run;
  run.ExitCode = RunShell(command);
  run.Out = ReadText(out);
  run.Err = ReadText(err);
  return run;
}

TRunningProgram::TRunningProgram(const std::vector<std::string>& aArgs, TWatched aWatched,
                                 const std::string& aOtherTo) {
  std::vector<std::string> args{TAVIK_CORVANE};
  args.insert(args.end(), aArgs.begin(), aArgs.end());
  std::vector<char*> argv;
  // The pointers refer to the strings in args, so they are taken only once args is complete: a
  // later insertion could move the strings.
  for (std::string& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  int ends[2];
  // Without a pipe, fPid stays -1 and fWatched null; Started then returns false and the other
  // methods do nothing harmful with them.
  if (pipe(ends) != 0) return;
  const int watched = aWatched == TWatched::wStdout ? STDOUT_FILENO : STDERR_FILENO;
  const int other = aWatched == TWatched::wStdout ? STDERR_FILENO : STDOUT_FILENO;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // These actions run in the child in the order they are added: the pipe's write end becomes the
  // watched stream, the read end is closed, and the other stream is opened on aOtherTo.
  posix_spawn_file_actions_adddup2(&actions, ends[1], watched);
  posix_spawn_file_actions_addclose(&actions, ends[0]);
  posix_spawn_file_actions_addopen(&actions, other, aOtherTo.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  // With no shell in between, the pid is the program's own, so Signal and Kill reach it directly.
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) fPid = pid;
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its write end, or reading would never reach the end of the stream
  // after the child has exited.
  close(ends[1]);
  fWatched = fdopen(ends[0], "r");
}

TRunningProgram::~TRunningProgram() {
  // Does nothing after Finish, which has already reset fPid.
  Kill();
  if (fWatched) std::fclose(fWatched);
}

bool TRunningProgram::Started() const {
  return fPid > 0 && fWatched;
}

bool TRunningProgram::NextLine(std::string& aLine) {
  if (!fWatched) return false;
  char* line = nullptr;
  std::size_t capacity = 0;
  const ssize_t length = getline(&line, &capacity, fWatched);
  const bool got = length > 0 && line != nullptr;
  if (got) aLine = std::string(line, static_cast<std::size_t>(length));
  // getline allocates the buffer and may do so even when it fails, so it is freed on both paths.
  std::free(line);
  return got;
}

bool TRunningProgram::AwaitLine(const std::function<bool(const nlohmann::json&)>& aWanted) {
  std::string line;
  while (NextLine(line)) {
    // The false turns parse exceptions off; text that is not JSON reaches aWanted as a discarded
    // value.
    if (aWanted(nlohmann::json::parse(line, nullptr, false))) return true;
  }
  return false;
}

bool TRunningProgram::AwaitText(const std::string& aPart) {
  std::string line;
  while (NextLine(line)) {
    if (line.find(aPart) != std::string::npos) return true;
  }
  return false;
}

void TRunningProgram::Signal(int aSignal) {
  if (fPid > 0) kill(fPid, aSignal);
}

int TRunningProgram::Finish(std::vector<std::string>& aRest) {
  std::string line;
  // Reading to the end comes before waiting, because a child blocked on a full pipe would never
  // exit.
  while (NextLine(line))
    aRest.push_back(line);
  int status = 0;
  if (fPid <= 0 || waitpid(fPid, &status, 0) != fPid) return -1;
  // The child is reaped and its pid may be reused, so it is forgotten before the destructor could
  // signal it.
  fPid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void TRunningProgram::Kill() {
  if (fPid <= 0) return;
  kill(fPid, SIGKILL);
  // Waiting reaps the child, so no zombie is left and the process is gone on return.
  waitpid(fPid, nullptr, 0);
  fPid = -1;
}

TRun RunInProcess(const std::vector<std::string>& aArgs, std::shared_ptr<usb::IHidPlatform> aPlatform) {
  std::ostringstream out, err;
  TRun run;
  run.ExitCode = cli::RunCorvane(aArgs, cli::TConsole{out, err, false, {}}, std::move(aPlatform));
  run.Out = out.str();
  run.Err = err.str();
  return run;
}

Bytes ReadFile(const std::string& aPath) {
  const std::string text = ReadText(aPath);
  return Bytes(text.begin(), text.end());
}

void WriteFile(const std::string& aPath, const std::string& aText) {
  std::ofstream(aPath, std::ios::binary | std::ios::trunc) << aText;
}

void WriteFile(const std::string& aPath, const Bytes& aBytes) {
  std::ofstream file(aPath, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(aBytes.data()), static_cast<std::streamsize>(aBytes.size()));
}

Bytes RandomBytes(std::size_t aCount, std::uint32_t aSeed) {
  // The standard fixes the sequence of mt19937 for a seed. The plain remainder below keeps that
  // across platforms, which a library distribution would not promise, and yields 0 to 0xFE.
  std::mt19937 generator(aSeed);
  Bytes bytes(aCount);
  // 0xFF would read as "no data"; keep clear of it so every byte counts.
  for (std::uint8_t& byte : bytes)
    byte = static_cast<std::uint8_t>(generator() % 0xFF);
  return bytes;
}

std::string SrecCatHexFile(const std::string& aName, const std::vector<TPiece>& aPieces) {
  std::string inputs;
  for (std::size_t i = 0; i < aPieces.size(); ++i) {
    const std::string binary = ScratchPath(aName + "-piece" + std::to_string(i) + ".bin");
    WriteFile(binary, aPieces[i].Data);
    // Binary input starts at address 0, and -offset shifts it up to the piece's address, so
    // several pieces land in one HEX file at their own places.
    inputs += " " + Quote(binary) + " -Binary -offset " + std::to_string(aPieces[i].Address);
  }
  const std::string hex = ScratchPath(aName + ".hex");
  EXPECT_EQ(RunShell(std::string(TAVIK_SREC_CAT) + inputs + " -o " + Quote(hex) + " -Intel"), 0);
  return hex;
}

Bytes SrecCatImage(const std::string& aHexFile, std::uint32_t aBase, std::uint32_t aSize) {
  // In the scratch folder: the HEX file may be one of the repository's own.
  static int counter = 0;
  const std::string binary = ScratchPath(std::filesystem::path(aHexFile).filename().string() + "." +
                                         std::to_string(++counter) + ".image");
  // The filters apply in order: the offset first moves aBase down to 0, then the fill covers the
  // gaps from 0 up to aSize. With aBase 0x6C00 and aSize 4096 that is -offset -27648 -fill 0xFF 0
  // 4096.
  EXPECT_EQ(RunShell(std::string(TAVIK_SREC_CAT) + " " + Quote(aHexFile) + " -Intel -offset -" +
                     std::to_string(aBase) + " -fill 0xFF 0 " + std::to_string(aSize) + " -o " +
                     Quote(binary) + " -Binary"),
            0);
  return ReadFile(binary);
}

bool HaveTshark() {
  return std::string(TAVIK_TSHARK).find("NOTFOUND") == std::string::npos &&
         !std::string(TAVIK_TSHARK).empty();
}

std::vector<std::string> TsharkFields(const std::string& aCapture, const std::vector<std::string>& aFields) {
  // The output is written beside the capture, so the capture's directory must be writable.
  const std::string out = aCapture + ".fields";
  std::string command = std::string(TAVIK_TSHARK) + " -r " + Quote(aCapture) + " -T fields";
  for (const std::string& field : aFields)
    command += " -e " + field;
  command += " >" + Quote(out) + " 2>/dev/null";
  EXPECT_EQ(RunShell(command), 0) << command;
  std::vector<std::string> lines;
  std::istringstream in(ReadText(out));
  std::string line;
  while (std::getline(in, line))
    lines.push_back(line);
  return lines;
}

}  // namespace clitest
