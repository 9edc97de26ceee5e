/*
 * Starts the wizard's program, finds its window and then alternates between acting on it and
 * checking what it shows. The constructor sets the window handle that the other methods work on.
 * AwaitState is the gate between steps: it returns a view only once the expected page is complete
 * and at rest, and it records the page's caption for later comparisons. Click waits for the
 * window's answer, while keys and the close request are only posted, so their effect has to be
 * awaited afterwards.
 */
#include "wizard_session.h"

#include "wizard/win32/control_ids.h"

using namespace wizard::win32;

namespace {

std::vector<std::wstring> WithLanguage(TLanguage aLanguage, std::vector<std::wstring> aArguments) {
  aArguments.insert(aArguments.begin(), {L"--language", aLanguage == TLanguage::lgGerman ? L"de" : L"en"});
  return aArguments;
}

std::wstring Describe(const RECT& aRect) {
  return L"left=" + std::to_wstring(aRect.left) + L" top=" + std::to_wstring(aRect.top) + L" width=" +
         std::to_wstring(aRect.right - aRect.left) + L" height=" + std::to_wstring(aRect.bottom - aRect.top);
}

// Where the window was put at start, for the placement checks made from outside after the run.
void ReportPlacement(HWND aWindow) {
  RECT bounds{};
  GetWindowRect(aWindow, &bounds);
  Say(L"placement: " + Describe(bounds) + L" screen=" + std::to_wstring(GetSystemMetrics(SM_CXSCREEN)) +
      L"x" + std::to_wstring(GetSystemMetrics(SM_CYSCREEN)));
  // With this flag the result is null when the rectangle touches no monitor; the nearest or
  // primary monitor would otherwise be returned and the check could not fail. A partial overlap is
  // enough to pass.
  if (MonitorFromRect(&bounds, MONITOR_DEFAULTTONULL) == nullptr) {
    throw TDriverFailure(L"the window lies on no screen: " + Describe(bounds));
  }
}

}  // namespace

TWizardSession::TWizardSession(const TDriverOptions& aOptions,
                               const std::vector<std::wstring>& aProgramArguments)
    : fLanguage(aOptions.Language),
      fShots(aOptions.Shots),
      fProcess(aOptions.Program, WithLanguage(aOptions.Language, aProgramArguments)) {
  fWindow = fProcess.AwaitWindow(kMainFormClass, deadline::kWindowUp);
  ReportPlacement(fWindow);
}

// Each page needs at least one entry in Texts, the first being its main text. No visible main text
// and two visible ones both give an empty result, so a caller cannot tell them apart.
std::optional<int> TWizardSession::CurrentPage(const TWindowView& aView) const {
  std::optional<int> current;
  for (const auto& page : ExpectedPages()) {
    const auto* main = aView.Control(page.Texts.front().Id);
    if (main == nullptr || !main->Visible) continue;
    if (current) return std::nullopt;
    current = page.Base;
  }
  return current;
}

TWindowView TWizardSession::AwaitState(TState aState, std::chrono::seconds aLimit) {
  const TExpectedState& expected = Expected(aState);
  TWindowView view;
  // The lambda returns what still stands in the way, or nothing once the state is reached; view
  // keeps the last first read, which is the one returned.
  Await(std::wstring(L"the state ") + expected.Name, aLimit, [&]() -> std::optional<std::wstring> {
    // A vanished window can no longer reach the state, so this is thrown rather than reported as
    // one more difference.
    if (!IsWindow(fWindow)) throw TDriverFailure(L"the window is gone; " + fProcess.Describe());
    view = Read();
    if (const auto differences = Differences(view, expected, fLanguage); !differences.empty()) {
      return Joined(differences);
    }
    // A state is taken as shown only when a second read finds it unchanged: no read mixing two states.
    if (Read() != view) return L"the window still changing";
    if (const auto clash = CaptionClash(expected, view)) return clash;
    return std::nullopt;
  });
  // Recorded only after the wait has succeeded, so a caption seen in passing does not count
  // against a later page.
  RememberCaption(expected, view);
  Say(std::wstring(L"state ") + expected.Name + L": as expected");
  return view;
}

std::optional<std::wstring> TWizardSession::CaptionClash(const TExpectedState& aState,
                                                         const TWindowView& aView) const {
  if (fLanguage != TLanguage::lgEnglish) return std::nullopt;
  const std::wstring& caption = aView.Control(idHeaderCaption)->Text;
  for (const auto& [page, seen] : fCaptions) {
    // A page's own entry is skipped, so going back to a page with the same caption is no clash.
    if (page != aState.Page->Base && seen == caption) {
      return L"the header caption " + InQuotes(caption) + L" of page " + std::to_wstring(aState.Page->Base) +
             L" is also that of page " + std::to_wstring(page);
    }
  }
  return std::nullopt;
}

void TWizardSession::RememberCaption(const TExpectedState& aState, const TWindowView& aView) {
  fCaptions[aState.Page->Base] = aView.Control(idHeaderCaption)->Text;
}

// The message goes straight to the main window, even for a button inside a page panel, with the
// identifier in the low word and BN_CLICKED in the high word. Whether the button is enabled is not
// looked at here.
void TWizardSession::Click(int aButton) {
  const HWND button = FindControl(fWindow, aButton);
  if (button == nullptr) throw TDriverFailure(L"no button " + std::to_wstring(aButton) + L" to click");
  DWORD_PTR ignored = 0;
  const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(deadline::kPageChange);
  // A click that closes the window may end the program before the answer comes back.
  if (!SendMessageTimeoutW(fWindow, WM_COMMAND, MAKEWPARAM(aButton, BN_CLICKED),
                           reinterpret_cast<LPARAM>(button), SMTO_NORMAL, static_cast<UINT>(limit.count()),
                           &ignored) &&
      IsWindow(fWindow)) {
    throw TDriverFailure(L"the window did not take the click on button " + std::to_wstring(aButton) +
                         L" within " + std::to_wstring(deadline::kPageChange.count()) + L" s");
  }
}

void TWizardSession::PressKey(WORD aKey) {
  GUITHREADINFO thread{};
  thread.cbSize = sizeof thread;
  GetGUIThreadInfo(GetWindowThreadProcessId(fWindow, nullptr), &thread);
  const HWND target = thread.hwndFocus != nullptr ? thread.hwndFocus : fWindow;
  // Bits 16 to 23 hold the scan code and the low word the repeat count: Enter, scan code 0x1C,
  // gives 0x1C0001. The release also sets bit 30 (key was down) and bit 31 (key going up), giving
  // 0xC01C0001 in the low 32 bits.
  const LPARAM scan = static_cast<LPARAM>(MapVirtualKeyW(aKey, MAPVK_VK_TO_VSC)) << 16;
  PostMessageW(target, WM_KEYDOWN, aKey, scan | 1);
  PostMessageW(target, WM_KEYUP, aKey, scan | 1 | (LPARAM{1} << 30) | (LPARAM{1} << 31));
}

void TWizardSession::RequestClose() {
  if (!PostMessageW(fWindow, WM_CLOSE, 0, 0)) throw TDriverFailure(L"cannot post WM_CLOSE to the window");
}

void TWizardSession::AwaitEndedCleanly() {
  const DWORD code = fProcess.AwaitExit(deadline::kProcessEnd);
  if (code != 0) throw TDriverFailure(L"the window's program ended with exit code " + std::to_wstring(code));
  if (IsWindow(fWindow)) throw TDriverFailure(L"the program ended, but its window is still there");
  Say(L"the window closed and its program ended with exit code 0");
}

void TWizardSession::Shoot(const std::wstring& aName, const RECT& aArea) {
  if (!fShots) return;
  // The result is ignored because the call also fails when the folder already exists. Only the
  // last folder of the path is created; its parents must be there.
  CreateDirectoryW(fShots->c_str(), nullptr);
  const std::wstring path =
      *fShots + L"\\" + (fLanguage == TLanguage::lgGerman ? L"de-" : L"en-") + aName + L".png";
  SavePng(CaptureScreen(aArea), path);
  Say(L"saved " + path);
}
