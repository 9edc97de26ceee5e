// The tool's pieces on their own: station failures, the settings fields, the progress forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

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
    cli::TOutput output({out, err, false, {}}, json, 0, messages::TLanguage::lGerman);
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
  cli::TOutput output({out, err, false, {}}, true, 0, messages::TLanguage::lGerman);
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
  cli::TOutput bar({out, terminal, true, {}}, false, 0);
  for (int i = 0; i <= 200; ++i)
    bar.Progress("Writing", i, 200, 0);
  bar.EndProgress();
  EXPECT_EQ(out.str(), "");
  // A redraw per percent (and one more whenever the elapsed second turns), all on one line.
  const std::string drawn = terminal.str();
  const auto redraws = std::count(drawn.begin(), drawn.end(), '\r');
  EXPECT_GE(redraws, 101);
  EXPECT_LT(redraws, 201);
  EXPECT_EQ(std::count(drawn.begin(), drawn.end(), '\n'), 1);
  EXPECT_NE(drawn.find("100%"), std::string::npos);

  std::ostringstream out2, log;
  cli::TOutput lines({out2, log, false, {}}, false, 0);
  for (int i = 0; i <= 200; ++i)
    lines.Progress("Writing", i * 128, 200 * 128);
  const std::string logged = log.str();
  EXPECT_EQ(logged.find('\r'), std::string::npos);
  EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 11) << logged;
  EXPECT_NE(logged.find("Writing: 50% (12/25 KiB, 0:"), std::string::npos) << logged;

  std::ostringstream out3, quiet;
  cli::TOutput silent({out3, quiet, true, {}}, false, -1);
  silent.Progress("Writing", 1, 2);
  silent.Status({TMessageId::miPreparingData, {}});
  EXPECT_EQ(quiet.str(), "");
}

// A capture that filled the disk half way: the command worked, but what the user asked for is missing.
TEST(ProgressOutput, AResultWithAFileNotWrittenWholeIsAFailure) {
  bool written = true;
  std::ostringstream out, err;
  cli::TOutput output({out, err, false, {}}, true, 0);
  output.AddSideFile("trace.pcap", [&written] { return written; });
  written = false;
  EXPECT_EQ(output.Result("tavik info", {{"SoftwareVersion", "V1.03"}}), 1);
  const nlohmann::json line = nlohmann::json::parse(out.str());
  EXPECT_EQ(line["type"], "error");
  EXPECT_EQ(line["id"], "file-not-written");
  EXPECT_EQ(line["details"]["SoftwareVersion"], "V1.03");
  EXPECT_NE(line["message"].get<std::string>().find("trace.pcap"), std::string::npos);
}

// Each drawn line, as the terminal shows it after its carriage return.
std::vector<std::string> DrawnLines(const std::string& aDrawn) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while ((start = aDrawn.find('\r', start)) != std::string::npos) {
    const std::size_t end = aDrawn.find_first_of("\r\n", start + 1);
    lines.push_back(aDrawn.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1));
    start = start + 1;
  }
  return lines;
}

// A line as wide as the terminal wraps, and every redraw of it then adds a line: the German step of
// the update is 47 characters, with umlauts elsewhere counted as one column each.
TEST(ProgressOutput, FitsTheTerminalAndFollowsItsWidth) {
  const std::string step = "Aktualisieren der Firmware und der Resourcen...";
  for (int columns : {120, 80, 60, 40, 20, 8}) {
    std::ostringstream out, terminal;
    cli::TOutput bar({out, terminal, true, [columns] { return columns; }}, false, 0);
    for (int segment = 0; segment <= 242; ++segment)
      bar.Progress(step, segment, 242, 128);
    const std::vector<std::string> lines = DrawnLines(terminal.str());
    ASSERT_FALSE(lines.empty()) << columns;
    for (const std::string& line : lines)
      EXPECT_LT(cli::DisplayWidth(line), static_cast<std::size_t>(columns)) << columns << ": " << line;
    EXPECT_NE(lines.back().find("100%"), std::string::npos) << columns << ": " << lines.back();
    if (columns >= 80) {
      EXPECT_NE(lines.back().find(step + " "), std::string::npos) << lines.back();
      EXPECT_NE(lines.back().find("100% 30/30 KiB 0:"), std::string::npos) << lines.back();
    }
    EXPECT_EQ(lines.back().find('[') != std::string::npos, columns >= 120) << lines.back();
  }

  // The window made narrower half way: the lines after it fit the new width, and what is left of a
  // wider line is blanked only as far as the new width reaches.
  int columns = 100;
  std::ostringstream out, terminal;
  cli::TOutput bar({out, terminal, true, [&columns] { return columns; }}, false, 0);
  for (int segment = 0; segment <= 242; ++segment) {
    if (segment == 121) columns = 50;
    bar.Progress(step, segment, 242, 128);
  }
  const std::vector<std::string> lines = DrawnLines(terminal.str());
  const std::string& last = lines.back();
  EXPECT_LT(cli::DisplayWidth(last), 50u) << last;
  EXPECT_NE(last.find("100%"), std::string::npos) << last;
  EXPECT_GT(cli::DisplayWidth(lines.front()), 60u) << lines.front();
}

TEST(ProgressOutput, LineLayout) {
  using std::chrono::seconds;
  struct TCase {
    std::string Step;
    int Percent;
    std::int64_t Bytes, Total;
    seconds Elapsed;
    int Columns;
    std::string Expected;
  };
  const std::vector<TCase> cases{
      {"Writing", 50, 1000, 2000, seconds(7), 80,
       "Writing [###############               ]  50% 1000/2000 bytes 0:07"},
      {"Writing", 50, 1000, 2000, seconds(7), 50, "Writing [#######       ]  50% 1000/2000 bytes 0:07"},
      {"Writing", 50, 1000, 2000, seconds(7), 40, "Writing  50% 1000/2000 bytes 0:07"},
      {"Writing", 100, 237568, 237568, seconds(75), 34, "Writing 100% 232/232 KiB 1:15"},
      {"Prüfen der Daten", 0, 0, -1, seconds(3725), 30, "Prüfen der Daten   0% 1:02:05"},
      {"Prüfen der Daten", 0, 0, -1, seconds(0), 20, "Prüfen ...   0% 0:00"},
      {"Writing", 42, 1, 2, seconds(1), 6, " 42%"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(cli::ProgressLine(c.Step, c.Percent, c.Bytes, c.Total, c.Elapsed, c.Columns), c.Expected)
        << c.Columns;
  }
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
    cli::TOutput output({out, err, false, {}}, c.Json, 0, c.Language);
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
  cli::TOutput output({out, err, false, {}}, false, 0, messages::TLanguage::lEnglish);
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
