// The real program as a subprocess against its built-in simulator: what it prints, in which form,
// and how it exits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "link/os/exclusive_lock.h"
#include "tests/cli/cli_test_support.h"

namespace clitest {
namespace {

constexpr int kSegment = 128;
constexpr int kFirmwareSegments = 248;

std::size_t Count(const std::string& aText, const std::string& aPart) {
  std::size_t count = 0;
  for (std::size_t at = aText.find(aPart); at != std::string::npos; at = aText.find(aPart, at + 1))
    ++count;
  return count;
}

TEST(CorvaneProgram, ListShowsTheStationItsTavikAndItsHandhelds) {
  const TRun run = RunProgram({"--simulate", "list"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_NE(run.Out.find("#vid_16d0&pid_05c2#"), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("serial 0001"), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("mode program"), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("firmware 140"), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("Tavik V1.03"), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("wireless handheld 1"), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("wireless handheld 2"), std::string::npos) << run.Out;
}

TEST(CorvaneProgram, InfoDecodesEveryRecordWithItsFieldNames) {
  const TRun program = RunProgram({"--simulate", "info"});
  ASSERT_EQ(program.ExitCode, 0) << program.Err;
  for (const char* expected :
       {"FirmwareVersion: 140", "DefaultSpeedSteps: ss128", "WirelessLostMode: wlmEmergencyStop",
        "StartupResetPackageCount: 25", "MaxWorkingTemperature: 85", "Current: 412",
        "RailCom:", "SerialNumber (the station's own): 104729", "USB serial (for --serial): 0001"}) {
    EXPECT_NE(program.Out.find(expected), std::string::npos) << expected << "\n" << program.Out;
  }
  const TRun boot = RunProgram({"--simulate", "--sim-mode", "bootloader", "--json", "info"});
  ASSERT_EQ(boot.ExitCode, 0) << boot.Err;
  const auto lines = boot.JsonLines();
  ASSERT_EQ(lines.size(), 1u);
  const auto& result = lines[0]["result"];
  EXPECT_EQ(result["Identification"]["Mode"], "bootloader");
  ASSERT_TRUE(result["Sectors"].is_array());
  ASSERT_GE(result["Sectors"].size(), 2u);
  EXPECT_EQ(result["Sectors"][0]["Sector"], 1);
  EXPECT_EQ(result["Sectors"][0]["Adress"], "0x00002000");
  EXPECT_EQ(result["Sectors"].back()["Sector"], "EEProm");
  // The station's records are only there while its firmware runs.
  EXPECT_FALSE(result.contains("Settings"));
}

TEST(CorvaneProgram, TavikUpdateWritesTheCarriedFirmwareAndTexts) {
  const std::string dump = ScratchPath("tavik-after-update.bin");
  const TRun run = RunProgram({"--simulate", "--sim-dump-tavik", dump, "tavik", "update"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_NE(run.Out.find("V1.04"), std::string::npos) << run.Out;

  // srec_cat's reading of the carried firmware, with the display texts at 0x6C00.
  Bytes expected = SrecCatImage(std::string(TAVIK_SOURCE_DIR) + "/resources/data/Firmware104.hex", 0, 0x8000);
  const Bytes texts = ReadFile(std::string(TAVIK_SOURCE_DIR) + "/resources/data/DEU_ENG_FRA_IT.bin");
  ASSERT_EQ(texts.size(), 4096u);
  std::copy(texts.begin(), texts.end(), expected.begin() + 0x6C00);
  const Bytes flash = ReadFile(dump);
  ASSERT_EQ(flash.size(), 0x8000u);
  int written = 0;
  for (int segment = 0; segment < kFirmwareSegments; ++segment) {
    const auto from = expected.begin() + segment * kSegment;
    if (std::all_of(from, from + kSegment, [](std::uint8_t b) { return b == 0xFF; })) continue;
    ++written;
    EXPECT_TRUE(std::equal(from, from + kSegment, flash.begin() + segment * kSegment))
        << "segment " << segment;
  }
  EXPECT_GT(written, 200);
}

// A second program on a simulated Corvane that the first is updating through, as a second program on
// a real one: they share the Corvane's lock file.
TEST(CorvaneProgram, ASecondProgramFindsTheCorvaneInUseAndTheFirstFinishes) {
  const std::string lockFile = ScratchPath("shared-corvane.lock");
  const std::string firstOutput = ScratchPath("first-update.txt");
  std::vector<std::string> args = {
      TAVIK_CORVANE, "--simulate", "--sim-hardware-timing", "--sim-lock", lockFile, "tavik", "update"};
  std::vector<char*> argv;
  for (std::string& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, firstOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t first = -1;
  ASSERT_EQ(posix_spawn(&first, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);

  // The first holds the Corvane once its lock is taken; it keeps it for the whole update.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!os::ExclusivelyLockedElsewhere(lockFile.c_str()) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const bool held = os::ExclusivelyLockedElsewhere(lockFile.c_str());

  const TRun second = RunProgram({"--simulate", "--sim-lock", lockFile, "tavik", "update"});
  int status = 0;
  ASSERT_EQ(waitpid(first, &status, 0), first);
  ASSERT_TRUE(held);
  EXPECT_EQ(second.ExitCode, 1) << second.Out << second.Err;
  EXPECT_NE((second.Out + second.Err).find("Die Corvane wird gerade von einem anderen Programm verwendet!"),
            std::string::npos)
      << second.Out << second.Err;
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  // Once the first has let go, the Corvane is free again.
  const TRun third = RunProgram({"--simulate", "--sim-lock", lockFile, "tavik", "update"});
  EXPECT_EQ(third.ExitCode, 0) << third.Out << third.Err;
}

TEST(CorvaneProgram, ProgressWithoutATerminalIsOneLinePerTenth) {
  const TRun run = RunProgram({"--simulate", "tavik", "update"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Err.find('\r'), std::string::npos) << "a bar drawn in place";
  const std::string step = "Aktualisieren der Firmware und der Resourcen...: ";
  for (int percent = 0; percent <= 100; percent += 10) {
    EXPECT_EQ(Count(run.Err, step + std::to_string(percent) + "%"), 1u) << percent << "\n" << run.Err;
  }
  EXPECT_EQ(Count(run.Err, step), 11u) << run.Err;
  // The bytes of the 242 segments written, and the time taken.
  EXPECT_EQ(Count(run.Err, step + "100% (30/30 KiB, 0:"), 1u) << run.Err;
  // The wizard's status texts, word for word.
  EXPECT_NE(run.Err.find("Initialisierung des Programmiervorgangs (Bitte warten...)\n"), std::string::npos);
  EXPECT_NE(run.Err.find("Vorbereiten der Daten...\n"), std::string::npos);
  // Nothing of it on stdout.
  EXPECT_EQ(run.Out.find('%'), std::string::npos) << run.Out;
}

TEST(CorvaneProgram, JsonIsProgressEventsAndExactlyOneFinalObject) {
  struct TCase {
    std::vector<std::string> Args;
    int ExitCode;
    std::string FinalType;
    std::string Id;
  };
  const std::vector<TCase> cases{
      {{"--simulate", "--json", "tavik", "update"}, 0, "result", ""},
      {{"--simulate", "--json", "--sim-tavik-version", "0104", "tavik", "update", "--firmware-only"},
       0,
       "result",
       ""},
      {{"--simulate", "--json", "--sim-tavik-version", "0105", "tavik", "update"},
       1,
       "error",
       "tavik-software-newer"},
      {{"--simulate", "--json", "--sim-no-tavik", "tavik", "update"}, 1, "error", "no-tavik"},
      {{"--simulate", "--json", "station", "erase"}, 1, "error", "not-in-bootloader"},
  };
  for (const TCase& c : cases) {
    const TRun run = RunProgram(c.Args);
    EXPECT_EQ(run.ExitCode, c.ExitCode) << c.Args.back() << run.Out << run.Err;
    const auto lines = run.JsonLines();
    ASSERT_FALSE(lines.empty());
    int finals = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string type = lines[i].value("type", "");
      if (type == "result" || type == "error") {
        ++finals;
        EXPECT_EQ(i, lines.size() - 1) << "the final object is the last line";
      } else {
        EXPECT_TRUE(type == "progress" || type == "status") << lines[i].dump();
      }
    }
    EXPECT_EQ(finals, 1);
    EXPECT_EQ(lines.back()["type"], c.FinalType);
    EXPECT_EQ(lines.back()["exit_code"], c.ExitCode);
    if (!c.Id.empty()) {
      EXPECT_EQ(lines.back()["id"], c.Id);
    }
  }
  // The German text travels with its identifier and arguments.
  const TRun newer = RunProgram({"--simulate", "--json", "--sim-tavik-version", "0105", "tavik", "update"});
  const auto error = newer.JsonLines().back();
  EXPECT_EQ(error["message"],
            "Die Aktualisierung konnte nicht begonnen werden, da die Software in der Tavik neuer (V1.05) ist "
            "als die "
            "verfügbare (V1.04) Software!");
  EXPECT_EQ(error["args"], nlohmann::json::array({"V1.05", "V1.04"}));
}

TEST(CorvaneProgram, ExitCodesOfTheProgram) {
  struct TCase {
    std::vector<std::string> Args;
    int ExitCode;
  };
  const std::vector<TCase> cases{
      {{"--version"}, 0},
      {{"tavik", "update", "--help"}, 0},
      {{"--simulate", "tavik", "info"}, 0},
      {{"--simulate", "--sim-tavik-version", "0104", "tavik", "update", "--firmware-only"},
       0},                                      // already up to date
      {{"--simulate", "station", "start"}, 1},  // not in its bootloader
      {{"--simulate", "--sim-no-tavik", "tavik", "info"}, 1},
      {{}, 2},
      {{"frobnicate"}, 2},
      {{"--simulate", "tavik", "update", "--texts", "KLINGON"}, 2},
      {{"--simulate", "tavik", "update", "--firmware", "/nonexistent.hex", "--firmware-version", "1.05"}, 2},
      {{"--simulate", "settings", "set", "ChannelCount=256"}, 2},
      {{"--simulate", "--device", "/dev/nothing-here", "info"}, 3},
      {{"--simulate", "--serial", "9999", "info"}, 3},
  };
  for (const TCase& c : cases) {
    const TRun run = RunProgram(c.Args);
    std::string args;
    for (const std::string& arg : c.Args)
      args += arg + " ";
    EXPECT_EQ(run.ExitCode, c.ExitCode) << args << "\n" << run.Out << run.Err;
  }
}

// A result that never reached its reader is no success, and a capture that was asked for and not
// written whole is missing; neither overwrites a file the user did not give up.
TEST(CorvaneProgram, OutputThatCannotBeWrittenFailsTheRun) {
  const std::string existing = ScratchPath("earlier.pcap");
  WriteFile(existing, std::string("an earlier capture"));
  struct TCase {
    std::vector<std::string> Args;
    std::string Stdout;
    int ExitCode;
    std::string Said;
  };
  const std::vector<TCase> cases{
      {{"--simulate", "info"}, ">&-", 1, "the output could not be written"},
      {{"--simulate", "--json", "tavik", "info"}, ">&-", 1, "the output could not be written"},
      {{"--simulate", "info"}, ">/dev/full", 1, "the output could not be written"},
      {{"--simulate", "handheld", "eeprom", "1", "-o", "/dev/full"}, "", 1, "Cannot write /dev/full."},
      {{"--simulate", "--trace", existing, "tavik", "info"}, "", 2, "exists already; give --force"},
      {{"--simulate", "--trace", "/dev/full", "--force", "tavik", "info"}, "", 1, "Cannot write /dev/full."},
      {{"--force", "--simulate", "info"}, "", 2, "--force requires --trace"},
  };
  for (const TCase& c : cases) {
    const TRun run = RunProgramWithStdout(c.Args, c.Stdout);
    std::string args;
    for (const std::string& arg : c.Args)
      args += arg + " ";
    EXPECT_EQ(run.ExitCode, c.ExitCode) << args << c.Stdout << "\n" << run.Out << run.Err;
    EXPECT_NE(run.Err.find(c.Said), std::string::npos) << args << c.Stdout << "\n" << run.Err;
  }
  const Bytes kept = ReadFile(existing);
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "an earlier capture");
  const TRun forced = RunProgram({"--simulate", "--trace", existing, "--force", "tavik", "info"});
  EXPECT_EQ(forced.ExitCode, 0) << forced.Err;
  EXPECT_GT(ReadFile(existing).size(), 100u);
}

// With a handful of descriptors left the link's events could not be made half way through an update,
// and the tool spun or blamed the station. Now it takes what the hard limit allows, or says why not
// before anything is sent.
TEST(CorvaneProgram, TooFewDescriptorsAreSaidBeforeAnythingIsSent) {
  const TRun refused = RunProgramAfter("ulimit -n 40", {"--simulate", "--json", "tavik", "update"});
  EXPECT_EQ(refused.ExitCode, 1) << refused.Out << refused.Err;
  const std::vector<nlohmann::json> lines = refused.JsonLines();
  ASSERT_EQ(lines.size(), 1u) << refused.Out;
  EXPECT_EQ(lines[0]["id"], "too-few-descriptors");
  EXPECT_NE(lines[0]["message"].get<std::string>().find("ulimit -n"), std::string::npos);

  // Only the soft limit low: the tool raises it and the update runs.
  const TRun raised = RunProgramAfter("ulimit -S -n 40", {"--simulate", "tavik", "update"});
  EXPECT_EQ(raised.ExitCode, 0) << raised.Err;
}

TEST(CorvaneProgram, HexTraceNamesEveryReport) {
  const TRun run = RunProgram({"--simulate", "-vvv", "tavik", "info"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_NE(run.Err.find(">> Identify                 00 02 01\n"), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find("<< Identify                 00 2A 01 02"), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find(">> TavikTunnel"), std::string::npos) << run.Err;
  // The trace is on stderr only.
  EXPECT_EQ(run.Out.find(">>"), std::string::npos);
}

TEST(CorvaneProgram, CaptureReadsBackWithTshark) {
  if (!HaveTshark()) GTEST_SKIP() << "tshark was not found when the tests were configured";
  const std::string capture = ScratchPath("trace.pcap");
  const TRun run = RunProgram({"--simulate", "--trace", capture, "tavik", "info"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  auto packets = TsharkFields(capture, {"usb.urb_type", "usb.endpoint_address", "usb.capdata"});
  // First the device descriptor's exchange on endpoint 0, by which Wireshark knows the device.
  ASSERT_GE(packets.size(), 2u);
  EXPECT_EQ(packets[0].substr(0, 8), "'S'\t0x80");
  EXPECT_EQ(packets[1].substr(0, 8), "'C'\t0x80");
  packets.erase(packets.begin(), packets.begin() + 2);
  ASSERT_GE(packets.size(), 8u);
  // Each report is a submission and its completion: the identification goes out first, then its reply.
  EXPECT_EQ(packets[0].substr(0, 8), "'S'\t0x01");
  EXPECT_EQ(packets[0].substr(9, 6), "020100");
  EXPECT_EQ(packets[1].substr(0, 8), "'C'\t0x01");
  EXPECT_EQ(packets[2].substr(0, 8), "'S'\t0x81");
  EXPECT_EQ(packets[3].substr(0, 8), "'C'\t0x81");
  EXPECT_EQ(packets[3].substr(9, 6), "2a0102");
  EXPECT_EQ(packets.size() % 2, 0u);
}

}  // namespace
}  // namespace clitest

namespace clitest {
namespace {

// Ctrl+C in the middle of writing the Tavik: the update goes on to its end (the Tavik out of boot
// mode, whole), then the tool says it was interrupted.
TEST(CorvaneProgram, ACtrlCDuringTheUpdateWaitsForItsEnd) {
  const std::string errFile = ScratchPath("interrupted-update.err");
  const std::string dump = ScratchPath("interrupted-update.bin");
  TRunningProgram program(
      {"--simulate", "--sim-hardware-timing", "--sim-dump-tavik", dump, "--json", "tavik", "update"},
      TRunningProgram::TWatched::wStdout, errFile);
  ASSERT_TRUE(program.Started());
  ASSERT_TRUE(program.AwaitText("\"type\":\"progress\"")) << "the update never showed progress";
  program.Signal(SIGINT);
  std::vector<std::string> rest;
  EXPECT_EQ(program.Finish(rest), 130);
  ASSERT_FALSE(rest.empty());
  const auto end = nlohmann::json::parse(rest.back());
  EXPECT_EQ(end["type"], "result") << rest.back();
  EXPECT_EQ(end["interrupted"], true);
  EXPECT_EQ(end["exit_code"], 130);
  EXPECT_EQ(end["result"]["Updated"], true);
  const Bytes flash = ReadFile(dump);
  ASSERT_EQ(flash.size(), 0x8000u);
  EXPECT_NE(flash[0], 0xFF) << "the reset vectors were written last";
  const Bytes errBytes = ReadFile(errFile);
  const std::string err(errBytes.begin(), errBytes.end());
  EXPECT_NE(err.find("finished first"), std::string::npos) << err;
}

}  // namespace
}  // namespace clitest
