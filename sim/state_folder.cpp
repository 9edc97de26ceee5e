/*
 * Keeps the simulated devices' state in a folder across runs. Open checks and locks the folder,
 * Load fills a configuration from it, and Keep, called after Load with the devices made from that
 * configuration, writes what is not there yet and attaches a keeper to each device. From then on a
 * keeper passes memory changes to WriteMemory, which edits a memory file in place, and small
 * values to SetValue, which rewrites the whole text state file through a rename. fMutex guards the
 * values and fFailure; after a first failed write, both methods stop writing.
 */
#include "sim/state_folder.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <functional>
#include <string_view>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#endif

#include "link/os/exclusive_lock.h"
#include "station/byte_order.h"

namespace sim {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStateFile = "state";
// The state file is written under this name and then renamed, so a run cut off in the middle of
// writing leaves the old state file whole.
constexpr std::string_view kNewStateFile = "state.new";
constexpr std::string_view kLockFile = "lock";
constexpr std::string_view kCorvaneMemory = "corvane.memory";
constexpr std::string_view kFlashSuffix = ".flash";
constexpr std::string_view kEEPromSuffix = ".eeprom";
constexpr std::string_view kMagic = "corvane-sim-state";
// Closes the state file, so that a file cut exactly at a line end is still seen as incomplete.
constexpr std::string_view kEnd = "end";
constexpr std::string_view kCorvane = "corvane";
constexpr std::string_view kTavik = "tavik";
constexpr std::string_view kHandheldPrefix = "handheld-";
constexpr std::size_t kAddressDigits = 4;

// What a kept value may hold: its size, and for a one-byte value its range.
struct TValueRule {
  std::string_view Name;
  std::size_t Size;
  std::uint8_t Lowest = 0;
  std::uint8_t Highest = 0xFF;
};

// These tables also say what must be there: ReadStateFile refuses a file that lacks a listed value
// of a device it names. A rule added here therefore turns away files of the same format that were
// written before it.
constexpr TValueRule kCorvaneRules[] = {
    {kept::kMode, 1, static_cast<std::uint8_t>(TCorvaneMode::cmBootLoader),
     static_cast<std::uint8_t>(TCorvaneMode::cmProgram)},
    {kept::kFirmwareValid, 1, 0, 1},
    {kept::kSerialNumber, 4},
    {kept::kSettings, station::TEEPromSettings::kWireSize},
    {kept::kSecurity, station::TEEPromSecurity::kWireSize},
    {kept::kDCCSettings, station::TEEPromDCCSettings::kWireSize},
    {kept::kAutoInformFlags, 4},
};
constexpr TValueRule kTavikRules[] = {{kept::kVersion, 4}, {kept::kBootMode, 1, 0, 1}};
constexpr TValueRule kHandheldRules[] = {{kept::kBootLoader, 1, 0, 1}, {kept::kMACAddress, 2}};

// Upper-case digits are refused, so an address has one spelling, the one HandheldName makes.
bool IsLowerHex(char aChar) {
  return (aChar >= '0' && aChar <= '9') || (aChar >= 'a' && aChar <= 'f');
}

// "handheld-XXXX" with four lower-case hexadecimal digits.
bool IsHandheldName(std::string_view aName) {
  if (aName.size() != kHandheldPrefix.size() + kAddressDigits || !aName.starts_with(kHandheldPrefix))
    return false;
  return std::all_of(aName.begin() + static_cast<std::ptrdiff_t>(kHandheldPrefix.size()), aName.end(),
                     IsLowerHex);
}

// Takes the address four bits at a time from the top: 0x4A01 gives the digits 4, a, 0, 1 and the
// name "handheld-4a01".
std::string HandheldName(std::uint16_t aNetworkAddress) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string name(kHandheldPrefix);
  for (int shift = 12; shift >= 0; shift -= 4)
    name += kDigits[(aNetworkAddress >> shift) & 0x0F];
  return name;
}

// The rules of aDevice's values; none for a name that is no device.
std::span<const TValueRule> RulesOf(std::string_view aDevice) {
  if (aDevice == kCorvane) return kCorvaneRules;
  if (aDevice == kTavik) return kTavikRules;
  if (IsHandheldName(aDevice)) return kHandheldRules;
  return {};
}

// The names a folder of ours may hold before its state file is written, as a run cut off early
// leaves them.
bool IsOwnFileName(std::string_view aName) {
  // The Corvane's memory has a name of its own and the Tavik has a flash file only, so
  // "tavik.eeprom" counts as foreign, while "handheld-0001.eeprom" does not.
  if (aName == kLockFile || aName == kStateFile || aName == kNewStateFile || aName == kCorvaneMemory ||
      aName == std::string(kTavik) + std::string(kFlashSuffix)) {
    return true;
  }
  for (const std::string_view suffix : {kFlashSuffix, kEEPromSuffix}) {
    if (aName.ends_with(suffix) && IsHandheldName(aName.substr(0, aName.size() - suffix.size()))) return true;
  }
  return false;
}

// False, with the first foreign name, when aFolder holds anything the simulator did not put there.
bool HoldsOnlyOwnFiles(const fs::path& aFolder, std::string& aForeign) {
  std::error_code error;
  // The loop also ends on an error, which then counts as a refusal with its message in place of a
  // name: a folder that can't be listed isn't taken for an empty one.
  for (fs::directory_iterator it(aFolder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!IsOwnFileName(name)) {
      aForeign = name;
      return false;
    }
  }
  if (error) aForeign = "(" + error.message() + ")";
  return !error;
}

std::string Hex(std::span<const std::uint8_t> aBytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(aBytes.size() * 2);
  for (const std::uint8_t byte : aBytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

// Two characters make a byte: "4a01" gives 0x4A and 0x01. An odd length fails, and so does "1g",
// where from_chars stops after one digit. On failure aBytes may hold the bytes read so far.
bool FromHex(std::string_view aText, std::vector<std::uint8_t>& aBytes) {
  if (aText.size() % 2 != 0) return false;
  aBytes.clear();
  for (std::size_t i = 0; i < aText.size(); i += 2) {
    unsigned value = 0;
    const char* first = aText.data() + i;
    const auto [end, error] = std::from_chars(first, first + 2, value, 16);
    if (error != std::errc() || end != first + 2) return false;
    aBytes.push_back(static_cast<std::uint8_t>(value));
  }
  return true;
}

std::string SystemError(int aError) {
  return std::generic_category().message(aError);
}

// Replaces aTo with aFrom at once: a reader finds the one or the other, whole. What went wrong, if
// anything.
std::error_code ReplaceFile(const fs::path& aFrom, const fs::path& aTo) {
#ifdef _WIN32
  if (::MoveFileExW(aFrom.c_str(), aTo.c_str(), MOVEFILE_REPLACE_EXISTING) != 0) return {};
  return std::error_code(static_cast<int>(::GetLastError()), std::system_category());
#else
  if (std::rename(aFrom.c_str(), aTo.c_str()) == 0) return {};
  return std::error_code(errno, std::generic_category());
#endif
}

// The size of every sector as the Corvane keeps it.
std::uint64_t KeptSectorSize(const TSectorDescription& aSector) {
  // Keep lays out the memory file and LoadCorvane reads it back with this same size, so a change
  // here changes the file's layout.
  return std::min(aSector.Size, TSectorTable::kMaxSectorSize);
}

std::uint32_t HandheldFlashSize(const TWirelessHandheldConfig& aConfig) {
  // Cut to the largest flash, then rounded down to whole sectors: with sectors of 0x1000 bytes,
  // 0x2800 would become 0x2000. LoadHandheld demands a file of just this size.
  return std::min(aConfig.FlashSize, THandheldFlash::kMaxSize) / THandheldFlash::kSectorSize *
         THandheldFlash::kSectorSize;
}

}  // namespace

// One memory file, changed in place.
class TStateFolder::TMemoryFile {
 public:
  // Opens aPath for writing; with aAnew, it is made anew, empty.
  TMemoryFile(const fs::path& aPath, bool aAnew) : fName(aPath.filename().string()) {
#ifdef _WIN32
    // Without _O_BINARY, Windows would write each 0x0A byte as two bytes and shift what follows.
    fDescriptor =
        ::_wopen(aPath.c_str(), _O_RDWR | _O_CREAT | _O_BINARY | _O_NOINHERIT | (aAnew ? _O_TRUNC : 0),
                 _S_IREAD | _S_IWRITE);
#else
    // Without O_TRUNC the present contents stay, which a device loaded from the folder relies on.
    fDescriptor = ::open(aPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | (aAnew ? O_TRUNC : 0), 0644);
#endif
    if (fDescriptor < 0) fError = SystemError(errno);
  }
  ~TMemoryFile() {
    Close();
  }
  TMemoryFile(const TMemoryFile&) = delete;
  TMemoryFile& operator=(const TMemoryFile&) = delete;

  bool Good() const {
    return fDescriptor >= 0;
  }
  const std::string& Name() const {
    return fName;
  }
  // What went wrong last.
  const std::string& Error() const {
    return fError;
  }

  // One call may write only a part, so the rest is tried again at the offset moved on: of 100
  // bytes at 0x200 with 60 written, 40 remain for 0x23C. On failure the bytes already written stay
  // in the file.
  bool WriteAt(std::uint64_t aOffset, std::span<const std::uint8_t> aBytes) {
    while (!aBytes.empty()) {
#ifdef _WIN32
      // _write takes its count as unsigned and returns an int, so a piece is kept to 1 GiB, which
      // fits both.
      constexpr std::size_t kMaxPiece = 1u << 30;
      // Seek and write are two steps here, so writes to one file must not overlap; WriteMemory
      // holds fMutex around them.
      if (::_lseeki64(fDescriptor, static_cast<__int64>(aOffset), SEEK_SET) < 0) return Failed();
      const int written =
          ::_write(fDescriptor, aBytes.data(), static_cast<unsigned>(std::min(aBytes.size(), kMaxPiece)));
#else
      const ssize_t written =
          ::pwrite(fDescriptor, aBytes.data(), aBytes.size(), static_cast<off_t>(aOffset));
      // A signal came before anything was written; the same piece is tried again.
      if (written < 0 && errno == EINTR) continue;
#endif
      // Zero counts as a failure too, or the loop could run for ever.
      if (written <= 0) return Failed();
      aBytes = aBytes.subspan(static_cast<std::size_t>(written));
      aOffset += static_cast<std::uint64_t>(written);
    }
    return true;
  }

  bool Close() {
    if (fDescriptor < 0) return true;
#ifdef _WIN32
    const bool closed = ::_close(fDescriptor) == 0;
#else
    const bool closed = ::close(fDescriptor) == 0;
#endif
    // Cleared whether or not closing worked, so the destructor doesn't close the same number a
    // second time.
    fDescriptor = -1;
    return closed || Failed();
  }

 private:
  bool Failed() {
    // A write that returns 0 need not set errno, so there may be no system message to show.
    fError = errno != 0 ? SystemError(errno) : "nothing was written";
    return false;
  }

  std::string fName;
  int fDescriptor = -1;
  std::string fError;
};

// Where a device's memory lies in its file, and what the file holds when it is made anew. The
// Corvane's memory file holds its sectors one after the other, so an address is found through the
// sector that holds it.
struct TStateFolder::TMemorySpec {
  // Maps the device addresses from Adress up to Adress + Size, the end not included, to the same
  // number of bytes from Offset.
  struct TRegion {
    std::uint64_t Adress = 0;
    std::uint64_t Size = 0;
    std::uint64_t Offset = 0;  // in the file
  };
  std::string FileName;
  std::vector<TRegion> Regions;
  // Asked only for a file made anew.
  std::function<std::vector<std::uint8_t>()> Contents;

  // A memory kept from address 0, as it is in the file.
  static TMemorySpec Plain(std::string aFileName, std::uint64_t aSize,
                           std::function<std::vector<std::uint8_t>()> aContents) {
    return TMemorySpec{std::move(aFileName), {TRegion{0, aSize, 0}}, std::move(aContents)};
  }
};

// Saves the changes of one device.
class TStateFolder::TDeviceKeeper final : public IKeptStateObserver {
 public:
  // File is null for a memory that the device doesn't have; MemoryChanged then does nothing.
  struct TMemory {
    std::unique_ptr<TMemoryFile> File;
    std::vector<TMemorySpec::TRegion> Regions;
  };

  TDeviceKeeper(std::shared_ptr<TStateFolder> aFolder, std::string aDevice, TMemory aFlash, TMemory aEEProm)
      : fFolder(std::move(aFolder)),
        fDevice(std::move(aDevice)),
        fFlash(std::move(aFlash)),
        fEEProm(std::move(aEEProm)) {}

  void MemoryChanged(TKeptMemory aMemory, std::uint32_t aAdress,
                     std::span<const std::uint8_t> aBytes) override {
    TMemory& memory = aMemory == TKeptMemory::kmEEProm ? fEEProm : fFlash;
    if (!memory.File) return;
    // 64 bits wide, so that stepping past the last 32-bit address doesn't wrap round to 0.
    std::uint64_t adress = aAdress;
    while (!aBytes.empty()) {
      // A change may cross sectors, so it is cut at region ends. With regions of 0x1000 bytes at
      // addresses 0 and 0x8000, the second at file offset 0x1000, a byte at 0x8010 goes to 0x1000
      // + 0x10 = 0x1010.
      const auto region = std::find_if(memory.Regions.begin(), memory.Regions.end(), [&](const auto& r) {
        return adress >= r.Adress && adress < r.Adress + r.Size;
      });
      // No device keeps bytes outside its memory; they are dropped here as there.
      if (region == memory.Regions.end()) {
        // Steps by one byte, as a later part of the change may lie in a region again.
        ++adress;
        aBytes = aBytes.subspan(1);
        continue;
      }
      const auto count = static_cast<std::size_t>(
          std::min<std::uint64_t>(aBytes.size(), region->Adress + region->Size - adress));
      fFolder->WriteMemory(*memory.File, region->Offset + (adress - region->Adress), aBytes.first(count));
      adress += count;
      aBytes = aBytes.subspan(count);
    }
  }

  void ValueChanged(std::string_view aName, std::span<const std::uint8_t> aBytes) override {
    // The device and the value's name joined by a dot are also what a line of the state file
    // starts with, so RulesOf must know the device for the file to be read back.
    fFolder->SetValue(fDevice + "." + std::string(aName), aBytes);
  }

 private:
  // Keeps the folder, and with it the lock, for as long as a device holds this keeper.
  const std::shared_ptr<TStateFolder> fFolder;
  const std::string fDevice;
  TMemory fFlash;
  TMemory fEEProm;
};

TStateFolder::TStateFolder(fs::path aFolder) : fFolder(std::move(aFolder)) {}

TStateFolder::~TStateFolder() {
  os::CloseHandle(fLock);
}

std::shared_ptr<TStateFolder> TStateFolder::Open(const fs::path& aFolder, std::string& aError) {
  const std::string name = aFolder.string();
  std::error_code error;
  const fs::file_status status = fs::status(aFolder, error);
  if (fs::exists(status) && !fs::is_directory(status)) {
    aError = "The state folder " + name + " is not a folder.";
    return nullptr;
  }
  std::string foreign;
  // Looked at before the lock file is made, so that a refused folder is left as it was. A folder
  // with a state file passes here and has its contents checked by Load.
  if (fs::is_directory(status) && !fs::exists(aFolder / kStateFile, error) &&
      !HoldsOnlyOwnFiles(aFolder, foreign)) {
    aError = "The state folder " + name + " holds other files (" + foreign +
             ") and no saved state; give an empty folder or a new one.";
    return nullptr;
  }
  if (!fs::is_directory(status)) {
    fs::create_directories(aFolder, error);
    if (error) {
      aError = "The state folder " + name + " cannot be made (" + error.message() + ").";
      return nullptr;
    }
  }
  std::shared_ptr<TStateFolder> folder(new TStateFolder(aFolder));
  folder->fLock = os::OpenLockFile(folder->LockFile().c_str());
  if (folder->fLock == os::kNoneHandle) {
    aError = "The state folder " + name + " cannot be locked (" + SystemError(errno) + ").";
    return nullptr;
  }
  // When another run holds the lock, the folder is still returned, but with fHeld false: Load and
  // Keep then return true without reading or writing, and the devices run unsaved.
  switch (os::TryLockExclusive(folder->fLock)) {
    case os::TLockResult::lrHeldElsewhere:
      os::CloseHandle(folder->fLock);
      break;
    case os::TLockResult::lrLocked:
    case os::TLockResult::lrUnsupported:  // a file system without locks: go on without, as the devices do
      folder->fHeld = true;
      break;
  }
  return folder;
}

std::string TStateFolder::LockFile() const {
  return (fFolder / kLockFile).string();
}

std::string TStateFolder::Damaged(const std::string& aFault) const {
  return "The state folder " + fFolder.string() + " is damaged: " + aFault + ". Remove it to start afresh.";
}

bool TStateFolder::ReadStateFile(std::string& aError) {
  const fs::path path = fFolder / kStateFile;
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  if (error) {
    aError = Damaged("its state file cannot be read (" + error.message() + ")");
    return false;
  }
  // Checked before the text is allocated, since the size comes from the file.
  if (size > kMaxStateFileSize) {
    aError =
        Damaged("its state file holds " + std::to_string(size) + " bytes, far more than a state file needs");
    return false;
  }
  std::string text(static_cast<std::size_t>(size), '\0');
  std::ifstream in(path, std::ios::binary);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (!in || in.gcount() != static_cast<std::streamsize>(text.size())) {
    aError = Damaged("its state file cannot be read");
    return false;
  }

  std::vector<std::string_view> lines;
  // Every line must end in a line break, the last one too; a tail without one means the file was
  // cut off.
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) {
      aError = Damaged("its state file ends in the middle of a line");
      return false;
    }
    lines.push_back(std::string_view(text).substr(at, end - at));
    at = end + 1;
  }
  const std::string magic = std::string(kMagic) + " ";
  if (lines.empty() || !lines[0].starts_with(magic)) {
    aError = Damaged("its state file is not one");
    return false;
  }
  const std::string_view formatText = lines[0].substr(magic.size());
  int format = 0;
  const auto [formatEnd, formatError] =
      std::from_chars(formatText.data(), formatText.data() + formatText.size(), format);
  // The number must fill the rest of the line, so "1x" is refused though from_chars reads the 1.
  if (formatError != std::errc() || formatEnd != formatText.data() + formatText.size()) {
    aError = Damaged("its state file names no format");
    return false;
  }
  // Checked before the end mark and the values, as another format may differ in both.
  if (format != kFormat) {
    aError = "The state folder " + fFolder.string() +
             " was made by another version of the simulator (format " + std::to_string(format) +
             "; this one reads format " + std::to_string(kFormat) + "). Remove it to start afresh.";
    return false;
  }
  if (lines.back() != kEnd) {
    aError = Damaged("its state file ends early");
    return false;
  }

  std::map<std::string, std::vector<std::uint8_t>> values;
  std::set<std::string> devices;
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const std::string where = "line " + std::to_string(i + 1) + " of its state file";
    const std::size_t space = line.find(' ');
    // The name starts after the last dot before the space. In "a.b 0a" the space is at 3 and the
    // dot at 1, so the device is "a" and the name has 3 - 1 - 1 = 1 character, "b".
    const std::size_t dot = line.substr(0, space).rfind('.');
    if (space == std::string_view::npos || dot == std::string_view::npos) {
      aError = Damaged(where + " is no value");
      return false;
    }
    const std::string_view device = line.substr(0, dot);
    const std::string_view name = line.substr(dot + 1, space - dot - 1);
    const std::span<const TValueRule> rules = RulesOf(device);
    const auto rule =
        std::find_if(rules.begin(), rules.end(), [&](const TValueRule& r) { return r.Name == name; });
    // RulesOf gives no rules for an unknown device, so a wrong device name ends here too.
    if (rule == rules.end()) {
      aError = Damaged(where + " names no value the simulator keeps");
      return false;
    }
    std::vector<std::uint8_t> bytes;
    if (!FromHex(line.substr(space + 1), bytes) || bytes.size() != rule->Size ||
        (bytes.size() == 1 && (bytes[0] < rule->Lowest || bytes[0] > rule->Highest))) {
      aError = Damaged(where + " holds no value of " + std::string(line.substr(0, space)));
      return false;
    }
    // emplace leaves the first value in place and reports the second, so a repeated key is an
    // error, not an overwrite.
    if (!values.emplace(std::string(line.substr(0, space)), std::move(bytes)).second) {
      aError = Damaged(where + " names a value a second time");
      return false;
    }
    devices.emplace(device);
  }
  devices.emplace(kCorvane);  // the Corvane is always there
  // A device named once must have all its values; Value and the saved check in Load rely on this.
  for (const std::string& device : devices) {
    for (const TValueRule& rule : RulesOf(device)) {
      if (!values.contains(device + "." + std::string(rule.Name))) {
        aError = Damaged("its state file lacks " + device + "." + std::string(rule.Name));
        return false;
      }
    }
  }
  // The values are taken over only once the whole file has passed, so a damaged file leaves
  // fValues as it was.
  std::lock_guard lock(fMutex);
  fValues = std::move(values);
  return true;
}

bool TStateFolder::ReadMemoryFile(const std::string& aName, std::uintmax_t aSize,
                                  std::vector<std::uint8_t>& aBytes, std::string& aError) const {
  const fs::path path = fFolder / aName;
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  if (error) {
    aError = Damaged(aName + " cannot be read (" + error.message() + ")");
    return false;
  }
  // A shorter file would leave the end of the memory unread and a longer one would lose bytes, so
  // any other size is refused, also when the configured size has changed since the file was made.
  if (size != aSize) {
    aError = Damaged(aName + " holds " + std::to_string(size) + " bytes, not " + std::to_string(aSize));
    return false;
  }
  aBytes.assign(static_cast<std::size_t>(aSize), 0xFF);
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(aBytes.data()), static_cast<std::streamsize>(aBytes.size()));
  if (!in || in.gcount() != static_cast<std::streamsize>(aBytes.size())) {
    aError = Damaged(aName + " cannot be read");
    return false;
  }
  return true;
}

const std::vector<std::uint8_t>& TStateFolder::Value(const std::string& aDevice,
                                                     std::string_view aName) const {
  // ReadStateFile made sure that a device it took has every value.
  return fValues.at(aDevice + "." + std::string(aName));
}

bool TStateFolder::LoadCorvane(TCorvaneConfig& aConfig, std::string& aError) {
  const std::string device(kCorvane);
  aConfig.Mode = static_cast<TCorvaneMode>(Value(device, kept::kMode)[0]);
  aConfig.FirmwareValid = Value(device, kept::kFirmwareValid)[0] != 0;
  aConfig.SerialNumber = station::GetLE32(Value(device, kept::kSerialNumber), 0);
  aConfig.AutoInformFlags = station::GetLE32(Value(device, kept::kAutoInformFlags), 0);
  if (!station::Decode(Value(device, kept::kSettings), aConfig.Settings) ||
      !station::Decode(Value(device, kept::kSecurity), aConfig.Security) ||
      !station::Decode(Value(device, kept::kDCCSettings), aConfig.DCCSettings)) {
    aError = Damaged("a stored record of the Corvane cannot be read");
    return false;
  }
  // Sectors lie in the file in their configured order, without gaps: sectors of 0x1000 and 0x800
  // bytes make 0x1800 in all, with the second from offset 0x1000. Keep must lay them out in the
  // same way.
  std::uint64_t total = 0;
  for (const TSectorDescription& sector : aConfig.Sectors)
    total += KeptSectorSize(sector);
  std::vector<std::uint8_t> memory;
  if (!ReadMemoryFile(std::string(kCorvaneMemory), total, memory, aError)) return false;
  aConfig.Memory.clear();
  std::size_t offset = 0;
  for (const TSectorDescription& sector : aConfig.Sectors) {
    const auto first = memory.begin() + static_cast<std::ptrdiff_t>(offset);
    const auto size = static_cast<std::ptrdiff_t>(KeptSectorSize(sector));
    aConfig.Memory.push_back(TMemoryContents{sector.Adress, std::vector<std::uint8_t>(first, first + size)});
    offset += static_cast<std::size_t>(size);
  }
  return true;
}

bool TStateFolder::LoadTavik(TTavikConfig& aConfig, std::string& aError) {
  const std::string device(kTavik);
  if (!ReadMemoryFile(device + std::string(kFlashSuffix), kTavikFlashSize, aConfig.Image, aError))
    return false;
  const std::vector<std::uint8_t>& version = Value(device, kept::kVersion);
  aConfig.Version.XBusVersion = version[0];
  aConfig.Version.XBusSubVersion = version[1];
  // High byte first, unlike the little-endian serial number: the bytes 01 02 give 0x0102.
  aConfig.Version.SoftwareVersion = static_cast<std::uint16_t>((version[2] << 8) | version[3]);
  // Segment 0 is saved before the version it names: a run cut off in between left the older one.
  if (const auto named = IdentifiedSoftwareVersion(aConfig.Image)) aConfig.Version.SoftwareVersion = *named;
  aConfig.BootMode = Value(device, kept::kBootMode)[0] != 0;
  return true;
}

bool TStateFolder::LoadHandheld(TWirelessHandheldConfig& aConfig, std::string& aError) {
  const std::string device = HandheldName(aConfig.NetworkAddress);
  if (!ReadMemoryFile(device + std::string(kFlashSuffix), HandheldFlashSize(aConfig), aConfig.Flash,
                      aError) ||
      !ReadMemoryFile(device + std::string(kEEPromSuffix), aConfig.EEProm.size(), aConfig.EEProm, aError)) {
    return false;
  }
  aConfig.InBootLoader = Value(device, kept::kBootLoader)[0] != 0;
  aConfig.MACAddr = station::GetLE16(Value(device, kept::kMACAddress), 0);
  return true;
}

// Must run before Keep, which makes the files of each device not loaded here anew. On false,
// aConfig may already be partly filled and should not be used.
bool TStateFolder::Load(TSimulatedCorvaneConfig& aConfig, std::string& aError) {
  if (!fHeld) return true;
  std::error_code error;
  if (!fs::exists(fFolder / kStateFile, error)) {
    // Nothing saved yet, or a first run cut off before it saved anything: start afresh.
    std::string foreign;
    // Checked again now that the folder is held, as it may have changed since Open looked.
    if (!HoldsOnlyOwnFiles(fFolder, foreign)) {
      aError = "The state folder " + fFolder.string() + " holds other files (" + foreign +
               ") and no saved state; give an empty folder or a new one.";
      return false;
    }
    return true;
  }
  if (!ReadStateFile(aError)) return false;
  const auto saved = [this](const std::string& aDevice) {
    // One value is enough to look for, because ReadStateFile demands all of a device's values or
    // none.
    return fValues.contains(aDevice + "." + std::string(RulesOf(aDevice).front().Name));
  };
  if (!LoadCorvane(aConfig.Corvane, aError)) return false;
  fLoadedDevices.emplace(kCorvane);
  if (aConfig.Tavik && saved(std::string(kTavik))) {
    if (!LoadTavik(*aConfig.Tavik, aError)) return false;
    fLoadedDevices.emplace(kTavik);
  }
  for (TWirelessHandheldConfig& handheld : aConfig.Handhelds) {
    const std::string device = HandheldName(handheld.NetworkAddress);
    // A device new to the folder keeps its configured state. The other way round, a saved device
    // left out of the configuration keeps its values in fValues, and so in the state file, and its
    // memory files are not touched.
    if (!saved(device)) continue;
    if (!LoadHandheld(handheld, aError)) return false;
    fLoadedDevices.emplace(device);
  }
  return true;
}

std::shared_ptr<TStateFolder::TDeviceKeeper> TStateFolder::Keeper(const std::string& aDevice,
                                                                  const TMemorySpec& aFlash,
                                                                  const TMemorySpec* aEEProm,
                                                                  std::string& aError) {
  // A loaded device's files are changed in place; any other device's are emptied and filled from
  // the running device.
  const bool anew = !fLoadedDevices.contains(aDevice);
  TDeviceKeeper::TMemory memories[2];
  const TMemorySpec* specs[2] = {&aFlash, aEEProm};
  for (int i = 0; i < 2; ++i) {
    if (!specs[i]) continue;
    auto file = std::make_unique<TMemoryFile>(fFolder / specs[i]->FileName, anew);
    if (!file->Good() || (anew && !file->WriteAt(0, specs[i]->Contents()))) {
      aError = "The state folder " + fFolder.string() + " cannot be written: " + specs[i]->FileName + " (" +
               file->Error() + ").";
      return nullptr;
    }
    memories[i] = TDeviceKeeper::TMemory{std::move(file), specs[i]->Regions};
  }
  // shared_from_this needs the folder to be owned by a shared_ptr, as Open makes it.
  return std::make_shared<TDeviceKeeper>(shared_from_this(), aDevice, std::move(memories[0]),
                                         std::move(memories[1]));
}

bool TStateFolder::Keep(const TSimulatedCorvane& aSimulated, std::string& aError) {
  if (!fHeld) return true;
  {
    std::lock_guard lock(fMutex);
    // Holds back the state file, which would otherwise be rewritten for each value the devices
    // tell. Memory writes are not held back.
    fDeferWrites = true;
  }
  // Every device's memory files are whole before the state file names it: the state file is written
  // once, at the end, with every device's values (each tells them as its keeper is attached).
  const auto keep = [&]() -> bool {
    const std::shared_ptr<TCorvane>& corvane = aSimulated.Corvane;
    TMemorySpec memory{std::string(kCorvaneMemory), {}, {}};
    std::uint64_t offset = 0;
    for (const TSectorDescription& sector : corvane->Sectors()) {
      memory.Regions.push_back({sector.Adress, KeptSectorSize(sector), offset});
      offset += KeptSectorSize(sector);
    }
    // Captures memory by reference; Keeper calls this only before it returns and copies just the
    // regions, so memory outlives every use.
    memory.Contents = [&corvane, &memory] {
      std::vector<std::uint8_t> bytes;
      for (const TMemorySpec::TRegion& region : memory.Regions) {
        const auto sector = corvane->ReadMemory(static_cast<std::uint32_t>(region.Adress),
                                                static_cast<std::size_t>(region.Size));
        bytes.insert(bytes.end(), sector.begin(), sector.end());
      }
      return bytes;
    };
    auto keeper = Keeper(std::string(kCorvane), memory, nullptr, aError);
    if (!keeper) return false;
    // The device takes the keeper over, which leaves the variable free for the next device.
    corvane->SetKeptStateObserver(std::move(keeper));

    if (const std::shared_ptr<TTavik>& tavik = aSimulated.Tavik) {
      const std::string device(kTavik);
      const TMemorySpec flash = TMemorySpec::Plain(device + std::string(kFlashSuffix), kTavikFlashSize,
                                                   [&tavik] { return tavik->FlashSnapshot(); });
      keeper = Keeper(device, flash, nullptr, aError);
      if (!keeper) return false;
      tavik->SetKeptStateObserver(std::move(keeper));
    }

    for (const std::shared_ptr<TWirelessHandheld>& handheld : aSimulated.Handhelds) {
      const std::string device = HandheldName(handheld->NetworkAddress());
      const std::uint64_t eepromSize = handheld->EEPromSnapshot().size();
      const TMemorySpec flash =
          TMemorySpec::Plain(device + std::string(kFlashSuffix), handheld->FlashInfo().TotalSize,
                             [&handheld] { return handheld->FlashSnapshot(); });
      const TMemorySpec eeprom = TMemorySpec::Plain(device + std::string(kEEPromSuffix), eepromSize,
                                                    [&handheld] { return handheld->EEPromSnapshot(); });
      keeper = Keeper(device, flash, &eeprom, aError);
      if (!keeper) return false;
      handheld->SetKeptStateObserver(std::move(keeper));
    }
    return true;
  };
  const bool kept = keep();
  std::lock_guard lock(fMutex);
  fDeferWrites = false;
  // Written only when a value differs from what was loaded, so a run that changes nothing leaves
  // the file alone.
  if (kept && fDirty) WriteStateFileLocked();
  fDirty = false;
  if (kept && !fFailure.empty()) aError = fFailure;
  return kept && fFailure.empty();
}

std::string TStateFolder::Failure() const {
  std::lock_guard lock(fMutex);
  return fFailure;
}

void TStateFolder::SetValue(const std::string& aKey, std::span<const std::uint8_t> aBytes) {
  std::lock_guard lock(fMutex);
  // The first failure stops later writes for good, so the folder isn't changed piecemeal after a
  // change was lost; Failure() tells the reason.
  if (!fFailure.empty()) return;
  std::vector<std::uint8_t>& value = fValues[aKey];
  // An unchanged value costs no file write.
  if (std::equal(value.begin(), value.end(), aBytes.begin(), aBytes.end())) return;
  value.assign(aBytes.begin(), aBytes.end());
  if (fDeferWrites) {
    fDirty = true;
    return;
  }
  WriteStateFileLocked();
}

void TStateFolder::WriteMemory(TMemoryFile& aFile, std::uint64_t aOffset,
                               std::span<const std::uint8_t> aBytes) {
  std::lock_guard lock(fMutex);
  if (!fFailure.empty()) return;
  if (!aFile.WriteAt(aOffset, aBytes)) {
    fFailure = "The state folder " + fFolder.string() + " could not be kept: writing " + aFile.Name() +
               " failed (" + aFile.Error() + ").";
  }
}

// The caller holds fMutex. The text is the header, a line for each value in key order and the end
// mark, the form ReadStateFile takes back.
void TStateFolder::WriteStateFileLocked() {
  std::string text = std::string(kMagic) + " " + std::to_string(kFormat) + "\n";
  for (const auto& [key, bytes] : fValues)
    text += key + " " + Hex(bytes) + "\n";
  text += std::string(kEnd) + "\n";
  const fs::path fresh = fFolder / kNewStateFile;
  TMemoryFile file(fresh, true);
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  // Closed before the rename, both because closing can report a failed write and because Windows
  // doesn't rename a file that is open this way.
  if (!file.Good() || !file.WriteAt(0, bytes) || !file.Close()) {
    fFailure = "The state folder " + fFolder.string() + " could not be kept: writing " + file.Name() +
               " failed (" + file.Error() + ").";
    return;
  }
  if (const std::error_code error = ReplaceFile(fresh, fFolder / kStateFile)) {
    fFailure = "The state folder " + fFolder.string() + " could not be kept: " + std::string(kNewStateFile) +
               " could not replace " + std::string(kStateFile) + " (" + error.message() + ").";
  }
}

}  // namespace sim
