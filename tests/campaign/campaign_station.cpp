#include "campaign_station.h"

#include <cstdio>
#include <cstdlib>

#include "link/endpoint.h"
#include "link/os/event.h"

namespace campaign {
namespace {

using TClock = std::chrono::steady_clock;

// What the wizard's connection check asks of the Corvane before it starts an update.
constexpr std::uint32_t kOldestUsableStationFirmware = 135;
constexpr std::uint32_t kTavikAutoInformFlag = 8;
// How long a hung update gets to end once its cable is pulled, before the process gives up.
constexpr auto kUnplugGrace = std::chrono::seconds(60);
// Writes end within the link's 50 ms limit each; the poll is only a safety net for a signal that
// another waiter took.
constexpr auto kSettleLimit = std::chrono::seconds(10);
constexpr std::uint32_t kSettlePollMs = 10;

}  // namespace

const char* RunEndName(TRunEnd aEnd) {
  switch (aEnd) {
    case TRunEnd::reSuccess:
      return "success";
    case TRunEnd::reUpdateFailed:
      return "update failed";
    case TRunEnd::reConnectionCheckFailed:
      return "connection check failed";
    case TRunEnd::reHung:
      return "hung";
  }
  return "?";
}

TCampaignStation::TCampaignStation(const sim::TTavikConfig& aTavik, TFlashVersions aVersions)
    : fVersions(std::move(aVersions)), fPlatform(std::make_shared<sim::TVirtualHidPlatform>()) {
  sim::TSimulatedCorvaneConfig config;
  config.Tavik = aTavik;
  fStation = sim::TSimulatedCorvane::Plug(fPlatform, config);
  // The window's stored link component: the Corvane's IDs, no handlers, handlers not synchronised.
  fLink = std::make_unique<usb::THidUsb>(nullptr, fPlatform);
  fLink->SetVendorID(0x16D0);
  fLink->SetProductID(0x05C2);
  fLink->SetSyncDataReceived(false);
}

TCampaignStation::~TCampaignStation() {
  fThread.reset();
  fDevice.reset();
  fLink.reset();
  fWindow.reset();
}

bool TCampaignStation::Plugged() const {
  const auto device = fStation.Corvane->Device();
  return device && device->Plugged();
}

void TCampaignStation::Replug() {
  // The unplug a fault asked for runs on the Corvane's own time; it must be over before the cable
  // goes back in, and its removal notice served as the window's thread would have meanwhile.
  Corvane().WaitUntilIdle();
  fPlatform->ProcessNotices();
  fStation.Device = Corvane().PlugInto(fPlatform, sim::CorvaneDeviceInfo());
  fPlatform->ProcessNotices();
}

void TCampaignStation::WaitUntilSettled() {
  // A Write only queues its report; the link's write thread hands it to the device later. The
  // device takes it on that thread, so an empty queue means the Corvane has it.
  if (const auto writer = fLink->EndPointList().FindByParams(1, usb::TDirection::dWrite)) {
    const auto deadline = TClock::now() + kSettleLimit;
    while ((writer->Packages().Available() || writer->InWrite()) && !writer->IsShutDown() &&
           TClock::now() < deadline) {
      os::WaitForEvent(writer->WriteFinishEvent(), kSettlePollMs);
    }
  }
  Corvane().WaitUntilIdle();
  // A reply the Corvane sent after the last run had stopped waiting for it is still queued on the
  // open link. When it carries a fault (a corrupted reply that came too late, on a loaded machine),
  // the next run would take it as its own answer: the fault would meet the second try instead of
  // the run it was aimed at. A late reply of a healthy Corvane carries what the next one would.
  if (fStation.Device)
    fStation.Device->WaitUntilInputTaken(std::chrono::duration_cast<std::chrono::milliseconds>(kSettleLimit));
  fLink->Purge(1);
}

TWizardRun TCampaignStation::RunWizard(std::uint64_t aPlanSeed, std::chrono::milliseconds aLimit) {
  WaitUntilSettled();
  const auto start = TClock::now();
  const std::size_t commitsBefore = Tavik().CommitLog().size();
  {
    std::lock_guard lock(fViolationMutex);
    fViolation.reset();
  }
  // As the wizard's connection check does: the last update is over, its objects go.
  fThread.reset();
  fDevice.reset();
  fWindow = std::make_unique<TCampaignWindow>(aPlanSeed, [this] { CheckFlash("between two update steps"); });

  TWizardRun run;
  fCorvaneSilent = false;
  if (const auto failure = ConnectionCheck(*fWindow)) {
    fWindow->ShowConnectionFailure(*failure);
    run.End = TRunEnd::reConnectionCheckFailed;
  } else if (ServeUntilEnded(*fWindow, start + aLimit)) {
    run.End = *fWindow->Succeeded() ? TRunEnd::reSuccess : TRunEnd::reUpdateFailed;
  } else {
    run.End = TRunEnd::reHung;
    // Pulling the cable makes every exchange fail at once, so the thread can end and be joined.
    Corvane().Unplug();
    if (!ServeUntilEnded(*fWindow, TClock::now() + kUnplugGrace)) {
      std::fprintf(stderr, "campaign: an update hung and did not end even without its Corvane\n");
      std::abort();
    }
  }
  run.Duration = std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start);
  run.Error = fWindow->Error();
  run.FirmwareWritten = fWindow->FirmwareWritten();
  run.CorvaneSilent = fCorvaneSilent;

  // The flash once the thread and everything still on its way to the Tavik are done.
  if (fThread) fThread->WaitFor();
  WaitUntilSettled();
  CheckFlash("after the run");
  const std::vector<std::uint8_t> commits = Tavik().CommitLog();
  const std::span<const std::uint8_t> runCommits =
      std::span<const std::uint8_t>(commits).subspan(std::min(commitsBefore, commits.size()));
  if (const auto order = CommitOrderViolation(runCommits, Tavik().FlashSnapshot())) NoteViolation(*order);
  {
    std::lock_guard lock(fViolationMutex);
    run.Violation = fViolation;
  }
  return run;
}

std::optional<std::string> TCampaignStation::ConnectionCheck(TCampaignWindow& aWindow) {
  int index = 0;
  int found = 0;
  std::string name;
  while (fLink->GetDeviceList(index, name)) {
    if (fLink->Open(name)) ++found;
    ++index;
  }
  if (found != 1) {
    fLink->Close();
    return found == 0 ? "no Corvane found" : "more than one Corvane found";
  }
  fDevice = std::make_unique<station::TDevice>(fLink.get(), nullptr);
  fDevice->Update(false);
  if (fDevice->Mode() == station::TDeviceMode::dmUnknown) {
    fCorvaneSilent = true;
    return "the Corvane did not answer its identification";
  }
  if (!fDevice->FirmwareValid() || fDevice->FirmwareVersion() < kOldestUsableStationFirmware ||
      fDevice->Mode() != station::TDeviceMode::dmProgram) {
    return "the Corvane's firmware is not usable";
  }
  std::uint32_t flags = 0;
  if (!fDevice->CVN_GetAutoInformFlags(flags)) return "auto-inform flags not read";
  if (!fDevice->CVN_SetAutoInformFlags(flags | kTavikAutoInformFlag)) return "auto-inform flags not set";
  if (!fDevice->TVX_ExitTestMode() && !fDevice->TVX_EnterBootMode()) return "no Tavik answered";

  update::TUpdateThread::TOptions options;
  options.InitialPauseMs = 0;
  fThread = std::make_unique<update::TUpdateThread>(aWindow, *fDevice, aWindow.Request(), options);
  return std::nullopt;
}

bool TCampaignStation::ServeUntilEnded(const TCampaignWindow& aWindow, TClock::time_point aDeadline) {
  while (!aWindow.Ended()) {
    const auto now = TClock::now();
    if (now >= aDeadline) return false;
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(aDeadline - now).count() + 1;
    if (os::WaitForEither(aWindow.EndEvent(), fPlatform->NoticeHandle(),
                          static_cast<std::uint32_t>(remaining)) == os::TWaitResult::wrSecond) {
      fPlatform->ProcessNotices();
    }
  }
  fPlatform->ProcessNotices();
  return true;
}

void TCampaignStation::CheckFlash(const char* aWhen) {
  if (const auto violation = FlashViolation(Tavik().FlashSnapshot(), fVersions)) {
    NoteViolation(std::string(aWhen) + " (after exchange " + std::to_string(Corvane().ExchangeCount()) +
                  "): " + *violation);
  }
}

void TCampaignStation::NoteViolation(const std::string& aText) {
  std::lock_guard lock(fViolationMutex);
  if (!fViolation) fViolation = aText;
}

}  // namespace campaign
