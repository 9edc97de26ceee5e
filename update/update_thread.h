#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "link/os/thread.h"
#include "resources/carried_resources.h"
#include "update/update_window.h"

namespace station {
class TDevice;
}

namespace update {

// The Tavik flash as the update writes it: 32 KiB in 256 segments of 128 bytes.
inline constexpr int kSegmentSize = 128;
inline constexpr int kFlashSize = 0x8000;
inline constexpr int kFirmwareWindowSize = 0x7C00;  // segments 0 to 247; 248 to 255 are never written
inline constexpr int kResourceAddress = 0x6C00;     // segment 216, the resource table
inline constexpr int kResetVectorSegment = 0;
inline constexpr int kResourceTableSegment = kResourceAddress / kSegmentSize;
// The carried data are reloaded with this software version (V1.04).
inline constexpr std::uint16_t kCarriedSoftwareVersion = resources::kCarriedSoftwareVersion;

// "V" + high byte + "." + the two nibbles of the low byte, hexadecimal with upper-case digits.
std::string VersionText(std::uint16_t aVersion);

bool SegmentEmpty(const std::vector<std::uint8_t>& aImage, int aSegment);

// The order in which the non-empty segments 0 to 247 of aImage are written: every segment but 0 and
// 216 inserted at a random position in front of an existing entry, then 216, then 0.
std::vector<int> MakeSegmentPlan(const std::vector<std::uint8_t>& aImage);

// One complete Tavik update on its own thread, one step below normal priority. It talks to the
// Corvane through aDevice and to the window only through the synchronised calls of IUpdateWindow,
// and ends by switching the window to the success or the failure page.
class TUpdateThread : public os::TThread {
 public:
  struct TOptions {
    // The pause after the first status text, which gives the station time to settle.
    std::uint32_t InitialPauseMs = 500;
    // The program resources the carried data are reloaded from. An empty name keeps that container
    // as the window filled it (a firmware file of the user's own, for instance).
    std::string FirmwareResource = "Firmware104";
    std::string DisplayResource = "DEU_ENG_FRA_IT";
    // Called on the thread as its very last act, after the window was switched to its final page.
    std::function<void()> OnFinished;
  };

  // Starts at once.
  TUpdateThread(IUpdateWindow& aMainForm, station::TDevice& aDevice, TOptions aOptions);
  TUpdateThread(IUpdateWindow& aMainForm, station::TDevice& aDevice)
      : TUpdateThread(aMainForm, aDevice, {}) {}
  ~TUpdateThread() override { WaitFor(); }

  const std::string& ErrorMessage() const { return fErrorMessage; }

 protected:
  void Execute() override;

 private:
  void SetProgress(int aMax, int aPosition);
  void SetUpdateMessage(const std::string& aText);
  void SetError(const std::string& aText);
  bool ReloadCarriedData();
  // Steps of the update; each returns false when it set an error.
  bool SetAutoInformFlags();
  bool FindOutWhatTheTavikRuns();
  bool PrepareFirmware(std::vector<std::uint8_t>& aImage);
  bool PrepareResources(std::vector<std::uint8_t>& aImage);
  void WriteSegments(const std::vector<std::uint8_t>& aImage);

  IUpdateWindow& fMainForm;
  station::TDevice& fDevice;
  TOptions fOptions;
  std::uint8_t fXBusVersion = 0;
  std::uint8_t fXBusSubVersion = 0;
  std::uint16_t fFirmwareVersion = 0;
  bool fFirmwareUpdate = false;
  int fSegmentsToWrite = 0;
  int fSegmentsWritten = 0;
  std::string fErrorMessage;
};

}  // namespace update
