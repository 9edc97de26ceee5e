// corvane tavik update: the wizard's update through the same procedure, in a terminal.
#include <cctype>
#include <charconv>
#include <nlohmann/json.hpp>
#include <optional>

#include "cli/commands.h"
#include "cli/console_update_progress.h"
#include "cli/exit_codes.h"
#include "cli/hex_file.h"
#include "cli/interrupts.h"
#include "containers/binary_container.h"
#include "containers/string_container.h"
#include "resources/carried_resources.h"
#include "update/connection_check.h"
#include "update/update_plan.h"
#include "update/update_thread.h"

namespace cli {
namespace {

// "1.05" or "V1.05": the high byte before the point, the two nibbles of the low byte after it, all
// hexadecimal, as the Tavik's versions are shown.
std::optional<std::uint16_t> ParseVersion(std::string aText) {
  // The text is taken by value so that the prefix can be cut off here without changing the
  // caller's string.
  if (!aText.empty() && (aText[0] == 'V' || aText[0] == 'v')) aText.erase(0, 1);
  const std::size_t point = aText.find('.');
  // Allows one or two digits before the point and exactly two after it: "1.05" has its point at 1
  // and a length of 4. "1.5", ".05" and "100.05" are refused. The limits also keep each half
  // within one byte.
  if (point == std::string::npos || point == 0 || point > 2 || aText.size() != point + 3) return std::nullopt;
  unsigned high = 0, low = 0;
  const char* begin = aText.data();
  // from_chars stops at the first character it cannot use, so comparing the end pointer refuses a
  // half that is only partly hexadecimal, such as "1G", instead of taking it as 1.
  if (std::from_chars(begin, begin + point, high, 16).ptr != begin + point) return std::nullopt;
  if (std::from_chars(begin + point + 1, begin + aText.size(), low, 16).ptr != begin + aText.size()) {
    return std::nullopt;
  }
  // "1.05" gives high 0x01 and low 0x05, together 0x0105; "10.2A" gives 0x102A.
  return static_cast<std::uint16_t>((high << 8) | low);
}

// The two messages that end an update without writing and still count as success. The dry run
// tests its plan's message with this, the real update its final error, so both give the same kind
// of result.
bool IsNothingToDo(messages::TMessageId aId) {
  return aId == messages::TMessageId::miAlreadyUpToDate || aId == messages::TMessageId::miNoUpdateNecessary;
}

// The update's end when it had nothing to do: a result, not an error.
int NothingToDo(const TCommandContext& aContext, const messages::TMessage& aMessage, bool aDryRun) {
  if (!aContext.Out.Json()) aContext.Out.Text(aContext.Out.Words(aMessage));
  // Updated false next to a successful exit code lets a script tell this end from a real update.
  // The DryRun key is added only for a dry run.
  nlohmann::ordered_json result{{"Updated", false}};
  if (aDryRun) result["DryRun"] = true;
  result["Id"] = std::string(messages::MessageKey(aMessage.Id));
  result["Message"] = messages::Render(aMessage);
  return aContext.Out.Result(aContext.Options.Command, result);
}

// What the Tavik runs, found out as the update would, but leaving it running what it ran.
std::optional<update::TTavikFound> ProbeTavik(station::TDevice& aDevice, messages::TMessage& aError) {
  update::TTavikFound found;
  // Test mode is tried first because the version can be read there. Only if it cannot be entered
  // is boot mode tried, and if that fails too, no Tavik is reported.
  if (aDevice.TVX_EnterTestMode()) {
    std::uint8_t xbus = 0, xbusSub = 0;
    const bool read = aDevice.TVX_GetVersionInfo(xbus, xbusSub, found.SoftwareVersion);
    // Test mode is left before the result of the read is looked at, so a failed read does not
    // leave the Tavik in it.
    aDevice.TVX_ExitTestMode();
    if (!read) {
      aError = {messages::TMessageId::miTavikVersionNotRead, {}};
      return std::nullopt;
    }
    return found;
  }
  if (!aDevice.TVX_EnterBootMode()) {
    aError = {messages::TMessageId::miNoTavik, {}};
    return std::nullopt;
  }
  // No version is read on this path, so SoftwareVersion keeps its initial value. Callers must look
  // at BootMode before they use it.
  found.BootMode = true;
  return found;
}

// What the update would do, found out with the same checks and the same plan, without writing.
int DryRun(const TCommandContext& aContext, station::TDevice& aDevice,
           const update::TUpdateRequest& aRequest) {
  const std::string& command = aContext.Options.Command;
  // The station is checked before the Tavik is probed, as the probe goes through the station and a
  // fault there should be named as such.
  const update::TConnectionResult station = update::CheckStationFirmware(aDevice);
  if (station != update::TConnectionResult::crReady) {
    return aContext.Out.Fail(command, ecFailed, {update::ConnectionResultMessage(station), {}});
  }
  std::uint32_t flags = 0;
  // Only the success of this read counts here. The value is not used further, and the dry run does
  // not write the flags.
  if (!aDevice.CVN_GetAutoInformFlags(flags)) {
    return aContext.Out.Fail(command, ecFailed, {messages::TMessageId::miAutoInformNotRead, {}});
  }
  messages::TMessage error;
  const std::optional<update::TTavikFound> tavik = ProbeTavik(aDevice, error);
  if (!tavik) return aContext.Out.Fail(command, ecFailed, error);

  const update::TUpdatePlan plan = update::PlanUpdate(*tavik, aRequest);
  // Tested before the outcome, because nothing to do is not poWrite either and would otherwise be
  // reported as a failure.
  if (IsNothingToDo(plan.Message.Id)) {
    return NothingToDo(aContext, plan.Message, true);
  }
  if (plan.Outcome != update::TPlanOutcome::poWrite)
    return aContext.Out.Fail(command, ecFailed, plan.Message);

  nlohmann::ordered_json result{{"DryRun", true},
                                {"AvailableVersion", update::VersionText(plan.AvailableVersion)}};
  if (tavik->BootMode) {
    // In boot mode the version is unknown. Null says so, where printing SoftwareVersion would show
    // a number that was never read.
    result["InstalledVersion"] = nullptr;
    result["BootMode"] = true;
  } else {
    result["InstalledVersion"] = update::VersionText(tavik->SoftwareVersion);
  }
  result["WritesFirmware"] = plan.WritesFirmware;
  result["WritesTexts"] = plan.WritesResources;
  result["Texts"] = aContext.Options.Texts;
  result["Segments"] = plan.SegmentsToWrite;
  if (!aContext.Out.Json()) {
    aContext.Out.Text("Dry run: nothing was written.");
    // The "and" appears only when both parts are written. With both, the line reads "the firmware
    // and the display texts", then the name of the texts, the segment count and the version.
    aContext.Out.Text(std::string("Would write ") + (plan.WritesFirmware ? "the firmware " : "") +
                      (plan.WritesFirmware && plan.WritesResources ? "and " : "") +
                      (plan.WritesResources ? "the display texts " + aContext.Options.Texts : "") + ": " +
                      std::to_string(plan.SegmentsToWrite) + " segments, version " +
                      update::VersionText(plan.AvailableVersion));
  }
  return aContext.Out.Result(command, result);
}

}  // namespace

int RunTavikUpdate(const TCommandContext& aContext) {
  const TOptions& options = aContext.Options;
  const std::string& command = options.Command;

  // A firmware file of the user's own is checked whole before any device is touched.
  std::uint16_t available = update::kCarriedSoftwareVersion;
  // The version has to be given along with a user's file and is checked first, so a malformed one
  // is a usage error before the file is even read.
  if (!options.FirmwareFile.empty()) {
    const auto version = ParseVersion(options.FirmwareVersion);
    if (!version) {
      return aContext.Out.Fail(command, ecUsage, "bad-firmware-version",
                               "--firmware-version must be given as X.YZ (hexadecimal digits, e.g. 1.05)");
    }
    available = *version;
  }
  std::optional<THexFile> userFirmware;
  if (!options.FirmwareFile.empty()) {
    THexFault fault;
    userFirmware = ReadHexFile(options.FirmwareFile, fault);
    const TFlashRange tavik{0, update::kFirmwareWindowSize};
    // The image itself is not kept; building it is the check. The one allowed range starts at 0
    // and ends before kFirmwareWindowSize, so a file with data beyond the window is refused here.
    // If the file could not be read, the first test fails and fault already holds the reason.
    if (!userFirmware || !HexImage(*userFirmware, 0, update::kFirmwareWindowSize, {&tavik, 1},
                                   "Tavik's firmware area", fault)) {
      return aContext.Out.Fail(command, ecFailed, fault.Id, fault.Text);
    }
  }

  // The data the update writes, loaded once for the dry run and the update alike.
  containers::TStringContainer firmware(nullptr);
  // Both containers are declared before the session and the update thread. Locals are destroyed in
  // reverse order, so the data outlives whatever works with it.
  containers::TBinaryContainer texts(nullptr);
  const update::TUpdateRequest request{firmware, texts, options.SameVersion, options.FirmwareOnly};
  update::TUpdateThread::TOptions threadOptions;
  threadOptions.DisplayResource = options.Texts;
  if (userFirmware) {
    // The lines checked above, not the file again: it may have changed on disk meanwhile.
    firmware.ClearLines();
    for (const std::string& line : userFirmware->Lines)
      firmware.AddLine(line);
    // The user's version has to be set by hand. It is the same value that the success message
    // reports later.
    firmware.SetSoftwareVersion(available);
    threadOptions.FirmwareResource.clear();
  }
  // Loading comes before the station is opened, so missing data ends the command with the device
  // untouched.
  if (!update::LoadCarriedData(request, threadOptions.FirmwareResource, threadOptions.DisplayResource)) {
    return aContext.Out.Fail(command, ecFailed, {messages::TMessageId::miCarriedDataNotLoaded, {}});
  }

  TSession session;
  if (const int code = OpenCorvane(aContext, session)) return code;
  station::TDevice& device = *session.Device;
  // Branches off before the write phase and before CheckOpenedCorvane, which sets the auto-inform
  // flags; the dry run makes its own checks instead.
  if (options.DryRun) return DryRun(aContext, device, request);

  // From the auto-inform flags the check sets to the Tavik leaving its boot mode.
  const TWritePhase writing;
  const update::TConnectionResult check = update::CheckOpenedCorvane(device);
  if (check != update::TConnectionResult::crReady) {
    return aContext.Out.Fail(command, ecFailed, {update::ConnectionResultMessage(check), {}});
  }

  // Declared outside the block below because the thread reports to it and it is still asked for
  // the outcome after the thread is gone.
  TConsoleUpdateProgress progress(aContext.Out);
  {
    update::TUpdateThread thread(progress, device, request, threadOptions);
    // Waits for the reported end; the closing brace then destroys the thread object. The outcome
    // is read only after that, when the thread no longer uses the progress object or the device.
    progress.WaitForEnd();
  }
  if (progress.Succeeded()) {
    if (!aContext.Out.Json()) {
      aContext.Out.Text("The Tavik was updated to " + update::VersionText(available) + " (" +
                        std::to_string(progress.Segments()) + " segments written).");
    }
    return aContext.Out.Result(command,
                               {{"Updated", true},
                                {"SoftwareVersion", update::VersionText(available)},
                                {"Segments", progress.Segments()},
                                {"Texts", options.FirmwareOnly ? nlohmann::ordered_json(nullptr)
                                                               : nlohmann::ordered_json(options.Texts)}});
  }
  const messages::TMessage error = progress.Error();
  // The procedure reports having nothing to do through the same channel as its errors, so that
  // case is sorted out here before the rest is reported as a failure.
  if (IsNothingToDo(error.Id)) return NothingToDo(aContext, error, false);
  return aContext.Out.Fail(command, ecFailed, error);
}

}  // namespace cli
