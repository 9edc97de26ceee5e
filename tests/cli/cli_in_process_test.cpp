// The commands in process against a simulator the test holds, so that what they did to the simulated
// devices can be looked at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>

#include "tests/cli/cli_test_support.h"
#include "tests/station/hex_text.h"

namespace clitest {
namespace {

// First bytes of the three commands that change the station's settings. The bad-value test scans
// the exchange log for all three and must find none; the fault test uses kWriteSettings to confirm
// that its fault hit the write itself.
constexpr std::uint8_t kWriteSettings = 0x13;
constexpr std::uint8_t kWriteSecurity = 0x15;
constexpr std::uint8_t kWriteDCCSettings = 0x17;

// Each call builds a new simulated world, so no state passes from one test to the next. The result
// has two sides: Platform goes to RunInProcess, and Simulated lets the test look at the same
// devices afterwards. The station commands that flash or verify need aBootLoader true, since they
// refuse a station in program mode.
platform::TPlatformChoice Simulator(bool aBootLoader = false) {
  platform::TSimulation simulation;
  simulation.BootLoader = aBootLoader;
  return platform::SimulatedPlatform(simulation);
}

// Gives one header per logged exchange in the log's order, so an exchange count taken before a run
// is also the index of that run's first header. The log covers earlier runs on the same simulator
// too; a test that means only the last run must skip what came before.
std::vector<std::uint8_t> Headers(const sim::TCorvane& aCorvane) {
  std::vector<std::uint8_t> headers;
  for (const auto& exchange : aCorvane.Exchanges())
    headers.push_back(exchange.Header());
  return headers;
}

// A platform that lists its Corvanes but will not open them, as without the udev rule.
class TLockedPlatform final : public usb::IHidPlatform {
 public:
  // Shares ownership of the wrapped platform, which therefore lives at least as long as this
  // wrapper.
  explicit TLockedPlatform(std::shared_ptr<usb::IHidPlatform> aInner) : fInner(std::move(aInner)) {}
  usb::TGuid HidClassGuid() const override { return fInner->HidClassGuid(); }
  // Every open fails, while GetInterfacePath still forwards to the real list. The command thus
  // finds a Corvane and then cannot use it, which must end in exit code 4 and not in the 3 for no
  // Corvane.
  std::unique_ptr<usb::IHidChannel> Open(const std::string&, usb::TChannelKind) override { return nullptr; }
  bool GetInterfacePath(const usb::TGuid& aClass, int aIndex, std::string& aPath) override {
    return fInner->GetInterfacePath(aClass, aIndex, aPath);
  }
  // No notices are offered, which is why unregistering and processing them have nothing to do.
  bool RegisterNotices(const usb::TGuid&, usb::IDeviceNoticeSink*) override { return false; }
  void UnregisterNotices(usb::IDeviceNoticeSink*) override {}
  os::THandle NoticeHandle() const override { return fInner->NoticeHandle(); }
  void ProcessNotices() override {}
  // Gives the command no sign that another program holds the device; the test expects the hint
  // about the udev rule instead.
  bool InUseElsewhere(const std::string&) override { return false; }

 private:
  std::shared_ptr<usb::IHidPlatform> fInner;
};

// Exit code 3 stands for having no single Corvane to work on, be it none or several; 4 stands for
// one that was found but could not be opened.
TEST(CorvaneDeviceChoice, ExitCodesForNoneSeveralAndLockedCorvanes) {
  const auto empty = std::make_shared<sim::TVirtualHidPlatform>();
  TRun none = RunInProcess({"info"}, empty);
  EXPECT_EQ(none.ExitCode, 3);
  EXPECT_NE(none.Err.find("Es wurde keine Corvane gefunden"), std::string::npos) << none.Err;
  EXPECT_EQ(RunInProcess({"list"}, empty).ExitCode, 3);

  platform::TPlatformChoice two = Simulator();
  // The second Corvane joins the same virtual platform as the first. Its own serial number is what
  // makes it selectable with --serial and recognisable in the error's details.
  sim::TSimulatedCorvaneConfig second;
  second.Device.SerialNumber = u"0002";
  const auto other = sim::TSimulatedCorvane::Plug(two.VirtualPlatform, second);
  const TRun several = RunInProcess({"--json", "info"}, two.Platform);
  EXPECT_EQ(several.ExitCode, 3);
  const auto lines = several.JsonLines();
  // An assertion and not an expectation, because the lines after it index into the result.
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

// Gives the station tests one layout of firmware file. Files made with different seeds have data
// at the same addresses but with other contents, which is what the check for differing data needs.
class CorvaneStationFirmware : public ::testing::Test {
 protected:
  // Pieces in sectors 1, 2 and 5 of the simulated station, one crossing from sector 1 into 2.
  std::string File(const std::string& aName, std::uint32_t aSeed) {
    // The pieces cover 0x2000 to 0x20FF, 0x3F80 to 0x417F and 0x10010 to 0x10342. The middle one
    // passes 0x4000 and so lies in two sectors, which makes three touched sectors in all. Each
    // piece has its own seed, so a piece written to the wrong place shows up.
    return SrecCatHexFile(aName, {{0x2000, RandomBytes(0x100, aSeed)},
                                  {0x3F80, RandomBytes(0x200, aSeed + 1)},
                                  {0x10010, RandomBytes(0x333, aSeed + 2)}});
  }
};

TEST_F(CorvaneStationFirmware, FlashThenVerifyLeavesSrecCatsImageInTheFlash) {
  platform::TPlatformChoice choice = Simulator(true);
  // A reference into the simulator, so each later look at it sees the state after the latest run.
  const sim::TCorvane& corvane = *choice.Simulated->Corvane;
  const std::string file = File("station", 7);
  const TRun flash = RunInProcess({"station", "flash", file}, choice.Platform);
  ASSERT_EQ(flash.ExitCode, 0) << flash.Err;
  // The image runs from 0x2000 up to 0x1FFFF, which is 0x1E000 bytes; index 0 in it is address
  // 0x2000.
  const Bytes image = SrecCatImage(file, 0x2000, 0x20000 - 0x2000);
  // A success says what was written: the bytes of the file other than 0xFF.
  const auto bytes = std::count_if(image.begin(), image.end(), [](std::uint8_t b) { return b != 0xFF; });
  // The count is taken from the image and not from the piece sizes (256 + 512 + 819 = 1587),
  // because random data may itself contain 0xFF, and such bytes are not counted as written.
  EXPECT_NE(flash.Out.find("written (" + std::to_string(bytes) + " bytes) and verified"), std::string::npos)
      << flash.Out;
  const Bytes memory = corvane.ReadMemory(0x2000, image.size());
  // Sectors the file touches hold the file; bytes the file leaves out read blank there.
  for (std::uint32_t offset = 0; offset < image.size(); ++offset) {
    const std::uint32_t address = 0x2000 + offset;
    // Touched are 0x2000 to 0x5FFF and 0x10000 to 0x1FFFF. The file has no data from 0x6000 to
    // 0xFFFF, so nothing is claimed about what the flash holds there.
    const bool touched = address < 0x6000 || (address >= 0x10000 && address < 0x20000);
    if (!touched) continue;
    ASSERT_EQ(memory[offset], image[offset]) << std::hex << "address 0x" << address;
  }

  // Runs on the same simulator without a reset: a flash without --start leaves the station in its
  // bootloader, where verify is possible.
  const TRun verify = RunInProcess({"station", "verify", file}, choice.Platform);
  EXPECT_EQ(verify.ExitCode, 0) << verify.Err;
  const TRun differs = RunInProcess({"--json", "station", "verify", File("other", 99)}, choice.Platform);
  EXPECT_EQ(differs.ExitCode, 1);
  // The last JSON line is the final object, so back() is the outcome even if other lines precede
  // it.
  EXPECT_EQ(differs.JsonLines().back()["id"], "data-differs") << differs.Out;

  // Written again without the verification, then started: the station runs its new firmware.
  const std::size_t before = Headers(corvane).size();
  const TRun started = RunInProcess({"station", "flash", "--no-verify", "--start", file}, choice.Platform);
  EXPECT_EQ(started.ExitCode, 0) << started.Err;
  EXPECT_EQ(corvane.Mode(), sim::TCorvaneMode::cmProgram);
  const auto headers = Headers(corvane);
  // With --no-verify the header 0xFA must not occur in this run, and with --start the header 0xFC
  // must occur exactly once.
  EXPECT_EQ(std::count(headers.begin() + static_cast<std::ptrdiff_t>(before), headers.end(), 0xFA), 0);
  EXPECT_EQ(std::count(headers.begin() + static_cast<std::ptrdiff_t>(before), headers.end(), 0xFC), 1);
}

// All four station commands run in turn against one station in program mode. None may change its
// mode, so each finds the same starting point as the one before.
TEST_F(CorvaneStationFirmware, RefusedInProgramModeWithNothingSentButTheIdentification) {
  platform::TPlatformChoice choice = Simulator(false);
  const std::string file = File("refused", 3);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"station", "flash", file},
                                               {"station", "verify", file},
                                               {"station", "erase"},
                                               {"station", "start"}}) {
    // Taken anew for each command, so the loop below looks only at what this command sent.
    const std::uint64_t before = choice.Simulated->Corvane->ExchangeCount();
    const TRun run = RunInProcess(args, choice.Platform);
    EXPECT_EQ(run.ExitCode, 1) << args[1];
    EXPECT_NE(run.Err.find("not its bootloader; nothing was sent"), std::string::npos) << run.Err;
    EXPECT_NE(run.Err.find("corvane station reset --clear-valid"), std::string::npos) << run.Err;
    const auto headers = Headers(*choice.Simulated->Corvane);
    for (std::size_t i = before; i < headers.size(); ++i)
      EXPECT_EQ(headers[i], 0x01) << args[1];
  }
  // Checked after all four, so it also shows that the refused start and erase left the station
  // running its program.
  EXPECT_EQ(choice.Simulated->Corvane->Mode(), sim::TCorvaneMode::cmProgram);
}

TEST_F(CorvaneStationFirmware, DryRunFlashErasesAndWritesNothing) {
  platform::TPlatformChoice choice = Simulator(true);
  // The whole range the station's flash file may touch, 0x2000 to 0x1FFFF, kept for a byte by byte
  // comparison after the run.
  const Bytes before = choice.Simulated->Corvane->ReadMemory(0x2000, 0x1E000);
  const TRun run = RunInProcess({"--dry-run", "--json", "station", "flash", File("dry", 5)}, choice.Platform);
  ASSERT_EQ(run.ExitCode, 0) << run.Out << run.Err;
  // Three sectors, because the middle piece of the file crosses from one sector into the next
  // while the other two pieces each stay inside one.
  EXPECT_EQ(run.JsonLines().back()["result"]["Sectors"].size(), 3u);
  for (std::uint8_t header : Headers(*choice.Simulated->Corvane)) {
    // The simulator is new, so its whole log belongs to the dry run. Any header other than these
    // two fails the test, which also catches a command nobody thought of listing.
    EXPECT_TRUE(header == 0x01 || header == 0xF8) << std::hex << int{header};
  }
  EXPECT_EQ(choice.Simulated->Corvane->ReadMemory(0x2000, 0x1E000), before);
}

// LC_ALL for one test, put back afterwards.
class TMessagesLocale {
 public:
  explicit TMessagesLocale(const char* aLocale) {
    // The value is copied, because the pointer from getenv may no longer be valid once Set has
    // changed the environment.
    if (const char* value = std::getenv("LC_ALL")) fSaved = value;
    Set(aLocale);
  }
  ~TMessagesLocale() { Set(fSaved.c_str()); }

 private:
  static void Set(const char* aValue) {
#ifdef _WIN32
    _putenv_s("LC_ALL", aValue);
#else
    // The last argument 1 makes setenv replace a value that is already there; with 0 an existing
    // LC_ALL would stay in force.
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
  // German is also what the C locale gets, so it serves as the language when the locale names
  // none. The expected texts are complete, with program name and line end, since they are compared
  // with the whole error output.
  for (const TCase& c : {TCase{"en_US.UTF-8", "corvane: No Corvane was found\n"},
                         TCase{"de_DE.UTF-8", "corvane: Es wurde keine Corvane gefunden\n"},
                         TCase{"C", "corvane: Es wurde keine Corvane gefunden\n"}}) {
    // The object needs its name: a temporary would be destroyed at the end of the statement and
    // put the old locale back before the command runs. As it is, it lasts for one turn of the
    // loop.
    const TMessagesLocale locale(c.Locale);
    const TRun text = RunInProcess({"info"}, empty);
    EXPECT_EQ(text.ExitCode, 3);
    EXPECT_EQ(text.Err, c.Message) << c.Locale;
    const TRun json = RunInProcess({"--json", "info"}, empty);
    const auto lines = json.JsonLines();
    ASSERT_EQ(lines.size(), 1u) << c.Locale;
    EXPECT_EQ(lines[0]["id"], "no-corvane");
    // The JSON message stays German even under en_US, so a program that reads it gets the same
    // text on every machine.
    EXPECT_EQ(lines[0]["message"], "Es wurde keine Corvane gefunden");
  }
}

TEST(CorvaneHandheld, FlashThenVerifyTheHandheldInItsBootLoader) {
  platform::TPlatformChoice choice = Simulator();
  // Handhelds[1] is the one with network address 2, the number used on the command line. It starts
  // in its boot loader, so the flash below needs no preparation.
  const sim::TWirelessHandheld& handheld = *choice.Simulated->Handhelds[1];
  ASSERT_EQ(handheld.NetworkAddress(), 2);
  const std::string file =
      SrecCatHexFile("handheld", {{0x0000, RandomBytes(0x1234, 11)}, {0x5000, RandomBytes(0x80, 12)}});
  const TRun flash = RunInProcess({"handheld", "flash", "2", file}, choice.Platform);
  ASSERT_EQ(flash.ExitCode, 0) << flash.Err;
  // The first piece ends at 0x1233 and so reaches into the sector at 0x1000; the second lies in
  // the sector at 0x5000. An image of 0x6000 bytes takes in all three sectors whole.
  const Bytes image = SrecCatImage(file, 0, 0x6000);
  const Bytes snapshot = handheld.FlashSnapshot();
  // Must hold before the comparison below, which would otherwise read past the end of the
  // snapshot.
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
  // The flash restarted the handheld into its firmware, so verify refuses until EnterBootLoader is
  // called.
  EXPECT_EQ(running.ExitCode, 1);
  EXPECT_NE(running.Err.find("boot loader"), std::string::npos) << running.Err;
  choice.Simulated->Handhelds[1]->EnterBootLoader();
  EXPECT_EQ(RunInProcess({"handheld", "verify", "2", file}, choice.Platform).ExitCode, 0);
  // Same start address and length as the first piece of the flashed file but another seed, so
  // verify has to find the difference in the contents.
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
  // The two handhelds of a new simulator differ in what they run: the first its firmware, the
  // second its boot loader. The flashing tests build on this.
  EXPECT_EQ(handhelds[0]["Runs"], "firmware");
  EXPECT_EQ(handhelds[0]["MACAddr"], 0x4A01);
  EXPECT_EQ(handhelds[1]["Runs"], "bootloader");

  // The address is given here in hexadecimal and in the eeprom command below as plain 1; both mean
  // the first handheld.
  const TRun info = RunInProcess({"handheld", "info", "0x0001"}, choice.Platform);
  ASSERT_EQ(info.ExitCode, 0) << info.Err;
  EXPECT_NE(info.Out.find("SoftwareVersion: V1.02"), std::string::npos) << info.Out;
  EXPECT_NE(info.Out.find("ADC_BatteryValue"), std::string::npos) << info.Out;

  const std::string file = ScratchPath("eeprom.bin");
  const TRun eeprom = RunInProcess({"handheld", "eeprom", "1", "--output", file}, choice.Platform);
  ASSERT_EQ(eeprom.ExitCode, 0) << eeprom.Err;
  // The file holds the raw EEPROM contents and nothing else, so it can be compared directly with
  // the simulator's memory.
  EXPECT_EQ(ReadFile(file), choice.Simulated->Handhelds[0]->EEPromSnapshot());
  // 70000 is above 65535, the largest 16-bit number. It is refused as a usage error with code 2,
  // unlike the failures of a running command.
  EXPECT_EQ(RunInProcess({"handheld", "info", "70000"}, choice.Platform).ExitCode, 2);
}

TEST(CorvaneSettings, ABadValueAnywhereWritesNothing) {
  platform::TPlatformChoice choice = Simulator();
  const sim::TCorvane& corvane = *choice.Simulated->Corvane;
  // Copies, not references, so they keep the values from before the runs.
  const auto settings = corvane.Settings();
  const auto dcc = corvane.DCCSettings();
  // Several rows put a good assignment beside a bad one. In the first, EnableRailCom=false could
  // be written by itself, but ChannelCount=256 must stop it too; in the second, the good and the
  // bad value belong to different groups. A command that wrote each value as it parsed it would
  // fail here.
  const std::vector<std::vector<std::string>> bad{
      {"settings", "set", "EnableRailCom=false", "ChannelCount=256"},
      {"settings", "set", "dcc.ProgramPackageCount=3", "DefaultSpeedSteps=ss256"},
      {"settings", "set", "EnableRailCom=maybe"},
      {"settings", "set", "security.HighCurrentLimit=65536"},
      {"settings", "set", "ExternalSCDLimit=-1"},
      {"settings", "set", "NoSuchField=1"},
      {"settings", "set", "EnableRailCom"},
      // One field twice, also under its two names.
      {"settings", "set", "ChannelCount=16", "ChannelCount=17"},
      {"settings", "set", "ChannelCount=16", "settings.ChannelCount=16"},
      // Two ways of choosing the Corvane, and the simulator's options without the simulator.
      {"--serial", "0001", "--device", "/dev/hidraw0", "settings", "set", "ChannelCount=16"},
      {"--sim-no-tavik", "settings", "set", "ChannelCount=16"},
  };
  for (const auto& args : bad) {
    const TRun run = RunInProcess(args, choice.Platform);
    EXPECT_EQ(run.ExitCode, 2) << args.back() << run.Err;
  }
  // All bad command lines ran on the same simulator, so one pass over its log covers every one of
  // them.
  for (std::uint8_t header : Headers(corvane)) {
    EXPECT_TRUE(header != kWriteSettings && header != kWriteDCCSettings && header != kWriteSecurity);
  }
  EXPECT_EQ(corvane.Settings(), settings);
  EXPECT_EQ(corvane.DCCSettings(), dcc);

  // One command changes two groups of settings. A bare name such as EnableRailCom is found in the
  // settings group, the prefixes settings. and dcc. name the group outright, and numbers may be
  // decimal or hexadecimal.
  const TRun good = RunInProcess({"settings", "set", "EnableRailCom=false", "settings.ChannelCount=0x20",
                                  "WirelessLostMode=wlmNothing", "dcc.ExternalSCDLimit=65535"},
                                 choice.Platform);
  ASSERT_EQ(good.ExitCode, 0) << good.Err;
  EXPECT_FALSE(corvane.Settings().EnableRailCom);
  EXPECT_EQ(corvane.Settings().ChannelCount, 0x20);
  EXPECT_EQ(corvane.Settings().WirelessLostMode, station::TWirelessLostMode::wlmNothing);
  // Fields that were not named must keep their values, the reserved ones included; the same is
  // checked below for a field of the DCC group.
  EXPECT_EQ(corvane.Settings().Reserved, settings.Reserved);
  EXPECT_EQ(corvane.DCCSettings().ExternalSCDLimit, 65535);
  EXPECT_EQ(corvane.DCCSettings().ProgramPackageCount, dcc.ProgramPackageCount);
  const TRun get = RunInProcess({"settings", "get", "ChannelCount", "WirelessLostMode"}, choice.Platform);
  // get prints the full name with its prefix, in the order asked for, and numbers in decimal: the
  // 0x20 set above comes back as 32.
  EXPECT_EQ(get.Out, "settings.ChannelCount=32\nsettings.WirelessLostMode=wlmNothing\n");
}

// The command has to notice by itself that the value did not arrive. The test loses or damages
// exactly the write and expects value-not-kept.
TEST(CorvaneSettings, AWriteTheStationDidNotKeepIsAFailure) {
  platform::TPlatformChoice choice = Simulator();
  sim::TCorvane& corvane = *choice.Simulated->Corvane;
  // A dry run makes the same exchanges as the real run up to its write, so it tells which exchange
  // the write will be.
  const std::uint64_t start = corvane.ExchangeCount();
  ASSERT_EQ(RunInProcess({"settings", "set", "ChannelCount=0x21", "--dry-run"}, choice.Platform).ExitCode, 0);
  // Counted from start, so it is a distance and can be added to the log's length before any later
  // run.
  const std::uint64_t exchangesBeforeWrite = corvane.ExchangeCount() - start;

  // Index 9 in the write's frame, handed to the fault as the place of the byte to damage.
  constexpr std::size_t kChannelCountInFrame = 2 + 7;
  for (const sim::TFaultKind kind : {sim::TFaultKind::fkDrop, sim::TFaultKind::fkCorruptCommand}) {
    SCOPED_TRACE(static_cast<int>(kind));
    // Faults are addressed by their number in the whole log. If the log held 12 exchanges and the
    // dry run had made 5, the write would be number 17, counting from 0.
    const std::uint64_t write = corvane.ExchangeCount() + exchangesBeforeWrite;
    // Removes the fault of the previous kind, so each turn of the loop tests one kind alone.
    corvane.ClearFaults();
    corvane.InjectFault({kind, write, {}, kChannelCountInFrame, 0x01});
    const TRun run = RunInProcess({"--json", "settings", "set", "ChannelCount=0x21"}, choice.Platform);
    EXPECT_EQ(run.ExitCode, 1) << run.Out << run.Err;
    EXPECT_NE(run.Out.find("\"value-not-kept\""), std::string::npos) << run.Out;
    const auto exchanges = corvane.Exchanges();
    ASSERT_GT(exchanges.size(), write);
    // Guards the test itself: if the command's sequence of exchanges changed, the fault would hit
    // some other exchange and the failure above would prove nothing about the write.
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
  // The file gives only 16 bytes of segment 0; the byte after them must read blank.
  EXPECT_EQ(flash[16], 0xFF);
  EXPECT_EQ(Bytes(flash.begin() + 0x180, flash.begin() + 0x1A0), Bytes(32, 0x22));
  EXPECT_EQ(Bytes(flash.begin() + 0x3200, flash.begin() + 0x3208), Bytes(8, 0x33));
  const auto log = tavik.CommitLog();
  // Segments are 0x80 bytes long, so 0x0180 is in segment 3 and 0x3200 in segment 100. The set
  // drops repeats, so only which segments were committed matters. With --firmware-only no segment
  // of the display texts may appear among them.
  EXPECT_EQ(std::set<std::uint8_t>(log.begin(), log.end()), (std::set<std::uint8_t>{0, 3, 100}));

  // A damaged file is refused before anything is sent.
  WriteFile(file, ":10000000ZZ\r\n");
  const std::uint64_t before = choice.Simulated->Corvane->ExchangeCount();
  const TRun damaged = RunInProcess(
      {"--json", "tavik", "update", "--firmware", file, "--firmware-version", "1.06"}, choice.Platform);
  EXPECT_EQ(damaged.ExitCode, 1);
  EXPECT_EQ(damaged.JsonLines().back()["id"], "bad-hex-file");
  // The nine characters \:10000000 come first, so the first Z stands at column 10, counted from 1.
  EXPECT_NE(damaged.JsonLines().back()["message"].get<std::string>().find("line 1: 'Z' at column 10"),
            std::string::npos);
  // Not even an identification is sent: the file is checked before the command talks to the
  // station.
  EXPECT_EQ(choice.Simulated->Corvane->ExchangeCount(), before);
  // The file is still the damaged one, yet the exit code is 2 and not 1: a malformed version
  // number is a usage error and is found before the file matters.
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
  // A lower bound only; the table in DryRunAndTheUpdateAgree holds the exact counts.
  EXPECT_GT(result["Segments"].get<int>(), 200);
  EXPECT_EQ(choice.Simulated->Tavik->FlashSnapshot(), before);
  EXPECT_TRUE(choice.Simulated->Tavik->CommitLog().empty());
  // The flash and the commit log would not show a Tavik that was switched to boot mode and left
  // there, so the state is checked separately.
  EXPECT_NE(choice.Simulated->Tavik->State(), sim::TTavikState::tsBootMode);
  // The auto-inform flags are read, not set.
  EXPECT_EQ(choice.Simulated->Corvane->AutoInformFlags(), 0x00000001u);
}

// The dry run takes the update's own decisions: for each case it ends as the real update does, and
// a dry run that would write names as many segments as the update then commits.
TEST(CorvaneTavikUpdate, DryRunAndTheUpdateAgree) {
  const std::string outside = ScratchPath("outside.hex");
  WriteFile(outside, hex_text::Data(0x7C00, Bytes(4, 0x55)) + "\r\n:00000001FF\r\n");
  // ExitCode and Id together choose what is checked: a nonzero code means an error with that id,
  // zero with an id means nothing to do, and zero without one means an update of Segments
  // segments.
  struct TCase {
    const char* Name;
    std::uint16_t TavikVersion;
    bool WithTavik;
    std::vector<std::string> Options;
    int ExitCode;
    const char* Id;  // of the error or of the update that had nothing to do; null for an update
    int Segments;
  };
  // The counts add up: 216 segments of firmware and 26 of display texts make 242. Version 0x0104
  // is the one the update brings, so a Tavik that has it gets only the texts unless --same-version
  // is given, and nothing at all with --firmware-only.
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
       "data-outside-flash",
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

    // The dry run and the real run each get their own simulator built from the same description,
    // so neither can find traces of the other.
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
      // The messages are compared with each other and not with a fixed text, so the wording may
      // change as long as both runs give the same one.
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
      // The commit log may name a segment more than once; the set counts each once, to match the
      // number the dry run announced.
      EXPECT_EQ(std::set<std::uint8_t>(commits.begin(), commits.end()).size(),
                static_cast<std::size_t>(c.Segments));
    }
    // Without a Tavik there is no commit log to look at.
    if (c.WithTavik) {
      EXPECT_TRUE(dryChoice.Simulated->Tavik->CommitLog().empty());
    }
  }
}

// A file a user hands over is checked whole before anything is written: every flashing command, and
// its dry run, refuses each of these with the same id and leaves the device as it was.
TEST(FlashingCommands, RefuseEveryBadFileAndWriteNothing) {
  // The command line is put together as Args, the file, then After, because tavik update takes its
  // version option behind the file. Inside and Outside let the same bad file be made for each
  // target's own address range.
  struct TCommand {
    const char* Name;
    std::vector<std::string> Args;  // the file follows
    std::vector<std::string> After;
    bool BootLoader;
    std::uint32_t Inside;   // an address the target may hold
    std::uint32_t Outside;  // one it may not
  };
  const std::vector<TCommand> commands{
      {"tavik update",
       {"tavik", "update", "--firmware"},
       {"--firmware-version", "1.05"},
       false,
       0x0100,
       0x7C00},
      {"station flash", {"station", "flash"}, {}, true, 0x2000, 0x0000},
      {"station verify", {"station", "verify"}, {}, true, 0x2000, 0x0000},
      {"handheld flash", {"handheld", "flash", "2"}, {}, false, 0x0100, 0x20000},
      {"handheld verify", {"handheld", "verify", "2"}, {}, false, 0x0100, 0x20000},
  };
  // Writes an address above 16 bits as Intel HEX does: a type 4 record with the upper half, then a
  // data record with the lower half. For 0x20000 the first carries 00 02 and the second starts at
  // 0x0000.
  const auto record = [](std::uint32_t aAddress, const Bytes& aData) {
    return hex_text::Record(
               4, 0, {static_cast<std::uint8_t>(aAddress >> 24), static_cast<std::uint8_t>(aAddress >> 16)}) +
           "\n" + hex_text::Data(static_cast<std::uint16_t>(aAddress & 0xFFFF), aData) + "\n";
  };
  const std::string eof = ":00000001FF\n";
  struct TFile {
    const char* Name;
    std::function<std::string(const TCommand&)> Text;  // empty optional: not a regular file
    const char* Id;
  };
  const std::vector<TFile> files{
      {"empty", [](const TCommand&) { return std::string(); }, "bad-hex-file"},
      {"text", [](const TCommand&) { return std::string("Hello,\nthis is no firmware.\n"); }, "bad-hex-file"},
      {"random bytes",
       [](const TCommand&) {
         const Bytes b = RandomBytes(300, 5);
         return std::string(b.begin(), b.end());
       },
       "bad-hex-file"},
      {"only the end record", [&](const TCommand&) { return eof; }, "nothing-to-write"},
      {"only 0xFF data", [&](const TCommand& c) { return record(c.Inside, Bytes(16, 0xFF)) + eof; },
       "nothing-to-write"},
      {"leading space", [&](const TCommand& c) { return " " + record(c.Inside, Bytes(16, 0x11)) + eof; },
       "bad-hex-file"},
      {"wrong checksum",
       [&](const TCommand& c) {
         std::string text = record(c.Inside, Bytes(16, 0x11));
         // The text ends in a line feed, so size() - 2 is the last digit of the checksum. A 0
         // becomes 1 and anything else becomes 0, so the digit is sure to change while the line
         // stays well-formed hexadecimal.
         text[text.size() - 2] = text[text.size() - 2] == '0' ? '1' : '0';
         return text + eof;
       },
       "bad-hex-file"},
      {"cut off without its end record", [&](const TCommand& c) { return record(c.Inside, Bytes(16, 0x11)); },
       "bad-hex-file"},
      {"a record after the end", [&](const TCommand& c) { return eof + record(c.Inside, Bytes(16, 0x11)); },
       "bad-hex-file"},
      {"unknown record type",
       [&](const TCommand& c) {
         // The data and the end record after it are in order, so only the unknown type can be the
         // cause of the refusal.
         return hex_text::Record(7, 0, {}) + "\n" + record(c.Inside, Bytes(4, 1)) + eof;
       },
       "bad-hex-file"},
      {"data outside the target's flash",
       [&](const TCommand& c) { return record(c.Outside, Bytes(16, 0x11)) + eof; }, "data-outside-flash"},
  };
  for (const TCommand& command : commands) {
    for (const TFile& bad : files) {
      for (const bool dryRun : {false, true}) {
        // The two verify commands are run only without --dry-run.
        if (dryRun && command.Name == std::string("station verify")) continue;
        if (dryRun && command.Name == std::string("handheld verify")) continue;
        SCOPED_TRACE(std::string(command.Name) + ", " + bad.Name + (dryRun ? ", dry run" : ""));
        const std::string file = ScratchPath("bad.hex");
        WriteFile(file, bad.Text(command));
        std::vector<std::string> args{"--json"};
        if (dryRun) args.push_back("--dry-run");
        args.insert(args.end(), command.Args.begin(), command.Args.end());
        args.push_back(file);
        args.insert(args.end(), command.After.begin(), command.After.end());

        // A new simulator for each combination, so a write by one command cannot hide in the
        // starting state of the next.
        platform::TPlatformChoice choice = Simulator(command.BootLoader);
        // Verify needs the handheld in its boot loader; setting that here makes sure the refusal
        // comes from the file and not from the handheld's state.
        if (command.Name == std::string("handheld verify")) choice.Simulated->Handhelds[1]->EnterBootLoader();
        const sim::TCorvane& corvane = *choice.Simulated->Corvane;
        const Bytes stationBefore = corvane.ReadMemory(0x2000, 0x1E000);
        const Bytes handheldBefore = choice.Simulated->Handhelds[1]->FlashSnapshot();
        const TRun run = RunInProcess(args, choice.Platform);
        EXPECT_EQ(run.ExitCode, 1) << run.Out << run.Err;
        const auto lines = run.JsonLines();
        // back() on an empty list would be undefined, so the test stops here if there was no
        // output.
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back()["type"], "error");
        EXPECT_EQ(lines.back()["id"], bad.Id) << lines.back()["message"];
        // All three devices are compared whatever the command's target is, so a write that went to
        // the wrong device is found as well.
        EXPECT_TRUE(choice.Simulated->Tavik->CommitLog().empty());
        EXPECT_EQ(corvane.ReadMemory(0x2000, 0x1E000), stationBefore);
        EXPECT_EQ(choice.Simulated->Handhelds[1]->FlashSnapshot(), handheldBefore);
      }
    }
  }
  // Not a regular file: refused before it is read, so a FIFO cannot hang the tool.
  for (const std::string& path : {std::string("/dev/null"), std::string("/dev/zero")}) {
    platform::TPlatformChoice choice = Simulator(true);
    const TRun run = RunInProcess({"--json", "station", "flash", path}, choice.Platform);
    EXPECT_EQ(run.ExitCode, 1) << path << run.Err;
    // A path that exists but is no regular file ends with code 1 and this id, while a path that
    // does not exist is a usage error with code 2, as JsonEndsWithAUsageErrorObject shows.
    EXPECT_EQ(run.JsonLines().back()["id"], "file-not-readable") << path;
  }
}

// --json promises exactly one final object, also for a command line the tool cannot take.
TEST(CorvaneUsage, JsonEndsWithAUsageErrorObject) {
  platform::TPlatformChoice choice = Simulator();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--json", "no-such-command"},
        std::vector<std::string>{"--json", "tavik", "update", "--texts", "KLINGON"},
        std::vector<std::string>{"--json", "station", "flash", "/no/such/file.hex"}}) {
    const TRun run = RunInProcess(args, choice.Platform);
    EXPECT_EQ(run.ExitCode, 2) << args[1];
    const auto lines = run.JsonLines();
    // An unknown command, an unknown value for an option and a missing file must each give one
    // object and no other line, so a reader can parse the output without special cases.
    ASSERT_EQ(lines.size(), 1u) << run.Out;
    EXPECT_EQ(lines[0]["type"], "error");
    EXPECT_EQ(lines[0]["id"], "usage");
    EXPECT_EQ(lines[0]["exit_code"], 2);
  }
}

// Lines may end in LF, CRLF or CR alone: each record counts, whatever the file's line ends.
TEST(FlashingCommands, TakeEveryKindOfLineEnd) {
  for (const std::string end : {"\n", "\r\n", "\r"}) {
    platform::TPlatformChoice choice = Simulator(true);
    const std::string file = ScratchPath("line-ends.hex");
    WriteFile(file, hex_text::Data(0x2000, Bytes(16, 0x11)) + end + hex_text::Data(0x2010, Bytes(16, 0x22)) +
                        end + ":00000001FF" + end);
    const TRun run = RunInProcess({"--json", "station", "flash", file}, choice.Platform);
    ASSERT_EQ(run.ExitCode, 0) << run.Out << run.Err;
    // Two records of 16 bytes each. If the reader took CR alone for no line end, the records would
    // run together into one line and the count would not be 32.
    EXPECT_EQ(run.JsonLines().back()["result"]["Bytes"], 32);
    // Looks at the second record, the one that would be lost if only the first line were taken.
    EXPECT_EQ(choice.Simulated->Corvane->ReadMemory(0x2010, 16), Bytes(16, 0x22));
  }
}

TEST(CorvaneTavikUpdate, OtherDisplayTexts) {
  platform::TPlatformChoice choice = Simulator();
  const TRun run = RunInProcess({"tavik", "update", "--texts", "NED_ESP_POR_ENG"}, choice.Platform);
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  // The expected bytes come from the resource file in the source tree, so the test follows when
  // the texts are changed.
  const Bytes texts = ReadFile(std::string(TAVIK_SOURCE_DIR) + "/resources/data/NED_ESP_POR_ENG.bin");
  const Bytes flash = choice.Simulated->Tavik->FlashSnapshot();
  // Segment 216 on: the resource table the texts begin with and the texts themselves.
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // 0xFF is also what blank flash reads, so such a byte would say nothing about whether the
    // texts were written.
    if (texts[i] == 0xFF) continue;
    // 0x6C00 is 216 times 0x80, the start of segment 216, so byte i of the texts lies at 0x6C00 +
    // i. The assertion stops at the first mismatch instead of reporting thousands.
    ASSERT_EQ(flash[0x6C00 + i], texts[i]) << i;
  }
}

}  // namespace
}  // namespace clitest
