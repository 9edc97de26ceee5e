// Access rights on the node the kernel made, as udevd sets them with our rule, and what a user
// without them reads.
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "kernel_guest.h"
#include "update/connection_check.h"

namespace kerneltest {
namespace {

// Status stays -1 when no pipe could be made, and is set to -1 when a signal ended the child.
struct TRun {
  int Status = -1;
  std::string Output;
};

// Runs aProgram as aUser (no change for root) and collects its standard output.
TRun RunAs(const std::string& aProgram, uid_t aUser) {
  TRun run;
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return run;
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipeEnds[1], 1);
    ::close(pipeEnds[0]);
    // The user changes last, since a process that has given up root may no longer change its
    // groups. If a step fails the child leaves with 125, so the program does not run with root's
    // rights by mistake. _exit keeps the child from flushing output buffers copied from the test
    // process.
    if (aUser != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(aUser) != 0 || ::setuid(aUser) != 0))
      ::_exit(125);
    ::execl(aProgram.c_str(), aProgram.c_str(), static_cast<char*>(nullptr));
    ::_exit(126);
  }
  ::close(pipeEnds[1]);
  std::array<char, 512> buffer{};
  ssize_t got = 0;
  // The read ends when no write end is left open, which is why the parent closed its own above.
  // Draining the pipe before waitpid matters too: a child blocked on a full pipe would not exit.
  while ((got = ::read(pipeEnds[0], buffer.data(), buffer.size())) > 0)
    run.Output.append(buffer.data(), got);
  ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Expects the program in the directory of the running test binary, whatever the working directory
// is.
std::string CheckProgram() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "kernel_connection_check").string();
}

// Collects standard output alone; empty when the command could not be started.
std::string Capture(const std::string& aCommand) {
  std::string output;
  if (FILE* pipe = ::popen(aCommand.c_str(), "r")) {
    std::array<char, 512> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe))
      output += buffer.data();
    ::pclose(pipe);
  }
  return output;
}

class KernelAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip or a failed ASSERT in SetUp keeps the test body from running, so the tests can rely
    // on a path.
    TAVIK_REQUIRE_KERNEL_GUEST();
    corvane = PlugCorvane(watch, sim::TKernelFaceKind::kfUsbGadget, "access");
    ASSERT_FALSE(corvane.Path.empty());
  }
  // Declared before corvane and therefore destroyed after it.
  TWatchedPlatform watch;
  TPluggedCorvane corvane;
};

TEST_F(KernelAccess, NodeIsRootsOnlyAndOurRuleTagsItForTheSeat) {
  struct stat node {};
  ASSERT_EQ(::stat(NodeOf(corvane.Path).c_str(), &node), 0);
  EXPECT_EQ(node.st_uid, 0u);
  // Masks the rights of group and others: 0600 passes, 0660 leaves 0060 and fails.
  EXPECT_EQ(node.st_mode & 0077, 0u) << std::oct << node.st_mode;

  const char* udevadm = std::getenv("TAVIK_UDEVADM");
  ASSERT_NE(udevadm, nullptr);
  const std::string info = Capture(std::string(udevadm) + " info --name=" + NodeOf(corvane.Path));
  EXPECT_NE(info.find("uaccess"), std::string::npos) << info;
}

TEST_F(KernelAccess, TheConnectionCheckTellsAUserWithoutRightsWhatToDo) {
  const uid_t nobody = 65534;
  const TRun asNobody = RunAs(CheckProgram(), nobody);
  EXPECT_EQ(asNobody.Status, static_cast<int>(update::TConnectionResult::crCorvaneNotAccessible))
      << asNobody.Output;
  // The program prints its text with a line end, which Render does not supply.
  EXPECT_EQ(asNobody.Output, messages::Render({messages::TMessageId::miCorvaneNotAccessible, {}}) + "\n");

  // The same check as root finds the Corvane ready.
  const TRun asRoot = RunAs(CheckProgram(), 0);
  // Output is just an empty line when ready, so the exit number decides here.
  EXPECT_EQ(asRoot.Status, static_cast<int>(update::TConnectionResult::crReady)) << asRoot.Output;
}

}  // namespace
}  // namespace kerneltest
