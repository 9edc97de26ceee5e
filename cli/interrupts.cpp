#include "cli/interrupts.h"

#include <atomic>
#include <csignal>
#include <mutex>
#include <thread>

#include "update/run_log/run_log.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace cli {
namespace {

std::mutex gMutex;
int gWritePhases = 0;
// Read without the lock: the final output asks for it while the signal thread may hold the lock.
std::atomic<int> gHeldBack{0};
std::function<void(int)> gStopNow;
std::function<void()> gTellHeldBack;

// Decides under the lock, so that no write phase can begin while the process is being ended.
void OnSignal(int aSignal) {
  std::lock_guard lock(gMutex);
  if (gWritePhases == 0) {
    if (gStopNow) gStopNow(aSignal);
    return;
  }
  if (gHeldBack.load() != 0) return;
  gHeldBack.store(aSignal);
  if (gTellHeldBack) gTellHeldBack();
}

#ifdef _WIN32
// Runs on a thread the system starts for the console event. Ctrl+C and Ctrl+Break are held back like
// the signals elsewhere; closing the console window cannot be, the system ends the process soon after.
BOOL WINAPI OnConsoleEvent(DWORD aEvent) {
  if (aEvent != CTRL_C_EVENT && aEvent != CTRL_BREAK_EVENT) return FALSE;
  OnSignal(SIGINT);
  return TRUE;
}
#endif

}  // namespace

void InstallInterruptHandling(std::function<void(int aSignal)> aStopNow, std::function<void()> aHeldBack) {
  {
    std::lock_guard lock(gMutex);
    gStopNow = std::move(aStopNow);
    gTellHeldBack = std::move(aHeldBack);
  }
#ifdef _WIN32
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
#else
  ::signal(SIGPIPE, SIG_IGN);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // Waits for the signals on a thread of its own; every other thread keeps them blocked.
  std::thread([set] {
    for (;;) {
      int signal = 0;
      if (sigwait(&set, &signal) == 0) OnSignal(signal);
    }
  }).detach();
#endif
}

TWritePhase::TWritePhase() {
  // The log of a run that wrote is kept among those support needs, however well the run ends.
  runlog::ProcessLog().NoteWriting();
  std::lock_guard lock(gMutex);
  ++gWritePhases;
}

TWritePhase::~TWritePhase() {
  std::lock_guard lock(gMutex);
  --gWritePhases;
}

int HeldBackSignal() {
  return gHeldBack.load();
}

}  // namespace cli
