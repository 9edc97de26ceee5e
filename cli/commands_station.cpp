// corvane station flash|verify|erase|start|reset: the Corvane's own firmware, through its bootloader.
#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/hex_file.h"
#include "cli/interrupts.h"
#include "cli/records_json.h"

namespace cli {
namespace {

// The bootloader commands mean nothing to the station's firmware: refuse before sending any.
// Opens the chosen Corvane and refuses, with nothing sent, unless it runs its bootloader. Gives
// ecSuccess or the exit code.
int OpenBootLoader(const TCommandContext& aContext, TSession& aSession) {
  // A failure to open has its own exit code, which is passed on unchanged. aSession belongs to the
  // caller, so the device stays open after this function returns.
  if (const int code = OpenCorvane(aContext, aSession)) return code;
  const station::TDevice& device = *aSession.Device;
  // Only a positive dmBootLoader passes. An unknown mode is refused like running firmware, and the
  // message tells the two apart.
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
  // aStep is captured by value because the handler outlives this call. aContext is captured by
  // reference and must live as long as the handler can be called.
  aDevice.RegisterEvents([&aContext, aStep](station::TDevice*, std::int32_t aMax, std::int32_t aPosition) {
    // A maximum of zero or less gives no proportion to show, so such a report is dropped.
    if (aMax > 0) aContext.Out.Progress(aStep, aPosition, aMax, 0);
  });
}

// The station reports how far into the whole flash it is; a file that fills only its start would
// creep and then jump to the end. Shown instead: the file's bytes behind that position.
class TBytesBehind {
 public:
  // Keeps a reference to the image, not a copy, so the vector must outlive this object and must
  // not be changed while it counts.
  explicit TBytesBehind(const std::vector<std::uint8_t>& aImage)
      : fImage(aImage), fTotal(BytesToWrite(aImage)) {}
  std::size_t Total() const { return fTotal; }
  // Turns a flash position into the number of bytes before it that are not 0xFF. For the image FF
  // 10 FF 20, At(2) is 1 and At(4) is 2; a later At(1) starts over and gives 0. While positions
  // rise, the count goes on from the last one, so a whole download passes over each byte only
  // once.
  std::size_t At(std::size_t aPosition) {
    // The device counts over the whole flash and can report a position past the image's end;
    // without this limit the loop would read outside the vector.
    aPosition = std::min(aPosition, fImage.size());
    if (aPosition < fCursor) {  // a chunk sent again from an earlier start
      fCursor = 0;
      fCounted = 0;
    }
    for (; fCursor < aPosition; ++fCursor)
      fCounted += fImage[fCursor] != 0xFF;
    return fCounted;
  }

 private:
  const std::vector<std::uint8_t>& fImage;
  const std::size_t fTotal;
  // fCounted is always the count for the bytes before fCursor. The two must be changed together,
  // or later positions would be reported wrongly.
  std::size_t fCursor = 0;
  std::size_t fCounted = 0;
};

void ShowProgress(const TCommandContext& aContext, station::TDevice& aDevice, const std::string& aStep,
                  const std::vector<std::uint8_t>& aImage) {
  // Shared so that copies of the handler go on with one cursor. The object refers to aImage, which
  // the caller has to keep alive as long as progress can be reported.
  auto behind = std::make_shared<TBytesBehind>(aImage);
  aDevice.RegisterEvents(
      [&aContext, aStep, behind](station::TDevice*, std::int32_t aMax, std::int32_t aPosition) {
        // An image of nothing but 0xFF has a total of zero; there is nothing to measure then, so
        // no progress is shown.
        if (aMax <= 0 || behind->Total() == 0) return;
        // A negative position would become a huge number when made unsigned, and At would take it
        // for the end of the image.
        const std::size_t position = aPosition < 0 ? 0 : static_cast<std::size_t>(aPosition);
        aContext.Out.Progress(aStep, static_cast<std::int64_t>(behind->At(position)),
                              static_cast<std::int64_t>(behind->Total()));
      });
}

// Reports the messages a device call has filled in and gives the command's exit code, so callers
// can return it directly.
int Failed(const TCommandContext& aContext, const messages::TMessages& aError) {
  return aContext.Out.Fail(aContext.Options.Command, ecFailed, aError);
}

// The station's image of a file the user handed over: its data only where the station has flash
// (never in the EEPROM), over the sector list's span. None when refused, the error given.
std::optional<std::vector<std::uint8_t>> StationImage(const TCommandContext& aContext, const THexFile& aFile,
                                                      station::TDevice& aDevice, int& aExitCode) {
  std::vector<TFlashRange> flash;
  for (int i = 0; i < aDevice.Count(); ++i) {
    const station::TSector& sector = *aDevice.Get(i);
    // The end is exclusive and computed in 64 bits. A sector at 0xFFFF0000 of 0x10000 bytes ends
    // at 0x100000000, which would wrap to 0 in 32 bits. EEPROM sectors are left out, so the file's
    // data there finds no allowed range.
    if (sector.IsFlash()) flash.push_back({sector.Adress(), std::uint64_t{sector.Adress()} + sector.Size()});
  }
  // The limit is applied while the size is still 64 bits wide; narrowing first could turn an
  // oversized total into a small one that looks valid.
  const auto size = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(aDevice.TotalSize(), static_cast<std::uint64_t>(station::kMaxFlashSize)));
  THexFault fault;
  auto image = HexImage(aFile, aDevice.FirstFlashAddress(), size, flash, "station's flash", fault);
  // aExitCode is set only on refusal, so the caller must test the image first and use the code
  // only when there is none.
  if (!image) aExitCode = aContext.Out.Fail(aContext.Options.Command, ecFailed, fault.Id, fault.Text);
  return image;
}

// What a download of aImage would do, without sending anything but reads.
nlohmann::ordered_json DownloadPlan(station::TDevice& aDevice, const std::vector<std::uint8_t>& aImage) {
  // 0xFF counts as nothing to write, both in this total and in the search for touched sectors
  // below.
  std::size_t bytes = 0;
  for (std::uint8_t byte : aImage)
    bytes += byte != 0xFF;
  nlohmann::ordered_json sectors = nlohmann::ordered_json::array();
  const std::uint32_t base = aDevice.FirstFlashAddress();
  for (int i = 0; i < aDevice.Count(); ++i) {
    const station::TSector& sector = *aDevice.Get(i);
    // Only the part of the sector the image covers (the image is at most 16 MiB).
    const std::uint64_t from = std::max<std::uint64_t>(sector.Adress(), base);
    // With a base of 0x1000 and an image of 0x3000 bytes, a sector at 0x3000 of 0x2000 bytes is
    // searched from 0x3000 up to 0x4000, which is index 0x2000 to 0x2FFF. For a sector wholly
    // outside the image, from is not below to, so the loop does not run and the sector is not
    // listed.
    const std::uint64_t to = std::min<std::uint64_t>(std::uint64_t{sector.Adress()} + sector.Size(),
                                                     std::uint64_t{base} + aImage.size());
    bool touched = false;
    // Stops at the first byte that is not 0xFF: one is enough to make the sector part of the plan.
    for (std::uint64_t a = from; a < to && !touched; ++a)
      touched = aImage[a - base] != 0xFF;
    if (touched) {
      // The EEPROM is given by name in place of a sector number. Erase is true only for a sector
      // that can be erased and is not already erased.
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
  THexFault fault;
  // The file is read before the station is opened, so an unreadable one is refused without
  // touching the device.
  const std::optional<THexFile> file = ReadHexFile(options.HexFile, fault);
  if (!file) return aContext.Out.Fail(options.Command, ecFailed, fault.Id, fault.Text);
  TSession session;
  if (const int code = OpenBootLoader(aContext, session)) return code;
  station::TDevice& device = *session.Device;
  int code = ecSuccess;
  // The image can be built only now, because its base, size and allowed ranges come from the
  // connected station's sector list.
  const std::optional<std::vector<std::uint8_t>> image = StationImage(aContext, *file, device, code);
  if (!image) return code;
  messages::TMessages error;
  if (options.DryRun) {
    // The dry run has passed the same file, mode and range checks as a real download, so it
    // refuses the same files.
    const nlohmann::ordered_json plan = DownloadPlan(device, *image);
    if (!aContext.Out.Json()) {
      aContext.Out.Text("Dry run: nothing was erased or written.");
      aContext.Out.Text("Would write " + std::to_string(plan["Bytes"].get<std::size_t>()) + " bytes into " +
                        Counted(plan["Sectors"].size(), "sector") + ".");
    }
    return aContext.Out.Result(options.Command, plan);
  }
  // Through verifying and starting: the station is left consistent only at the end.
  const TWritePhase writing;
  ShowProgress(aContext, device, "Writing", *image);
  if (!device.DownloadEx(&*image, error)) return Failed(aContext, error);
  aContext.Out.EndProgress();
  // Stays false when verifying is switched off, so the result does not claim a comparison that was
  // not made.
  bool verified = false;
  if (!options.NoVerify) {
    ShowProgress(aContext, device, "Verifying", *image);
    // A mismatch returns here, before the start below, so firmware that failed its check is not
    // started by this command.
    if (!device.VerifyEx(&*image, error)) return Failed(aContext, error);
    aContext.Out.EndProgress();
    verified = true;
  }
  // Without the start option the device is left as it is after writing, and the result says
  // Started false.
  if (options.StartAfterFlash && !device.Start(error)) return Failed(aContext, error);
  const std::size_t bytes = BytesToWrite(*image);
  if (!aContext.Out.Json()) {
    aContext.Out.Text("The station's firmware was written (" + std::to_string(bytes) + " bytes)" +
                      (verified ? " and verified" : "") + (options.StartAfterFlash ? " and started." : "."));
  }
  return aContext.Out.Result(
      options.Command,
      {{"Written", true}, {"Bytes", bytes}, {"Verified", verified}, {"Started", options.StartAfterFlash}});
}

int RunStationVerify(const TCommandContext& aContext) {
  THexFault fault;
  const std::optional<THexFile> file = ReadHexFile(aContext.Options.HexFile, fault);
  if (!file) return aContext.Out.Fail(aContext.Options.Command, ecFailed, fault.Id, fault.Text);
  TSession session;
  if (const int code = OpenBootLoader(aContext, session)) return code;
  station::TDevice& device = *session.Device;
  int code = ecSuccess;
  // Verifying uses the same image as flashing, so both judge a file by the same ranges.
  const std::optional<std::vector<std::uint8_t>> image = StationImage(aContext, *file, device, code);
  if (!image) return code;
  messages::TMessages error;
  ShowProgress(aContext, device, "Verifying", *image);
  if (!device.VerifyEx(&*image, error)) return Failed(aContext, error);
  const std::size_t bytes = BytesToWrite(*image);
  if (!aContext.Out.Json()) {
    aContext.Out.Text("The station's flash matches " + aContext.Options.HexFile + " (" +
                      std::to_string(bytes) + " bytes compared).");
  }
  return aContext.Out.Result(aContext.Options.Command, {{"Verified", true}, {"Bytes", bytes}});
}

int RunStationErase(const TCommandContext& aContext) {
  TSession session;
  if (const int code = OpenBootLoader(aContext, session)) return code;
  station::TDevice& device = *session.Device;
  if (aContext.Options.DryRun) {
    nlohmann::ordered_json sectors = nlohmann::ordered_json::array();
    for (int i = 0; i < device.Count(); ++i) {
      const station::TSector& sector = *device.Get(i);
      // The EEPROM is left out, as are sectors that are already erased. An empty list means that
      // there is nothing left to erase.
      if (sector.IsFlash() && sector.Eraseable() && !sector.Erased()) sectors.push_back(sector.Number());
    }
    if (!aContext.Out.Json()) aContext.Out.Text("Dry run: would erase sectors " + sectors.dump() + ".");
    return aContext.Out.Result(aContext.Options.Command, {{"DryRun", true}, {"Sectors", sectors}});
  }
  messages::TMessages error;
  // Begun after the dry run has returned and held to the end of the function, so the whole erase
  // lies within it.
  const TWritePhase writing;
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
  const TWritePhase writing;
  // Starting needs the bootloader, which OpenBootLoader has made sure of; with the firmware
  // already running, the command has been refused before this point.
  if (!device.Start(error)) return Failed(aContext, error);
  if (!aContext.Out.Json()) aContext.Out.Text("The station's firmware was started.");
  return aContext.Out.Result(aContext.Options.Command, {{"Started", true}});
}

int RunStationReset(const TCommandContext& aContext) {
  TSession session;
  // Opens the station without asking for the bootloader, because this command is also the way into
  // it: OpenBootLoader's refusal sends the user here while the firmware is running.
  if (const int code = OpenCorvane(aContext, session)) return code;
  station::TDevice& device = *session.Device;
  if (aContext.Options.DryRun) {
    if (!aContext.Out.Json()) aContext.Out.Text("Dry run: would reset the station.");
    return aContext.Out.Result(aContext.Options.Command,
                               {{"DryRun", true}, {"ClearValid", aContext.Options.ClearValid}});
  }
  messages::TMessages error;
  const TWritePhase writing;
  // ClearValid goes to the device as given. It is repeated in the results of both the dry run and
  // the real reset, since it decides whether the firmware stays marked as valid.
  if (!device.Reset(aContext.Options.ClearValid, error)) return Failed(aContext, error);
  if (!aContext.Out.Json()) aContext.Out.Text("The station was reset.");
  return aContext.Out.Result(aContext.Options.Command,
                             {{"Reset", true}, {"ClearValid", aContext.Options.ClearValid}});
}

}  // namespace cli
