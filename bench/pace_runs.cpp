/*
 * Times updates and flashes against simulated devices and returns each as measured time, floor and
 * simulator lateness. RunUpdateThread works in this process and takes the difference of two
 * readings of the device's timeline; the other runs start a program, which writes its timeline as
 * JSON into the scratch folder for ReadJson to pick up. RunCorvane carries the runs that differ
 * only in command and prescribed pauses. The timeline files have fixed names, so runs sharing a
 * scratch folder must follow one another.
 */
#include "bench/pace_runs.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <vector>

#include "bench/quiet_window.h"
#include "bench/spawn.h"
#include "link/hid_usb.h"
#include "platform/platform_choice.h"
#include "station/device.h"
#include "update/random.h"

namespace bench {
namespace {

using TClock = std::chrono::steady_clock;

// Keeps fractions: 1500 microseconds become 1.5.
double Ms(TClock::duration aSpan) {
  return std::chrono::duration<double, std::milli>(aSpan).count();
}

// The pauses the update itself makes, as its steps prescribe them: before writing, the Tavik is given
// time to settle; the window's connection check waits for each Corvane it lists to be enumerated.
constexpr double kSettlingPauseMs = 500;
// RunWindowUpdate adds this once, so its floor reckons with a single listed Corvane.
constexpr double kEnumerationPauseMs = 100;

// Runs a program with its output thrown away; the milliseconds from its start to its end, or nothing
// when it could not start or did not end with status 0.
std::optional<double> RunProgram(const std::vector<std::string>& aArguments,
                                 const std::vector<std::string>& aEnvironment, std::string& aError) {
  const std::optional<TSpawned> run = Spawn(aArguments, aEnvironment, false, aError);
  if (!run) return std::nullopt;
  return run->ElapsedMs;
}

std::optional<nlohmann::json> ReadJson(const std::filesystem::path& aFile, std::string& aError) {
  std::ifstream file(aFile);
  // With exceptions switched off, a missing, empty or broken file gives a discarded value, which
  // the next check turns into the error text.
  const nlohmann::json json = nlohmann::json::parse(file, nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    aError = "no timeline in " + aFile.string();
    return std::nullopt;
  }
  return json;
}

// An Intel HEX file of aSize random bytes from aAddress on, 16 bytes a record.
void WriteRandomHex(const std::filesystem::path& aFile, std::uint32_t aAddress, std::size_t aSize) {
  // The fixed seed gives the same bytes in each session, so flash times stay comparable.
  std::mt19937 random(7);
  std::ofstream file(aFile, std::ios::trunc);
  // Writes one record: colon, data count, 16-bit offset, type, data, checksum. The sum gathers
  // each of those bytes, the offset as two separate ones.
  const auto record = [&file](std::uint8_t aType, std::uint16_t aOffset,
                              const std::vector<std::uint8_t>& aData) {
    unsigned sum = static_cast<unsigned>(aData.size()) + (aOffset >> 8) + (aOffset & 0xFF) + aType;
    char text[16];
    std::snprintf(text, sizeof text, ":%02X%04X%02X", static_cast<unsigned>(aData.size()), aOffset, aType);
    file << text;
    for (const std::uint8_t byte : aData) {
      std::snprintf(text, sizeof text, "%02X", byte);
      file << text;
      sum += byte;
    }
    // The checksum makes all bytes of the record add up to 0 modulo 256. The end record has the
    // sum 1, so it gets FF and reads ":00000001FF". The outer mask turns 0x100 into 00 when the
    // sum's low byte is already 0.
    std::snprintf(text, sizeof text, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
    file << text;
  };
  // No 32-bit address has this upper half, so the first pass writes an extended address record
  // even for address 0.
  std::uint32_t upper = 0xFFFFFFFF;
  for (std::size_t done = 0; done < aSize; done += 16) {
    const std::uint32_t address = aAddress + static_cast<std::uint32_t>(done);
    // Data records carry just the low 16 address bits, so the upper half is announced whenever it
    // changes. The station file runs from 0x2000 to 0x3C000 and gets four such records, for 0 to
    // 3. Starting at a multiple of 16 keeps a data record from straddling a 64 KiB boundary.
    if (address >> 16 != upper) {
      upper = address >> 16;
      record(0x04, 0, {static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper & 0xFF)});
    }
    std::vector<std::uint8_t> data(std::min<std::size_t>(16, aSize - done));
    for (std::uint8_t& byte : data)
      byte = static_cast<std::uint8_t>(random());
    record(0x00, static_cast<std::uint16_t>(address & 0xFFFF), data);
  }
  record(0x01, 0, {});
}

// `corvane --simulate ...` with the devices' timeline written to a file; aPausesMs are the run's own
// prescribed pauses, which belong to the floor.
std::optional<TPaceRun> RunCorvane(const TPacePrograms& aPrograms, std::vector<std::string> aCommand,
                                   double aPausesMs, std::string& aError) {
  const std::filesystem::path timeline = aPrograms.Scratch / "corvane-timeline.json";
  // Without this, a program that wrote no timeline would be credited with the figures of the run
  // before it.
  std::filesystem::remove(timeline);
  std::vector<std::string> arguments{aPrograms.Corvane.string(), "--simulate", "--sim-timeline",
                                     timeline.string()};
  if (aPrograms.HardwareTiming) arguments.push_back("--sim-hardware-timing");
  arguments.insert(arguments.end(), aCommand.begin(), aCommand.end());
  const auto measured =
      RunProgram(arguments, {"XDG_STATE_HOME=" + (aPrograms.Scratch / "state").string()}, aError);
  if (!measured) return std::nullopt;
  const auto json = ReadJson(timeline, aError);
  if (!json) return std::nullopt;
  // A missing key counts as 0. With 2000 ms modelled and a 500 ms pause the floor is 2500 ms, so
  // the pause is not charged to the program as overhead.
  return TPaceRun{*measured, json->value("modelled_ms", 0.0) + aPausesMs, json->value("late_ms", 0.0)};
}

}  // namespace

std::optional<TPaceRun> RunUpdateThread(const TPacePrograms& aPrograms, std::string& aError) {
  platform::TSimulation simulation;
  simulation.HardwareTiming = aPrograms.HardwareTiming;
  const platform::TPlatformChoice choice = platform::SimulatedPlatform(simulation);
  const std::shared_ptr<sim::TCorvane> corvane = choice.Simulated->Corvane;
  usb::THidUsb link(nullptr, choice.Platform);
  link.SetVendorID(0x16D0);
  link.SetProductID(0x05C2);
  link.SetSyncDataReceived(false);
  if (!link.Open(choice.Simulated->Device->Path())) {
    aError = "the simulated Corvane does not open";
    return std::nullopt;
  }
  station::TDevice device(&link);
  // Done ahead of the first timeline reading and the clock, so this exchange with the station is
  // not part of the measured run.
  device.Update(false);
  TQuietWindow window;
  update::SeedRandom(1);
  update::TUpdateThread::TOptions options;
  // No pause is made, so none is added to the floor below, unlike in the runs that start a
  // program.
  options.InitialPauseMs = 0;

  const sim::TDeviceTimeline before = corvane->Timeline();
  const auto start = TClock::now();
  bool succeeded = false;
  {
    // The block destroys the thread object before the clock is read, so its winding up is measured
    // too. window and device are declared outside because the thread works with them until then.
    update::TUpdateThread thread(window, device, window.Request(), options);
    succeeded = window.WaitForEnd();
  }
  const double measured = Ms(TClock::now() - start);
  const sim::TDeviceTimeline span = corvane->Timeline().Since(before);
  if (!succeeded) {
    aError = "the update failed";
    return std::nullopt;
  }
  return TPaceRun{measured, Ms(span.Modelled), Ms(span.Late)};
}

std::optional<TPaceRun> RunCorvaneUpdate(const TPacePrograms& aPrograms, std::string& aError) {
  return RunCorvane(aPrograms, {"tavik", "update"}, kSettlingPauseMs, aError);
}

std::optional<TPaceRun> RunStationFlash(const TPacePrograms& aPrograms, std::string& aError) {
  const std::filesystem::path file = aPrograms.Scratch / "station.hex";
  // Written on the first run and reused by later ones. It happens before the program starts, so
  // making the file is never timed.
  if (!std::filesystem::exists(file)) WriteRandomHex(file, 0x2000, 232 * 1024);
  return RunCorvane(aPrograms, {"--sim-mode", "bootloader", "station", "flash", file.string()}, 0, aError);
}

std::optional<TPaceRun> RunHandheldFlash(const TPacePrograms& aPrograms, std::string& aError) {
  const std::filesystem::path file = aPrograms.Scratch / "handheld.hex";
  if (!std::filesystem::exists(file)) WriteRandomHex(file, 0, 32 * 1024);
  return RunCorvane(aPrograms, {"handheld", "flash", "2", file.string()}, 0, aError);
}

// The measured time is the window_ms the demo reports, not the life of its process, so starting
// and closing the program stay out of it. The result of RunProgram serves only to tell success
// from failure.
std::optional<TPaceRun> RunWindowUpdate(const TPacePrograms& aPrograms, std::string& aError) {
  if (aPrograms.WindowDemo.empty()) {
    aError = "the window is not built";
    return std::nullopt;
  }
  const std::filesystem::path timeline = aPrograms.Scratch / "window-timeline.json";
  std::filesystem::remove(timeline);
  const std::filesystem::path pictures = aPrograms.Scratch / "pictures";
  const auto ran = RunProgram(
      {aPrograms.WindowDemo.string(), "--drive", pictures.string(), "--sim-timeline", timeline.string()},
      {"XDG_STATE_HOME=" + (aPrograms.Scratch / "state").string(),
       // the demo's lock file goes there too, away from a demo someone runs
       "TMPDIR=" + aPrograms.Scratch.string(), "QT_QPA_PLATFORM=offscreen"},
      aError);
  if (!ran) return std::nullopt;
  const auto json = ReadJson(timeline, aError);
  if (!json) return std::nullopt;
  // Without a "devices" object the two lookups below fall back to 0, leaving the 600 ms of pauses
  // as the floor.
  const nlohmann::json devices = json->value("devices", nlohmann::json::object());
  const double floor = devices.value("modelled_ms", 0.0) + kEnumerationPauseMs + kSettlingPauseMs;
  return TPaceRun{json->value("window_ms", 0.0), floor, devices.value("late_ms", 0.0)};
}

}  // namespace bench
