#include "update/update_thread.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <span>

#include "containers/binary_container.h"
#include "containers/string_container.h"
#include "link/os/tick.h"
#include "station/device.h"
#include "station/firmware_builder.h"
#include "update/random.h"
#include "update/run_log/run_log.h"

namespace update {
namespace {

// The firmware text as the image builder reads it.
class TContainerLines : public station::IFirmwareLines {
 public:
  explicit TContainerLines(const containers::TStringContainer& aContainer) : fContainer(aContainer) {}
  int LineCount() const override { return fContainer.LineCount(); }
  std::string GetLine(int aIndex) const override { return fContainer.GetLine(aIndex); }

 private:
  const containers::TStringContainer& fContainer;
};

std::string Format(const char* aPattern, const std::string& aFirst, const std::string& aSecond = {}) {
  char text[512];
  std::snprintf(text, sizeof text, aPattern, aFirst.c_str(), aSecond.c_str());
  return text;
}

std::span<const std::uint8_t, kSegmentSize> Segment(const std::vector<std::uint8_t>& aImage, int aSegment) {
  return std::span<const std::uint8_t, kSegmentSize>(aImage.data() + aSegment * kSegmentSize, kSegmentSize);
}

}  // namespace

std::string VersionText(std::uint16_t aVersion) {
  char text[16];
  std::snprintf(text, sizeof text, "V%X.%X%X", aVersion >> 8, (aVersion >> 4) & 0xF, aVersion & 0xF);
  return text;
}

bool SegmentEmpty(const std::vector<std::uint8_t>& aImage, int aSegment) {
  const auto begin = aImage.begin() + aSegment * kSegmentSize;
  return std::all_of(begin, begin + kSegmentSize, [](std::uint8_t b) { return b == 0xFF; });
}

std::vector<int> MakeSegmentPlan(const std::vector<std::uint8_t>& aImage) {
  std::vector<int> plan;
  bool resourceTable = false, resetVectors = false;
  for (int segment = 0; segment < kFirmwareWindowSize / kSegmentSize; ++segment) {
    if (SegmentEmpty(aImage, segment)) continue;
    if (segment == kResourceTableSegment) {
      resourceTable = true;
    } else if (segment == kResetVectorSegment) {
      resetVectors = true;
    } else {
      const int position = RandomBelow(static_cast<int>(plan.size()));
      plan.insert(plan.begin() + position, segment);
    }
  }
  if (resourceTable) plan.push_back(kResourceTableSegment);
  if (resetVectors) plan.push_back(kResetVectorSegment);
  return plan;
}

TUpdateThread::TUpdateThread(IUpdateWindow& aMainForm, station::TDevice& aDevice, TOptions aOptions)
    : fMainForm(aMainForm), fDevice(aDevice), fOptions(aOptions) {
  SetPriority(os::TThreadPriority::tpLower);
  Start();
}

void TUpdateThread::SetError(const std::string& aText) {
  runlog::Log("step failed: " + aText);
  if (fErrorMessage.empty()) fErrorMessage = aText;
}

void TUpdateThread::SetProgress(int aMax, int aPosition) {
  fMainForm.SyncProgress(aMax, aPosition);
}

void TUpdateThread::SetUpdateMessage(const std::string& aText) {
  runlog::Log("step: " + aText);
  fMainForm.SyncUpdateMessage(aText);
}

bool TUpdateThread::ReloadCarriedData() {
  // The carried data are compiled into the program, so this cannot fail unless the build is broken;
  // should it, the update ends on the failure page before anything is sent to the Tavik.
  try {
    if (!fOptions.FirmwareResource.empty()) {
      fMainForm.TavikFirmware().ReloadRes(fOptions.FirmwareResource, kCarriedSoftwareVersion);
    }
    if (!fOptions.DisplayResource.empty()) {
      fMainForm.TavikResource().ReloadRes(fOptions.DisplayResource, kCarriedSoftwareVersion);
    }
    return true;
  } catch (const std::exception&) {
    SetError("Die mitgelieferten Daten der Aktualisierung konnten nicht geladen werden!");
    return false;
  }
}

bool TUpdateThread::SetAutoInformFlags() {
  std::uint32_t flags = 0;
  if (!fDevice.CVN_GetAutoInformFlags(flags) || !fDevice.CVN_SetAutoInformFlags(8)) {
    SetError("Die AutoInformFlags konnten nicht gesetzt werden!");
    return false;
  }
  return true;
}

bool TUpdateThread::FindOutWhatTheTavikRuns() {
  if (!fDevice.TVX_EnterTestMode()) {
    if (fDevice.TVX_EnterBootMode()) {
      fFirmwareUpdate = true;  // already in its boot mode: it gets the firmware whatever it had
      runlog::Log("Tavik: in its boot loader");
      return true;
    }
    SetError(
        "Die Aktualisierung konnte nicht begonnen werden, da die Tavik nicht antwortet oder nicht "
        "angeschlossen "
        "ist!");
    return false;
  }
  if (!fDevice.TVX_GetVersionInfo(fXBusVersion, fXBusSubVersion, fFirmwareVersion)) {
    SetError(
        "Die Aktualisierung konnte nicht begonnen werden, da die Version nicht ausgelesen werden konnte!");
    return false;
  }
  const std::uint16_t carried = fMainForm.TavikFirmware().SoftwareVersion();
  runlog::Log("Tavik: software " + VersionText(fFirmwareVersion) + ", carried " + VersionText(carried));
  if (carried < fFirmwareVersion) {
    fDevice.TVX_ExitTestMode();
    SetError(Format(
        "Die Aktualisierung konnte nicht begonnen werden, da die Software in der Tavik neuer (%s) ist als "
        "die verfügbare (%s) Software!",
        VersionText(fFirmwareVersion), VersionText(carried)));
    return false;
  }
  fFirmwareUpdate = carried > fFirmwareVersion || fMainForm.UpdateSameVersionChecked();
  if (!fFirmwareUpdate && fMainForm.FirmwareOnlyChecked()) {
    SetError(Format(
        "Die installierte Software ist bereits auf dem aktuellsten Stand (%s). Eine Aktualisierung ist "
        "daher nicht notwendig!",
        VersionText(fFirmwareVersion)));
    fDevice.TVX_ExitTestMode();
    return false;
  }
  fDevice.TVX_ResetCPU(false);
  if (!fDevice.TVX_EnterBootMode() && !fDevice.TVX_EnterBootMode()) {
    SetError("Der BootModus konnte nicht initialisiert werden!");
    return false;
  }
  return true;
}

bool TUpdateThread::PrepareFirmware(std::vector<std::uint8_t>& aImage) {
  if (fDevice.TVX_WriteBlock(kResetVectorSegment, Segment(aImage, kResetVectorSegment)) <= 0) {
    SetError("Fehler beim Initialisieren der Reset-Vektor Tabelle!");
    return false;
  }
  const TContainerLines lines(fMainForm.TavikFirmware());
  std::string builderError;
  station::TFirmwareImage firmware =
      station::BuildFirmwareEx(0, 0, kFirmwareWindowSize, "", &lines, builderError);
  if (!firmware) {
    SetError(builderError.empty() ? "Fehler beim Berechnen der Firmware" : builderError);
    return false;
  }
  std::copy_n(firmware->begin(), kFirmwareWindowSize, aImage.begin());
  return true;
}

bool TUpdateThread::PrepareResources(std::vector<std::uint8_t>& aImage) {
  if (fDevice.TVX_WriteBlock(kResourceTableSegment, Segment(aImage, kResourceTableSegment)) <= 0) {
    SetError("Fehler beim Initialisieren der Ressourcen Tabelle!");
    return false;
  }
  const containers::TBinaryContainer& resource = fMainForm.TavikResource();
  // The block belongs from 0x6C00 up to the end of the window; anything longer is not the Tavik's.
  const std::size_t room = kFirmwareWindowSize - kResourceAddress;
  resource.GetData(std::span<std::uint8_t>(aImage.data() + kResourceAddress,
                                           std::min<std::size_t>(resource.DataSize(), room)));
  return true;
}

void TUpdateThread::WriteSegments(const std::vector<std::uint8_t>& aImage) {
  SetUpdateMessage("Berechnen des Schreibpuffers");
  fSegmentsWritten = 0;
  std::vector<int> plan = MakeSegmentPlan(aImage);
  fSegmentsToWrite = static_cast<int>(plan.size());
  if (plan.empty()) {
    SetError("Die Aktualisierung konnte nicht durchgeführt werden, da keine Aktualisierung notwendig ist!");
    return;
  }
  SetUpdateMessage(fFirmwareUpdate ? "Aktualisieren der Firmware und der Resourcen..."
                                   : "Aktualisieren der Resourcen...");
  fMainForm.SyncStartProgress();
  std::size_t next = 0;
  while (fErrorMessage.empty() && next < plan.size()) {
    const int segment = plan[next];
    SetProgress(fSegmentsToWrite, fSegmentsToWrite - static_cast<int>(plan.size() - next));
    const auto data = Segment(aImage, segment);
    if (fDevice.TVX_WriteBlock(static_cast<std::uint8_t>(segment), data) <= 0 &&
        fDevice.TVX_WriteBlock(static_cast<std::uint8_t>(segment), data) <= 0) {
      SetError("Fehler beim Schreiben von Segment " + std::to_string(fSegmentsWritten) + "!");
    }
    ++next;
    ++fSegmentsWritten;
  }
}

void TUpdateThread::Execute() {
  if (ReloadCarriedData()) {
    SetUpdateMessage("Initialisierung des Programmiervorgangs (Bitte warten...)");
    os::Sleep(fOptions.InitialPauseMs);
  }
  if (fErrorMessage.empty() && SetAutoInformFlags() && FindOutWhatTheTavikRuns()) {
    if (!fDevice.TVX_EnterBootMode()) {
      SetError("Der BootModus konnte nicht initialisiert werden!");
    } else {
      runlog::Log(fFirmwareUpdate ? "writing firmware and resources" : "writing resources");
      // Boot mode is confirmed: from here on it is left again however the writing ends.
      SetUpdateMessage("Vorbereiten der Daten...");
      std::vector<std::uint8_t> image(kFlashSize, 0xFF);
      const bool prepared = (!fFirmwareUpdate || PrepareFirmware(image)) &&
                            (fMainForm.FirmwareOnlyChecked() || PrepareResources(image));
      if (prepared) WriteSegments(image);
      if (!fDevice.TVX_ExitBootMode()) {
        SetError("Fehler beim Beenden des Programmierroutine. Bitte stecken Sie Tavik ab und wieder an!");
      }
    }
  }
  if (fErrorMessage.empty()) {
    runlog::Log("update succeeded, " + std::to_string(fSegmentsWritten) + " segments written");
    fMainForm.SyncSuccess();
  } else {
    runlog::Log("update failed after " + std::to_string(fSegmentsWritten) +
                " segments, shown: " + fErrorMessage);
    fMainForm.SyncFail(fErrorMessage);
  }
  if (fOptions.OnFinished) fOptions.OnFinished();
}

}  // namespace update
