// corvane tavik update: the wizard's update through the same procedure, in a terminal.
#include <cctype>
#include <charconv>
#include <exception>
#include <nlohmann/json.hpp>
#include <optional>

#include "cli/commands.h"
#include "cli/console_update_window.h"
#include "cli/exit_codes.h"
#include "resources/carried_resources.h"
#include "station/firmware_builder.h"
#include "update/connection_check.h"
#include "update/update_thread.h"

namespace cli {
namespace {

// "1.05" or "V1.05": the high byte before the point, the two nibbles of the low byte after it, all
// hexadecimal, as the Tavik's versions are shown.
std::optional<std::uint16_t> ParseVersion(std::string aText) {
  if (!aText.empty() && (aText[0] == 'V' || aText[0] == 'v')) aText.erase(0, 1);
  const std::size_t point = aText.find('.');
  if (point == std::string::npos || point == 0 || point > 2 || aText.size() != point + 3) return std::nullopt;
  unsigned high = 0, low = 0;
  const char* begin = aText.data();
  if (std::from_chars(begin, begin + point, high, 16).ptr != begin + point) return std::nullopt;
  if (std::from_chars(begin + point + 1, begin + aText.size(), low, 16).ptr != begin + aText.size()) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>((high << 8) | low);
}

bool IsNothingToDo(update::TMessageId aId) {
  return aId == update::TMessageId::miAlreadyUpToDate || aId == update::TMessageId::miNoUpdateNecessary;
}

// What the update would do, found out with reading commands only.
int DryRun(const TCommandContext& aContext, station::TDevice& aDevice, std::uint16_t aAvailable,
           const std::optional<std::vector<std::uint8_t>>& aUserImage) {
  const std::string& command = aContext.Options.Command;
  if (!aDevice.FirmwareValid() || aDevice.FirmwareVersion() < update::kOldestUsableStationFirmware ||
      aDevice.Mode() != station::TDeviceMode::dmProgram) {
    return aContext.Out.Fail(command, ecFailed, {update::TMessageId::miStationFirmwareOutdated, {}});
  }
  std::uint32_t flags = 0;
  if (!aDevice.CVN_GetAutoInformFlags(flags)) {
    return aContext.Out.Fail(command, ecFailed, {update::TMessageId::miAutoInformNotRead, {}});
  }
  nlohmann::ordered_json plan{{"DryRun", true}, {"AvailableVersion", update::VersionText(aAvailable)}};
  std::uint8_t xbus = 0, xbusSub = 0;
  std::uint16_t installed = 0;
  bool firmware = true;
  if (aDevice.TVX_EnterTestMode()) {
    const bool read = aDevice.TVX_GetVersionInfo(xbus, xbusSub, installed);
    aDevice.TVX_ExitTestMode();
    if (!read) return aContext.Out.Fail(command, ecFailed, {update::TMessageId::miTavikVersionNotRead, {}});
    plan["InstalledVersion"] = update::VersionText(installed);
    if (aAvailable < installed) {
      return aContext.Out.Fail(command, ecFailed,
                               {update::TMessageId::miTavikSoftwareNewer,
                                {update::VersionText(installed), update::VersionText(aAvailable)}});
    }
    firmware = aAvailable > installed || aContext.Options.SameVersion;
    if (!firmware && aContext.Options.FirmwareOnly) {
      update::TMessage message{update::TMessageId::miAlreadyUpToDate, {update::VersionText(installed)}};
      aContext.Out.Note(aContext.Out.Words(message));
      return aContext.Out.Result(
          command, {{"Updated", false}, {"DryRun", true}, {"Message", update::Render(message)}});
    }
  } else {
    plan["InstalledVersion"] = nullptr;
    plan["BootMode"] = true;
  }
  std::vector<std::uint8_t> image(update::kFlashSize, 0xFF);
  if (firmware) {
    if (aUserImage) {
      std::copy_n(aUserImage->begin(), update::kFirmwareWindowSize, image.begin());
    } else {
      containers::TStringContainer carried(nullptr);
      carried.ReloadRes(resources::kFirmwareResource, update::kCarriedSoftwareVersion);
      std::vector<std::string> lines;
      for (int i = 0; i < carried.LineCount(); ++i)
        lines.push_back(carried.GetLine(i));
      struct TLines : station::IFirmwareLines {
        std::vector<std::string>& Lines;
        explicit TLines(std::vector<std::string>& aLines) : Lines(aLines) {}
        int LineCount() const override { return static_cast<int>(Lines.size()); }
        std::string GetLine(int aIndex) const override { return Lines[static_cast<std::size_t>(aIndex)]; }
      } source(lines);
      std::string error;
      auto built = station::BuildFirmwareEx(0, 0, update::kFirmwareWindowSize, "", &source, error);
      if (built) std::copy_n(built->begin(), update::kFirmwareWindowSize, image.begin());
    }
  }
  if (!aContext.Options.FirmwareOnly) {
    containers::TBinaryContainer texts(nullptr);
    texts.ReloadRes(aContext.Options.Texts, update::kCarriedSoftwareVersion);
    const std::size_t room = update::kFirmwareWindowSize - update::kResourceAddress;
    texts.GetData(std::span<std::uint8_t>(image.data() + update::kResourceAddress,
                                          std::min<std::size_t>(texts.DataSize(), room)));
  }
  plan["WritesFirmware"] = firmware;
  plan["WritesTexts"] = !aContext.Options.FirmwareOnly;
  plan["Texts"] = aContext.Options.Texts;
  plan["Segments"] = update::MakeSegmentPlan(image).size();
  if (!aContext.Out.Json()) {
    aContext.Out.Text("Dry run: nothing was written.");
    aContext.Out.Text(std::string("Would write ") + (firmware ? "the firmware " : "") +
                      (firmware && !aContext.Options.FirmwareOnly ? "and " : "") +
                      (aContext.Options.FirmwareOnly ? "" : "the display texts " + aContext.Options.Texts) +
                      ": " + std::to_string(plan["Segments"].get<std::size_t>()) + " segments, version " +
                      update::VersionText(aAvailable));
  }
  return aContext.Out.Result(command, plan);
}

}  // namespace

int RunTavikUpdate(const TCommandContext& aContext) {
  const TOptions& options = aContext.Options;
  const std::string& command = options.Command;

  // A firmware file of the user's own is checked whole before any device is touched.
  std::uint16_t available = update::kCarriedSoftwareVersion;
  std::optional<std::vector<std::uint8_t>> userImage;
  if (!options.FirmwareFile.empty()) {
    const auto version = ParseVersion(options.FirmwareVersion);
    if (!version) {
      return aContext.Out.Fail(command, ecUsage, "bad-firmware-version",
                               "--firmware-version must be given as X.YZ (hexadecimal digits, e.g. 1.05)");
    }
    available = *version;
    std::string error;
    station::TFirmwareImage image =
        station::BuildFirmwareEx(0, 0, update::kFirmwareWindowSize, options.FirmwareFile, nullptr, error);
    if (!image) return aContext.Out.Fail(command, ecFailed, update::Recognize(error));
    userImage = std::move(image);
  }

  TSession session;
  if (const int code = OpenCorvane(aContext, session)) return code;
  station::TDevice& device = *session.Device;
  if (options.DryRun) return DryRun(aContext, device, available, userImage);

  const update::TConnectionResult check = update::CheckOpenedCorvane(device);
  if (check != update::TConnectionResult::crReady) {
    return aContext.Out.Fail(command, ecFailed, {update::ConnectionResultMessage(check), {}});
  }

  TConsoleUpdateWindow window(aContext.Out, options.SameVersion, options.FirmwareOnly);
  update::TUpdateThread::TOptions threadOptions;
  threadOptions.DisplayResource = options.Texts;
  if (userImage) {
    try {
      if (!window.TavikFirmware().Reload(options.FirmwareFile, available)) {
        return aContext.Out.Fail(command, ecFailed,
                                 {update::TMessageId::miFileNotFound, {options.FirmwareFile}});
      }
    } catch (const std::exception&) {
      return aContext.Out.Fail(command, ecFailed, {update::TMessageId::miAccessViolation, {}});
    }
    threadOptions.FirmwareResource.clear();
  }
  {
    update::TUpdateThread thread(window, device, threadOptions);
    window.WaitForEnd();
  }
  if (window.Succeeded()) {
    if (!aContext.Out.Json())
      aContext.Out.Text("The Tavik was updated to " + update::VersionText(available) + ".");
    return aContext.Out.Result(command,
                               {{"Updated", true},
                                {"SoftwareVersion", update::VersionText(available)},
                                {"Texts", options.FirmwareOnly ? nlohmann::ordered_json(nullptr)
                                                               : nlohmann::ordered_json(options.Texts)}});
  }
  const update::TMessage message = update::Recognize(window.Error());
  if (IsNothingToDo(message.Id)) {
    if (!aContext.Out.Json()) aContext.Out.Text(aContext.Out.Words(message));
    return aContext.Out.Result(command, {{"Updated", false},
                                         {"Id", std::string(update::MessageKey(message.Id))},
                                         {"Message", update::Render(message)}});
  }
  return aContext.Out.Fail(command, ecFailed, message);
}

}  // namespace cli
