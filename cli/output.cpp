#include "cli/output.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

#include "cli/exit_codes.h"
#include "cli/interrupts.h"

namespace cli {
namespace {

constexpr int kBarWidth = 30;

int Percent(std::int64_t aPosition, std::int64_t aMax) {
  if (aMax <= 0) return 0;
  if (aPosition < 0) aPosition = 0;
  if (aPosition > aMax) aPosition = aMax;
  return static_cast<int>(aPosition * 100 / aMax);
}

}  // namespace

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
  if (fJson || fVerbosity < aLevel) return;
  std::lock_guard lock(fMutex);
  EndProgressLocked();
  fConsole.Err << aLine << '\n';
  fConsole.Err.flush();
}

void TOutput::Status(const messages::TMessage& aMessage) {
  std::lock_guard lock(fMutex);
  if (fJson) {
    WriteJson({{"type", "status"}, {"id", messages::MessageKey(aMessage.Id)}, {"message", Words(aMessage)}});
    return;
  }
  if (fVerbosity < 0) return;
  EndProgressLocked();
  fConsole.Err << Words(aMessage) << '\n';
  fConsole.Err.flush();
}

void TOutput::Progress(const std::string& aStep, std::int64_t aPosition, std::int64_t aMax) {
  std::lock_guard lock(fMutex);
  const int percent = Percent(aPosition, aMax);
  if (aStep != fStep) {
    fStep = aStep;
    fLastPercent = -1;
  }
  if (fJson) {
    if (percent == fLastPercent) return;
    fLastPercent = percent;
    WriteJson({{"type", "progress"},
               {"step", aStep},
               {"position", aPosition},
               {"max", aMax},
               {"percent", percent}});
    return;
  }
  if (fVerbosity < 0) return;
  if (fConsole.ErrIsTerminal) {
    if (percent == fLastPercent) return;
    fLastPercent = percent;
    const int filled = percent * kBarWidth / 100;
    fConsole.Err << '\r' << aStep << " [" << std::string(static_cast<std::size_t>(filled), '#')
                 << std::string(static_cast<std::size_t>(kBarWidth - filled), ' ') << "] ";
    char number[8];
    std::snprintf(number, sizeof number, "%3d%%", percent);
    fConsole.Err << number;
    fConsole.Err.flush();
    fBarDrawn = true;
    return;
  }
  // Not a terminal: one line at each tenth of the way.
  const int tenth = percent / 10;
  if (fLastPercent >= 0 && tenth == fLastPercent / 10) return;
  fLastPercent = percent;
  fConsole.Err << aStep << ": " << tenth * 10 << "%\n";
  fConsole.Err.flush();
}

void TOutput::EndProgress() {
  std::lock_guard lock(fMutex);
  EndProgressLocked();
}

void TOutput::EndProgressLocked() {
  if (!fBarDrawn) return;
  fConsole.Err << '\n';
  fConsole.Err.flush();
  fBarDrawn = false;
}

void TOutput::WriteJson(const nlohmann::ordered_json& aLine) {
  // Device texts are not always valid UTF-8; they must not end the output.
  fConsole.Out << aLine.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
  fConsole.Out.flush();
}

int TOutput::Result(const std::string& aCommand, const nlohmann::ordered_json& aResult) {
  std::lock_guard lock(fMutex);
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
  return FailLocked(aCommand, aExitCode, aKey, aText, nlohmann::ordered_json::array(), aDetails);
}

int TOutput::FailLocked(const std::string& aCommand, int aExitCode, const std::string& aKey,
                        const std::string& aText, const nlohmann::ordered_json& aArgs,
                        const nlohmann::ordered_json& aDetails) {
  EndProgressLocked();
  fFinished = true;
  const int signal = HeldBackSignal();
  if (signal != 0) aExitCode = InterruptedExitCode(signal);
  if (fJson) {
    nlohmann::ordered_json line{{"type", "error"}, {"command", aCommand}, {"exit_code", aExitCode},
                                {"id", aKey},      {"args", aArgs},       {"message", aText}};
    if (signal != 0) line["interrupted"] = true;
    if (!aDetails.is_null()) line["details"] = aDetails;
    WriteJson(line);
  } else {
    // Joined station messages are separated by carriage returns, which a terminal would overprint.
    std::string text = aText;
    std::replace(text.begin(), text.end(), '\r', '\n');
    fConsole.Err << "corvane: " << text << '\n';
    if (signal != 0) fConsole.Err << "corvane: interrupted; the write was finished first.\n";
    fConsole.Err.flush();
  }
  return aExitCode;
}

bool TOutput::Finished() const {
  std::lock_guard lock(fMutex);
  return fFinished;
}

}  // namespace cli
