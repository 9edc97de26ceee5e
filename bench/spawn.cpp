/*
 * Starts a program with posix_spawn, waits for its end and reports elapsed time, peak memory and,
 * on request, when its first line came. Spawn builds the arguments and environment, redirects the
 * output, drains the pipe if there is one and only then reaps the child.
 */
#include "bench/spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

extern char** environ;

namespace bench {
namespace {

using TClock = std::chrono::steady_clock;

double Ms(TClock::duration aSpan) {
  return std::chrono::duration<double, std::milli>(aSpan).count();
}

// Own entries come first, and an inherited one is kept only if none of them sets the same name.
std::vector<std::string> Environment(const std::vector<std::string>& aOwn) {
  std::vector<std::string> environment(aOwn);
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    // The name keeps its "=", so an own "HOME=/x" replaces HOME but not HOMEPAGE.
    const std::string name = text.substr(0, text.find('=') + 1);
    bool replaced = false;
    for (const std::string& own : aOwn)
      replaced = replaced || own.rfind(name, 0) == 0;
    if (!replaced) environment.push_back(text);
  }
  return environment;
}

}  // namespace

std::optional<TSpawned> Spawn(const std::vector<std::string>& aArguments,
                              const std::vector<std::string>& aEnvironment, bool aWatchFirstLine,
                              std::string& aError) {
  std::vector<char*> argv;
  for (const std::string& argument : aArguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // envp points into these strings, so they must stay alive and unchanged until the spawn.
  std::vector<std::string> environment = Environment(aEnvironment);
  std::vector<char*> envp;
  for (std::string& entry : environment)
    envp.push_back(entry.data());
  envp.push_back(nullptr);

  int output[2] = {-1, -1};
  // Close-on-exec keeps the pipe's own ends out of the program; the copy made on descriptor 1
  // stays open.
  if (aWatchFirstLine && pipe2(output, O_CLOEXEC) != 0) {
    aError = std::string("cannot make a pipe: ") + std::strerror(errno);
    return std::nullopt;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (aWatchFirstLine) {
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = TClock::now();
  pid_t child = 0;
  // Returns the error number itself instead of setting errno. argv[0] is taken as a path, without
  // a search through PATH.
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // While this process held a write end, the read loop would never see the end of the output.
  if (aWatchFirstLine) close(output[1]);
  if (spawned != 0) {
    if (aWatchFirstLine) close(output[0]);
    aError = "cannot start " + aArguments[0] + ": " + std::strerror(spawned);
    return std::nullopt;
  }

  TSpawned result;
  if (aWatchFirstLine) {
    // Read to the end, so that a program writing more is never held up by a full pipe.
    char chunk[512];
    for (;;) {
      const ssize_t got = read(output[0], chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      if (!result.FirstLineMs && std::memchr(chunk, '\n', static_cast<std::size_t>(got)))
        result.FirstLineMs = Ms(TClock::now() - start);
    }
    close(output[0]);
  }
  int status = 0;
  rusage usage{};
  // wait4 also delivers the child's resource usage, and is repeated when a signal interrupts it.
  while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  result.ElapsedMs = Ms(TClock::now() - start);
  result.PeakResidentKiB = usage.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    aError = aArguments[0] + " " + aArguments.back() + " failed (status " + std::to_string(status) + ")";
    return std::nullopt;
  }
  return result;
}

}  // namespace bench
