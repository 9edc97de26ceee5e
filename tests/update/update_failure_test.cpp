// The failure texts of the update, one case per step that can fail, against the simulated Corvane:
// the text the failure page shows, and whether boot mode was left (TVX_ExitBootMode sent), which it
// is after every failure once boot mode was confirmed and never before.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <span>
#include <string_view>

#include "containers/resource_registry.h"
#include "resources/carried_resources.h"
#include "station/tvx_codec.h"
#include "update/random.h"
#include "update_rig.h"

namespace {

using wizardtest::TFakeWindow;
using wizardtest::TUpdateRig;

// How many times the Tavik frame aFrame went to the Corvane's feedback socket.
int FramesSent(const std::vector<sim::TExchangeRecord>& aLog, std::span<const std::uint8_t> aFrame) {
  return static_cast<int>(std::count_if(aLog.begin(), aLog.end(), [&](const sim::TExchangeRecord& aRecord) {
    const auto data = aRecord.Data();
    return aRecord.Header() == station::tvx::kTunnelReportHeader && data.size() == aFrame.size() &&
           std::equal(data.begin(), data.end(), aFrame.begin());
  }));
}

// The first exchange with aHeader, or the first Tavik frame aFrame.
const sim::TExchangeRecord& FirstExchange(const std::vector<sim::TExchangeRecord>& aLog, std::uint8_t aHeader,
                                          std::span<const std::uint8_t> aFrame = {}) {
  for (const auto& record : aLog) {
    if (record.Header() != aHeader) continue;
    const auto data = record.Data();
    if (aFrame.empty() ||
        (data.size() == aFrame.size() && std::equal(data.begin(), data.end(), aFrame.begin())))
      return record;
  }
  throw std::runtime_error("exchange not in the log");
}

constexpr std::uint16_t kOlderTavik = 0x0103;  // a full update
constexpr std::uint16_t kSameTavik = 0x0104;   // a resources-only update

std::vector<sim::TExchangeRecord> ReferenceRun(std::uint16_t aVersion) {
  TUpdateRig rig(wizardtest::TavikRunning(aVersion));
  TFakeWindow window;
  update::SeedRandom(5);
  rig.Run(window);
  if (window.succeeded != std::optional<bool>(true)) throw std::runtime_error("reference run failed");
  return rig.station.Corvane->Exchanges();
}

// Carried data of this test's own under the names the update reloads; the program's own come back
// at the end of the case.
class TCarriedDataSwap {
 public:
  TCarriedDataSwap(std::string_view aFirmwareText, std::span<const std::uint8_t> aDisplayBlock) {
    resources::RegisterCarriedResources();
    std::vector<containers::TResourceEntry> entries;
    if (!aFirmwareText.empty())
      entries.push_back({"Firmware104", std::span(reinterpret_cast<const std::uint8_t*>(aFirmwareText.data()),
                                                  aFirmwareText.size())});
    if (!aDisplayBlock.empty()) entries.push_back({"DEU_ENG_FRA_IT", aDisplayBlock});
    containers::RegisterResources(entries);
  }
  ~TCarriedDataSwap() { resources::RegisterCarriedResources(); }
  TCarriedDataSwap(const TCarriedDataSwap&) = delete;
  TCarriedDataSwap& operator=(const TCarriedDataSwap&) = delete;
};

// A firmware text the image builder refuses: a data byte beyond the firmware window.
constexpr std::string_view kBrokenFirmware = ":01800000007F\r\n:00000001FF\r\n";
// A display block with nothing in it: every byte 0xFF.
const std::array<std::uint8_t, 4096> kBlankDisplayBlock = [] {
  std::array<std::uint8_t, 4096> block{};
  block.fill(0xFF);
  return block;
}();

struct TFailureCase {
  const char* name;
  friend void PrintTo(const TFailureCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }
  std::uint16_t tavikVersion;
  // Sets the fault up on the rig, given the exchanges of a good run of the same update.
  std::function<void(TUpdateRig&, const std::vector<sim::TExchangeRecord>&)> fault;
  std::string_view firmwareText;  // replaces the carried firmware when not empty
  bool blankDisplayBlock;
  // Empty: the image builder's own text, whatever it is, as long as there is one.
  const char* error;
  bool bootModeLeft;
  // Where the Tavik is afterwards: still in test mode when the version could not be read; in its
  // boot loader when its reset vectors had been cleared.
  sim::TTavikState tavikAfter;
};

class UpdateFailureTable : public ::testing::TestWithParam<TFailureCase> {};

TEST_P(UpdateFailureTable, ShowsTheStepsTextAndLeavesBootModeOnlyWhenItWasConfirmed) {
  const TFailureCase& c = GetParam();
  const auto reference = c.fault ? ReferenceRun(c.tavikVersion) : std::vector<sim::TExchangeRecord>{};
  TUpdateRig rig(wizardtest::TavikRunning(c.tavikVersion));
  if (c.fault) c.fault(rig, reference);
  // After the window, which registers the program's own carried data.
  TFakeWindow window;
  TCarriedDataSwap carried(c.firmwareText, c.blankDisplayBlock
                                               ? std::span<const std::uint8_t>(kBlankDisplayBlock)
                                               : std::span<const std::uint8_t>());
  update::SeedRandom(5);
  rig.Run(window);

  ASSERT_EQ(window.succeeded, std::optional<bool>(false));
  if (*c.error != '\0') {
    EXPECT_EQ(window.error, c.error);
  } else {
    EXPECT_FALSE(window.error.empty());
    EXPECT_NE(window.error, "Fehler beim Berechnen der Firmware") << "the builder gave a text of its own";
  }
  const auto log = rig.station.Corvane->Exchanges();
  EXPECT_EQ(FramesSent(log, station::tvx::kExitBootModeFrame), c.bootModeLeft ? 1 : 0);
  EXPECT_EQ(rig.station.Tavik->State(), c.tavikAfter);
}

// Drops the first report with aHeader (and the Tavik frame aFrame) that the update sends. The fault
// is tied to the report itself: on a busy machine an exchange more than in the good run (an answer
// asked for again) would otherwise move it onto another step's report.
void DropFirst(TUpdateRig& aRig, const std::vector<sim::TExchangeRecord>& aReference, std::uint8_t aHeader,
               std::span<const std::uint8_t> aFrame = {}) {
  const sim::TExchangeRecord& report = FirstExchange(aReference, aHeader, aFrame);
  sim::TFault fault{sim::TFaultKind::fkDrop, 0};
  fault.OnlyHeader = report.Header();
  fault.OnlyData.assign(report.Data().begin(), report.Data().end());
  aRig.station.Corvane->InjectFault(fault);
}

// Setting the flags awaits no reply and fails only on a closed link, which no fault of the station
// brings about between reading and setting them; reading them stands for the step.
constexpr std::uint8_t kGetAutoInformFlags = 0x51;

INSTANTIATE_TEST_SUITE_P(
    Steps, UpdateFailureTable,
    ::testing::Values(
        TFailureCase{"AutoInformFlagsNotRead",
                     kOlderTavik,
                     [](TUpdateRig& r, const auto& ref) { DropFirst(r, ref, kGetAutoInformFlags); },
                     {},
                     false,
                     "Die AutoInformFlags konnten nicht gesetzt werden!",
                     false,
                     sim::TTavikState::tsFirmware},
        TFailureCase{"VersionNotRead",
                     kOlderTavik,
                     [](TUpdateRig& r, const auto& ref) {
                       DropFirst(r, ref, station::tvx::kTunnelReportHeader,
                                 station::tvx::kGetVersionInfoFrame);
                     },
                     {},
                     false,
                     "Die Aktualisierung konnte nicht begonnen werden, da die Version nicht ausgelesen "
                     "werden konnte!",
                     false,
                     sim::TTavikState::tsTestMode},
        TFailureCase{"ResetVectorTableNotCleared",
                     kOlderTavik,
                     [](TUpdateRig& r, const auto&) { r.station.Tavik->RefuseBlock(0, 1); },
                     {},
                     false,
                     "Fehler beim Initialisieren der Reset-Vektor Tabelle!",
                     true,
                     sim::TTavikState::tsFirmware},
        // The image is built before the reset vectors are cleared: the Tavik keeps its firmware.
        TFailureCase{"FirmwareTextNotTurnedIntoAnImage", kOlderTavik, nullptr, kBrokenFirmware, false, "",
                     true, sim::TTavikState::tsFirmware},
        TFailureCase{"ResourceTableNotCleared",
                     kSameTavik,
                     [](TUpdateRig& r, const auto&) { r.station.Tavik->RefuseBlock(216, 1); },
                     {},
                     false,
                     "Fehler beim Initialisieren der Ressourcen Tabelle!",
                     true,
                     sim::TTavikState::tsFirmware},
        TFailureCase{"ResourceTableNotClearedInAFullUpdate",
                     kOlderTavik,
                     [](TUpdateRig& r, const auto&) { r.station.Tavik->RefuseBlock(216, 1); },
                     {},
                     false,
                     "Fehler beim Initialisieren der Ressourcen Tabelle!",
                     true,
                     sim::TTavikState::tsBootMode},
        TFailureCase{"NothingToWrite",
                     kSameTavik,
                     nullptr,
                     {},
                     true,
                     "Die Aktualisierung konnte nicht durchgeführt werden, da keine Aktualisierung notwendig "
                     "ist!",
                     true,
                     sim::TTavikState::tsFirmware}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

}  // namespace
