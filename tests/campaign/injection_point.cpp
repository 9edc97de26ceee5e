/*
 * Runs a whole update on a simulated station with one planned fault, lets a second try follow a
 * failure, and collects what went wrong. MakeScenario fixes the flash at the start and the images
 * accepted at the end. ReferenceRun makes the fault-free run, and RunInjectionPoint repeats it
 * with the same plan seed, so that an exchange number means the same report in both. Findings
 * about a point gather as text in its result, while a reference update that does not succeed
 * throws.
 */
#include "injection_point.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>

#include "exchange_labels.h"
#include "sim/tavik/tavik_image.h"

namespace campaign {
namespace {

TScenario MakeScenario(std::string aName, std::uint16_t aTavikVersion, bool aFirmwareWritten) {
  TScenario scenario;
  scenario.Name = std::move(aName);
  scenario.Tavik.Version.SoftwareVersion = aTavikVersion;
  scenario.Tavik.Image = sim::SampleTavikImage(aTavikVersion);
  scenario.Versions.Before = scenario.Tavik.Image;
  scenario.Versions.After = FlashAfter(scenario.Versions.Before, CarriedImage(true, true));
  scenario.Finals.push_back(scenario.Versions.After);
  // When only the display texts are due, two final images are right: the one with everything
  // written, which a second try from the boot loader leaves, and the one that keeps the firmware
  // the Tavik came with.
  if (!aFirmwareWritten) {
    scenario.Finals.push_back(FlashAfter(scenario.Versions.Before, CarriedImage(false, true)));
  }
  return scenario;
}

constexpr int kReferenceAttempts = 3;

bool IsFinal(const TScenario& aScenario, const Bytes& aFlash) {
  return std::find(aScenario.Finals.begin(), aScenario.Finals.end(), aFlash) != aScenario.Finals.end();
}

std::string Describe(const TWizardRun& aRun) {
  std::string text = RunEndName(aRun.End);
  if (!aRun.Error.empty()) text += " (\"" + aRun.Error + "\")";
  return text + " after " + std::to_string(aRun.Duration.count()) + " ms";
}

// What every run must show, whether it was interrupted or not.
void CheckRun(const char* aWhich, const TWizardRun& aRun, std::vector<std::string>& aProblems) {
  // A hung run is still checked for a violation below, so one run can add two problems.
  if (aRun.End == TRunEnd::reHung) {
    aProblems.push_back(std::string(aWhich) + ": no final page within " + std::to_string(kRunLimit.count()) +
                        " ms");
  }
  if (aRun.Violation) aProblems.push_back(std::string(aWhich) + ": " + *aRun.Violation);
}

// A success page promises the Tavik runs the carried firmware with its display texts.
void CheckSuccessfulEnd(const char* aWhich, const TScenario& aScenario, TCampaignStation& aStation,
                        std::vector<std::string>& aProblems) {
  if (!IsFinal(aScenario, aStation.Tavik().FlashSnapshot())) {
    aProblems.push_back(std::string(aWhich) + ": success page, but the flash is not the expected image");
  }
  if (aStation.Tavik().State() != sim::TTavikState::tsFirmware) {
    aProblems.push_back(std::string(aWhich) + ": success page, but the Tavik does not run its firmware");
  }
}

}  // namespace

TScenario FullUpdateScenario() {
  return MakeScenario("FullUpdate", 0x0103, true);
}

TScenario ResourcesOnlyScenario() {
  return MakeScenario("ResourcesOnly", 0x0104, false);
}

const char* KindName(sim::TFaultKind aKind) {
  switch (aKind) {
    case sim::TFaultKind::fkUnplug:
      return "Unplug";
    case sim::TFaultKind::fkTavikPowerCut:
      return "PowerCut";
    case sim::TFaultKind::fkDrop:
      return "Drop";
    case sim::TFaultKind::fkCorruptReply:
      return "CorruptReply";
    default:
      return "OtherFault";
  }
}

sim::TFault MakeFault(const TInjection& aInjection) {
  sim::TFault fault;
  fault.Kind = aInjection.Kind;
  fault.Exchange = aInjection.Exchange;
  fault.Duration = std::chrono::microseconds(0);
  // Offset and mask are set for every kind. The mask inverts all eight bits, so a corrupted byte
  // is sure to differ: 0x12 becomes 0xED.
  fault.Offset = 2;
  fault.Mask = 0xFF;
  return fault;
}

const TReference& ReferenceRun(const TScenario& aScenario) {
  static std::mutex mutex;
  static std::map<std::string, TReference> references;
  // The lock is held during the update itself, so threads asking at the same time wait for one run
  // instead of each making their own. The returned reference stays valid because a std::map does
  // not move its elements and nothing is erased here.
  std::lock_guard lock(mutex);
  const auto known = references.find(aScenario.Name);
  if (known != references.end()) return known->second;

  // A time-out of a loaded machine can spoil a run; the plain update must succeed within a few.
  std::string failure;
  for (int attempt = 0; attempt < kReferenceAttempts; ++attempt) {
    // Each attempt gets a station of its own, so it starts from the old flash and not from what a
    // failed attempt left.
    TCampaignStation station(aScenario.Tavik, aScenario.Versions);
    const TWizardRun run = station.RunWizard(kPlanSeed, kRunLimit);
    // A success page does not suffice: a run that broke the flash invariant on its way is no
    // reference either.
    if (run.End != TRunEnd::reSuccess || run.Violation) {
      failure = Describe(run) + (run.Violation ? " " + *run.Violation : "");
      continue;
    }
    TReference reference;
    const auto log = station.Corvane().Exchanges();
    reference.ExchangeCount = log.size();
    reference.Labels = ExchangeLabels(log);
    // Only a good run is stored. After a throw the map has no entry, and the next call tries
    // again.
    return references.emplace(aScenario.Name, std::move(reference)).first->second;
  }
  throw std::runtime_error("the reference update of " + aScenario.Name + " did not succeed: " + failure);
}

TPointResult RunInjectionPoint(const TScenario& aScenario, const TInjection& aInjection,
                               const std::string& aLabel) {
  TPointResult result;
  result.Injection = aInjection;
  result.Label = aLabel;
  std::vector<std::string>& problems = result.Problems;

  TCampaignStation station(aScenario.Tavik, aScenario.Versions);
  // The fault must be in place before the wizard starts, since its exchange may be number 0, the
  // first report of the run.
  station.Corvane().InjectFault(MakeFault(aInjection));
  result.Interrupted = station.RunWizard(kPlanSeed, kRunLimit);
  CheckRun("interrupted run", result.Interrupted, problems);

  const auto log = station.Corvane().Exchanges();
  // The size is tested first because it guards the index: exchange 5 needs at least six logged
  // reports. A report that was logged without the fault also counts as missed.
  if (log.size() <= aInjection.Exchange ||
      std::find(log[aInjection.Exchange].Faults.begin(), log[aInjection.Exchange].Faults.end(),
                aInjection.Kind) == log[aInjection.Exchange].Faults.end()) {
    result.FaultMissed = true;
    problems.push_back("the fault never met its report: the run ended " + Describe(result.Interrupted) +
                       " after " + std::to_string(log.size()) + " reports");
    return result;
  }

  // An update may get over its fault by itself. It is then held to the final flash at once, and
  // Recovery stays empty.
  if (result.Interrupted.End == TRunEnd::reSuccess) {
    CheckSuccessfulEnd("interrupted run", aScenario, station, problems);
    return result;
  }
  // The user puts the cable back if it was pulled and presses "Erneut starten", again should the
  // connection check find the Corvane silent.
  if (!station.Plugged()) station.Replug();
  // If the Corvane answers at the second press, ExtraPresses is 1. If it stays silent at all
  // three, ExtraPresses is 2 and the last run is judged like any other second try.
  for (int press = 1; press <= kPressesWhileTheCorvaneIsSilent; ++press) {
    result.Recovery = station.RunWizard(kRecoveryPlanSeed, kRunLimit);
    result.ExtraPresses = press - 1;
    if (!result.Recovery->CorvaneSilent) break;
  }
  CheckRun("second try", *result.Recovery, problems);
  if (result.Recovery->End != TRunEnd::reSuccess) {
    problems.push_back("second try ended " + Describe(*result.Recovery));
  } else {
    CheckSuccessfulEnd("second try", aScenario, station, problems);
  }
  return result;
}

}  // namespace campaign
