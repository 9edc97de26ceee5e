#pragma once

// A folder that keeps the simulated devices from one run of a program to the next, as real devices
// keep what they hold while the program that talked to them ends. They stay powered meanwhile: a
// Tavik left in its boot mode is still in it, a Corvane still runs its bootloader.
//
// What the folder holds:
//   lock                   held for the whole run by the program that keeps the folder; a second
//                          program finds the Corvane in use;
//   corvane.memory         the Corvane's sectors in the order of its sector table, each at its size,
//                          its EEPROM sector among them;
//   tavik.flash            the Tavik's 32 KiB of flash;
//   handheld-XXXX.flash    a wireless handheld's flash and EEPROM, XXXX its network address in four
//   handheld-XXXX.eeprom   lower-case hexadecimal digits;
//   state                  the kept values, as text:
//                            corvane-sim-state 1
//                            <device>.<name> <the value's bytes in hexadecimal>     (one line each)
//                            end
//                          <device> is corvane, tavik or handheld-XXXX, <name> one of kept::
//                          (kept_state.h). The 1 is the format: a folder of another one is refused,
//                          never half read. A device's lines come all or none.
//
// Why a program killed at any moment still leaves a state the devices could have been in: a memory
// file is changed in place, only the bytes that changed, as the device changes them and before it
// answers; the state file is written whole as state.new and renamed over state, which replaces it at
// once. A device gets its lines only once its memory files are whole, so a device without lines
// starts afresh from the program's options. Where one change touches both, the order is chosen: the
// Corvane's valid mark is cleared before the erase or write that spoils its firmware reaches the
// memory file; the Tavik's segment 0 is saved before the version it names, and loading takes the
// version from segment 0's identification record where there is one. The system may cut a write that
// spans pages of its file short when the program is killed: a Corvane erase, or a write across a page
// boundary, may then be left half done, as a power cut leaves a real flash, and its valid mark is
// already clear by then. Nothing is synced to the disk: a crash of the whole machine may lose the last
// changes.
//
// Everything read from the folder is checked before any of it is used: the state file's size, its
// format, every name and every value's length and range, every memory file's size.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "link/os/handle.h"
#include "sim/simulated_corvane.h"

namespace sim {

class TStateFolder : public std::enable_shared_from_this<TStateFolder> {
 public:
  static constexpr int kFormat = 1;
  // The state file needs about 1 KiB; anything much larger is not one.
  static constexpr std::uintmax_t kMaxStateFileSize = 64 * 1024;

  // Makes aFolder when it is missing and tries to take its lock. Null, aError saying why, when it is
  // not a folder, cannot be made, or holds other files and no saved state.
  static std::shared_ptr<TStateFolder> Open(const std::filesystem::path& aFolder, std::string& aError);
  ~TStateFolder();
  TStateFolder(const TStateFolder&) = delete;
  TStateFolder& operator=(const TStateFolder&) = delete;

  // False while another program keeps the folder: this one must neither load nor keep it.
  bool Held() const { return fHeld; }
  // A simulated Corvane that locks this file is in use while another program keeps the folder.
  std::string LockFile() const;

  // Lays the saved state over aConfig: the Corvane's, and that of the Tavik and of each handheld
  // aConfig has, where the folder holds one. Nothing is changed when the folder holds no state; false,
  // aError saying why, when the state cannot be read or is damaged.
  bool Load(TSimulatedCorvaneConfig& aConfig, std::string& aError);
  // Saves what the folder does not hold yet (everything, in a new folder) and from now on every change
  // of aSimulated's devices. False, aError saying why, when that cannot be written.
  bool Keep(const TSimulatedCorvane& aSimulated, std::string& aError);
  // Why a change could not be saved; empty while every change was. After the first failure nothing
  // more is written, so that the folder keeps the last whole state.
  std::string Failure() const;

 private:
  class TMemoryFile;
  class TDeviceKeeper;
  struct TMemorySpec;

  explicit TStateFolder(std::filesystem::path aFolder);

  std::string Damaged(const std::string& aFault) const;
  bool ReadStateFile(std::string& aError);
  bool ReadMemoryFile(const std::string& aName, std::uintmax_t aSize, std::vector<std::uint8_t>& aBytes,
                      std::string& aError) const;
  const std::vector<std::uint8_t>& Value(const std::string& aDevice, std::string_view aName) const;
  bool LoadCorvane(TCorvaneConfig& aConfig, std::string& aError);
  bool LoadTavik(TTavikConfig& aConfig, std::string& aError);
  bool LoadHandheld(TWirelessHandheldConfig& aConfig, std::string& aError);
  // The keeper of aDevice's memories (aEEProm may be null). Their files are made anew unless the
  // folder holds the device's state already.
  std::shared_ptr<TDeviceKeeper> Keeper(const std::string& aDevice, const TMemorySpec& aFlash,
                                        const TMemorySpec* aEEProm, std::string& aError);

  // What the keepers call, on the devices' threads.
  void SetValue(const std::string& aKey, std::span<const std::uint8_t> aBytes);
  void WriteMemory(TMemoryFile& aFile, std::uint64_t aOffset, std::span<const std::uint8_t> aBytes);
  void WriteStateFileLocked();

  const std::filesystem::path fFolder;
  os::THandle fLock = os::kNoneHandle;
  bool fHeld = false;
  std::set<std::string> fLoadedDevices;  // those whose lines the state file holds

  mutable std::mutex fMutex;
  std::map<std::string, std::vector<std::uint8_t>> fValues;  // by "<device>.<name>"
  bool fDeferWrites = false;
  bool fDirty = false;
  std::string fFailure;
};

}  // namespace sim
