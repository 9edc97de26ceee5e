#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "campaign_station.h"
#include "flash_invariant.h"
#include "sim/corvane/corvane_faults.h"
#include "sim/tavik/tavik.h"

namespace campaign {

// The plan seed of the interrupted update (and of its reference run), and of the user's second try.
inline constexpr std::uint64_t kPlanSeed = 20240601;
inline constexpr std::uint64_t kRecoveryPlanSeed = 7;
// No update may take longer: the time-outs bound a failing one to a few seconds, and this leaves
// room for a machine loaded with many updates at once and a sanitizer.
inline constexpr std::chrono::milliseconds kRunLimit{120000};
// How often the user presses "Erneut starten" while the Corvane does not answer the connection
// check; the Tavik is not spoken to before the Corvane has answered.
inline constexpr int kPressesWhileTheCorvaneIsSilent = 3;

// A Tavik as the user brings it, and what its flash may hold.
struct TScenario {
  std::string Name;
  sim::TTavikConfig Tavik;
  // The old version is the Tavik's flash at power-up; the new one has the carried firmware and
  // display texts written over it.
  TFlashVersions Versions;
  // What the flash may hold once an update succeeded.
  std::vector<Bytes> Finals;
};

// A Tavik with firmware V1.03: the update writes the firmware and the display texts (242 segments).
TScenario FullUpdateScenario();
// A Tavik with firmware V1.04: the update writes the display texts only (26 segments), segment 216
// is the one that matters. A second try that finds the Tavik in its boot loader writes everything.
TScenario ResourcesOnlyScenario();

// One fault at one exchange: exchange n is the n-th command report the Corvane receives from the
// wizard's connection check on (the first one, the identification, is exchange 0).
struct TInjection {
  sim::TFaultKind Kind = sim::TFaultKind::fkDrop;
  std::uint64_t Exchange = 0;
};

// The kinds the campaign injects: the Corvane unplugged, the Tavik's power cut (it restarts at
// once: committed segments stay, boot mode and any open block are gone), the command report
// lost, the replies brought about corrupted (byte 2 of each, the first data byte, inverted).
inline constexpr sim::TFaultKind kCampaignKinds[] = {
    sim::TFaultKind::fkUnplug, sim::TFaultKind::fkTavikPowerCut, sim::TFaultKind::fkDrop,
    sim::TFaultKind::fkCorruptReply};
const char* KindName(sim::TFaultKind aKind);
sim::TFault MakeFault(const TInjection& aInjection);

// A run of the whole update without faults: how many command reports it takes and what each is.
struct TReference {
  std::uint64_t ExchangeCount = 0;
  std::vector<std::string> Labels;
};
// Made once per scenario and process (with kPlanSeed); throws when the plain update does not succeed.
const TReference& ReferenceRun(const TScenario& aScenario);

struct TPointResult {
  TInjection Injection;
  std::string Label;
  TWizardRun Interrupted;
  // The user's second try ("Erneut starten", after putting the cable back); only after a failure.
  std::optional<TWizardRun> Recovery;
  // Empty when the point held: bounded end, invariant at every look, recovery to the expected flash.
  std::vector<std::string> Problems;
  // The run ended before the report the fault waited for. Up to that report a run is the fault-free
  // reference run, so only a time-out of a machine too loaded to answer in time can cause this:
  // the point did not test its fault and is run again.
  bool FaultMissed = false;
  // How many times the point was run before it met its fault.
  int Attempts = 1;
  // How many more times the user pressed "Erneut starten" because the Corvane had not answered
  // the connection check's identification (100 ms) on a loaded machine.
  int ExtraPresses = 0;
};

// Runs one injection point on the calling thread, which plays the window's thread.
TPointResult RunInjectionPoint(const TScenario& aScenario, const TInjection& aInjection,
                               const std::string& aLabel);

}  // namespace campaign
