#pragma once

// Everything `corvane` prints goes through here, so that the two output forms stay apart:
// - text: the result on stdout, status, progress and errors on stderr;
// - --json: JSON Lines on stdout only (status and progress events, then exactly one result or error
//   object) and nothing else on stdout.
// Progress redraws one line in place only when stderr is a terminal; otherwise it prints a line at
// each tenth of the way, so that logs stay readable. Callable from any thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "messages/messages.h"

namespace cli {

struct TConsole {
  std::ostream& Out;
  std::ostream& Err;
  bool ErrIsTerminal = false;
  // The terminal's width in columns, asked at every redraw so that a resized window is followed;
  // unset: 80.
  std::function<int()> Columns;
};

class TOutput {
 public:
  // aVerbosity: -1 quiet, 0 normal, 1 and more with -v. aLanguage is that of the text form; the JSON
  // form keeps the German texts next to its language-neutral ids.
  TOutput(TConsole aConsole, bool aJson, int aVerbosity,
          messages::TLanguage aLanguage = messages::LanguageFromEnvironment());

  bool Json() const { return fJson; }
  int Verbosity() const { return fVerbosity; }
  std::ostream& ErrStream() { return fConsole.Err; }
  // aMessage in the words this output is read in.
  std::string Words(const messages::TMessage& aMessage) const;

  // A line of the result in text form (stdout); nothing with --json.
  void Text(const std::string& aLine);
  // A remark on stderr in text form, unless quiet; nothing with --json.
  void Note(const std::string& aLine);
  // A line on stderr whatever the form and verbosity: something the user must know at once.
  void Alert(const std::string& aLine);
  // A remark shown from verbosity aLevel on, on stderr; nothing with --json.
  void Detail(int aLevel, const std::string& aLine);
  // A step of a long operation: a line on stderr, or a status event with its id.
  void Status(const messages::TMessage& aMessage);
  // Progress of the current step, aStep in the words this output is read in; aMax > 0. Position and
  // maximum count units of aBytesPerUnit bytes each; 0 for steps that write no bytes (an erase).
  void Progress(const std::string& aStep, std::int64_t aPosition, std::int64_t aMax,
                std::int64_t aBytesPerUnit = 1);
  // Ends a progress bar drawn in place.
  void EndProgress();

  // A file written beside the output, such as a capture: a result becomes an error when aWritten says
  // the file could not be written whole, since what the user asked for is missing.
  void AddSideFile(const std::string& aName, std::function<bool()> aWritten);

  // The final result; returns ecSuccess, or the interrupted code when a signal was held back meanwhile.
  int Result(const std::string& aCommand, const nlohmann::ordered_json& aResult);
  // The final error, from the procedure's message catalog; returns aExitCode.
  int Fail(const std::string& aCommand, int aExitCode, const messages::TMessage& aMessage,
           const nlohmann::ordered_json& aDetails = nullptr);
  // The final error as the station reported it: the id and arguments of its latest message, the
  // text of all of them.
  int Fail(const std::string& aCommand, int aExitCode, const messages::TMessages& aMessages,
           const nlohmann::ordered_json& aDetails = nullptr);
  // The final error in the tool's own words: aKey for machines, aText for people.
  int Fail(const std::string& aCommand, int aExitCode, const std::string& aKey, const std::string& aText,
           const nlohmann::ordered_json& aDetails = nullptr);
  // Whether a final result or error was given.
  bool Finished() const;

 private:
  void EndProgressLocked();
  void WriteJson(const nlohmann::ordered_json& aLine);
  int FailLocked(const std::string& aCommand, int aExitCode, const std::string& aKey,
                 const std::string& aText, const nlohmann::ordered_json& aArgs,
                 const nlohmann::ordered_json& aDetails);

  TConsole fConsole;
  const bool fJson;
  const int fVerbosity;
  const messages::TLanguage fLanguage;
  mutable std::mutex fMutex;
  bool fBarDrawn = false;
  std::string fStep;
  std::chrono::steady_clock::time_point fStepStart;
  int fLastPercent = -1;
  std::string fLastLine;       // as last drawn in place
  std::size_t fLastWidth = 0;  // its width in columns
  bool fFinished = false;
  std::vector<std::pair<std::string, std::function<bool()>>> fSideFiles;
};

// "1 sector", "2 sectors": aCount with aNoun, its plural formed with an "s".
std::string Counted(std::size_t aCount, const std::string& aNoun);

// One progress line in at most aColumns columns: the step, a bar where there is room, the percent,
// the bytes so far and the total (aTotalBytes < 0: none) and the time since the step began. The step
// is shortened when nothing else fits.
std::string ProgressLine(const std::string& aStep, int aPercent, std::int64_t aBytes,
                         std::int64_t aTotalBytes, std::chrono::seconds aElapsed, int aColumns);

// Columns a UTF-8 text takes on a terminal (one per character; the texts here have no wide ones).
std::size_t DisplayWidth(const std::string& aText);

// Text for a byte count or address, "0x" and 8 upper-case hexadecimal digits.
std::string Hex32(std::uint32_t aValue);

}  // namespace cli
