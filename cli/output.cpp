/*
 * Formats progress lines and writes notes, status, progress and the final result or error, either
 * as text on two streams or as one JSON object per line. Output goes out under fMutex, which is
 * not recursive: the public methods take it, while WriteJson and the helpers ending in Locked
 * expect it to be held already. A bar drawn in place leaves the cursor on its line, so text output
 * ends the bar first. Both endings, Result and FailLocked, let a signal held back during a write
 * phase replace the exit code, and Result turns into an error when a registered side file was not
 * written.
 */
#include "cli/output.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <ostream>

#include "cli/exit_codes.h"
#include "cli/interrupts.h"
#include "update/run_log/run_log.h"

namespace cli {
namespace {

constexpr int kBarWidth = 30;
constexpr int kMinBarWidth = 10;
constexpr int kDefaultColumns = 80;

// Clamps before multiplying, so a position outside the range still gives 0 to 100, and a maximum
// of zero or less gives 0 instead of a division by zero. The division rounds down: 299 of 300 is
// 99, and 100 appears only when the maximum is reached.
int Percent(std::int64_t aPosition, std::int64_t aMax) {
  if (aMax <= 0) return 0;
  if (aPosition < 0) aPosition = 0;
  if (aPosition > aMax) aPosition = aMax;
  return static_cast<int>(aPosition * 100 / aMax);
}

// "14/30 KiB", "900/4096 bytes": small totals in bytes, others in whole KiB.
std::string BytesOfTotal(std::int64_t aBytes, std::int64_t aTotal) {
  if (aTotal < 10 * 1024) return std::to_string(aBytes) + "/" + std::to_string(aTotal) + " bytes";
  // Both figures round down on their own: 15000 of 30720 bytes reads "14/30 KiB".
  return std::to_string(aBytes / 1024) + "/" + std::to_string(aTotal / 1024) + " KiB";
}

// "0:07", "12:30", "1:02:03".
std::string Elapsed(std::chrono::seconds aElapsed) {
  // A negative duration counts as zero. 3723 seconds gives 3723 / 3600 = 1, 3723 / 60 % 60 = 2 and
  // 3723 % 60 = 3, so "1:02:03".
  const long long total = std::max<long long>(aElapsed.count(), 0);
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
  }
  return text;
}

// The first aWidth characters of a UTF-8 text.
std::string Leading(const std::string& aText, std::size_t aWidth) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < aText.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character. Cutting only where a new one starts keeps a
    // multi-byte character whole.
    const bool starts = (static_cast<unsigned char>(aText[i]) & 0xC0) != 0x80;
    if (starts && characters++ == aWidth) return aText.substr(0, i);
  }
  return aText;
}

}  // namespace

std::size_t DisplayWidth(const std::string& aText) {
  return static_cast<std::size_t>(std::count_if(aText.begin(), aText.end(), [](char aByte) {
    return (static_cast<unsigned char>(aByte) & 0xC0) != 0x80;
  }));
}

std::string ProgressLine(const std::string& aStep, int aPercent, std::int64_t aBytes,
                         std::int64_t aTotalBytes, std::chrono::seconds aElapsed, int aColumns) {
  char number[8];
  // The clamp also keeps the text within the buffer, "100%" at most. The padding to three digits
  // keeps the width steady while the percent grows.
  std::snprintf(number, sizeof number, "%3d%%", std::clamp(aPercent, 0, 100));
  std::string tail = number;
  if (aTotalBytes >= 0) tail += " " + BytesOfTotal(aBytes, aTotalBytes);
  tail += " " + Elapsed(aElapsed);
  const std::size_t columns = static_cast<std::size_t>(std::max(aColumns, 0));
  const std::size_t tailWidth = DisplayWidth(tail);
  // With no column left beside the tail, only the percent is shown, itself cut to the width; zero
  // columns give an empty line.
  if (tailWidth >= columns) return Leading(std::string(number), columns);
  // The step and its blank, then " [bar]" where it has room, then the tail.
  const std::size_t stepWidth = DisplayWidth(aStep);
  const std::size_t room = columns - tailWidth;
  // The 1 and 3 are the blank, the two brackets and the blank after them. For a step 7 wide and
  // the tail " 47% 14/30 KiB 0:07", 19 wide, 79 columns leave room for 60 and a full bar of 30,
  // with 47 * 30 / 100 = 14 signs filled. At 40 columns the room is 21, just enough for a bar of
  // 10; at 39 the bar is dropped.
  if (stepWidth + 1 + 3 + kMinBarWidth <= room) {
    const int bar = static_cast<int>(std::min<std::size_t>(kBarWidth, room - stepWidth - 1 - 3));
    const int filled = std::clamp(aPercent, 0, 100) * bar / 100;
    return aStep + " [" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(bar - filled), ' ') + "] " + tail;
  }
  if (stepWidth + 1 <= room) return aStep + " " + tail;
  // Too narrow for the whole step: as much of it as fits, marked as cut.
  if (room >= 5) return Leading(aStep, room - 4) + "... " + tail;
  // Fewer than 5 columns cannot hold one character of the step, the three dots and a blank, so the
  // step is left out.
  return tail;
}

std::string Counted(std::size_t aCount, const std::string& aNoun) {
  return std::to_string(aCount) + " " + aNoun + (aCount == 1 ? "" : "s");
}

std::string Hex32(std::uint32_t aValue) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(aValue));
  return text;
}

TOutput::TOutput(TConsole aConsole, bool aJson, int aVerbosity, messages::TLanguage aLanguage)
    : fConsole(aConsole), fJson(aJson), fVerbosity(aVerbosity), fLanguage(aLanguage) {}

std::string TOutput::Words(const messages::TMessage& aMessage) const {
  // FailLocked also sends this text to the run's log, so with JSON output the log gets the German
  // wording too.
  return messages::Render(aMessage, fJson ? messages::TLanguage::lGerman : fLanguage);
}

void TOutput::Text(const std::string& aLine) {
  if (fJson) return;
  std::lock_guard lock(fMutex);
  EndProgressLocked();
  fConsole.Out << aLine << '\n';
  fConsole.Out.flush();
}

void TOutput::Note(const std::string& aLine) {
  Detail(0, aLine);
}

void TOutput::Alert(const std::string& aLine) {
  std::lock_guard lock(fMutex);
  EndProgressLocked();
  fConsole.Err << aLine << '\n';
  fConsole.Err.flush();
}

void TOutput::Detail(int aLevel, const std::string& aLine) {
  // Quiet is -1, so even level 0, which Note uses, is dropped then. Both members are const, so
  // they can be read before the lock is taken.
  if (fJson || fVerbosity < aLevel) return;
  std::lock_guard lock(fMutex);
  EndProgressLocked();
  fConsole.Err << aLine << '\n';
  fConsole.Err.flush();
}

void TOutput::Status(const messages::TMessage& aMessage) {
  std::lock_guard lock(fMutex);
  if (fJson) {
    // Written before the verbosity is looked at: quiet silences the text form only, and a JSON
    // reader still gets its status events.
    WriteJson({{"type", "status"}, {"id", messages::MessageKey(aMessage.Id)}, {"message", Words(aMessage)}});
    return;
  }
  if (fVerbosity < 0) return;
  EndProgressLocked();
  fConsole.Err << Words(aMessage) << '\n';
  fConsole.Err.flush();
}

void TOutput::Progress(const std::string& aStep, std::int64_t aPosition, std::int64_t aMax,
                       std::int64_t aBytesPerUnit) {
  std::lock_guard lock(fMutex);
  const int percent = Percent(aPosition, aMax);
  const auto now = std::chrono::steady_clock::now();
  // A step is known by its text alone: two steps in a row with the same text share one start time.
  // The -1 matches no real percent, so a new step is reported at once, even at 0.
  if (aStep != fStep) {
    fStep = aStep;
    fStepStart = now;
    fLastPercent = -1;
  }
  const bool counted = aBytesPerUnit > 0;
  const std::int64_t bytes = counted ? std::clamp<std::int64_t>(aPosition, 0, aMax) * aBytesPerUnit : 0;
  // -1 tells ProgressLine to leave the byte figures out.
  const std::int64_t totalBytes = counted ? aMax * aBytesPerUnit : -1;
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - fStepStart);
  if (fJson) {
    // One event per change of percent, so a step whose position only grows gives at most 101,
    // however often this is called.
    if (percent == fLastPercent) return;
    fLastPercent = percent;
    nlohmann::ordered_json line{
        {"type", "progress"}, {"step", aStep}, {"position", aPosition}, {"max", aMax}, {"percent", percent}};
    if (counted) {
      line["bytes"] = bytes;
      line["total_bytes"] = totalBytes;
    }
    WriteJson(line);
    return;
  }
  if (fVerbosity < 0) return;
  if (fConsole.ErrIsTerminal) {
    // Columns runs while fMutex is held, so it must not call back into this object.
    const int columns = fConsole.Columns ? fConsole.Columns() : kDefaultColumns;
    // The last column stays free: a line that fills it makes some terminals wrap at once.
    const std::string line = ProgressLine(aStep, percent, bytes, totalBytes, elapsed, columns - 1);
    // After another line has ended the bar, fBarDrawn is false and the same text is drawn again
    // below it.
    if (line == fLastLine && fBarDrawn) return;
    // ProgressLine keeps to columns - 1, so width never exceeds the bound below and the unsigned
    // subtraction cannot wrap. Going from 60 to 55 columns adds 5 blanks; in a window narrowed
    // meanwhile the bound stops them from running onto the next line.
    const std::size_t width = DisplayWidth(line);
    // What is left of a longer line is overwritten with blanks, as long as they fit.
    const std::size_t blanks =
        fLastWidth > width ? std::min(fLastWidth, static_cast<std::size_t>(std::max(columns - 1, 0))) - width
                           : 0;
    fConsole.Err << '\r' << line << std::string(blanks, ' ');
    fConsole.Err.flush();
    fLastLine = line;
    fLastWidth = width;
    fLastPercent = percent;
    fBarDrawn = true;
    return;
  }
  // Not a terminal: one line at each tenth of the way.
  const int tenth = percent / 10;
  // Going from 38 to 41 prints "40%" and 47 prints nothing; a jump from 38 to 65 prints the single
  // line "60%". The percent is rounded down to its tenth, while the bytes beside it are the exact
  // position.
  if (fLastPercent >= 0 && tenth == fLastPercent / 10) return;
  fLastPercent = percent;
  fConsole.Err << aStep << ": " << tenth * 10 << '%';
  if (counted) fConsole.Err << " (" << BytesOfTotal(bytes, totalBytes) << ", " << Elapsed(elapsed) << ')';
  fConsole.Err << '\n';
  fConsole.Err.flush();
}

void TOutput::EndProgress() {
  std::lock_guard lock(fMutex);
  EndProgressLocked();
}

void TOutput::EndProgressLocked() {
  // Needs fMutex held. The step and its start time are kept, so a bar drawn again after a line in
  // between goes on with its elapsed time.
  if (!fBarDrawn) return;
  fConsole.Err << '\n';
  fConsole.Err.flush();
  fBarDrawn = false;
  fLastLine.clear();
  fLastWidth = 0;
}

void TOutput::WriteJson(const nlohmann::ordered_json& aLine) {
  // Device texts are not always valid UTF-8; they must not end the output.
  fConsole.Out << aLine.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
  fConsole.Out.flush();
}

void TOutput::AddSideFile(const std::string& aName, std::function<bool()> aWritten) {
  std::lock_guard lock(fMutex);
  // The check runs later, inside Result and under fMutex, so it must not call this object, and
  // what it refers to must live until then.
  fSideFiles.emplace_back(aName, std::move(aWritten));
}

int TOutput::Result(const std::string& aCommand, const nlohmann::ordered_json& aResult) {
  std::lock_guard lock(fMutex);
  // Checked before anything final is written, so that no success is reported and then taken back.
  // The first file that fails ends the check, and the result goes along as the error's details,
  // which only the JSON form shows.
  for (const auto& [name, written] : fSideFiles) {
    if (!written()) {
      return FailLocked(
          aCommand, ecFailed, "file-not-written",
          "The command itself succeeded, but " + name + " could not be written whole (is the disk full?).",
          nlohmann::ordered_json::array({name}), aResult);
    }
  }
  EndProgressLocked();
  fFinished = true;
  const int signal = HeldBackSignal();
  const int code = signal != 0 ? InterruptedExitCode(signal) : ecSuccess;
  if (fJson) {
    nlohmann::ordered_json line{{"type", "result"}, {"command", aCommand}, {"exit_code", code}};
    if (signal != 0) line["interrupted"] = true;
    line["result"] = aResult;
    WriteJson(line);
  } else if (signal != 0) {
    fConsole.Err << "corvane: interrupted; the write was finished first.\n";
    fConsole.Err.flush();
  }
  return code;
}

int TOutput::Fail(const std::string& aCommand, int aExitCode, const messages::TMessage& aMessage,
                  const nlohmann::ordered_json& aDetails) {
  std::lock_guard lock(fMutex);
  return FailLocked(aCommand, aExitCode, std::string(messages::MessageKey(aMessage.Id)), Words(aMessage),
                    aMessage.Args, aDetails);
}

int TOutput::Fail(const std::string& aCommand, int aExitCode, const messages::TMessages& aMessages,
                  const nlohmann::ordered_json& aDetails) {
  // A station that refuses the finalization leaves no message at all.
  const messages::TMessage latest =
      aMessages.empty() ? messages::TMessage{messages::TMessageId::miText, {""}} : aMessages.front();
  std::lock_guard lock(fMutex);
  return FailLocked(aCommand, aExitCode, std::string(messages::MessageKey(latest.Id)),
                    messages::Render(aMessages, fJson ? messages::TLanguage::lGerman : fLanguage),
                    latest.Args, aDetails);
}

int TOutput::Fail(const std::string& aCommand, int aExitCode, const std::string& aKey,
                  const std::string& aText, const nlohmann::ordered_json& aDetails) {
  std::lock_guard lock(fMutex);
  // An explicit empty array, so that "args" is [] and not null for the reader.
  return FailLocked(aCommand, aExitCode, aKey, aText, nlohmann::ordered_json::array(), aDetails);
}

int TOutput::FailLocked(const std::string& aCommand, int aExitCode, const std::string& aKey,
                        const std::string& aText, const nlohmann::ordered_json& aArgs,
                        const nlohmann::ordered_json& aDetails) {
  EndProgressLocked();
  fFinished = true;
  const int signal = HeldBackSignal();
  // The caller's code is given up here: an error after a held-back Ctrl+C returns 130, and the id
  // and message still tell what failed.
  if (signal != 0) aExitCode = InterruptedExitCode(signal);
  // Whatever failed, before a device was opened or after, support reads what the user was told.
  runlog::Log("error " + aKey + ": " + aText);
  const std::filesystem::path log = runlog::ProcessLog().PathToTell();
  if (fJson) {
    nlohmann::ordered_json line{{"type", "error"}, {"command", aCommand}, {"exit_code", aExitCode},
                                {"id", aKey},      {"args", aArgs},       {"message", aText}};
    if (signal != 0) line["interrupted"] = true;
    if (!aDetails.is_null()) line["details"] = aDetails;
    if (!log.empty()) line["log"] = log.string();
    WriteJson(line);
  } else {
    // Joined station messages are separated by carriage returns, which a terminal would overprint.
    std::string text = aText;
    std::replace(text.begin(), text.end(), '\r', '\n');
    fConsole.Err << "corvane: " << text << '\n';
    if (signal != 0) fConsole.Err << "corvane: interrupted; the write was finished first.\n";
    if (!log.empty()) fConsole.Err << "corvane: log " << log.string() << '\n';
    fConsole.Err.flush();
  }
  return aExitCode;
}

bool TOutput::Finished() const {
  // The flag is set and the final output written under one hold of the lock, so true means that
  // output has already gone out.
  std::lock_guard lock(fMutex);
  return fFinished;
}

}  // namespace cli
