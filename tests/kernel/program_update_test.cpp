// The whole Tavik update by tavik-update itself, through the real kernel against the gadget Corvane:
// the program runs on Qt's offscreen display and its --drive mode presses the keys a user would.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "kernel_guest.h"
#include "update_rig.h"

extern char** environ;

namespace kerneltest {
namespace {

const std::string kSucceeded = "Ergebnis: Aktualisierung erfolgreich";
const std::string kFailed = "Ergebnis: Aktualisierung fehlgeschlagen";

// tavik-update --drive as a child process: its output (standard output and error) line by line, its
// standard input for the driver's "restart".
class TDrivenProgram {
 public:
  TDrivenProgram() {
    int output[2] = {-1, -1};
    int input[2] = {-1, -1};
    if (::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(input, O_CLOEXEC) != 0) return;
    fOutput = output[0];
    fInput = input[1];
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable)
      environment.emplace_back(*variable);
    environment.emplace_back("QT_QPA_PLATFORM=offscreen");
    environment.emplace_back("TAVIK_DRIVE_RESTART_ON_INPUT=1");
    std::vector<char*> envp;
    for (std::string& variable : environment)
      envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string program = TAVIK_UPDATE_PROGRAM;
    std::string drive = "--drive";
    // A folder on the guest's read-only root: the driver cannot make it and saves no pictures, which
    // this test does not look at and which would take the guest's one emulated processor away from
    // the update for the PNG encoding.
    std::string shots = "/var/lib/tavik-update-no-pictures";
    char* argv[] = {program.data(), drive.data(), shots.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
    if (::posix_spawn(&fChild, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) fChild = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
  }

  ~TDrivenProgram() {
    if (fChild > 0) {
      ::kill(fChild, SIGKILL);
      Reap();
    }
    if (fOutput >= 0) ::close(fOutput);
    if (fInput >= 0) ::close(fInput);
  }

  TDrivenProgram(const TDrivenProgram&) = delete;
  TDrivenProgram& operator=(const TDrivenProgram&) = delete;

  bool Started() const { return fChild > 0; }

  // Reads output until one of aLines comes; that line, or empty when the output ended or aLimit
  // passed first.
  std::string WaitForOneOf(const std::vector<std::string>& aLines, std::chrono::milliseconds aLimit) {
    const auto deadline = std::chrono::steady_clock::now() + aLimit;
    for (;;) {
      while (fNextLine < fLines.size()) {
        const std::string& line = fLines[fNextLine++];
        if (std::find(aLines.begin(), aLines.end(), line) != aLines.end()) return line;
      }
      if (!ReadMore(deadline)) return {};
    }
  }

  void Send(const std::string& aLine) {
    const std::string text = aLine + "\n";
    [[maybe_unused]] const ssize_t written = ::write(fInput, text.data(), text.size());
  }

  // Ends the input, reads the rest of the output and waits for the program: its exit status, or -1
  // when it did not end within aLimit (it is killed then).
  int Finish(std::chrono::milliseconds aLimit) {
    ::close(fInput);
    fInput = -1;
    const auto deadline = std::chrono::steady_clock::now() + aLimit;
    while (ReadMore(deadline)) {
    }
    if (!fEnded) return -1;
    return Reap();
  }

  // Everything the program printed, for a failure's message.
  std::string Output() const {
    std::string text;
    for (const std::string& line : fLines)
      text += "  | " + line + "\n";
    return text + (fPartial.empty() ? "" : "  | " + fPartial + "\n");
  }

 private:
  // Waits for more output until aDeadline; false at its end or when the deadline passed.
  bool ReadMore(std::chrono::steady_clock::time_point aDeadline) {
    if (fEnded) return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(aDeadline - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds(0)) return false;
    pollfd waiting{fOutput, POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) return false;
    char chunk[4096];
    const ssize_t got = ::read(fOutput, chunk, sizeof chunk);
    if (got <= 0) {
      fEnded = true;
      return false;
    }
    fPartial.append(chunk, static_cast<std::size_t>(got));
    for (std::size_t end; (end = fPartial.find('\n')) != std::string::npos;) {
      fLines.push_back(fPartial.substr(0, end));
      fPartial.erase(0, end + 1);
    }
    return true;
  }

  int Reap() {
    int status = 0;
    const pid_t child = fChild;
    fChild = -1;
    if (::waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  pid_t fChild = -1;
  int fOutput = -1;
  int fInput = -1;
  bool fEnded = false;
  std::vector<std::string> fLines;
  std::size_t fNextLine = 0;
  std::string fPartial;
};

// Generous: the driver looks at each page for most of a second, and a loaded host slows the guest
// many times over; a hang still ends the test.
constexpr auto kProgramLimit = std::chrono::minutes(3);

class KernelProgramUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVIK_REQUIRE_KERNEL_GUEST();
    sim::TSimulatedCorvaneConfig config;
    config.Tavik = wizardtest::TavikRunning(0x0103);
    corvane = PlugCorvane(watch, sim::TKernelFaceKind::kfUsbGadget, "program", config);
    ASSERT_FALSE(corvane.Path.empty());
    expected = wizardtest::FlashAfter(corvane.Corvane->Tavik()->FlashSnapshot(),
                                      wizardtest::ExpectedNewImage(true, true));
  }
  TWatchedPlatform watch;
  TPluggedCorvane corvane;
  std::vector<std::uint8_t> expected;
};

TEST_F(KernelProgramUpdate, CompletesAndLeavesTheExpectedFlash) {
  const auto start = std::chrono::steady_clock::now();
  TDrivenProgram program;
  ASSERT_TRUE(program.Started()) << TAVIK_UPDATE_PROGRAM;
  EXPECT_EQ(program.WaitForOneOf({kSucceeded, kFailed}, kProgramLimit), kSucceeded) << program.Output();
  EXPECT_EQ(program.Finish(kProgramLimit), 0) << program.Output();
  const auto took =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  EXPECT_EQ(corvane.Corvane->Tavik()->FlashSnapshot(), expected);
  std::printf("kernel-figure: tavik-update --drive through the kernel: %lld ms from start to end\n",
              static_cast<long long>(took.count()));
}

TEST_F(KernelProgramUpdate, UnpluggedHalfwayFailsAndErneutStartenCompletes) {
  // About half of the exchanges of a whole update.
  sim::TFault unplug;
  unplug.Kind = sim::TFaultKind::fkUnplug;
  unplug.Exchange = corvane.Corvane->Corvane().ExchangeCount() + 1200;
  corvane.Corvane->Corvane().InjectFault(unplug);

  TDrivenProgram program;
  ASSERT_TRUE(program.Started()) << TAVIK_UPDATE_PROGRAM;
  ASSERT_EQ(program.WaitForOneOf({kSucceeded, kFailed}, kProgramLimit), kFailed) << program.Output();
  EXPECT_NE(corvane.Corvane->Tavik()->FlashSnapshot(), expected) << "the cable went before the end";

  // The cable goes back in; once the Corvane is there again, "Erneut starten".
  ASSERT_TRUE(watch.WaitForNoticeOf(usb::kDeviceRemoveComplete, corvane.Path));
  ASSERT_FALSE(ReplugCorvane(watch, corvane).empty());
  program.Send("restart");
  EXPECT_EQ(program.WaitForOneOf({kSucceeded, kFailed}, kProgramLimit), kSucceeded) << program.Output();
  EXPECT_EQ(program.Finish(kProgramLimit), 0) << program.Output();
  EXPECT_EQ(corvane.Corvane->Tavik()->FlashSnapshot(), expected);
}

}  // namespace
}  // namespace kerneltest
