// corvane station flash|verify|erase|start|reset: the Corvane's own firmware, through its bootloader.
#include <algorithm>
#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/records_json.h"

namespace cli {
namespace {

// The bootloader commands mean nothing to the station's firmware: refuse before sending any.
// Opens the chosen Corvane and refuses, with nothing sent, unless it runs its bootloader. Gives
// ecSuccess or the exit code.
int OpenBootLoader(const TCommandContext& aContext, TSession& aSession) {
  if (const int code = OpenCorvane(aContext, aSession)) return code;
  const station::TDevice& device = *aSession.Device;
  if (device.Mode() == station::TDeviceMode::dmBootLoader) return ecSuccess;
  return aContext.Out.Fail(
      aContext.Options.Command, ecFailed, "not-in-bootloader",
      "The Corvane runs " +
          std::string(device.Mode() == station::TDeviceMode::dmProgram ? "its firmware"
                                                                       : "in an unknown mode") +
          ", not its bootloader; nothing was sent. Restart it in its bootloader with 'corvane station reset "
          "--clear-valid' (this marks its firmware as not valid until it is written again), then repeat the "
          "command.",
      {{"Mode", ModeName(device.Mode())}});
}

void ShowProgress(const TCommandContext& aContext, station::TDevice& aDevice, const std::string& aStep) {
  aDevice.RegisterEvents([&aContext, aStep](station::TDevice*, std::int32_t aMax, std::int32_t aPosition) {
    if (aMax > 0) aContext.Out.Progress(aStep, aPosition, aMax);
  });
}

int Failed(const TCommandContext& aContext, const messages::TMessages& aError) {
  return aContext.Out.Fail(aContext.Options.Command, ecFailed, aError);
}

// What a download of aImage would do, without sending anything but reads.
nlohmann::ordered_json DownloadPlan(station::TDevice& aDevice, const std::vector<std::uint8_t>& aImage) {
  std::size_t bytes = 0;
  for (std::uint8_t byte : aImage)
    bytes += byte != 0xFF;
  nlohmann::ordered_json sectors = nlohmann::ordered_json::array();
  const std::uint32_t base = aDevice.FirstFlashAddress();
  for (int i = 0; i < aDevice.Count(); ++i) {
    const station::TSector& sector = *aDevice.Get(i);
    // Only the part of the sector the image covers (the image is at most 16 MiB).
    const std::uint64_t from = std::max<std::uint64_t>(sector.Adress(), base);
    const std::uint64_t to = std::min<std::uint64_t>(std::uint64_t{sector.Adress()} + sector.Size(),
                                                     std::uint64_t{base} + aImage.size());
    bool touched = false;
    for (std::uint64_t a = from; a < to && !touched; ++a)
      touched = aImage[a - base] != 0xFF;
    if (touched) {
      sectors.push_back({{"Sector", sector.IsEEProm() ? nlohmann::ordered_json("EEProm")
                                                      : nlohmann::ordered_json(sector.Number())},
                         {"Erase", !sector.Erased() && sector.Eraseable()}});
    }
  }
  return {{"DryRun", true}, {"Bytes", bytes}, {"Sectors", sectors}};
}

}  // namespace

int RunStationFlash(const TCommandContext& aContext) {
  const TOptions& options = aContext.Options;
  TSession session;
  if (const int code = OpenBootLoader(aContext, session)) return code;
  station::TDevice& device = *session.Device;
  messages::TMessages error;
  if (options.DryRun) {
    station::TFirmwareImage image = device.BuildFirmware(options.HexFile, nullptr, error);
    if (!image) return Failed(aContext, error);
    const nlohmann::ordered_json plan = DownloadPlan(device, *image);
    if (!aContext.Out.Json()) {
      aContext.Out.Text("Dry run: nothing was erased or written.");
      aContext.Out.Text("Would write " + std::to_string(plan["Bytes"].get<std::size_t>()) + " bytes into " +
                        std::to_string(plan["Sectors"].size()) + " sectors.");
    }
    return aContext.Out.Result(options.Command, plan);
  }
  ShowProgress(aContext, device, "Writing");
  if (!device.DownloadFile(options.HexFile, error)) return Failed(aContext, error);
  aContext.Out.EndProgress();
  bool verified = false;
  if (!options.NoVerify) {
    ShowProgress(aContext, device, "Verifying");
    if (!device.VerifyFile(options.HexFile, error)) return Failed(aContext, error);
    aContext.Out.EndProgress();
    verified = true;
  }
  if (options.StartAfterFlash && !device.Start(error)) return Failed(aContext, error);
  if (!aContext.Out.Json()) {
    aContext.Out.Text(std::string("The station's firmware was written") + (verified ? " and verified" : "") +
                      (options.StartAfterFlash ? " and started." : "."));
  }
  return aContext.Out.Result(
      options.Command, {{"Written", true}, {"Verified", verified}, {"Started", options.StartAfterFlash}});
}

int RunStationVerify(const TCommandContext& aContext) {
  TSession session;
  if (const int code = OpenBootLoader(aContext, session)) return code;
  station::TDevice& device = *session.Device;
  messages::TMessages error;
  ShowProgress(aContext, device, "Verifying");
  if (!device.VerifyFile(aContext.Options.HexFile, error)) return Failed(aContext, error);
  if (!aContext.Out.Json())
    aContext.Out.Text("The station's flash matches " + aContext.Options.HexFile + ".");
  return aContext.Out.Result(aContext.Options.Command, {{"Verified", true}});
}

int RunStationErase(const TCommandContext& aContext) {
  TSession session;
  if (const int code = OpenBootLoader(aContext, session)) return code;
  station::TDevice& device = *session.Device;
  if (aContext.Options.DryRun) {
    nlohmann::ordered_json sectors = nlohmann::ordered_json::array();
    for (int i = 0; i < device.Count(); ++i) {
      const station::TSector& sector = *device.Get(i);
      if (sector.IsFlash() && sector.Eraseable() && !sector.Erased()) sectors.push_back(sector.Number());
    }
    if (!aContext.Out.Json()) aContext.Out.Text("Dry run: would erase sectors " + sectors.dump() + ".");
    return aContext.Out.Result(aContext.Options.Command, {{"DryRun", true}, {"Sectors", sectors}});
  }
  messages::TMessages error;
  ShowProgress(aContext, device, "Erasing");
  if (!device.Erase(error)) return Failed(aContext, error);
  if (!aContext.Out.Json()) aContext.Out.Text("The station's flash sectors were erased.");
  return aContext.Out.Result(aContext.Options.Command, {{"Erased", true}, {"Sectors", SectorsJson(device)}});
}

int RunStationStart(const TCommandContext& aContext) {
  TSession session;
  if (const int code = OpenBootLoader(aContext, session)) return code;
  station::TDevice& device = *session.Device;
  if (aContext.Options.DryRun) {
    if (!aContext.Out.Json()) aContext.Out.Text("Dry run: would start the station's firmware.");
    return aContext.Out.Result(aContext.Options.Command, {{"DryRun", true}});
  }
  messages::TMessages error;
  if (!device.Start(error)) return Failed(aContext, error);
  if (!aContext.Out.Json()) aContext.Out.Text("The station's firmware was started.");
  return aContext.Out.Result(aContext.Options.Command, {{"Started", true}});
}

int RunStationReset(const TCommandContext& aContext) {
  TSession session;
  if (const int code = OpenCorvane(aContext, session)) return code;
  station::TDevice& device = *session.Device;
  if (aContext.Options.DryRun) {
    if (!aContext.Out.Json()) aContext.Out.Text("Dry run: would reset the station.");
    return aContext.Out.Result(aContext.Options.Command,
                               {{"DryRun", true}, {"ClearValid", aContext.Options.ClearValid}});
  }
  messages::TMessages error;
  if (!device.Reset(aContext.Options.ClearValid, error)) return Failed(aContext, error);
  if (!aContext.Out.Json()) aContext.Out.Text("The station was reset.");
  return aContext.Out.Result(aContext.Options.Command,
                             {{"Reset", true}, {"ClearValid", aContext.Options.ClearValid}});
}

}  // namespace cli
