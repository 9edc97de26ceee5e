// The tool's pieces on their own: station failures, the settings fields, the progress forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/interrupts.h"
#include "cli/output.h"
#include "cli/settings_fields.h"
#include "messages/messages.h"

namespace clitest {
namespace {

using messages::TMessage;
using messages::TMessageId;

// A station failure put in front of an earlier one: machines get the latest message's id and
// arguments, people read all of them, one per line.
TEST(StationFailure, IdOfTheLatestTextOfAll) {
  messages::TMessages error{{TMessageId::miSectorNotEraseable, {"2"}}};
  messages::PutInFront(error, {TMessageId::miSectorWriteFailed, {"2", "00004000"}});
  for (const bool json : {false, true}) {
    std::ostringstream out, err;
    cli::TOutput output({out, err, false}, json, 0, messages::TLanguage::lGerman);
    EXPECT_EQ(output.Fail("station flash", 1, error), 1);
    if (json) {
      const auto line = nlohmann::json::parse(out.str());
      EXPECT_EQ(line["id"], "sector-write-failed");
      EXPECT_EQ(line["args"], nlohmann::json::array({"2", "00004000"}));
      EXPECT_EQ(
          line["message"],
          "Fehler beim Schreiben auf Sektor 2 (Adresse=0x00004000)\rDer Sektor 2 kann nicht gelöscht werden");
    } else {
      EXPECT_EQ(err.str(),
                "corvane: Fehler beim Schreiben auf Sektor 2 (Adresse=0x00004000)\nDer Sektor 2 kann nicht "
                "gelöscht werden\n");
    }
  }
  // A station that refuses the finalization leaves no message: still exactly one error.
  std::ostringstream out, err;
  cli::TOutput output({out, err, false}, true, 0, messages::TLanguage::lGerman);
  output.Fail("station flash", 1, messages::TMessages{});
  EXPECT_EQ(nlohmann::json::parse(out.str())["id"], "text");
}

TEST(SettingsFields, ValuesAreCheckedAgainstTypeRangeAndEnumeration) {
  struct TCase {
    std::string Field;
    std::string Value;
    std::optional<std::uint32_t> Expected;
  };
  const std::vector<TCase> cases{
      {"EnableRailCom", "true", 1},
      {"EnableRailCom", "OFF", 0},
      {"EnableRailCom", "2", std::nullopt},
      {"ChannelCount", "255", 255},
      {"ChannelCount", "256", std::nullopt},
      {"ChannelCount", "0xff", 255},
      {"ChannelCount", "-1", std::nullopt},
      {"ChannelCount", "", std::nullopt},
      {"ChannelCount", "12abc", std::nullopt},
      {"ExternalSCDLimit", "65535", 65535},
      {"ExternalSCDLimit", "65536", std::nullopt},
      {"ExternalSCDLimit", "99999999999", std::nullopt},
      {"DefaultSpeedSteps", "ss28", 1},
      {"DefaultSpeedSteps", "SS128", 2},
      {"DefaultSpeedSteps", "2", 2},
      {"DefaultSpeedSteps", "3", std::nullopt},
      {"ProgrammingType", "ptBoth", 3},
      {"WirelessLostMode", "wlmTrackPowerOff", 0},
      {"KeyStopMode", "ksmEmergencyStop", std::nullopt},
  };
  for (const TCase& c : cases) {
    const cli::TSettingsField* field = cli::FindField(c.Field);
    ASSERT_NE(field, nullptr) << c.Field;
    std::string reason;
    EXPECT_EQ(cli::ParseFieldValue(*field, c.Value, reason), c.Expected) << c.Field << "=" << c.Value;
    EXPECT_EQ(reason.empty(), c.Expected.has_value()) << reason;
  }
  EXPECT_NE(cli::FindField("dcc.BitVerifyToOne"), nullptr);
  EXPECT_NE(cli::FindField("SECURITY.code"), nullptr);
  EXPECT_EQ(cli::FindField("dcc.EnableRailCom"), nullptr);
  EXPECT_EQ(cli::FindField("Reserved"), nullptr);
}

TEST(ProgressOutput, RedrawsInPlaceOnlyOnATerminal) {
  std::ostringstream out, terminal;
  cli::TOutput bar({out, terminal, true}, false, 0);
  for (int i = 0; i <= 200; ++i)
    bar.Progress("Writing", i, 200);
  bar.EndProgress();
  EXPECT_EQ(out.str(), "");
  // One redraw per percent, all on one line.
  const std::string drawn = terminal.str();
  EXPECT_EQ(std::count(drawn.begin(), drawn.end(), '\r'), 101);
  EXPECT_EQ(std::count(drawn.begin(), drawn.end(), '\n'), 1);
  EXPECT_NE(drawn.find("100%"), std::string::npos);

  std::ostringstream out2, log;
  cli::TOutput lines({out2, log, false}, false, 0);
  for (int i = 0; i <= 200; ++i)
    lines.Progress("Writing", i, 200);
  const std::string logged = log.str();
  EXPECT_EQ(logged.find('\r'), std::string::npos);
  EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 11) << logged;

  std::ostringstream out3, quiet;
  cli::TOutput silent({out3, quiet, true}, false, -1);
  silent.Progress("Writing", 1, 2);
  silent.Status({TMessageId::miPreparingData, {}});
  EXPECT_EQ(quiet.str(), "");
}

// The text form speaks the user's language; the JSON form keeps ids, arguments and the German text.
TEST(LanguageOfOutput, TextFormInEnglishJsonUnchanged) {
  const messages::TMessage newer{TMessageId::miTavikSoftwareNewer, {"V1.05", "V1.04"}};
  const std::string german =
      "Die Aktualisierung konnte nicht begonnen werden, da die Software in der Tavik neuer (V1.05) ist als "
      "die verfügbare (V1.04) Software!";
  const std::string english =
      "The update could not be started because the software in the Tavik (V1.05) is newer than the "
      "available software (V1.04)!";
  struct TCase {
    bool Json;
    messages::TLanguage Language;
    std::string Expected;
  };
  for (const TCase& c : std::vector<TCase>{{false, messages::TLanguage::lEnglish, english},
                                           {false, messages::TLanguage::lGerman, german},
                                           {true, messages::TLanguage::lEnglish, german},
                                           {true, messages::TLanguage::lGerman, german}}) {
    std::ostringstream out, err;
    cli::TOutput output({out, err, false}, c.Json, 0, c.Language);
    EXPECT_EQ(output.Words(newer), c.Expected);
    output.Status({TMessageId::miPreparingData, {}});
    output.Progress(output.Words({TMessageId::miUpdatingResources, {}}), 1, 2);
    output.Fail("update", 3, newer);
    const std::string all = out.str() + err.str();
    EXPECT_NE(all.find(c.Expected), std::string::npos) << all;
    if (c.Json) {
      EXPECT_NE(all.find("\"id\":\"tavik-software-newer\""), std::string::npos) << all;
      EXPECT_NE(all.find("\"args\":[\"V1.05\",\"V1.04\"]"), std::string::npos) << all;
    }
    const bool english_words = !c.Json && c.Language == messages::TLanguage::lEnglish;
    EXPECT_EQ(all.find("Preparing the data...") != std::string::npos, english_words) << all;
    EXPECT_EQ(all.find("Updating the resources...: 50%") != std::string::npos, english_words) << all;
    EXPECT_EQ(all.find("Vorbereiten der Daten...") != std::string::npos, !english_words) << all;
  }
  // The tool's own English words pass through unchanged.
  std::ostringstream out, err;
  cli::TOutput output({out, err, false}, false, 0, messages::TLanguage::lEnglish);
  output.Fail("station", 3, "serial-not-found", "No Corvane with serial number 7.");
  EXPECT_EQ(err.str(), "corvane: No Corvane with serial number 7.\n");
}

}  // namespace
}  // namespace clitest

namespace clitest {
namespace {

// In a child of its own, since the handling takes over the process's signals: a signal inside a
// write phase is held back and told once, one outside it ends the process at once.
TEST(Interrupts, HeldBackDuringAWriteAndImmediateOutsideIt) {
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    static std::mutex mutex;
    static std::condition_variable told;
    static int tellings = 0;
    cli::InstallInterruptHandling([](int aSignal) { std::_Exit(aSignal == SIGTERM ? 3 : 4); },
                                  [] {
                                    std::lock_guard lock(mutex);
                                    ++tellings;
                                    told.notify_all();
                                  });
    {
      const cli::TWritePhase writing;
      kill(getpid(), SIGINT);
      std::unique_lock lock(mutex);
      if (!told.wait_for(lock, std::chrono::seconds(60), [] { return tellings == 1; })) std::_Exit(5);
    }
    if (cli::HeldBackSignal() != SIGINT) std::_Exit(6);
    if (cli::InterruptedExitCode(cli::HeldBackSignal()) != 130) std::_Exit(7);
    kill(getpid(), SIGTERM);
    // Only the handler can end the process now.
    std::this_thread::sleep_for(std::chrono::seconds(60));
    std::_Exit(8);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 3);
}

}  // namespace
}  // namespace clitest
