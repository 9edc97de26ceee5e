#include "update/run_log/run_log.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <system_error>

#include "update/run_log/log_folder.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#define RUNLOG_PROCESS_ID() static_cast<long>(_getpid())
#else
#include <unistd.h>
#define RUNLOG_PROCESS_ID() static_cast<long>(getpid())
#endif

namespace runlog {
namespace {

std::string HomeFolder() {
#ifdef _WIN32
  const char* home = std::getenv("USERPROFILE");
#else
  const char* home = std::getenv("HOME");
#endif
  if (home == nullptr) return {};
  std::string text = home;
  while (text.size() > 1 && (text.back() == '/' || text.back() == '\\'))
    text.pop_back();
  // "/" as home would turn every path into "~..."; such a home hides nothing anyway.
  return text.size() > 1 ? text : std::string();
}

// A file made for this run alone: never one someone else put there under this name, appended to or
// overwritten. Bytes go in as they are: Windows' text mode would make every "\n" two bytes and carry
// the file past its bound.
std::FILE* CreateNewFile(const std::filesystem::path& aPath) {
#ifdef _WIN32
  // The wide name, so that a user name outside the ANSI code page still makes a reachable path.
  const int descriptor =
      _wopen(aPath.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  if (descriptor < 0) return nullptr;
  std::FILE* file = _fdopen(descriptor, "wb");
  if (file == nullptr) _close(descriptor);
  return file;
#else
  return std::fopen(aPath.c_str(), "wx");
#endif
}

std::string WithoutHome(std::string_view aText, const std::string& aHome) {
  std::string text(aText);
  if (aHome.empty()) return text;
  for (std::size_t at = text.find(aHome); at != std::string::npos; at = text.find(aHome, at + 1))
    text.replace(at, aHome.size(), "~");
  return text;
}

// aText as the rest of one log line: a line end (LF, CR or CRLF, as joined station messages carry)
// continues under the text, other control characters become \xNN.
std::string OneLine(std::string_view aText) {
  static constexpr std::string_view kIndent = "\n              ";
  std::string line;
  line.reserve(aText.size());
  for (std::size_t i = 0; i < aText.size(); ++i) {
    const auto c = static_cast<unsigned char>(aText[i]);
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < aText.size() && aText[i + 1] == '\n') ++i;
      line += kIndent;
    } else if ((c < 0x20 && c != '\t') || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(c));
      line += escaped;
    } else {
      line += static_cast<char>(c);
    }
  }
  return line;
}

}  // namespace

bool TraceRequested() {
  const char* level = std::getenv("TAVIK_LOG");
  return level != nullptr && std::strcmp(level, "trace") == 0;
}

TRunLog::~TRunLog() {
  Close();
}

bool TRunLog::Open(const std::optional<std::filesystem::path>& aFolder, const TStart& aStart) {
  std::lock_guard lock(fMutex);
  if (fFile != nullptr) {
    std::fclose(fFile);
    fFile = nullptr;
  }
  fProgram = aStart.Program;
  fHome = HomeFolder();
  fComplained = false;
  fWritten = 0;
  fWriting = false;
  fPathTold = false;
  fPath.clear();
  if (!aFolder) {
#ifdef _WIN32
    GiveUp("no place for it (LOCALAPPDATA is not set)");
#else
    GiveUp("no place for it (neither XDG_STATE_HOME nor HOME is set)");
#endif
    return false;
  }
  std::error_code error;
  std::filesystem::create_directories(*aFolder, error);
  const std::filesystem::path path = *aFolder / LogFileName(aStart.Time, aStart.ProcessId, aStart.Program);
  fFile = CreateNewFile(path);
  if (fFile == nullptr) {
    GiveUp(std::strerror(errno));
    return false;
  }
  fPath = path;
  fStart = std::chrono::steady_clock::now();
  fTrace = aStart.Trace;
  RemoveOldLogs(*aFolder, kKeptWritingOrFailedRuns, kKeptReadOnlyRuns, path);
  WriteLocked("started " + UtcText(aStart.Time, "%Y-%m-%d %H:%M:%S UTC"));
  WriteLocked(OneLine("program " + aStart.Program + " " + aStart.Version));
  if (!aStart.Options.empty()) WriteLocked(OneLine("options " + WithoutHome(aStart.Options, fHome)));
  if (fTrace) WriteLocked("every report follows (TAVIK_LOG=trace)");
  return fFile != nullptr;
}

void TRunLog::NoteWriting() {
  std::lock_guard lock(fMutex);
  fWriting = true;
}

void TRunLog::End(int aExitCode) {
  std::lock_guard lock(fMutex);
  WriteLocked("ended with exit code " + std::to_string(aExitCode));
  WriteLocked(fWriting || aExitCode != 0 ? kWritingOrFailedLine : kReadOnlyLine);
  if (fFile == nullptr) return;
  std::fclose(fFile);
  fFile = nullptr;
}

void TRunLog::Close() {
  std::lock_guard lock(fMutex);
  if (fFile == nullptr) return;
  std::fclose(fFile);
  fFile = nullptr;
}

bool TRunLog::IsOpen() const {
  std::lock_guard lock(fMutex);
  return fFile != nullptr;
}

bool TRunLog::Trace() const {
  std::lock_guard lock(fMutex);
  return fFile != nullptr && fTrace;
}

std::filesystem::path TRunLog::Path() const {
  std::lock_guard lock(fMutex);
  return fFile != nullptr ? fPath : std::filesystem::path();
}

std::filesystem::path TRunLog::PathToTell() {
  std::lock_guard lock(fMutex);
  // Also once the log has filled up or could not go on: what it holds is still there.
  if (fPath.empty() || fPathTold) return {};
  fPathTold = true;
  return fPath;
}

void TRunLog::Write(std::string_view aText) {
  std::lock_guard lock(fMutex);
  if (fFile == nullptr) return;
  WriteLocked(OneLine(WithoutHome(aText, fHome)));
}

void TRunLog::WriteLocked(std::string_view aLine) {
  if (fFile == nullptr) return;
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - fStart)
          .count();
  char head[32];
  std::snprintf(head, sizeof head, "[%7lld.%03lld] ", static_cast<long long>(elapsed / 1000),
                static_cast<long long>(elapsed % 1000));
  std::string line = head;
  line.append(aLine);
  line += '\n';
  static constexpr std::string_view kFull = "[...] the log is full; later lines are left out\n";
  if (fWritten + line.size() + kFull.size() > kMaxLogBytes) {
    std::fwrite(kFull.data(), 1, kFull.size(), fFile);
    std::fclose(fFile);
    fFile = nullptr;
    return;
  }
  // Flushed line by line: the log is read after a run that went wrong, perhaps one that crashed.
  if (std::fwrite(line.data(), 1, line.size(), fFile) != line.size() || std::fflush(fFile) != 0) {
    GiveUp(std::strerror(errno));
    return;
  }
  fWritten += line.size();
}

void TRunLog::GiveUp(const char* aReason) {
  if (fFile != nullptr) {
    std::fclose(fFile);
    fFile = nullptr;
  }
  if (fComplained) return;
  fComplained = true;
  std::fprintf(stderr, "%s: the run's log is not written: %s\n", fProgram.c_str(), aReason);
}

TRunLog& ProcessLog() {
  static TRunLog log;
  return log;
}

bool OpenProcessLog(const std::string& aProgram, const std::string& aVersion, const std::string& aOptions) {
  TRunLog::TStart start;
  start.Program = aProgram;
  start.Version = aVersion;
  start.Options = aOptions;
  start.ProcessId = RUNLOG_PROCESS_ID();
  start.Trace = TraceRequested();
  return ProcessLog().Open(LogFolder(), start);
}

}  // namespace runlog
