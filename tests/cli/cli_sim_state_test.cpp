// The program against simulated devices kept in a state folder from one run to the next: what one run
// leaves, the next finds, also after a run killed in the middle of a write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "tests/cli/cli_test_support.h"

namespace clitest {
namespace {

namespace fs = std::filesystem;

const std::string kInUse = "Die Corvane wird gerade von einem anderen Programm verwendet!";

// The program with aArgs after --simulate --sim-state aFolder.
TRun RunKept(const std::string& aFolder, const std::vector<std::string>& aArgs) {
  std::vector<std::string> args{"--simulate", "--sim-state", aFolder};
  args.insert(args.end(), aArgs.begin(), aArgs.end());
  return RunProgram(args);
}

std::string Joined(const std::vector<std::string>& aArgs) {
  std::string text;
  for (const std::string& arg : aArgs)
    text += arg + " ";
  return text;
}

std::function<bool(const nlohmann::json&)> ProgressAtLeast(int aPercent) {
  return [aPercent](const nlohmann::json& aLine) {
    return aLine.is_object() && aLine.value("type", "") == "progress" &&
           aLine.value("percent", 0) >= aPercent;
  };
}

// A firmware for the station over two of its sectors.
std::string StationFirmware(const std::string& aName, std::uint32_t aSeed) {
  return SrecCatHexFile(aName, {{0x2000, RandomBytes(3000, aSeed)}, {0x12000, RandomBytes(700, aSeed + 1)}});
}

// What one run writes, a later run with the same folder finds, whatever that run's other options say.
TEST(CorvaneSimState, ALaterRunFindsWhatAnEarlierOneWrote) {
  const std::string station = StationFirmware("kept-station", 11);
  const std::string otherStation = StationFirmware("kept-other-station", 21);
  // Without a reset vector the handheld's firmware is not valid: its boot loader stays, for the verify.
  const std::string unstartable = SrecCatHexFile("kept-handheld", {{0x0010, RandomBytes(5000, 31)}});
  const std::string startable = SrecCatHexFile("kept-handheld-firmware", {{0x0000, RandomBytes(600, 41)}});
  struct TCase {
    std::string Name;
    std::vector<std::string> Write;
    std::vector<std::string> Read;
    int ReadExitCode;
    std::string Shown;  // in the read's output
  };
  const std::vector<TCase> cases{
      {"station flash, then verify",
       {"--sim-mode", "bootloader", "station", "flash", station},
       {"station", "verify", station},
       0,
       "matches"},
      {"the folder's bootloader mode over --sim-mode",
       {"--sim-mode", "bootloader", "station", "flash", station},
       {"--sim-mode", "program", "station", "verify", station},
       0,
       "matches"},
      {"verify against another file",
       {"--sim-mode", "bootloader", "station", "flash", station},
       {"station", "verify", otherStation},
       1,
       ""},
      {"handheld flash, then verify",
       {"handheld", "flash", "2", unstartable},
       {"handheld", "verify", "2", unstartable},
       0,
       ""},
      {"a handheld runs the firmware it was given",
       {"handheld", "flash", "2", startable},
       {"handheld", "list"},
       0,
       "handheld 2  firmware"},
      {"a stored setting",
       {"settings", "set", "ChannelCount=17"},
       {"settings", "get", "ChannelCount"},
       0,
       "settings.ChannelCount=17"},
  };
  int index = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string folder = ScratchPath("kept-" + std::to_string(++index));
    ASSERT_FALSE(fs::exists(folder));
    const TRun write = RunKept(folder, c.Write);
    ASSERT_EQ(write.ExitCode, 0) << write.Out << write.Err;
    ASSERT_TRUE(fs::is_directory(folder));
    const TRun read = RunKept(folder, c.Read);
    EXPECT_EQ(read.ExitCode, c.ReadExitCode) << Joined(c.Read) << "\n" << read.Out << read.Err;
    EXPECT_NE(read.Out.find(c.Shown), std::string::npos) << read.Out;
  }
}

// The tool's own advice for a station that runs its firmware, followed in runs of their own.
TEST(CorvaneSimState, TheAdviceToClearTheValidMarkLeadsToAFlashedStation) {
  const std::string folder = ScratchPath("kept-advice");
  const Bytes low = RandomBytes(3000, 41);
  const std::string firmware = SrecCatHexFile("kept-advice", {{0x2000, low}});

  const TRun refused = RunKept(folder, {"--json", "station", "flash", firmware});
  ASSERT_EQ(refused.ExitCode, 1) << refused.Out << refused.Err;
  const nlohmann::json error = refused.JsonLines().back();
  EXPECT_EQ(error["id"], "not-in-bootloader");
  ASSERT_NE(error["message"].get<std::string>().find("'corvane station reset --clear-valid'"),
            std::string::npos)
      << error.dump();

  const TRun reset = RunKept(folder, {"station", "reset", "--clear-valid"});
  ASSERT_EQ(reset.ExitCode, 0) << reset.Out << reset.Err;
  const TRun flash = RunKept(folder, {"station", "flash", firmware, "--start"});
  ASSERT_EQ(flash.ExitCode, 0) << flash.Out << flash.Err;

  // Started, the new firmware runs; its bytes are in the flash.
  const std::string dump = ScratchPath("kept-advice-station.bin");
  const TRun info = RunKept(folder, {"--sim-dump-station", dump, "--json", "info"});
  ASSERT_EQ(info.ExitCode, 0) << info.Err;
  const nlohmann::json identification = info.JsonLines().back()["result"]["Identification"];
  EXPECT_EQ(identification["Mode"], "program") << identification.dump();
  const Bytes memory = ReadFile(dump);
  ASSERT_GE(memory.size(), low.size());
  EXPECT_TRUE(std::equal(low.begin(), low.end(), memory.begin()));
}

// SIGKILL in the middle of the Tavik's update leaves it in its boot mode with part of the new flash;
// the next update on the same folder ends with the flash an update without a break leaves.
TEST(CorvaneSimState, AnUpdateKilledHalfwayIsRecoveredByTheNext) {
  const std::string reference = ScratchPath("unbroken-update.bin");
  ASSERT_EQ(RunProgram({"--simulate", "--sim-dump-tavik", reference, "tavik", "update"}).ExitCode, 0);
  const std::string before = ScratchPath("before-update.bin");
  ASSERT_EQ(RunProgram({"--simulate", "--sim-dump-tavik", before, "tavik", "info"}).ExitCode, 0);

  const std::string folder = ScratchPath("kept-killed-update");
  {
    TRunningProgram first(
        {"--simulate", "--sim-hardware-timing", "--sim-state", folder, "--json", "tavik", "update"});
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(first.AwaitLine(ProgressAtLeast(10))) << "the update never got under way";
    // Meanwhile a second program on the same folder finds the Corvane in use.
    const TRun second = RunKept(folder, {"tavik", "info"});
    EXPECT_EQ(second.ExitCode, 1);
    EXPECT_NE((second.Out + second.Err).find(kInUse), std::string::npos) << second.Out << second.Err;
    ASSERT_TRUE(first.AwaitLine(ProgressAtLeast(40))) << "the update ended before it was killed";
    first.Kill();
  }

  const std::string killed = ScratchPath("killed-update.bin");
  const TRun info = RunKept(folder, {"--sim-dump-tavik", killed, "--json", "tavik", "info"});
  ASSERT_EQ(info.ExitCode, 0) << info.Out << info.Err;
  EXPECT_EQ(info.JsonLines().back()["result"]["BootMode"], true) << info.Out;
  EXPECT_NE(ReadFile(killed), ReadFile(before)) << "nothing of the update was kept";
  EXPECT_NE(ReadFile(killed), ReadFile(reference)) << "the update was not cut short";

  const std::string recovered = ScratchPath("recovered-update.bin");
  const TRun again = RunKept(folder, {"--sim-dump-tavik", recovered, "tavik", "update"});
  ASSERT_EQ(again.ExitCode, 0) << again.Out << again.Err;
  EXPECT_EQ(ReadFile(recovered), ReadFile(reference));

  // Its firmware runs and names its version, whatever --sim-tavik-version says.
  const TRun after = RunKept(folder, {"--sim-tavik-version", "0103", "--json", "tavik", "info"});
  ASSERT_EQ(after.ExitCode, 0) << after.Err;
  EXPECT_EQ(after.JsonLines().back()["result"]["BootMode"], false);
  EXPECT_EQ(after.JsonLines().back()["result"]["SoftwareVersion"], "V1.04");
}

// Ctrl+C early, a third and two thirds into the update: each run ends by itself with exit status 130,
// and the Tavik it leaves runs a whole firmware, the old one when nothing was written yet, else the new.
TEST(CorvaneSimState, ACtrlCAnywhereInTheUpdateLeavesAnIntactTavik) {
  const std::string reference = ScratchPath("ctrl-c-reference.bin");
  ASSERT_EQ(RunProgram({"--simulate", "--sim-dump-tavik", reference, "tavik", "update"}).ExitCode, 0);
  const std::string before = ScratchPath("ctrl-c-before.bin");
  ASSERT_EQ(RunProgram({"--simulate", "--sim-dump-tavik", before, "tavik", "info"}).ExitCode, 0);

  const auto started = [](const nlohmann::json& aLine) {
    return aLine.is_object() && aLine.value("type", "") == "status";
  };
  const std::vector<std::pair<std::string, std::function<bool(const nlohmann::json&)>>> moments{
      {"at the first status", started}, {"at 30 %", ProgressAtLeast(30)}, {"at 65 %", ProgressAtLeast(65)}};
  // The three run side by side: their time is the devices', not the processors'.
  std::vector<std::unique_ptr<TRunningProgram>> runs;
  for (std::size_t i = 0; i < moments.size(); ++i) {
    runs.push_back(std::make_unique<TRunningProgram>(
        std::vector<std::string>{"--simulate", "--sim-hardware-timing", "--sim-state",
                                 ScratchPath("ctrl-c-" + std::to_string(i)), "--json", "tavik", "update"}));
    ASSERT_TRUE(runs.back()->Started());
  }
  for (std::size_t i = 0; i < moments.size(); ++i) {
    ASSERT_TRUE(runs[i]->AwaitLine(moments[i].second)) << moments[i].first;
    runs[i]->Signal(SIGINT);
  }
  for (std::size_t i = 0; i < moments.size(); ++i) {
    const std::string& moment = moments[i].first;
    std::vector<std::string> rest;
    EXPECT_EQ(runs[i]->Finish(rest), 130) << moment;
    const std::string last = rest.empty() ? "" : rest.back();
    const nlohmann::json end = nlohmann::json::parse(last, nullptr, false);
    ASSERT_TRUE(end.is_object()) << moment << ": " << last;
    EXPECT_EQ(end["interrupted"], true) << moment << ": " << last;
    const bool updated = end["type"] == "result";
    if (i > 0) {
      EXPECT_TRUE(updated) << moment << ": the write had begun and must finish: " << last;
    }

    const std::string folder = ScratchPath("ctrl-c-" + std::to_string(i));
    const std::string flash = ScratchPath("ctrl-c-after-" + std::to_string(i) + ".bin");
    const TRun info = RunKept(folder, {"--sim-dump-tavik", flash, "--json", "tavik", "info"});
    ASSERT_EQ(info.ExitCode, 0) << moment << "\n" << info.Out << info.Err;
    const nlohmann::json tavik = info.JsonLines().back()["result"];
    EXPECT_EQ(tavik["BootMode"], false) << moment;
    EXPECT_EQ(tavik["SoftwareVersion"], updated ? "V1.04" : "V1.03") << moment;
    EXPECT_EQ(ReadFile(flash), ReadFile(updated ? reference : before)) << moment;
  }
}

// A folder that cannot be taken is a usage error that says why; nothing runs against it.
TEST(CorvaneSimState, ADamagedFolderIsAClearErrorNeverACrash) {
  const std::string made = ScratchPath("kept-whole");
  ASSERT_EQ(RunKept(made, {"tavik", "info"}).ExitCode, 0);
  const Bytes stateBytes = ReadFile(made + "/state");
  const std::string state(stateBytes.begin(), stateBytes.end());
  ASSERT_EQ(state.rfind("corvane-sim-state 1\n", 0), 0u) << state;

  struct TCase {
    std::string Name;
    std::function<void(const std::string&)> Damage;
    std::string Said;
  };
  const auto replaceState = [](const std::string& aText) {
    return [aText](const std::string& aFolder) { WriteFile(aFolder + "/state", aText); };
  };
  const std::string mode = "\ncorvane.mode 02\n";
  ASSERT_NE(state.find(mode), std::string::npos) << state;
  std::string wrongLength = state;
  wrongLength.replace(wrongLength.find(mode), mode.size(), "\ncorvane.mode 0201\n");
  const std::vector<TCase> cases{
      {"a short flash file",
       [](const std::string& aFolder) { fs::resize_file(aFolder + "/tavik.flash", 100); },
       "tavik.flash holds 100 bytes, not 32768"},
      {"a missing memory file", [](const std::string& aFolder) { fs::remove(aFolder + "/corvane.memory"); },
       "corvane.memory cannot be read"},
      {"garbage for a state", replaceState("\x01\x02 garbage \xfe\xff\n"), "its state file is not one"},
      {"a state of another format", replaceState("corvane-sim-state 2\nend\n"), "format 2"},
      {"a state cut in a line", replaceState(state.substr(0, state.size() - 2)),
       "ends in the middle of a line"},
      {"a state cut after a line", replaceState(state.substr(0, state.size() - 4)), "ends early"},
      {"a value of the wrong length", replaceState(wrongLength), "holds no value of corvane.mode"},
      {"a value the simulator does not keep", replaceState("corvane-sim-state 1\ncorvane.colour 01\nend\n"),
       "names no value"},
      {"a state without the Corvane", replaceState("corvane-sim-state 1\nend\n"), "lacks corvane."},
      {"a state far too large", replaceState(std::string(100000, '#')), "far more than a state"},
      {"other files and no state",
       [](const std::string& aFolder) {
         fs::remove(aFolder + "/state");
         WriteFile(aFolder + "/thesis.tex", std::string("\\documentclass{article}\n"));
       },
       "holds other files (thesis.tex)"},
      {"a file instead of a folder",
       [](const std::string& aFolder) {
         fs::remove_all(aFolder);
         WriteFile(aFolder, std::string("not a folder"));
       },
       "is not a folder"},
  };
  int index = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string folder = ScratchPath("kept-damaged-" + std::to_string(++index));
    fs::copy(made, folder, fs::copy_options::recursive);
    c.Damage(folder);
    const TRun run = RunKept(folder, {"--json", "tavik", "info"});
    EXPECT_EQ(run.ExitCode, 2) << run.Out << run.Err;
    const auto lines = run.JsonLines();
    ASSERT_EQ(lines.size(), 1u) << run.Out;
    EXPECT_EQ(lines[0]["id"], "bad-sim-state");
    EXPECT_NE(lines[0]["message"].get<std::string>().find(c.Said), std::string::npos) << lines[0].dump();
  }

  // A change that cannot be saved (a full disk) fails the run; the folder keeps the state before it.
  const std::string full = ScratchPath("kept-full-disk");
  fs::copy(made, full, fs::copy_options::recursive);
  fs::create_symlink("/dev/full", full + "/state.new");
  const TRun reset = RunKept(full, {"station", "reset", "--clear-valid"});
  EXPECT_EQ(reset.ExitCode, 1) << reset.Out << reset.Err;
  EXPECT_NE(reset.Err.find("could not be kept"), std::string::npos) << reset.Err;
  EXPECT_EQ(ReadFile(full + "/state"), ReadFile(made + "/state"));

  // Like the simulator's other options, it means nothing without --simulate.
  EXPECT_EQ(RunProgram({"--sim-state", made, "tavik", "info"}).ExitCode, 2);
}

}  // namespace
}  // namespace clitest
