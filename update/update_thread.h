#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "link/os/thread.h"
#include "update/flash_layout.h"
#include "update/update_plan.h"
#include "update/update_progress.h"
#include "update/update_request.h"

namespace station {
class TDevice;
}

namespace update {

// Reloads the request's containers from the named program resources (an empty name leaves that
// container as it is); false when one cannot be loaded.
bool LoadCarriedData(const TUpdateRequest& aRequest, const std::string& aFirmwareResource,
                     const std::string& aDisplayResource);

// One complete Tavik update on its own thread, one step below normal priority. It talks to the
// Corvane through aDevice and reports only through the synchronised calls of aProgress, ending with
// SyncSuccess or SyncFail.
class TUpdateThread : public os::TThread {
 public:
  struct TOptions {
    // The pause after the first status text, which gives the station time to settle.
    std::uint32_t InitialPauseMs = 500;
    // The program resources the carried data are reloaded from. An empty name keeps that container
    // as the request brought it (a firmware file of the user's own, for instance).
    std::string FirmwareResource = "Firmware104";
    std::string DisplayResource = "DEU_ENG_FRA_IT";
    // Called on the thread as its very last act, after the window was switched to its final page.
    std::function<void()> OnFinished;
  };

  // Starts at once.
  TUpdateThread(IUpdateProgress& aProgress, station::TDevice& aDevice, TUpdateRequest aRequest,
                TOptions aOptions);
  TUpdateThread(IUpdateProgress& aProgress, station::TDevice& aDevice, TUpdateRequest aRequest)
      : TUpdateThread(aProgress, aDevice, aRequest, {}) {}
  ~TUpdateThread() override { WaitFor(); }

  // The failure; Id miText with no arguments while none occurred.
  const messages::TMessage& ErrorMessage() const { return fErrorMessage; }

 protected:
  void Execute() override;

 private:
  void SetProgress(int aMax, int aPosition);
  void SetUpdateMessage(const messages::TMessage& aMessage);
  void SetError(messages::TMessage aMessage);
  bool Failed() const { return fFailed; }
  bool ReloadCarriedData();
  // Steps of the update; each returns false when it set an error.
  bool SetAutoInformFlags();
  bool FindOutWhatTheTavikRuns(TUpdatePlan& aPlan);
  // Writes the reset-vector segment and the resource table blank before anything else.
  bool ClearTables(const TUpdatePlan& aPlan);
  void WriteSegments(const TUpdatePlan& aPlan);

  IUpdateProgress& fProgress;
  station::TDevice& fDevice;
  TUpdateRequest fRequest;
  TOptions fOptions;
  std::uint8_t fXBusVersion = 0;
  std::uint8_t fXBusSubVersion = 0;
  std::uint16_t fFirmwareVersion = 0;
  bool fFirmwareUpdate = false;
  int fSegmentsToWrite = 0;
  int fSegmentsWritten = 0;
  messages::TMessage fErrorMessage;
  bool fFailed = false;
};

}  // namespace update
