// The tool's pieces on their own: the message catalog, the settings fields, the progress forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "cli/output.h"
#include "cli/settings_fields.h"
#include "update/connection_check.h"
#include "update/messages.h"

namespace clitest {
namespace {

using update::TMessage;
using update::TMessageId;

TEST(MessageCatalog, RendersTheGermanTextsAndRecognisesThemBack) {
  struct TCase {
    TMessage Message;
    std::string Text;
  };
  const std::vector<TCase> cases{
      {{TMessageId::miNoCorvane, {}}, "Es wurde keine Corvane gefunden"},
      {{TMessageId::miTavikSoftwareNewer, {"V1.05", "V1.04"}},
       "Die Aktualisierung konnte nicht begonnen werden, da die Software in der Tavik neuer (V1.05) ist als "
       "die "
       "verfügbare (V1.04) Software!"},
      {{TMessageId::miAlreadyUpToDate, {"V1.04"}},
       "Die installierte Software ist bereits auf dem aktuellsten Stand (V1.04). Eine Aktualisierung ist "
       "daher "
       "nicht notwendig!"},
      {{TMessageId::miSegmentNotWritten, {"17"}}, "Fehler beim Schreiben von Segment 17!"},
      {{TMessageId::miDataDiffers, {"3", "00006004", "AB", "CD"}},
       "Unterschiedliche Daten in Sektor 3 (Adresse=0x00006004, Erwartet=0xAB, Gelesen=0xCD)"},
      {{TMessageId::miFileNotFound, {"/tmp/a b.hex"}}, "Die Datei /tmp/a b.hex wurde nicht gefunden!"},
      {{TMessageId::miResetRefused, {}}, "Unbekannter Fehler (Valid!=1)!"},
      {{TMessageId::miFinalizationNotSent, {}}, "Fehler beim Übertragen der Finalisierungssequenz"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(update::Render(c.Message), c.Text);
    const TMessage back = update::Recognize(c.Text);
    EXPECT_EQ(back.Id, c.Message.Id) << c.Text;
    EXPECT_EQ(back.Args, c.Message.Args) << c.Text;
  }
  // Texts no pattern knows, and joined messages, travel whole.
  for (const std::string& text :
       {std::string("something else"),
        std::string("Fehler beim Schreiben auf Sektor 2 (Adresse=0x00004000)\rDer Sektor 2 "
                    "kann nicht gelöscht werden")}) {
    const TMessage back = update::Recognize(text);
    EXPECT_EQ(back.Id, TMessageId::miText);
    EXPECT_EQ(update::Render(back), text);
  }
  // The window's texts come from the same catalog.
  EXPECT_EQ(update::ConnectionResultText(update::TConnectionResult::crStationFirmwareOutdated),
            "Die Firmware der Zentrale ist nicht auf dem aktuellsten Stand! Aktualisieren Sie zuerst die "
            "Firmware der "
            "Zentrale!");
  EXPECT_EQ(update::ConnectionResultText(update::TConnectionResult::crReady), "");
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
  silent.Status("Vorbereiten der Daten...");
  EXPECT_EQ(quiet.str(), "");
}

// The text form speaks the user's language; the JSON form keeps ids, arguments and the German text.
TEST(LanguageOfOutput, TextFormInEnglishJsonUnchanged) {
  const update::TMessage newer{TMessageId::miTavikSoftwareNewer, {"V1.05", "V1.04"}};
  const std::string german =
      "Die Aktualisierung konnte nicht begonnen werden, da die Software in der Tavik neuer (V1.05) ist als "
      "die verfügbare (V1.04) Software!";
  const std::string english =
      "The update could not be started because the software in the Tavik (V1.05) is newer than the "
      "available software (V1.04)!";
  struct TCase {
    bool Json;
    update::TLanguage Language;
    std::string Expected;
  };
  for (const TCase& c : std::vector<TCase>{{false, update::TLanguage::lEnglish, english},
                                           {false, update::TLanguage::lGerman, german},
                                           {true, update::TLanguage::lEnglish, german},
                                           {true, update::TLanguage::lGerman, german}}) {
    std::ostringstream out, err;
    cli::TOutput output({out, err, false}, c.Json, 0, c.Language);
    EXPECT_EQ(output.Words(newer), c.Expected);
    output.Status("Vorbereiten der Daten...");
    output.Progress("Aktualisieren der Resourcen...", 1, 2);
    output.Fail("update", 3, newer);
    const std::string all = out.str() + err.str();
    EXPECT_NE(all.find(c.Expected), std::string::npos) << all;
    if (c.Json) {
      EXPECT_NE(all.find("\"id\":\"tavik-software-newer\""), std::string::npos) << all;
      EXPECT_NE(all.find("\"args\":[\"V1.05\",\"V1.04\"]"), std::string::npos) << all;
    }
    const bool english_words = !c.Json && c.Language == update::TLanguage::lEnglish;
    EXPECT_EQ(all.find("Preparing the data...") != std::string::npos, english_words) << all;
    EXPECT_EQ(all.find("Updating the resources...: 50%") != std::string::npos, english_words) << all;
    EXPECT_EQ(all.find("Vorbereiten der Daten...") != std::string::npos, !english_words) << all;
  }
  // The tool's own English words pass through unchanged.
  std::ostringstream out, err;
  cli::TOutput output({out, err, false}, false, 0, update::TLanguage::lEnglish);
  output.Fail("station", 3, "serial-not-found", "No Corvane with serial number 7.");
  EXPECT_EQ(err.str(), "corvane: No Corvane with serial number 7.\n");
}

}  // namespace
}  // namespace clitest
