// The commands in process against a simulator the test holds, so that what they did to the simulated
// devices can be looked at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "tests/cli/cli_test_support.h"
#include "tests/station/hex_text.h"

namespace clitest {
namespace {

constexpr std::uint8_t kWriteSettings = 0x13;
constexpr std::uint8_t kWriteSecurity = 0x15;
constexpr std::uint8_t kWriteDCCSettings = 0x17;

platform::TPlatformChoice Simulator(bool aBootLoader = false) {
  platform::TSimulation simulation;
  simulation.BootLoader = aBootLoader;
  return platform::SimulatedPlatform(simulation);
}

std::vector<std::uint8_t> Headers(const sim::TCorvane& aCorvane) {
  std::vector<std::uint8_t> headers;
  for (const auto& exchange : aCorvane.Exchanges())
    headers.push_back(exchange.Header());
  return headers;
}

// A platform that lists its Corvanes but will not open them, as without the udev rule.
class TLockedPlatform final : public usb::IHidPlatform {
 public:
  explicit TLockedPlatform(std::shared_ptr<usb::IHidPlatform> aInner) : fInner(std::move(aInner)) {}
  usb::TGuid HidClassGuid() const override { return fInner->HidClassGuid(); }
  std::unique_ptr<usb::IHidChannel> Open(const std::string&, usb::TChannelKind) override { return nullptr; }
  bool GetInterfacePath(const usb::TGuid& aClass, int aIndex, std::string& aPath) override {
    return fInner->GetInterfacePath(aClass, aIndex, aPath);
  }
  bool RegisterNotices(const usb::TGuid&, usb::IDeviceNoticeSink*) override { return false; }
  void UnregisterNotices(usb::IDeviceNoticeSink*) override {}
  os::THandle NoticeHandle() const override { return fInner->NoticeHandle(); }
  void ProcessNotices() override {}
  bool InUseElsewhere(const std::string&) override { return false; }

 private:
  std::shared_ptr<usb::IHidPlatform> fInner;
};

TEST(CorvaneDeviceChoice, ExitCodesForNoneSeveralAndLockedCorvanes) {
  const auto empty = std::make_shared<sim::TVirtualHidPlatform>();
  TRun none = RunInProcess({"info"}, empty);
  EXPECT_EQ(none.ExitCode, 3);
  EXPECT_NE(none.Err.find("Es wurde keine Corvane gefunden"), std::string::npos) << none.Err;
  EXPECT_EQ(RunInProcess({"list"}, empty).ExitCode, 3);

  platform::TPlatformChoice two = Simulator();
  sim::TSimulatedCorvaneConfig second;
  second.Device.SerialNumber = u"0002";
  const auto other = sim::TSimulatedCorvane::Plug(two.VirtualPlatform, second);
  const TRun several = RunInProcess({"--json", "info"}, two.Platform);
  EXPECT_EQ(several.ExitCode, 3);
  const auto lines = several.JsonLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["id"], "more-than-one-corvane");
  ASSERT_EQ(lines[0]["details"]["devices"].size(), 2u);
  EXPECT_EQ(lines[0]["details"]["devices"][1]["serial"], "0002");
  // Choosing one by its serial number works; the list still shows both.
  EXPECT_EQ(RunInProcess({"--serial", "0002", "info"}, two.Platform).ExitCode, 0);
  const TRun list = RunInProcess({"list"}, two.Platform);
  EXPECT_EQ(list.ExitCode, 0);
  EXPECT_NE(list.Out.find("serial 0002"), std::string::npos) << list.Out;

  platform::TPlatformChoice locked = Simulator();
  const TRun refused = RunInProcess({"info"}, std::make_shared<TLockedPlatform>(locked.Platform));
  EXPECT_EQ(refused.ExitCode, 4);
  EXPECT_NE(refused.Err.find("udev"), std::string::npos) << refused.Err;
  EXPECT_NE(refused.Err.find("plug it in again"), std::string::npos) << refused.Err;
}

class CorvaneStationFirmware : public ::testing::Test {
 protected:
  // Pieces in sectors 1, 2 and 5 of the simulated station, one crossing from sector 1 into 2.
  std::string File(const std::string& aName, std::uint32_t aSeed) {
    return SrecCatHexFile(aName, {{0x2000, RandomBytes(0x100, aSeed)},
                                  {0x3F80, RandomBytes(0x200, aSeed + 1)},
                                  {0x10010, RandomBytes(0x333, aSeed + 2)}});
  }
};

TEST_F(CorvaneStationFirmware, FlashThenVerifyLeavesSrecCatsImageInTheFlash) {
  platform::TPlatformChoice choice = Simulator(true);
  const sim::TCorvane& corvane = *choice.Simulated->Corvane;
  const std::string file = File("station", 7);
  const TRun flash = RunInProcess({"station", "flash", file}, choice.Platform);
  ASSERT_EQ(flash.ExitCode, 0) << flash.Err;
  EXPECT_NE(flash.Out.find("written and verified"), std::string::npos) << flash.Out;

  const Bytes image = SrecCatImage(file, 0x2000, 0x20000 - 0x2000);
  const Bytes memory = corvane.ReadMemory(0x2000, image.size());
  // Sectors the file touches hold the file; bytes the file leaves out read blank there.
  for (std::uint32_t offset = 0; offset < image.size(); ++offset) {
    const std::uint32_t address = 0x2000 + offset;
    const bool touched = address < 0x6000 || (address >= 0x10000 && address < 0x20000);
    if (!touched) continue;
    ASSERT_EQ(memory[offset], image[offset]) << std::hex << "address 0x" << address;
  }

  const TRun verify = RunInProcess({"station", "verify", file}, choice.Platform);
  EXPECT_EQ(verify.ExitCode, 0) << verify.Err;
  const TRun differs = RunInProcess({"--json", "station", "verify", File("other", 99)}, choice.Platform);
  EXPECT_EQ(differs.ExitCode, 1);
  EXPECT_EQ(differs.JsonLines().back()["id"], "data-differs") << differs.Out;

  // Written again without the verification, then started: the station runs its new firmware.
  const std::size_t before = Headers(corvane).size();
  const TRun started = RunInProcess({"station", "flash", "--no-verify", "--start", file}, choice.Platform);
  EXPECT_EQ(started.ExitCode, 0) << started.Err;
  EXPECT_EQ(corvane.Mode(), sim::TCorvaneMode::cmProgram);
  const auto headers = Headers(corvane);
  EXPECT_EQ(std::count(headers.begin() + static_cast<std::ptrdiff_t>(before), headers.end(), 0xFA), 0);
  EXPECT_EQ(std::count(headers.begin() + static_cast<std::ptrdiff_t>(before), headers.end(), 0xFC), 1);
}

TEST_F(CorvaneStationFirmware, RefusedInProgramModeWithNothingSentButTheIdentification) {
  platform::TPlatformChoice choice = Simulator(false);
  const std::string file = File("refused", 3);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"station", "flash", file},
                                               {"station", "verify", file},
                                               {"station", "erase"},
                                               {"station", "start"}}) {
    const std::uint64_t before = choice.Simulated->Corvane->ExchangeCount();
    const TRun run = RunInProcess(args, choice.Platform);
    EXPECT_EQ(run.ExitCode, 1) << args[1];
    EXPECT_NE(run.Err.find("not its bootloader; nothing was sent"), std::string::npos) << run.Err;
    EXPECT_NE(run.Err.find("corvane station reset --clear-valid"), std::string::npos) << run.Err;
    const auto headers = Headers(*choice.Simulated->Corvane);
    for (std::size_t i = before; i < headers.size(); ++i)
      EXPECT_EQ(headers[i], 0x01) << args[1];
  }
  EXPECT_EQ(choice.Simulated->Corvane->Mode(), sim::TCorvaneMode::cmProgram);
}

TEST_F(CorvaneStationFirmware, DryRunFlashErasesAndWritesNothing) {
  platform::TPlatformChoice choice = Simulator(true);
  const Bytes before = choice.Simulated->Corvane->ReadMemory(0x2000, 0x1E000);
  const TRun run = RunInProcess({"--dry-run", "--json", "station", "flash", File("dry", 5)}, choice.Platform);
  ASSERT_EQ(run.ExitCode, 0) << run.Out << run.Err;
  EXPECT_EQ(run.JsonLines().back()["result"]["Sectors"].size(), 3u);
  for (std::uint8_t header : Headers(*choice.Simulated->Corvane)) {
    EXPECT_TRUE(header == 0x01 || header == 0xF8) << std::hex << int{header};
  }
  EXPECT_EQ(choice.Simulated->Corvane->ReadMemory(0x2000, 0x1E000), before);
}

// LC_ALL for one test, put back afterwards.
class TMessagesLocale {
 public:
  explicit TMessagesLocale(const char* aLocale) {
    if (const char* value = std::getenv("LC_ALL")) fSaved = value;
    Set(aLocale);
  }
  ~TMessagesLocale() { Set(fSaved.c_str()); }

 private:
  static void Set(const char* aValue) {
#ifdef _WIN32
    _putenv_s("LC_ALL", aValue);
#else
    setenv("LC_ALL", aValue, 1);
#endif
  }
  std::string fSaved;
};

TEST(CorvaneDeviceChoice, TheLocaleChoosesTheLanguageOfTheMessagesButNotOfTheJson) {
  const auto empty = std::make_shared<sim::TVirtualHidPlatform>();
  struct TCase {
    const char* Locale;
    const char* Message;
  };
  for (const TCase& c : {TCase{"en_US.UTF-8", "corvane: No Corvane was found\n"},
                         TCase{"de_DE.UTF-8", "corvane: Es wurde keine Corvane gefunden\n"},
                         TCase{"C", "corvane: Es wurde keine Corvane gefunden\n"}}) {
    const TMessagesLocale locale(c.Locale);
    const TRun text = RunInProcess({"info"}, empty);
    EXPECT_EQ(text.ExitCode, 3);
    EXPECT_EQ(text.Err, c.Message) << c.Locale;
    const TRun json = RunInProcess({"--json", "info"}, empty);
    const auto lines = json.JsonLines();
    ASSERT_EQ(lines.size(), 1u) << c.Locale;
    EXPECT_EQ(lines[0]["id"], "no-corvane");
    EXPECT_EQ(lines[0]["message"], "Es wurde keine Corvane gefunden");
  }
}

TEST(CorvaneHandheld, FlashThenVerifyTheHandheldInItsBootLoader) {
  platform::TPlatformChoice choice = Simulator();
  const sim::TWirelessHandheld& handheld = *choice.Simulated->Handhelds[1];
  ASSERT_EQ(handheld.NetworkAddress(), 2);
  const std::string file =
      SrecCatHexFile("handheld", {{0x0000, RandomBytes(0x1234, 11)}, {0x5000, RandomBytes(0x80, 12)}});
  const TRun flash = RunInProcess({"handheld", "flash", "2", file}, choice.Platform);
  ASSERT_EQ(flash.ExitCode, 0) << flash.Err;
  const Bytes image = SrecCatImage(file, 0, 0x6000);
  const Bytes snapshot = handheld.FlashSnapshot();
  ASSERT_GE(snapshot.size(), image.size());
  // Every sector the file touches holds exactly the file, blank where the file has no data.
  for (std::uint32_t sector : {0x0000u, 0x1000u, 0x5000u}) {
    EXPECT_TRUE(
        std::equal(image.begin() + sector, image.begin() + sector + 0x1000, snapshot.begin() + sector))
        << std::hex << sector;
  }
  // Written, then restarted into the new firmware.
  EXPECT_GE(handheld.Restarts(), 1u);

  // The firmware now runs; its boot loader is needed to verify, as in the field.
  const TRun running = RunInProcess({"handheld", "verify", "2", file}, choice.Platform);
  EXPECT_EQ(running.ExitCode, 1);
  EXPECT_NE(running.Err.find("boot loader"), std::string::npos) << running.Err;
  choice.Simulated->Handhelds[1]->EnterBootLoader();
  EXPECT_EQ(RunInProcess({"handheld", "verify", "2", file}, choice.Platform).ExitCode, 0);
  const std::string other = SrecCatHexFile("handheld-other", {{0x0000, RandomBytes(0x1234, 13)}});
  const TRun differs = RunInProcess({"handheld", "verify", "2", other}, choice.Platform);
  EXPECT_EQ(differs.ExitCode, 1);
  EXPECT_NE(differs.Err.find("differs"), std::string::npos) << differs.Err;
}

TEST(CorvaneHandheld, ListInfoAndEEProm) {
  platform::TPlatformChoice choice = Simulator();
  const TRun list = RunInProcess({"--json", "handheld", "list"}, choice.Platform);
  ASSERT_EQ(list.ExitCode, 0) << list.Err;
  const auto handhelds = list.JsonLines().back()["result"]["Handhelds"];
  ASSERT_EQ(handhelds.size(), 2u);
  EXPECT_EQ(handhelds[0]["Runs"], "firmware");
  EXPECT_EQ(handhelds[0]["MACAddr"], 0x4A01);
  EXPECT_EQ(handhelds[1]["Runs"], "bootloader");

  const TRun info = RunInProcess({"handheld", "info", "0x0001"}, choice.Platform);
  ASSERT_EQ(info.ExitCode, 0) << info.Err;
  EXPECT_NE(info.Out.find("SoftwareVersion: V1.02"), std::string::npos) << info.Out;
  EXPECT_NE(info.Out.find("ADC_BatteryValue"), std::string::npos) << info.Out;

  const std::string file = ScratchPath("eeprom.bin");
  const TRun eeprom = RunInProcess({"handheld", "eeprom", "1", "--output", file}, choice.Platform);
  ASSERT_EQ(eeprom.ExitCode, 0) << eeprom.Err;
  EXPECT_EQ(ReadFile(file), choice.Simulated->Handhelds[0]->EEPromSnapshot());
  EXPECT_EQ(RunInProcess({"handheld", "info", "70000"}, choice.Platform).ExitCode, 2);
}

TEST(CorvaneSettings, ABadValueAnywhereWritesNothing) {
  platform::TPlatformChoice choice = Simulator();
  const sim::TCorvane& corvane = *choice.Simulated->Corvane;
  const auto settings = corvane.Settings();
  const auto dcc = corvane.DCCSettings();
  const std::vector<std::vector<std::string>> bad{
      {"settings", "set", "EnableRailCom=false", "ChannelCount=256"},
      {"settings", "set", "dcc.ProgramPackageCount=3", "DefaultSpeedSteps=ss256"},
      {"settings", "set", "EnableRailCom=maybe"},
      {"settings", "set", "security.HighCurrentLimit=65536"},
      {"settings", "set", "ExternalSCDLimit=-1"},
      {"settings", "set", "NoSuchField=1"},
      {"settings", "set", "EnableRailCom"},
  };
  for (const auto& args : bad) {
    const TRun run = RunInProcess(args, choice.Platform);
    EXPECT_EQ(run.ExitCode, 2) << args.back() << run.Err;
  }
  for (std::uint8_t header : Headers(corvane)) {
    EXPECT_TRUE(header != kWriteSettings && header != kWriteDCCSettings && header != kWriteSecurity);
  }
  EXPECT_EQ(corvane.Settings(), settings);
  EXPECT_EQ(corvane.DCCSettings(), dcc);

  const TRun good = RunInProcess({"settings", "set", "EnableRailCom=false", "settings.ChannelCount=0x20",
                                  "WirelessLostMode=wlmNothing", "dcc.ExternalSCDLimit=65535"},
                                 choice.Platform);
  ASSERT_EQ(good.ExitCode, 0) << good.Err;
  EXPECT_FALSE(corvane.Settings().EnableRailCom);
  EXPECT_EQ(corvane.Settings().ChannelCount, 0x20);
  EXPECT_EQ(corvane.Settings().WirelessLostMode, station::TWirelessLostMode::wlmNothing);
  EXPECT_EQ(corvane.Settings().Reserved, settings.Reserved);
  EXPECT_EQ(corvane.DCCSettings().ExternalSCDLimit, 65535);
  EXPECT_EQ(corvane.DCCSettings().ProgramPackageCount, dcc.ProgramPackageCount);
  const TRun get = RunInProcess({"settings", "get", "ChannelCount", "WirelessLostMode"}, choice.Platform);
  EXPECT_EQ(get.Out, "settings.ChannelCount=32\nsettings.WirelessLostMode=wlmNothing\n");
}

TEST(CorvaneSettings, AWriteTheStationDidNotKeepIsAFailure) {
  platform::TPlatformChoice choice = Simulator();
  sim::TCorvane& corvane = *choice.Simulated->Corvane;
  // A dry run makes the same exchanges as the real run up to its write, so it tells which exchange
  // the write will be.
  const std::uint64_t start = corvane.ExchangeCount();
  ASSERT_EQ(RunInProcess({"settings", "set", "ChannelCount=0x21", "--dry-run"}, choice.Platform).ExitCode, 0);
  const std::uint64_t exchangesBeforeWrite = corvane.ExchangeCount() - start;

  constexpr std::size_t kChannelCountInFrame = 2 + 7;
  for (const sim::TFaultKind kind : {sim::TFaultKind::fkDrop, sim::TFaultKind::fkCorruptCommand}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const std::uint64_t write = corvane.ExchangeCount() + exchangesBeforeWrite;
    corvane.ClearFaults();
    corvane.InjectFault({kind, write, {}, kChannelCountInFrame, 0x01});
    const TRun run = RunInProcess({"--json", "settings", "set", "ChannelCount=0x21"}, choice.Platform);
    EXPECT_EQ(run.ExitCode, 1) << run.Out << run.Err;
    EXPECT_NE(run.Out.find("\"value-not-kept\""), std::string::npos) << run.Out;
    const auto exchanges = corvane.Exchanges();
    ASSERT_GT(exchanges.size(), write);
    EXPECT_EQ(exchanges[write].Header(), kWriteSettings) << "the fault missed the write";
    EXPECT_NE(corvane.Settings().ChannelCount, 0x21);
  }
}

TEST(CorvaneTavikUpdate, FirmwareFileOfOurOwn) {
  platform::TPlatformChoice choice = Simulator();
  const sim::TTavik& tavik = *choice.Simulated->Tavik;
  // A firmware with data in segments 0, 3 and 100; version 1.05.
  std::vector<std::string> lines{hex_text::Data(0x0000, Bytes(16, 0x11)),
                                 hex_text::Data(0x0180, Bytes(32, 0x22)),
                                 hex_text::Data(0x3200, Bytes(8, 0x33)), ":00000001FF"};
  std::string text;
  for (const std::string& line : lines)
    text += line + "\r\n";
  const std::string file = ScratchPath("ours.hex");
  WriteFile(file, text);
  const TRun run =
      RunInProcess({"tavik", "update", "--firmware", file, "--firmware-version", "1.05", "--firmware-only"},
                   choice.Platform);
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const Bytes flash = tavik.FlashSnapshot();
  EXPECT_EQ(Bytes(flash.begin(), flash.begin() + 16), Bytes(16, 0x11));
  EXPECT_EQ(flash[16], 0xFF);
  EXPECT_EQ(Bytes(flash.begin() + 0x180, flash.begin() + 0x1A0), Bytes(32, 0x22));
  EXPECT_EQ(Bytes(flash.begin() + 0x3200, flash.begin() + 0x3208), Bytes(8, 0x33));
  const auto log = tavik.CommitLog();
  EXPECT_EQ(std::set<std::uint8_t>(log.begin(), log.end()), (std::set<std::uint8_t>{0, 3, 100}));

  // A damaged file is refused before anything is sent.
  WriteFile(file, ":10000000ZZ\r\n");
  const std::uint64_t before = choice.Simulated->Corvane->ExchangeCount();
  const TRun damaged = RunInProcess(
      {"--json", "tavik", "update", "--firmware", file, "--firmware-version", "1.06"}, choice.Platform);
  EXPECT_EQ(damaged.ExitCode, 1);
  EXPECT_EQ(damaged.JsonLines().back()["id"], "access-violation");
  EXPECT_EQ(damaged.JsonLines().back()["message"], "Allgemeine Zugriffsverletzung");
  EXPECT_EQ(choice.Simulated->Corvane->ExchangeCount(), before);
  EXPECT_EQ(
      RunInProcess({"tavik", "update", "--firmware", file, "--firmware-version", "1.5x"}, choice.Platform)
          .ExitCode,
      2);
}

TEST(CorvaneTavikUpdate, DryRunNeverEntersBootModeNorWrites) {
  platform::TPlatformChoice choice = Simulator();
  const Bytes before = choice.Simulated->Tavik->FlashSnapshot();
  const TRun run = RunInProcess({"--dry-run", "--json", "tavik", "update"}, choice.Platform);
  ASSERT_EQ(run.ExitCode, 0) << run.Out << run.Err;
  const auto result = run.JsonLines().back()["result"];
  EXPECT_EQ(result["InstalledVersion"], "V1.03");
  EXPECT_EQ(result["WritesFirmware"], true);
  EXPECT_GT(result["Segments"].get<int>(), 200);
  EXPECT_EQ(choice.Simulated->Tavik->FlashSnapshot(), before);
  EXPECT_TRUE(choice.Simulated->Tavik->CommitLog().empty());
  EXPECT_NE(choice.Simulated->Tavik->State(), sim::TTavikState::tsBootMode);
  // The auto-inform flags are read, not set.
  EXPECT_EQ(choice.Simulated->Corvane->AutoInformFlags(), 0x00000001u);
}

// The dry run takes the update's own decisions: for each case it ends as the real update does, and
// a dry run that would write names as many segments as the update then commits.
TEST(CorvaneTavikUpdate, DryRunAndTheUpdateAgree) {
  const std::string outside = ScratchPath("outside.hex");
  WriteFile(outside, hex_text::Data(0x7C00, Bytes(4, 0x55)) + "\r\n:00000001FF\r\n");
  struct TCase {
    const char* Name;
    std::uint16_t TavikVersion;
    bool WithTavik;
    std::vector<std::string> Options;
    int ExitCode;
    const char* Id;  // of the error or of the update that had nothing to do; null for an update
    int Segments;
  };
  const std::vector<TCase> cases{
      {"older Tavik", 0x0103, true, {}, 0, nullptr, 242},
      {"newer Tavik", 0x0105, true, {}, 1, "tavik-software-newer", 0},
      {"same version: texts only", 0x0104, true, {}, 0, nullptr, 26},
      {"same version asked for", 0x0104, true, {"--same-version"}, 0, nullptr, 242},
      {"same version, firmware only", 0x0104, true, {"--firmware-only"}, 0, "already-up-to-date", 0},
      {"firmware only", 0x0103, true, {"--firmware-only"}, 0, nullptr, 216},
      {"bad firmware file",
       0x0103,
       true,
       {"--firmware", outside, "--firmware-version", "1.05"},
       1,
       "address-outside-flash",
       0},
      {"no Tavik", 0x0103, false, {}, 1, "no-tavik", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    platform::TSimulation simulation;
    simulation.TavikVersion = c.TavikVersion;
    simulation.WithTavik = c.WithTavik;
    std::vector<std::string> dryArgs{"--dry-run", "--json", "tavik", "update"};
    std::vector<std::string> realArgs{"--json", "tavik", "update"};
    dryArgs.insert(dryArgs.end(), c.Options.begin(), c.Options.end());
    realArgs.insert(realArgs.end(), c.Options.begin(), c.Options.end());

    platform::TPlatformChoice dryChoice = platform::SimulatedPlatform(simulation);
    const TRun dry = RunInProcess(dryArgs, dryChoice.Platform);
    platform::TPlatformChoice realChoice = platform::SimulatedPlatform(simulation);
    const TRun real = RunInProcess(realArgs, realChoice.Platform);

    EXPECT_EQ(dry.ExitCode, c.ExitCode) << dry.Out << dry.Err;
    EXPECT_EQ(real.ExitCode, c.ExitCode) << real.Out << real.Err;
    const nlohmann::json dryEnd = dry.JsonLines().back();
    const nlohmann::json realEnd = real.JsonLines().back();
    if (c.ExitCode != 0) {
      EXPECT_EQ(dryEnd["id"], c.Id);
      EXPECT_EQ(realEnd["id"], c.Id);
      EXPECT_EQ(dryEnd["message"], realEnd["message"]);
    } else if (c.Id) {
      EXPECT_EQ(dryEnd["result"]["Updated"], false);
      EXPECT_EQ(realEnd["result"]["Updated"], false);
      EXPECT_EQ(dryEnd["result"]["Id"], c.Id);
      EXPECT_EQ(realEnd["result"]["Id"], c.Id);
    } else {
      EXPECT_EQ(dryEnd["result"]["Segments"], c.Segments);
      EXPECT_EQ(realEnd["result"]["Updated"], true);
      const auto commits = realChoice.Simulated->Tavik->CommitLog();
      EXPECT_EQ(std::set<std::uint8_t>(commits.begin(), commits.end()).size(),
                static_cast<std::size_t>(c.Segments));
    }
    if (c.WithTavik) {
      EXPECT_TRUE(dryChoice.Simulated->Tavik->CommitLog().empty());
    }
  }
}

TEST(CorvaneTavikUpdate, OtherDisplayTexts) {
  platform::TPlatformChoice choice = Simulator();
  const TRun run = RunInProcess({"tavik", "update", "--texts", "NED_ESP_POR_ENG"}, choice.Platform);
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const Bytes texts = ReadFile(std::string(TAVIK_SOURCE_DIR) + "/resources/data/NED_ESP_POR_ENG.bin");
  const Bytes flash = choice.Simulated->Tavik->FlashSnapshot();
  // Segment 216 on: the resource table the texts begin with and the texts themselves.
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (texts[i] == 0xFF) continue;
    ASSERT_EQ(flash[0x6C00 + i], texts[i]) << i;
  }
}

}  // namespace
}  // namespace clitest
