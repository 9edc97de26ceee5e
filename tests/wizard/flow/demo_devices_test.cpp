// The wizard programs' command line, and the demo's devices it sets up: a missing Tavik and a cable
// pulled in the middle of an update end on the failure page with their texts.
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "messages/messages.h"
#include "tests/wizard/flow/flow_fixture.h"
#include "wizard/demo/demo_platform.h"
#include "wizard/flow/command_line.h"

namespace flow_test {
namespace {

using wizard::TCommandLine;
using wizard::TCommandLineSpec;

TCommandLineSpec Spec(bool aDemo) {
  TCommandLineSpec spec;
  spec.Program = aDemo ? "tavik-update-demo" : "tavik-update";
  spec.Simulation = aDemo;
  return spec;
}

TCommandLineSpec DemoSpec() {
  return Spec(true);
}

struct TLineCase {
  const char* Name;
  bool Demo;
  std::vector<std::string> Arguments;
  // Empty for a line that runs.
  std::string Error;
};

TEST(WizardCommandLine, AcceptsWhatEachProgramOffersAndNamesWhatIsWrong) {
  const TLineCase cases[] = {
      {"LanguageGerman", false, {"--language", "de"}, ""},
      {"LanguageEnglishJoined", false, {"--language=en"}, ""},
      {"LanguageUnknown", false, {"--language", "fr"}, "invalid value 'fr' for option '--language'"},
      {"LanguageMissing", false, {"--language"}, "option '--language' needs a value"},
      {"SimulationOnlyInTheDemo", false, {"--no-tavik"}, "unknown option '--no-tavik'"},
      {"UnplugOnlyInTheDemo", false, {"--unplug-at-segment", "3"}, "unknown option '--unplug-at-segment'"},
      {"Unplug", true, {"--unplug-at-segment", "30"}, ""},
      {"UnplugNotANumber", true, {"--unplug-at-segment", "3x"}, "invalid value '3x'"},
      {"UnplugNegative", true, {"--unplug-at-segment=-1"}, "invalid value '-1'"},
      {"UnplugTooLarge", true, {"--unplug-at-segment", "99999999999"}, "invalid value '99999999999'"},
      {"NoTavikWithItsVersion",
       true,
       {"--no-tavik", "--tavik-version", "0105"},
       "option '--no-tavik' leaves"},
      {"NoTavikTakesNoValue", true, {"--no-tavik=1"}, "option '--no-tavik' takes no value"},
      {"TimelineOfADrivenDemo", true, {"--drive", "shots", "--sim-timeline", "pace.json"}, ""},
      {"TimelineOnlyWhenDriven",
       true,
       {"--sim-timeline", "pace.json"},
       "option '--sim-timeline' needs '--drive'"},
      {"TimelineOnlyInTheDemo",
       false,
       {"--drive", "shots", "--sim-timeline", "p"},
       "unknown option '--sim-timeline'"},
      {"RoundsOfADrivenDemo", true, {"--drive", "s", "--sim-timeline", "p", "--drive-rounds", "20"}, ""},
      {"RoundsOnlyWithATimeline",
       true,
       {"--drive", "s", "--drive-rounds", "2"},
       "option '--drive-rounds' needs '--sim-timeline'"},
      {"RoundsAtLeastOne",
       true,
       {"--drive", "s", "--sim-timeline", "p", "--drive-rounds=0"},
       "invalid value '0'"},
      {"RoundsBounded",
       true,
       {"--drive", "s", "--sim-timeline", "p", "--drive-rounds=101"},
       "invalid value '101'"},
      {"FirstPaintInEveryWindow", false, {"--quit-at-first-paint"}, ""},
      {"FirstPaintTakesNoValue", false, {"--quit-at-first-paint=1"}, "takes no value"},
  };
  for (const TLineCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TCommandLineSpec spec = Spec(c.Demo);
    const TCommandLine line = wizard::ParseCommandLine(spec, c.Arguments);
    if (c.Error.empty()) {
      EXPECT_EQ(line.Action, TCommandLine::TAction::caRun) << line.Error;
    } else {
      EXPECT_EQ(line.Action, TCommandLine::TAction::caError);
      EXPECT_NE(line.Error.find(c.Error), std::string::npos) << line.Error;
    }
  }
}

TEST(WizardCommandLine, AWindowWithoutADriverRefusesDrive) {
  TCommandLineSpec spec = DemoSpec();
  spec.Drive = false;
  EXPECT_EQ(wizard::ParseCommandLine(spec, {"--drive", "shots"}).Error, "unknown option '--drive'");
  EXPECT_EQ(wizard::Usage(spec).find("--drive"), std::string::npos);
}

TEST(WizardCommandLine, TheRunLogNamesEveryOptionThatChangesTheRun) {
  const TCommandLine line = wizard::ParseCommandLine(
      DemoSpec(), {"--language", "en", "--tavik-version", "105", "--unplug-at-segment", "7"});
  EXPECT_EQ(wizard::LoggedOptions(line), "--language en --tavik-version 0105 --unplug-at-segment 7");
}

class DemoDevices : public FlowFixture {
 protected:
  // The update on the demo's devices from the introduction to its last page.
  std::string RunUpdate(const std::vector<std::string>& aArguments) {
    const TCommandLine line = wizard::ParseCommandLine(DemoSpec(), aArguments);
    EXPECT_EQ(line.Action, TCommandLine::TAction::caRun) << line.Error;
    // The demos share one lock on their Corvane, as programs share a real one; tests that run side by
    // side must not find it in use, so each takes a lock file of its own.
    lockFile = std::filesystem::temp_directory_path() /
               ("demo-devices-" + std::to_string(std::random_device{}()) + ".lock");
    choice = wizard::DemoPlatformLockedBy(line, lockFile.string());
    NewFlow(choice.VirtualPlatform);
    RunCheck();
    return PumpUntilTheEnd();
  }

  void TearDown() override {
    FlowFixture::TearDown();
    std::error_code ignored;
    std::filesystem::remove(lockFile, ignored);
  }

  std::filesystem::path lockFile;
  platform::TPlatformChoice choice;
};

TEST_F(DemoDevices, WithoutATavikTheCheckSaysSo) {
  EXPECT_EQ(RunUpdate({"--no-tavik"}), "failure: Es wurde keine Tavik gefunden!");
}

TEST_F(DemoDevices, APulledCableEndsTheUpdateOnTheFailurePage) {
  const std::string end = RunUpdate({"--unplug-at-segment", "20"});
  EXPECT_EQ(end.rfind("failure: Fehler beim Schreiben von Segment ", 0), 0u) << end;
  // The cable was pulled once the Tavik had taken its twentieth segment, not before. The pull runs on
  // a thread of its own, so a busy machine may let a segment or two more through.
  ASSERT_TRUE(choice.Simulated->Tavik);
  EXPECT_GE(choice.Simulated->Tavik->CommitLog().size(), 20u);
  std::string path;
  EXPECT_FALSE(choice.VirtualPlatform->GetInterfacePath(choice.VirtualPlatform->HidClassGuid(), 0, path));
}

}  // namespace
}  // namespace flow_test
