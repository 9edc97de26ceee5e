// corvane handheld list|info|flash|verify|eeprom: wireless handhelds through the station's radio.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <vector>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/hex_file.h"
#include "cli/interrupts.h"
#include "cli/records_json.h"
#include "station/firmware_builder.h"
#include "station/handheld_exchange.h"
#include "station/handheld_protocol.h"

namespace cli {
namespace {

// Sectors are the unit of erasing and verifying, pages the unit in which blank data is skipped
// while writing. A sector holds 4096 / 256 = 16 pages.
constexpr std::uint32_t kSectorSize = 4096;
constexpr std::uint32_t kPageSize = 256;
// The boot loader's verify result when every page agrees.
constexpr std::uint8_t kAllPagesAgree = 0xFF;
// More EEPROM than any handheld has; the read stops here whatever the handheld answers.
constexpr std::uint32_t kMaxEEProm = 0x10000;

// Accepts a text only if all of it is a number up to 0xFFFF: "31" and "0x1F" both give 31, while
// "65536", "12a", "-1" and an empty text give nothing. A leading zero alone does not change the
// base, so "010" is ten.
std::optional<std::uint16_t> ParseAddress(const std::string& aText) {
  std::string_view text = aText;
  int base = 10;
  // At least one character must follow the prefix. A bare "0x" stays decimal, where parsing stops
  // at the x and the text is refused.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // from_chars succeeds on a leading number and ignores what follows, so the end pointer has to be
  // compared as well.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > 0xFFFF)
    return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// Opens the station, which must run its firmware to relay, and reads the address argument.
int Prepare(const TCommandContext& aContext, TSession& aSession, std::uint16_t& aAddress) {
  // The address is checked before the station is opened, so a typing error is reported even with
  // no Corvane attached.
  const auto address = ParseAddress(aContext.Options.HandheldAddress);
  if (!address) {
    return aContext.Out.Fail(aContext.Options.Command, ecUsage, "bad-address",
                             "'" + aContext.Options.HandheldAddress +
                                 "' is not a network address (0 to 65535 or 0x0000 to 0xFFFF).");
  }
  aAddress = *address;
  if (const int code = OpenCorvane(aContext, aSession)) return code;
  if (aSession.Device->Mode() != station::TDeviceMode::dmProgram) {
    return aContext.Out.Fail(
        aContext.Options.Command, ecFailed, "not-in-program-mode",
        "The Corvane runs its bootloader, not its firmware, and cannot reach wireless handhelds "
        "('corvane station start').");
  }
  return ecSuccess;
}

// The message promises that nothing was written. That holds because PrepareImage, its caller, runs
// before the first erase; a call from a later step would make it untrue.
int NotInBootLoader(const TCommandContext& aContext, std::uint16_t aAddress) {
  return aContext.Out.Fail(
      aContext.Options.Command, ecFailed, "handheld-not-in-bootloader",
      "The handheld " + std::to_string(aAddress) +
          " does not answer in its boot loader; nothing was written. Start it with its update "
          "keys held, then repeat the command.");
}

// The handheld's flash image from the HEX file, as large as its flash.
std::optional<std::vector<std::uint8_t>> BuildImage(const TCommandContext& aContext, const THexFile& aFile,
                                                    const station::TFlashInfo& aInfo, int& aExitCode) {
  // The size comes from the handheld and decides how large the image becomes, so zero and anything
  // above kMaxFlashSize are refused before the image is built. aExitCode is set only when no image
  // is returned.
  if (aInfo.TotalSize == 0 || aInfo.TotalSize > static_cast<std::uint32_t>(station::kMaxFlashSize)) {
    aExitCode =
        aContext.Out.Fail(aContext.Options.Command, ecFailed, "bad-flash-size",
                          "The handheld reports a flash of " + std::to_string(aInfo.TotalSize) + " bytes.");
    return std::nullopt;
  }
  THexFault fault;
  // The only permitted range is the whole flash from address 0, so an offset in the image is also
  // the address in the handheld's flash.
  const TFlashRange flash{0, aInfo.TotalSize};
  auto image = HexImage(aFile, 0, aInfo.TotalSize, {&flash, 1}, "handheld's flash", fault);
  if (!image) aExitCode = aContext.Out.Fail(aContext.Options.Command, ecFailed, fault.Id, fault.Text);
  return image;
}

// Erased flash reads as 0xFF, so bytes for which this is true need no writing after an erase.
bool Blank(std::span<const std::uint8_t> aBytes) {
  return std::all_of(aBytes.begin(), aBytes.end(), [](std::uint8_t b) { return b == 0xFF; });
}

// The sectors of aImage that hold data.
std::vector<std::uint32_t> DataSectors(const std::vector<std::uint8_t>& aImage) {
  std::vector<std::uint32_t> sectors;
  for (std::uint32_t start = 0; start + kSectorSize <= aImage.size(); start += kSectorSize) {
    if (!Blank({aImage.data() + start, kSectorSize})) sectors.push_back(start);
  }
  return sectors;
}

// This is a view into aImage, not a copy, so the image must outlive it and must not be resized
// meanwhile. The length is not checked: aStart has to come from DataSectors of the same image.
std::span<const std::uint8_t, kSectorSize> SectorOf(const std::vector<std::uint8_t>& aImage,
                                                    std::uint32_t aStart) {
  return std::span<const std::uint8_t, kSectorSize>(aImage.data() + aStart, kSectorSize);
}

// Stops at the first sector that fails and describes it in aFailure, which stays untouched on
// success. With no sectors it succeeds at once.
bool VerifySectors(const TCommandContext& aContext, station::TDevice& aDevice, std::uint16_t aAddress,
                   const std::vector<std::uint8_t>& aImage, const std::vector<std::uint32_t>& aSectors,
                   std::string& aFailure) {
  for (std::size_t i = 0; i < aSectors.size(); ++i) {
    aContext.Out.Progress("Verifying", static_cast<std::int64_t>(i),
                          static_cast<std::int64_t>(aSectors.size()), kSectorSize);
    std::uint8_t errorPage = 0xFF;
    // Two outcomes are kept apart: false means that the verification itself did not take place,
    // whereas a page number in errorPage means that it ran and found a difference.
    if (!aDevice.TVABL_VerifySector(aAddress, aSectors[i], SectorOf(aImage, aSectors[i]), errorPage)) {
      aFailure = "The handheld did not verify the sector at " + Hex32(aSectors[i]) + ".";
      return false;
    }
    if (errorPage != kAllPagesAgree) {
      aFailure = "The handheld's flash differs from the file in page " + std::to_string(errorPage) +
                 " of the sector at " + Hex32(aSectors[i]) + ".";
      return false;
    }
  }
  // Inside the loop progress is reported before each sector, so the last report there is one short
  // of the total; this one completes it.
  aContext.Out.Progress("Verifying", static_cast<std::int64_t>(aSectors.size()),
                        static_cast<std::int64_t>(aSectors.size()), kSectorSize);
  return true;
}

// The firmware is asked first and the boot loader only when it stays silent. "Runs" tells the
// callers which one answered, and with it whether TestVersion or FlashInfo is present; null means
// neither did.
nlohmann::ordered_json HandheldState(station::TDevice& aDevice, std::uint16_t aAddress) {
  station::TTestVersion version;
  if (aDevice.TVA_TestVersion(aAddress, version)) {
    nlohmann::ordered_json entry{
        {"NetworkAddress", aAddress}, {"Runs", "firmware"}, {"TestVersion", ToJson(version)}};
    // The MAC address is an extra: when it cannot be read, the entry simply lacks it.
    std::uint16_t mac = 0;
    if (aDevice.TVA_ReadMACAddr(aAddress, mac)) entry["MACAddr"] = mac;
    return entry;
  }
  station::TFlashInfo info;
  if (aDevice.TVABL_GetInfo(aAddress, info)) {
    return {{"NetworkAddress", aAddress}, {"Runs", "bootloader"}, {"FlashInfo", ToJson(info)}};
  }
  return {{"NetworkAddress", aAddress}, {"Runs", nullptr}};
}

}  // namespace

int RunHandheldList(const TCommandContext& aContext) {
  TSession session;
  if (const int code = OpenCorvane(aContext, session)) return code;
  station::TDevice& device = *session.Device;
  station::TNetworkChildren children;
  if (device.Mode() != station::TDeviceMode::dmProgram || !device.CVN_GetNetworkChildren(children)) {
    return aContext.Out.Fail(aContext.Options.Command, ecFailed, "no-network-children",
                             "The station did not list its wireless handhelds (it must run its firmware).");
  }
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  // The count comes from the station while the record has room for kMaxChildren entries, so it is
  // limited before it serves as an index bound.
  const int count = std::min<int>(children.Count, station::TNetworkChildren::kMaxChildren);
  for (int i = 0; i < count; ++i) {
    // A handheld that does not answer still gets its entry and its line, and the loop goes on to
    // the next one.
    const nlohmann::ordered_json entry = HandheldState(device, station::ChildNetworkAddress(children, i));
    list.push_back(entry);
    std::string line = "handheld " + std::to_string(entry["NetworkAddress"].get<int>()) + "  ";
    if (entry["Runs"].is_null()) {
      line += "does not answer";
    } else if (entry["Runs"] == "firmware") {
      line += "firmware " + entry["TestVersion"]["SoftwareVersion"].get<std::string>();
    } else {
      line += "boot loader, flash " + std::to_string(entry["FlashInfo"]["TotalSize"].get<std::uint32_t>()) +
              " bytes";
    }
    aContext.Out.Text(line);
  }
  return aContext.Out.Result(aContext.Options.Command, {{"Handhelds", list}});
}

int RunHandheldInfo(const TCommandContext& aContext) {
  TSession session;
  std::uint16_t address = 0;
  if (const int code = Prepare(aContext, session, address)) return code;
  station::TDevice& device = *session.Device;
  nlohmann::ordered_json info = HandheldState(device, address);
  if (info["Runs"].is_null()) {
    return aContext.Out.Fail(aContext.Options.Command, ecFailed, "handheld-not-answering",
                             "The handheld " + std::to_string(address) + " does not answer.");
  }
  // The test state is requested only from a handheld whose firmware answered; if the request
  // fails, the key is left out.
  if (info["Runs"] == "firmware") {
    station::TTestState state;
    if (device.TVA_TestState(address, state)) info["TestState"] = ToJson(state);
  }
  if (!aContext.Out.Json()) PrintJsonAsText(aContext.Out, info);
  return aContext.Out.Result(aContext.Options.Command, info);
}

namespace {

// A handheld in its boot loader and the command's HEX file as its flash image, for flash and verify.
struct THandheldImage {
  // Keeps the station open for as long as the image is in use, since the commands go on working
  // through its Device.
  TSession Session;
  std::uint16_t Address = 0;
  // Indexed by flash address, because the image starts at address 0.
  std::vector<std::uint8_t> Image;
  // Start offsets from DataSectors, valid for this Image only.
  std::vector<std::uint32_t> Sectors;
};

// The file is read first, so a faulty one is reported without touching a device. The image has to
// wait for the handheld, because its size is the flash size that TVABL_GetInfo delivers. Nothing
// is erased or written here, so verify and the dry run can share it.
int PrepareImage(const TCommandContext& aContext, THandheldImage& aTarget) {
  THexFault fault;
  const std::optional<THexFile> file = ReadHexFile(aContext.Options.HexFile, fault);
  if (!file) return aContext.Out.Fail(aContext.Options.Command, ecFailed, fault.Id, fault.Text);
  if (const int code = Prepare(aContext, aTarget.Session, aTarget.Address)) return code;
  station::TFlashInfo info;
  if (!aTarget.Session.Device->TVABL_GetInfo(aTarget.Address, info))
    return NotInBootLoader(aContext, aTarget.Address);
  // BuildImage replaces this value when it fails, after reporting the error; it is returned only
  // in that case.
  int code = ecSuccess;
  auto image = BuildImage(aContext, *file, info, code);
  if (!image) return code;
  aTarget.Image = std::move(*image);
  // The sectors are taken from the stored image, because the local one has just been moved from.
  aTarget.Sectors = DataSectors(aTarget.Image);
  return ecSuccess;
}

}  // namespace

// Erases and fills one sector after another, verifies them all unless told not to, and restarts
// the handheld last. Any failure returns at once, before the restart, with the sectors handled so
// far already changed.
int RunHandheldFlash(const TCommandContext& aContext) {
  THandheldImage target;
  if (const int code = PrepareImage(aContext, target)) return code;
  station::TDevice& device = *target.Session.Device;
  const std::uint16_t address = target.Address;
  const std::vector<std::uint8_t>& image = target.Image;
  const std::vector<std::uint32_t>& sectors = target.Sectors;
  nlohmann::ordered_json addresses = nlohmann::ordered_json::array();
  for (std::uint32_t sector : sectors)
    addresses.push_back(Hex32(sector));
  // By now the file has been checked and the handheld has answered in its boot loader, so a dry
  // run covers everything up to the first erase.
  if (aContext.Options.DryRun) {
    if (!aContext.Out.Json()) {
      aContext.Out.Text("Dry run: would erase and write " + Counted(sectors.size(), "sector") + ".");
    }
    return aContext.Out.Result(aContext.Options.Command, {{"DryRun", true}, {"Sectors", addresses}});
  }
  const std::string& command = aContext.Options.Command;
  // This must stay a named local: it lives until the function returns and so spans erasing,
  // writing, verifying and the restart. It comes after the dry run, which writes nothing.
  const TWritePhase writing;
  // Counted in the bytes of the pages that hold data: those are what is sent.
  std::int64_t total = 0;
  // A single sector with two pages of data counts as 512 bytes, not 4096. The writing loop skips
  // the same blank pages, so sent arrives exactly at total.
  for (std::uint32_t sector : sectors) {
    for (std::uint32_t page = sector; page < sector + kSectorSize; page += kPageSize)
      total += Blank({image.data() + page, kPageSize}) ? 0 : kPageSize;
  }
  std::int64_t sent = 0;
  for (const std::uint32_t start : sectors) {
    aContext.Out.Progress("Writing", sent, total);
    // The erase has to come before the sector's pages are written, and it is also what makes
    // skipping blank pages right: they already read 0xFF afterwards.
    if (!device.TVABL_EraseSector(address, start)) {
      return aContext.Out.Fail(command, ecFailed, "handheld-erase-failed",
                               "The handheld did not erase the sector at " + Hex32(start) + ".");
    }
    for (std::uint32_t page = start; page < start + kSectorSize; page += kPageSize) {
      if (Blank({image.data() + page, kPageSize})) continue;
      std::uint32_t at = page;
      // TVABL_PutData may take less than it is offered. If it takes 100 bytes of a 256-byte page,
      // the next round offers the remaining 156, starting 100 bytes further on.
      while (at < page + kPageSize) {
        // The span ends with the page, so no single call is offered data across a page boundary.
        const std::span<const std::uint8_t> rest(image.data() + at, page + kPageSize - at);
        const int put = device.TVABL_PutData(address, at, rest, true);
        // Zero counts as a failure too; otherwise a handheld that accepts nothing would keep this
        // loop running forever.
        if (put <= 0) {
          return aContext.Out.Fail(command, ecFailed, "handheld-write-failed",
                                   "The handheld did not take the data at " + Hex32(at) + ".");
        }
        at += static_cast<std::uint32_t>(put);
        sent += put;
        aContext.Out.Progress("Writing", sent, total);
      }
    }
  }
  aContext.Out.Progress("Writing", total, total);
  std::string failure;
  // With --no-verify the right side is not evaluated, so no verify request is sent and failure
  // stays empty.
  const bool verified =
      aContext.Options.NoVerify || VerifySectors(aContext, device, address, image, sectors, failure);
  if (!verified) return aContext.Out.Fail(command, ecFailed, "handheld-verify-failed", failure);
  // The restart comes only after a passed or skipped verification, so firmware found to differ
  // from the file is not started by this command.
  if (!device.TVABL_ResetCPU(address, false)) {
    return aContext.Out.Fail(command, ecFailed, "handheld-reset-failed",
                             "The handheld was written but did not restart; switch it off and on again.");
  }
  if (!aContext.Out.Json()) {
    aContext.Out.Text("The handheld " + std::to_string(address) + " was written (" +
                      Counted(sectors.size(), "sector") + ")" +
                      (aContext.Options.NoVerify ? "" : " and verified") + " and restarted.");
  }
  return aContext.Out.Result(
      command, {{"Written", true}, {"Verified", !aContext.Options.NoVerify}, {"Sectors", addresses}});
}

// Compares only the sectors in which the file has data, and leaves the handheld in its boot
// loader. The result carries the number of sectors, whereas the flash command lists their
// addresses.
int RunHandheldVerify(const TCommandContext& aContext) {
  THandheldImage target;
  if (const int code = PrepareImage(aContext, target)) return code;
  const std::vector<std::uint32_t>& sectors = target.Sectors;
  std::string failure;
  if (!VerifySectors(aContext, *target.Session.Device, target.Address, target.Image, sectors, failure)) {
    return aContext.Out.Fail(aContext.Options.Command, ecFailed, "handheld-verify-failed", failure);
  }
  if (!aContext.Out.Json())
    aContext.Out.Text("The handheld's flash matches " + aContext.Options.HexFile + ".");
  return aContext.Out.Result(aContext.Options.Command, {{"Verified", true}, {"Sectors", sectors.size()}});
}

// Reads windows of 48 bytes until one comes back short or is not delivered. An EEPROM of 512 bytes
// gives ten full windows, 480 bytes, and a last one of 32.
int RunHandheldEEProm(const TCommandContext& aContext) {
  TSession session;
  std::uint16_t address = 0;
  if (const int code = Prepare(aContext, session, address)) return code;
  station::TDevice& device = *session.Device;
  std::vector<std::uint8_t> eeprom;
  std::array<std::uint8_t, 48> window{};
  // The last possible offset is 65520, the highest multiple of 48 below kMaxEEProm, so the
  // conversion to 16 bits loses nothing.
  for (std::uint32_t offset = 0; offset < kMaxEEProm; offset += window.size()) {
    const int read = device.TVA_TestReadEEProm(address, static_cast<std::uint16_t>(offset), window);
    if (read < 0) {
      // The last window of an EEPROM whose size is not a multiple of 48 comes back short, which
      // the service command refuses; its bytes are taken as they came.
      const std::array<std::uint8_t, station::handheld::kEEPromOffsetSize> request{
          static_cast<std::uint8_t>(offset & 0xFF), static_cast<std::uint8_t>(offset >> 8)};
      // The same request is sent again directly, with the offset low byte first: 336, which is
      // 0x0150, goes out as 0x50, 0x01.
      const auto tail = station::handheld::Ask(device, address, station::handheld::kTestReadEEProm, request,
                                               station::handheld::kCommandTimeoutMs);
      // The answer must repeat the requested offset and carry at least one byte but less than a
      // full window after it, so a reply for another offset is not taken for the tail.
      if (tail && tail->Size > request.size() && tail->Size < request.size() + window.size() &&
          tail->Bytes[0] == request[0] && tail->Bytes[1] == request[1]) {
        // The repeated offset at the front is not EEPROM data and is left out.
        eeprom.insert(eeprom.end(), tail->Bytes.begin() + request.size(), tail->Bytes.begin() + tail->Size);
        break;
      }
      // With nothing read yet this is an error. At a later offset it is taken as the end of the
      // EEPROM, as happens when the size is a multiple of 48 and the next window lies wholly
      // beyond it.
      if (offset == 0) {
        return aContext.Out.Fail(aContext.Options.Command, ecFailed, "eeprom-not-read",
                                 "The handheld " + std::to_string(address) +
                                     " did not deliver its EEPROM (it must run its firmware).");
      }
      break;
    }
    eeprom.insert(eeprom.end(), window.begin(), window.begin() + read);
    if (static_cast<std::size_t>(read) < window.size()) break;
  }
  // Two digits per byte without separators, so byte i starts at position 2 * i; the dump below
  // cuts its columns out by that rule.
  std::string hex;
  for (std::uint8_t byte : eeprom) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", byte);
    hex += text;
  }
  if (!aContext.Options.OutputFile.empty()) {
    std::ofstream file(aContext.Options.OutputFile, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(eeprom.data()), static_cast<std::streamsize>(eeprom.size()));
    // Only closing shows whether the bytes reached the disk.
    file.close();
    // The stream keeps its error state, so this one test covers opening, writing and closing.
    if (!file) {
      return aContext.Out.Fail(aContext.Options.Command, ecFailed, "file-not-written",
                               "Cannot write " + aContext.Options.OutputFile + ".");
    }
  } else if (!aContext.Out.Json()) {
    // Rows hold 16 bytes behind their offset, so the second one starts with "0010:". The inner
    // bound keeps a shorter last row within the data.
    for (std::size_t row = 0; row < eeprom.size(); row += 16) {
      char head[32];
      std::snprintf(head, sizeof head, "%04X:", static_cast<unsigned>(row & 0xFFFF));
      std::string line = head;
      for (std::size_t i = row; i < std::min(row + 16, eeprom.size()); ++i)
        line += " " + hex.substr(2 * i, 2);
      aContext.Out.Text(line);
    }
  }
  // The result carries the data even when it also went to a file.
  return aContext.Out.Result(aContext.Options.Command, {{"Size", eeprom.size()}, {"Data", hex}});
}

}  // namespace cli
