/*
 * Copies what another process's window shows into plain values, through window messages and system
 * queries, and finds its controls by identifier. ReadWindow first waits for the window's thread,
 * then walks the descendants and stores one entry per identifier. Messages that need an answer go
 * through Ask, which turns a missing answer into a TDriverFailure instead of a hang. No state is
 * kept between calls.
 */
#include "window_view.h"

#include <commctrl.h>

#include <algorithm>
#include <vector>

#include "driver_failure.h"
#include "wizard/win32/control_ids.h"

namespace {

// No text of the window comes near this; a longer answer is cut, never overrun.
constexpr int kMaxTextLength = 4096;
// The window's thread is blocked at most by the connection check's talk with the Corvane.
constexpr UINT kAnswerMilliseconds = 30000;

BOOL CALLBACK CollectChild(HWND aChild, LPARAM aChildren) {
  reinterpret_cast<std::vector<HWND>*>(aChildren)->push_back(aChild);
  return TRUE;
}

// Every control, however deep in the page panels it sits.
std::vector<HWND> Descendants(HWND aWindow) {
  std::vector<HWND> children;
  EnumChildWindows(aWindow, CollectChild, reinterpret_cast<LPARAM>(&children));
  return children;
}

// The return value of SendMessageTimeoutW tells only whether an answer came; the answer itself
// arrives in result, so an answer of 0 is not taken for a failure.
LRESULT Ask(HWND aWindow, UINT aMessage, WPARAM aWParam = 0, LPARAM aLParam = 0) {
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(aWindow, aMessage, aWParam, aLParam, SMTO_NORMAL, kAnswerMilliseconds, &result)) {
    throw TDriverFailure(L"the window did not answer message " + std::to_wstring(aMessage) + L" within " +
                         std::to_wstring(kAnswerMilliseconds / 1000) + L" s");
  }
  return static_cast<LRESULT>(result);
}

}  // namespace

bool TControlView::operator==(const TControlView& aOther) const {
  return Visible == aOther.Visible && Enabled == aOther.Enabled && DefaultButton == aOther.DefaultButton &&
         Checked == aOther.Checked && Text == aOther.Text && EqualRect(&Bounds, &aOther.Bounds);
}

bool TWindowView::operator==(const TWindowView& aOther) const {
  return Caption == aOther.Caption && EqualRect(&Bounds, &aOther.Bounds) && Controls == aOther.Controls &&
         Focused == aOther.Focused && ProgressPosition == aOther.ProgressPosition;
}

const TControlView* TWindowView::Control(int aId) const {
  const auto found = Controls.find(aId);
  return found == Controls.end() ? nullptr : &found->second;
}

void SyncWithWindow(HWND aWindow) {
  if (!IsWindow(aWindow)) throw TDriverFailure(L"the window is gone");
  Ask(aWindow, WM_NULL);
}

std::wstring WindowText(HWND aWindow) {
  std::wstring text(kMaxTextLength + 1, L'\0');
  const auto length = Ask(aWindow, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  // The size passed counts the terminator, the answer does not: a text of 5000 characters comes
  // back as 4096. The clamp keeps a negative answer from becoming a huge length.
  text.resize(static_cast<std::size_t>(std::clamp<LRESULT>(length, 0, kMaxTextLength)));
  return text;
}

TWindowView ReadWindow(HWND aWindow) {
  SyncWithWindow(aWindow);
  TWindowView view;
  view.Caption = WindowText(aWindow);
  GetWindowRect(aWindow, &view.Bounds);
  for (const HWND child : Descendants(aWindow)) {
    TControlView control;
    // Also false when a parent is hidden, so the controls of a hidden page panel read as not
    // visible.
    control.Visible = IsWindowVisible(child) != FALSE;
    control.Enabled = IsWindowEnabled(child) != FALSE;
    const auto style = static_cast<DWORD>(GetWindowLongW(child, GWL_STYLE));
    wchar_t className[32] = {};
    GetClassNameW(child, className, static_cast<int>(std::size(className)));
    if (lstrcmpiW(className, WC_BUTTONW) == 0) {
      // The button type is a number in the low bits, not a flag: an automatic check box is 3,
      // which contains the 1 of BS_DEFPUSHBUTTON, so the masked value is compared whole.
      control.DefaultButton = (style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
      control.Checked = Ask(child, BM_GETCHECK) == BST_CHECKED;
    }
    control.Text = WindowText(child);
    GetWindowRect(child, &control.Bounds);
    const int id = GetDlgCtrlID(child);
    if (id == wizard::win32::idProgressBar) view.ProgressPosition = static_cast<int>(Ask(child, PBM_GETPOS));
    // Of controls sharing an identifier the last one enumerated stays, whereas FindControl returns
    // the first.
    view.Controls[id] = control;
  }
  GUITHREADINFO focus{};
  focus.cbSize = sizeof focus;
  // Focused stays empty when the focus is on none of this window's controls.
  if (GetGUIThreadInfo(GetWindowThreadProcessId(aWindow, nullptr), &focus) && focus.hwndFocus != nullptr &&
      IsChild(aWindow, focus.hwndFocus)) {
    view.Focused = GetDlgCtrlID(focus.hwndFocus);
  }
  return view;
}

HWND FindControl(HWND aWindow, int aId) {
  for (const HWND child : Descendants(aWindow)) {
    if (GetDlgCtrlID(child) == aId) return child;
  }
  return nullptr;
}
