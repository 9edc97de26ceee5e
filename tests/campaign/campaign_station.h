#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "campaign_window.h"
#include "flash_invariant.h"
#include "link/hid_usb.h"
#include "sim/simulated_corvane.h"
#include "station/device.h"
#include "update/update_thread.h"

namespace campaign {

// How one press of "Weiter" (or "Erneut starten") ended.
enum class TRunEnd {
  reSuccess,                // success page
  reUpdateFailed,           // the update thread showed the failure page
  reConnectionCheckFailed,  // the failure page came from the connection check; no update started
  reHung,                   // no final page within the limit
};

const char* RunEndName(TRunEnd aEnd);

struct TWizardRun {
  TRunEnd End = TRunEnd::reHung;
  std::string Error;
  std::chrono::milliseconds Duration{0};
  bool FirmwareWritten = false;
  // The connection check failed because the Corvane did not answer its identification in time.
  bool CorvaneSilent = false;
  // The first state of the Tavik flash, seen between two steps of the update or after it, that
  // broke the invariant, or a commit order that could have; empty when none did.
  std::optional<std::string> Violation;
};

// A Corvane with a Tavik behind it on a virtual HID platform of its own, and the wizard's side of
// the cable: the link component, the station object and the update thread. The thread that
// creates it plays the wizard window's thread: it owns the link, serves the device notices and
// must be the one that calls every method.
class TCampaignStation {
 public:
  TCampaignStation(const sim::TTavikConfig& aTavik, TFlashVersions aVersions);
  ~TCampaignStation();
  TCampaignStation(const TCampaignStation&) = delete;
  TCampaignStation& operator=(const TCampaignStation&) = delete;

  sim::TCorvane& Corvane() { return *fStation.Corvane; }
  sim::TTavik& Tavik() { return *fStation.Tavik; }

  // What the wizard does when the user presses "Weiter" or "Erneut starten": the connection
  // check, then the update, while this thread serves device notices until a final page shows.
  TWizardRun RunWizard(std::uint64_t aPlanSeed, std::chrono::milliseconds aLimit);

  // The USB cable goes back in after an unplug; the arrival notice is served.
  void Replug();
  bool Plugged() const;

 private:
  // The user reads the final page before pressing a button: by then every report the last run
  // sent has reached the Corvane, and every answer it brought about has come back.
  void WaitUntilSettled();
  // The wizard's connection check; empty when it started the update, else why it failed.
  std::optional<std::string> ConnectionCheck(TCampaignWindow& aWindow);
  // Serves device notices until the window shows a final page or aDeadline passes.
  bool ServeUntilEnded(const TCampaignWindow& aWindow, std::chrono::steady_clock::time_point aDeadline);
  void CheckFlash(const char* aWhen);
  void NoteViolation(const std::string& aText);

  const TFlashVersions fVersions;
  std::mutex fViolationMutex;
  std::optional<std::string> fViolation;  // of the run in progress

  std::shared_ptr<sim::TVirtualHidPlatform> fPlatform;
  sim::TSimulatedCorvane fStation;
  // The wizard's side, in the order the window holds them; the thread goes first.
  std::unique_ptr<usb::THidUsb> fLink;
  std::unique_ptr<station::TDevice> fDevice;
  std::unique_ptr<TCampaignWindow> fWindow;
  std::unique_ptr<update::TUpdateThread> fThread;
  bool fCorvaneSilent = false;  // of the last connection check
};

}  // namespace campaign
