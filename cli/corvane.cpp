/*
 * Runs one command line from parsing to exit code. RunCorvane parses the arguments, makes sure of
 * a reserve of descriptors, chooses the HID platform (the caller's, a simulated one or the
 * system's), puts a tap around it when something listens to the reports, and calls the chosen
 * command. Simulation dumps and the state of stdout are checked afterwards and can still turn a
 * success into a failure. While a run is registered, the signal functions reach its output through
 * globals guarded by one mutex.
 */
#include "cli/corvane.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <ostream>
#include <sstream>

#include "cli/command_line.h"
#include "cli/descriptor_reserve.h"
#include "cli/exit_codes.h"
#include "cli/interrupts.h"
#include "cli/report_trace.h"
#include "platform/platform_choice.h"
#include "resources/carried_resources.h"
#include "resources/program_version.h"
#include "update/run_log/report_log.h"
#include "update/run_log/run_log.h"

namespace cli {
namespace {

// Hands every report to several listeners.
class TFanOut final : public IReportListener {
 public:
  // The list has no lock of its own: RunCorvane adds every listener before it builds the tap that
  // reports to them.
  void Add(std::shared_ptr<IReportListener> aListener) { fListeners.push_back(std::move(aListener)); }
  bool Empty() const { return fListeners.empty(); }
  void OnReport(TReportDirection aDirection, const std::string& aPath,
                std::span<const std::uint8_t> aReport) override {
    for (const auto& listener : fListeners)
      listener->OnReport(aDirection, aPath, aReport);
  }

 private:
  std::vector<std::shared_ptr<IReportListener>> fListeners;
};

bool WriteFile(const std::string& aName, const std::vector<std::uint8_t>& aBytes) {
  // A failed open leaves the stream in its failed state, the write then does nothing, and the
  // check at the end reports both cases.
  std::ofstream file(aName, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(aBytes.data()), static_cast<std::streamsize>(aBytes.size()));
  return static_cast<bool>(file);
}

// The simulated devices' memories, for scripts and tests that check what a command wrote.
bool DumpSimulation(const TOptions& aOptions, const platform::TPlatformChoice& aChoice, TOutput& aOut) {
  if (!aChoice.Simulated) return true;
  // The devices went on, but the folder holds an earlier state of them: the next run would differ.
  const bool kept = !aChoice.StateFolder || aChoice.StateFolder->Failure().empty();
  // The dumps asked for are still tried after this alert; the return value at the end carries the
  // failure.
  if (!kept) aOut.Alert("corvane: " + aChoice.StateFolder->Failure());
  const sim::TSimulatedCorvane& simulated = *aChoice.Simulated;
  if (!aOptions.SimDumpTavik.empty() && simulated.Tavik &&
      !WriteFile(aOptions.SimDumpTavik, simulated.Tavik->FlashSnapshot())) {
    aOut.Note("corvane: cannot write " + aOptions.SimDumpTavik);
    return false;
  }
  if (!aOptions.SimDumpStation.empty()) {
    // The dump is one block from the lowest sector start to the highest sector end, gaps included:
    // sectors of 0x100 bytes at 0x1000 and 0x2000 give 0x1100 bytes from 0x1000. With no sector
    // counted, low stays above high and the file is written empty.
    std::uint64_t low = UINT64_MAX, high = 0;
    for (const sim::TSectorDescription& sector : simulated.Corvane->Sectors()) {
      if (sector.Index == 0xFF) continue;
      low = std::min<std::uint64_t>(low, sector.Adress);
      // Added in 64 bits, because a sector that ends at the top of the 32-bit address space would
      // otherwise wrap to 0.
      high = std::max<std::uint64_t>(high, std::uint64_t{sector.Adress} + sector.Size);
    }
    std::vector<std::uint8_t> memory;
    if (low < high) memory = simulated.Corvane->ReadMemory(static_cast<std::uint32_t>(low), high - low);
    if (!WriteFile(aOptions.SimDumpStation, memory)) {
      aOut.Note("corvane: cannot write " + aOptions.SimDumpStation);
      return false;
    }
  }
  if (!aOptions.SimTimeline.empty()) {
    const std::string json = sim::TimelineJson(simulated.Corvane->Timeline()) + "\n";
    if (!WriteFile(aOptions.SimTimeline, std::vector<std::uint8_t>(json.begin(), json.end()))) {
      aOut.Note("corvane: cannot write " + aOptions.SimTimeline);
      return false;
    }
  }
  return kept;
}

std::optional<platform::TSimulation> Simulation(const TOptions& aOptions, std::string& aError) {
  platform::TSimulation simulation;
  unsigned version = 0;
  const std::string& text = aOptions.SimTavikVersion;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), version, 16);
  // The whole text must be consumed: "0103" gives 0x0103, while "0x0103" stops at the x and
  // "10000" exceeds 16 bits, so both are refused.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || version > 0xFFFF) {
    aError = "--sim-tavik-version takes 1 to 4 hexadecimal digits, e.g. 0103";
    return std::nullopt;
  }
  simulation.TavikVersion = static_cast<std::uint16_t>(version);
  simulation.BootLoader = aOptions.SimMode == "bootloader";
  simulation.WithTavik = !aOptions.SimNoTavik;
  simulation.HardwareTiming = aOptions.SimHardwareTiming;
  simulation.LockFile = aOptions.SimLockFile;
  return simulation;
}

// The run the signal handling ends when a signal comes outside a write phase.
std::mutex gRunMutex;
// Not owned: it points to the TOutput of the running RunCorvane and is null outside a
// registration.
TOutput* gRunOutput = nullptr;
std::string gRunCommand;

class TRunRegistration {
 public:
  TRunRegistration(TOutput& aOut, const std::string& aCommand) {
    std::lock_guard lock(gRunMutex);
    gRunOutput = &aOut;
    gRunCommand = aCommand;
  }
  ~TRunRegistration() {
    // Waits for a signal function that is just using the output, so the output cannot be destroyed
    // under it.
    std::lock_guard lock(gRunMutex);
    gRunOutput = nullptr;
  }
  TRunRegistration(const TRunRegistration&) = delete;
  TRunRegistration& operator=(const TRunRegistration&) = delete;
};

}  // namespace

void EndRunForSignal(int aSignal) {
  const int code = InterruptedExitCode(aSignal);
  {
    std::lock_guard lock(gRunMutex);
    // Without a registered run there is nobody to give a final error to, but the log line and the
    // exit code below still follow.
    if (gRunOutput) {
      gRunOutput->Fail(gRunCommand, code, "interrupted",
                       "Interrupted by signal " + std::to_string(aSignal) + " before anything was written.");
    }
  }
  runlog::Log("interrupted by signal " + std::to_string(aSignal) + " before any write");
  runlog::ProcessLog().End(code);
  // Ends the process without running destructors or exit handlers, so the run log has to be ended
  // explicitly before it.
  std::_Exit(code);
}

void TellWriteGoesOn() {
  runlog::Log("interrupted by signal " + std::to_string(HeldBackSignal()) +
              " during a write; the write goes on to its end");
  std::lock_guard lock(gRunMutex);
  if (gRunOutput)
    gRunOutput->Alert("corvane: interrupted; the write to the device is finished first, then the tool ends.");
}

int RunCorvane(const std::vector<std::string>& aArgs, TConsole aConsole,
               std::shared_ptr<usb::IHidPlatform> aPlatform) {
  TOptions options;
  CLI::App app{
      "Service tool for the Corvane command station, the Tavik behind it and its wireless handhelds.",
      "corvane"};
  bool versionWanted = false;
  app.add_flag_callback(
      "--version",
      [&versionWanted] {
        // CLI::Success is a ParseError too and lands in the catch below; the flag tells this case
        // from a request for help.
        versionWanted = true;
        throw CLI::Success();
      },
      "show the version and exit");
  DeclareCommandLine(app, options);
  app.footer(
      "Exit codes: 0 success (also when there is nothing to do), 1 the operation failed, 2 usage error, "
      "3 no Corvane or several without a choice, 4 a Corvane that may not be opened.");

  // This overload of CLI11's parse takes its arguments from the back of the vector, so they are
  // handed over in reverse.
  std::vector<std::string> reversed(aArgs.rbegin(), aArgs.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& error) {
    if (versionWanted) {
      aConsole.Out << "corvane " << resources::kProgramVersion << '\n';
      return ecSuccess;
    }
    // CLI11 prints the help or the error itself and returns 0 for help. Its other codes are not
    // passed on; they all become ecUsage.
    const int code = app.exit(error, aConsole.Out, aConsole.Err);
    if (code == 0) return ecSuccess;
    // The one final object --json promises, also when the command line itself is wrong.
    if (std::find(aArgs.begin(), aArgs.end(), "--json") != aArgs.end()) {
      // After a failed parse the options may not be filled in, so the raw arguments were searched
      // and JSON is switched on directly.
      TOutput out(aConsole, true, 0);
      return out.Fail("", ecUsage, "usage", error.what());
    }
    runlog::Log("error usage: " + std::string(error.what()));
    return ecUsage;
  }
  std::string commandName;
  const TCommandFunction command = ChosenCommand(app, commandName);
  options.Command = commandName;
  TOutput out(aConsole, options.Json, Verbosity(options));
  // Declared after out and therefore destroyed before it, on every return below: the signal
  // functions never see a dead output.
  const TRunRegistration registration(out, commandName);
  if (!command) {
    aConsole.Err << app.help();
    return out.Fail("", ecUsage, "no-command", "Give a command, e.g. 'corvane list'.");
  }

  // Comes before the choice of a platform, so a shortage ends the run before any device is looked
  // for.
  if (const auto shortage = EnsureDescriptorReserve())
    return out.Fail(commandName, ecFailed, "too-few-descriptors", *shortage);

  platform::TPlatformChoice choice;
  if (aPlatform) {
    choice.Platform = std::move(aPlatform);
  } else if (options.Simulate) {
    std::string error;
    const auto simulation = Simulation(options, error);
    if (!simulation) return out.Fail(commandName, ecUsage, "bad-option", error);
    if (options.SimStateFolder.empty()) {
      choice = platform::SimulatedPlatform(*simulation);
    } else {
      auto kept = platform::SimulatedPlatform(*simulation, options.SimStateFolder, error);
      if (!kept) return out.Fail(commandName, ecUsage, "bad-sim-state", error);
      choice = std::move(*kept);
      // A change that could not be kept fails the run before its final object, not after it.
      if (auto folder = choice.StateFolder)
        out.AddSideFile(options.SimStateFolder, [folder] { return folder->Failure().empty(); });
    }
  } else {
    choice = platform::SystemPlatform();
    if (!choice.Platform) {
      return out.Fail(commandName, ecNoDevice, "no-hid-platform",
                      "This build cannot reach the machine's HID devices.");
    }
  }

  auto listeners = std::make_shared<TFanOut>();
  if (options.Verbose >= 3) listeners->Add(std::make_shared<THexTrace>(out.ErrStream()));
  if (runlog::ProcessLog().Trace()) listeners->Add(std::make_shared<runlog::TReportLog>());
  if (runlog::ProcessLog().IsOpen()) out.Detail(1, "corvane: log " + runlog::ProcessLog().Path().string());
  if (!options.TraceFile.empty()) {
    std::error_code ignored;
    // When the existence check itself fails it counts as "does not exist", and opening the file
    // below then shows whether it can be written.
    if (!options.Force && std::filesystem::exists(options.TraceFile, ignored)) {
      return out.Fail(commandName, ecUsage, "trace-exists",
                      options.TraceFile + " exists already; give --force to overwrite it.");
    }
    auto pcap = std::make_shared<TPcapWriter>(options.TraceFile);
    if (!pcap->Good())
      return out.Fail(commandName, ecFailed, "trace-not-written", "Cannot write " + options.TraceFile + ".");
    // The check shares ownership of the writer, so out can still ask for its state after this
    // block has ended.
    out.AddSideFile(options.TraceFile, [pcap] { return pcap->Good(); });
    listeners->Add(pcap);
  }
  // The tap wraps only this copy of the pointer; choice stays as it was for DumpSimulation.
  std::shared_ptr<usb::IHidPlatform> platform = choice.Platform;
  if (!listeners->Empty()) platform = std::make_shared<TReportTap>(platform, listeners);

  resources::RegisterCarriedResources();
  const TCommandContext context{options, out, platform};
  int code = command(context);
  // The dump is called first in the condition, so it is also written after a failed command. It
  // only replaces a success: a command that ended with 3 keeps its 3.
  if (!DumpSimulation(options, choice, out) && code == ecSuccess) code = ecFailed;
  // A result nobody can read is no success: stdout closed, or a full disk behind it.
  if (!aConsole.Out.flush()) {
    out.Alert("corvane: the output could not be written (stdout is closed or its disk is full).");
    runlog::Log("the output could not be written to stdout");
    if (code == ecSuccess) code = ecFailed;
  }
  return code;
}

}  // namespace cli
