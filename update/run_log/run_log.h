#pragma once

// The log of one run of a program, for support: what was found, each step of an update and how it
// ended, and at TAVIK_LOG=trace every report. Writing it never stops or holds up the program: when
// the file cannot be written the log says so once on stderr and goes quiet.

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace runlog {

// A file is not written beyond this; a trace of a whole update takes well under half of it.
inline constexpr std::size_t kMaxLogBytes = 4 * 1024 * 1024;

// TAVIK_LOG=trace asks for every report in the log.
bool TraceRequested();

class TRunLog {
 public:
  TRunLog() = default;
  ~TRunLog();
  TRunLog(const TRunLog&) = delete;
  TRunLog& operator=(const TRunLog&) = delete;

  struct TStart {
    std::string Program;
    std::string Version;
    // The command line as given, file names and all, as one line.
    std::string Options;
    std::chrono::system_clock::time_point Time = std::chrono::system_clock::now();
    long ProcessId = 0;
    bool Trace = false;
  };

  // Starts a new file in aFolder (made when missing) and removes the logs of earlier runs beyond
  // the newest kKeptWritingOrFailedRuns and kKeptReadOnlyRuns. False, after one line on stderr, when
  // it cannot be written; the log then stays closed.
  bool Open(const std::optional<std::filesystem::path>& aFolder, const TStart& aStart);
  // This run writes to a device: its log is kept as that of a writing run however the run ends.
  void NoteWriting();
  // The exit code and the kind of run in the last lines, then closed: read-only when nothing was
  // written and aExitCode is 0.
  void End(int aExitCode);
  // Closed without naming a kind, so the log counts as a writing or failed run's: for ends that
  // cannot tell (a signal, a test).
  void Close();

  bool IsOpen() const;
  bool Trace() const;
  // The file's path, or empty when closed.
  std::filesystem::path Path() const;
  // The file's path for telling the user where the log of a failed run is: empty when no file was
  // opened, or when it was asked for already since, so that the user is told once however the
  // failure came about.
  std::filesystem::path PathToTell();

  // One line, with the time since the start in front. Any thread. The user's home folder is written
  // as "~" wherever a text carries it; line ends in aText start lines indented under it, and other
  // control characters are written as \xNN, so that no text can pass for a line of its own.
  void Write(std::string_view aText);

 private:
  void WriteLocked(std::string_view aLine);
  void GiveUp(const char* aReason);

  mutable std::mutex fMutex;
  std::FILE* fFile = nullptr;
  std::filesystem::path fPath;
  std::string fProgram;
  std::string fHome;
  std::chrono::steady_clock::time_point fStart;
  std::size_t fWritten = 0;
  bool fTrace = false;
  bool fComplained = false;
  bool fWriting = false;
  bool fPathTold = false;
};

// The process's own log, which both programs open at their start; closed (and writing nothing)
// until then.
TRunLog& ProcessLog();

// Opens the process's log in LogFolder() for this process, tracing when TAVIK_LOG=trace asks for it.
bool OpenProcessLog(const std::string& aProgram, const std::string& aVersion, const std::string& aOptions);

// A line in the process's log.
inline void Log(std::string_view aText) {
  ProcessLog().Write(aText);
}

}  // namespace runlog
