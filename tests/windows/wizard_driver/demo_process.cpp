/*
 * Starts the program under test, finds its windows from outside and makes sure it does not outlive
 * the driver. The constructor builds a quoted command line and puts the process into a job; the
 * destructor ends whatever still runs and then closes the handles. Waiting for a window polls
 * FindProcessWindow and gives up early if the process has ended, while waiting for the exit blocks
 * on the process handle.
 */
#include "demo_process.h"

#include "await.h"
#include "driver_failure.h"

namespace {

// One argument as the command line's parser on the other side splits it again (backslashes are
// literal except before a quote).
std::wstring Quoted(const std::wstring& aArgument) {
  // An empty argument needs quotes too, or it would vanish from the command line. A plain C:\a\b
  // passes unchanged.
  if (!aArgument.empty() && aArgument.find_first_of(L" \t\"") == std::wstring::npos) return aArgument;
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : aArgument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are held back until the next character is known. Before a quote they are doubled
    // and one more escapes the quote, so a\"b gets three; before other characters their number
    // stays the same.
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

// Yields an empty string when the call fails, as for a window destroyed meanwhile, so such a
// window matches no class.
std::wstring ClassOf(HWND aWindow) {
  wchar_t name[64] = {};
  GetClassNameW(aWindow, name, static_cast<int>(std::size(name)));
  return name;
}

struct TWindowSearch {
  DWORD Process;
  const wchar_t* Class;
  HWND Owner;
  HWND Found = nullptr;
};

// Returning TRUE makes EnumWindows go on to the next window; FALSE stops it at the first match.
BOOL CALLBACK MatchWindow(HWND aWindow, LPARAM aSearch) {
  auto& search = *reinterpret_cast<TWindowSearch*>(aSearch);
  DWORD process = 0;
  GetWindowThreadProcessId(aWindow, &process);
  if (process != search.Process || ClassOf(aWindow) != search.Class) return TRUE;
  if (search.Owner != nullptr && GetWindow(aWindow, GW_OWNER) != search.Owner) return TRUE;
  search.Found = aWindow;
  return FALSE;
}

}  // namespace

HWND FindProcessWindow(DWORD aProcess, const wchar_t* aClass, HWND aOwner) {
  TWindowSearch search{aProcess, aClass, aOwner};
  // EnumWindows returns only after its last callback, so passing the address of a local is sound.
  EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
  return search.Found;
}

TDemoProcess::TDemoProcess(const std::wstring& aProgram, const std::vector<std::wstring>& aArguments) {
  std::wstring commandLine = Quoted(aProgram);
  for (const auto& argument : aArguments)
    commandLine += L" " + Quoted(argument);
  Say(L"starting " + commandLine);
  fJob = CreateJobObjectW(nullptr, nullptr);
  if (fJob != nullptr) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // The system ends the job's processes when the last handle to the job closes, which also
    // happens when the driver is killed. The child inherits no handles, so it cannot keep its own
    // job open.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(fJob, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (!CreateProcessW(aProgram.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &fInfo)) {
    throw TDriverFailure(L"cannot start " + aProgram + L" (error " + std::to_wstring(GetLastError()) + L")");
  }
  // Without the job the destructor still ends the process; only a driver killed from outside would
  // leave it running.
  if (fJob != nullptr) AssignProcessToJobObject(fJob, fInfo.hProcess);
}

TDemoProcess::~TDemoProcess() {
  if (Running()) {
    TerminateProcess(fInfo.hProcess, 1);
    // TerminateProcess only starts the ending; the wait lets it finish before the next scenario
    // begins.
    WaitForSingleObject(fInfo.hProcess, 10000);
  }
  CloseHandle(fInfo.hThread);
  CloseHandle(fInfo.hProcess);
  if (fJob != nullptr) CloseHandle(fJob);
}

bool TDemoProcess::Running() const {
  return WaitForSingleObject(fInfo.hProcess, 0) == WAIT_TIMEOUT;
}

std::wstring TDemoProcess::Describe() const {
  DWORD code = 0;
  // Running is asked first because GetExitCodeProcess also succeeds for a live process, with 259
  // (STILL_ACTIVE) as the code.
  if (Running() || !GetExitCodeProcess(fInfo.hProcess, &code)) return L"the process is running";
  return L"the process ended with exit code " + std::to_wstring(code);
}

HWND TDemoProcess::AwaitWindow(const wchar_t* aClass, std::chrono::seconds aLimit) const {
  HWND window = nullptr;
  Await(std::wstring(L"a visible window of class ") + aClass, aLimit, [&]() -> std::optional<std::wstring> {
    window = FindProcessWindow(Id(), aClass, nullptr);
    if (window != nullptr && IsWindowVisible(window)) return std::nullopt;
    // Without this check a program that ended at startup would be reported only after the full
    // limit, and without its exit code.
    if (!Running()) throw TDriverFailure(L"no window of class " + std::wstring(aClass) + L": " + Describe());
    return window == nullptr ? L"no such window" : L"the window, not yet visible";
  });
  return window;
}

DWORD TDemoProcess::AwaitExit(std::chrono::seconds aLimit) const {
  const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(aLimit);
  if (WaitForSingleObject(fInfo.hProcess, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) {
    throw TDriverFailure(L"awaited the end of the window's process for " + std::to_wstring(aLimit.count()) +
                         L" s; it is still running");
  }
  DWORD code = 0;
  GetExitCodeProcess(fInfo.hProcess, &code);
  return code;
}
