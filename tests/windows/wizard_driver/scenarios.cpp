/*
 * Plays the wizard's scenarios, each in a session of its own whose arguments choose the simulated
 * devices. The usual path runs from the introduction page over the connection page into the
 * update, which WatchUpdate follows by repeated looks at the window until an end page appears.
 * What it noted is then checked, and the scenario ends by closing or cancelling the wizard and
 * awaiting a clean end. A deviation is thrown as TDriverFailure. The failure scenarios share one
 * function, Fail, and differ in the rows of FailureCases.
 */
#include "scenarios.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>

#include "wizard/win32/control_ids.h"

using namespace wizard::win32;
using std::chrono::steady_clock;

namespace {

// The simulated Tavik runs an older software than the carried V1.04, so the whole firmware is written.
const std::vector<std::wstring> kOlderTavik{L"--tavik-version", L"0103"};
// Segments the simulated Tavik takes before its Corvane is pulled out.
constexpr int kSegmentsBeforeRemoval = 40;
// The failure text must be drawn in red: a line of it gives far more red pixels than this.
constexpr int kFewestRedPixels = 20;

std::wstring SecondsSince(steady_clock::time_point aStart) {
  const std::chrono::duration<double> took = steady_clock::now() - aStart;
  wchar_t text[32] = {};
  // swprintf wants the buffer's size in characters, not bytes, hence std::size instead of sizeof.
  swprintf(text, std::size(text), L"%.1f s", took.count());
  return text;
}

// Each scenario passes through here, directly or by way of ToConnectionPage, so the check boxes
// are verified in each run.
void AwaitStartPage(TWizardSession& aSession) {
  const TWindowView view = aSession.AwaitState(TState::stStart);
  for (const int box : {idUpdateSameVersion, idFirmwareOnly}) {
    if (view.Control(box)->Checked)
      throw TDriverFailure(L"check box " + std::to_wstring(box) + L" is checked at start");
  }
  aSession.ShootWindow(L"01-introduction");
}

// The way by mouse click. WholeUpdate does not use it, because it has to prove the same step by
// keyboard.
void ToConnectionPage(TWizardSession& aSession) {
  AwaitStartPage(aSession);
  aSession.Click(idNext);
  aSession.AwaitState(TState::stConnection);
}

// What WatchUpdate noted. A value equal to the one before it is not stored again: looks at 0, 0,
// 5, 5, 10 leave 0, 5, 10 in Progress.
struct TUpdateSeen {
  std::vector<int> Progress;
  std::vector<std::wstring> Statuses;
  // Stays 0 until an end page has been seen.
  int EndPage = 0;
};

// Follows the connection check and the update page until the success or failure page takes over,
// noting every progress and status shown.
TUpdateSeen WatchUpdate(TWizardSession& aSession, const std::wstring& aShot) {
  TUpdateSeen seen;
  bool shot = false;
  // The function is called again and again: nullopt ends the wait, a text says what was there
  // instead. Since the window is sampled, values that come and go between two looks are missed,
  // and the later checks must allow for that.
  Await(L"the end of the update", deadline::kWholeUpdate, [&]() -> std::optional<std::wstring> {
    const TWindowView view = aSession.Read();
    const auto page = aSession.CurrentPage(view);
    // Tested before anything is noted, so nothing the end pages show gets into the lists.
    if (page && (*page == idSuccessPage || *page == idFailPage)) {
      seen.EndPage = *page;
      return std::nullopt;
    }
    const auto* bar = view.Control(idProgressBar);
    const bool barShown = bar != nullptr && bar->Visible;
    // While the connection check runs the bar may be hidden; its position counts from the moment
    // it is visible.
    if (barShown && (seen.Progress.empty() || seen.Progress.back() != view.ProgressPosition)) {
      seen.Progress.push_back(view.ProgressPosition);
    }
    const auto* status = view.Control(idUpdateInfo);
    // Unlike the bar, the status is noted whether or not its control is visible; it just must not
    // be empty.
    if (status != nullptr && !status->Text.empty() &&
        (seen.Statuses.empty() || seen.Statuses.back() != status->Text)) {
      seen.Statuses.push_back(status->Text);
      Say(L"status: " + InQuotes(status->Text));
    }
    // One picture at the first look that finds 25 % or more, provided a name was given. An update
    // that leaps from 20 % to its end page yields no picture.
    if (!shot && !aShot.empty() && barShown && view.ProgressPosition >= 25) {
      aSession.Shoot(aShot, view.Bounds);
      shot = true;
    }
    return L"page " + std::to_wstring(page.value_or(0)) + L" at " + std::to_wstring(view.ProgressPosition) +
           L" %" + (barShown ? L"" : L" (bar hidden)") +
           (status != nullptr ? L", status " + InQuotes(status->Text) : L"");
  });
  return seen;
}

void CheckProgressRose(const TUpdateSeen& aSeen) {
  const auto& progress = aSeen.Progress;
  std::wstring values;
  for (const int value : progress)
    values += L" " + std::to_wstring(value);
  // Neighbours in the list always differ, so sorted means strictly rising: 0, 40, 100 passes, 0,
  // 40, 30 does not. The size is tested first because front and back need a non-empty list, and in
  // a sorted list these two bound the rest.
  if (progress.size() < 3 || !std::is_sorted(progress.begin(), progress.end()) || progress.front() < 0 ||
      progress.back() > 100) {
    throw TDriverFailure(L"the progress bar did not rise steadily from 0 to 100 at most; it showed" + values);
  }
  Say(L"progress seen rising through " + std::to_wstring(progress.size()) + L" values up to " +
      std::to_wstring(progress.back()) + L" %");
}

void CheckStatuses(const TUpdateSeen& aSeen, TLanguage aLanguage) {
  if (aSeen.Statuses.empty()) throw TDriverFailure(L"the update page showed no status text");
  // There is no list of English statuses, so in English it is enough that some status appeared.
  if (aLanguage == TLanguage::lgEnglish) return;
  const auto& known = GermanUpdateStatuses();
  // A German status missed between two looks is no failure, but one that is not in the list is.
  for (const auto& status : aSeen.Statuses) {
    if (std::find(known.begin(), known.end(), status) == known.end()) {
      throw TDriverFailure(L"the update page showed the unknown status " + InQuotes(status));
    }
  }
  // The one status that must have been seen: it tells that firmware is written too, which the
  // simulated older Tavik calls for.
  if (std::find(aSeen.Statuses.begin(), aSeen.Statuses.end(), kGermanFirmwareUpdateStatus) ==
      aSeen.Statuses.end()) {
    throw TDriverFailure(L"the update of an older Tavik never said " + InQuotes(kGermanFirmwareUpdateStatus));
  }
}

void ExpectSuccess(TWizardSession& aSession, const TUpdateSeen& aSeen) {
  // When the update ended on the failure page, the wizard's own failure text goes into the
  // message, so the log names the cause.
  if (aSeen.EndPage != idSuccessPage) {
    const TWindowView view = aSession.Read();
    const auto* text = view.Control(idFailText);
    throw TDriverFailure(L"the update failed: " + InQuotes(text != nullptr ? text->Text : L""));
  }
  // WatchUpdate looked just at which page is current; here the window has to reach the whole
  // success state.
  aSession.AwaitState(TState::stSuccess);
}

// The failure page with a text that aAcceptable takes (German) or any other non-empty one (English),
// drawn in red.
void CheckFailure(TWizardSession& aSession, const std::wstring& aShot,
                  bool (*aAcceptable)(const std::wstring&), const wchar_t* aExpected) {
  const TWindowView view = aSession.AwaitState(TState::stFailure);
  const auto& text = view.Control(idFailText);
  if (text == nullptr || !text->Visible || text->Text.empty())
    throw TDriverFailure(L"the failure page shows no failure text");
  Say(L"failure text: " + InQuotes(text->Text));
  const bool german = aSession.Language() == TLanguage::lgGerman;
  // In German the predicate must accept the text, in English it must not: an English run showing
  // the German sentence gives false != true and fails. In English any other non-empty text passes.
  if (german != aAcceptable(text->Text)) {
    throw TDriverFailure(L"the failure text " + InQuotes(text->Text) + L" is not " +
                         (german ? L"" : L"an English one for ") + aExpected);
  }
  // The same rectangle is used for the capture and for the count, since RedPixels relies on it to
  // turn the text's screen coordinates into positions in the picture.
  const TScreenPicture picture = CaptureScreen(view.Bounds);
  const int red = RedPixels(picture, view.Bounds, text->Bounds);
  if (red < kFewestRedPixels) {
    throw TDriverFailure(L"the failure text is not drawn in red (" + std::to_wstring(red) + L" red pixels)");
  }
  aSession.ShootWindow(aShot);
}

// Restarting leads to the connection page, not to the introduction. Cancelling from there must end
// the program.
void RestartThenCancel(TWizardSession& aSession) {
  aSession.Click(idReStart);
  aSession.AwaitState(TState::stConnection);
  aSession.Click(idCancel);
  aSession.AwaitEndedCleanly();
}

// Compared in full; this sentence has no exclamation mark, unlike the one about the Tavik.
bool IsNoCorvane(const std::wstring& aText) {
  return aText == L"Es wurde keine Corvane gefunden";
}

bool IsNoTavik(const std::wstring& aText) {
  return aText == L"Es wurde keine Tavik gefunden!";
}

// V1.05 follows from the argument "0105" in FailureCases, so the two have to be changed together.
// V1.04 is the carried software.
bool IsNewerTavikRefusal(const std::wstring& aText) {
  return aText ==
         L"Die Aktualisierung konnte nicht begonnen werden, da die Software in der Tavik neuer (V1.05) ist "
         L"als "
         L"die verfügbare (V1.04) Software!";
}

// "Fehler beim Schreiben von Segment %d!", counting the segments of the update's plan before the one
// that failed: fewer than the Tavik took in all.
bool IsSegmentWriteFailure(const std::wstring& aText) {
  const std::wstring prefix = L"Fehler beim Schreiben von Segment ";
  // The length test leaves room for at least one character between the prefix and the exclamation
  // mark. The prefix has 34 characters, so a text of 35 is rejected and "Segment 7!" with 36 goes
  // on.
  if (aText.size() <= prefix.size() + 1 || aText.rfind(prefix, 0) != 0 || aText.back() != L'!') return false;
  const std::wstring number = aText.substr(prefix.size(), aText.size() - prefix.size() - 1);
  // Up to three characters, all digits: std::stoi can then neither overflow nor throw.
  if (number.size() > 3 ||
      !std::all_of(number.begin(), number.end(), [](wchar_t c) { return std::iswdigit(c); })) {
    return false;
  }
  // The bound itself is accepted: 40 passes, 41 does not.
  return std::stoi(number) <= kSegmentsBeforeRemoval;
}

// A way to the failure page: the simulated devices that lead there, and the German text it must show.
struct TFailureCase {
  // Becomes the name of the scenario in the list of Scenarios.
  const wchar_t* Scenario;
  const wchar_t* Purpose;
  std::vector<std::wstring> Arguments;
  // Asked in English runs as well, where it has to answer no.
  bool (*Acceptable)(const std::wstring& aText);
  // Completes the error message and is not compared with anything, so it may describe the text
  // instead of quoting it.
  const wchar_t* Expected;
  const wchar_t* Shot;
};

// The list must live as long as the program, because the functions built in Scenarios keep
// references to its elements.
const std::vector<TFailureCase>& FailureCases() {
  static const std::vector<TFailureCase> cases{
      {L"no-corvane",
       L"no Corvane attached (the real program on a machine without one)",
       {},
       IsNoCorvane,
       L"\"Es wurde keine Corvane gefunden\"",
       L"09-failure-no-corvane"},
      {L"no-tavik",
       L"no Tavik behind the Corvane: the connection check fails",
       {L"--no-tavik"},
       IsNoTavik,
       L"\"Es wurde keine Tavik gefunden!\"",
       L"06-failure-no-tavik"},
      {L"newer-tavik",
       L"a Tavik newer than the carried software: the update refuses",
       {L"--tavik-version", L"0105"},
       IsNewerTavikRefusal,
       L"the refusal of a newer Tavik (V1.05)",
       L"07-failure-newer-tavik"},
      {L"unplug",
       L"the Corvane pulled out during the update: the update fails, never hangs",
       {L"--tavik-version", L"0103", L"--unplug-at-segment", std::to_wstring(kSegmentsBeforeRemoval)},
       IsSegmentWriteFailure,
       L"\"Fehler beim Schreiben von Segment %d!\"",
       L"08-failure-removed"},
  };
  return cases;
}

// Any way to the failure page, then "Erneut starten" back to the connection page and "Abbrechen".
void Fail(const TFailureCase& aCase, const TDriverOptions& aOptions) {
  TWizardSession session(aOptions, aCase.Arguments);
  ToConnectionPage(session);
  // Taken before the click, so the time logged includes the connection check.
  const auto begun = steady_clock::now();
  session.Click(idNext);
  // Just the end page counts here. Progress and statuses are not checked, since a case may fail at
  // the connection check, before any update.
  if (WatchUpdate(session, L"").EndPage != idFailPage) {
    throw TDriverFailure(L"the success page came instead of the failure page");
  }
  Say(L"the failure page came after " + SecondsSince(begun));
  CheckFailure(session, aCase.Shot, aCase.Acceptable, aCase.Expected);
  RestartThenCancel(session);
}

void WholeUpdate(const TDriverOptions& aOptions) {
  TWizardSession session(aOptions, kOlderTavik);
  AwaitStartPage(session);
  // Enter presses the default button, then the focused one.
  session.PressKey(VK_RETURN);
  session.AwaitState(TState::stConnection);
  session.ShootWindow(L"02-connection");
  const auto begun = steady_clock::now();
  // The state table expects no default button on the connection page, just the focus on Next, so
  // this key press tests the focus.
  session.PressKey(VK_RETURN);
  // The updating page is checked in full here, because WatchUpdate does not compare texts or
  // buttons.
  session.AwaitState(TState::stUpdating);
  const TUpdateSeen seen = WatchUpdate(session, L"03-update");
  // Comes before the checks of progress and statuses, so that a failed update is reported with its
  // own text and not as a bar that stopped early.
  ExpectSuccess(session, seen);
  Say(L"a whole update took " + SecondsSince(begun));
  CheckProgressRose(seen);
  CheckStatuses(seen, aOptions.Language);
  session.ShootWindow(L"05-success");
  // Escape answers "Schließen" on the success page.
  session.PressKey(VK_ESCAPE);
  session.AwaitEndedCleanly();
}

HWND AwaitCloseRefusal(const TWizardSession& aSession) {
  HWND box = nullptr;
  Await(L"the message box refusing the close", deadline::kPageChange, [&]() -> std::optional<std::wstring> {
    // "#32770" is the window class of Windows dialogs, message boxes included.
    box = FindProcessWindow(aSession.Process().Id(), L"#32770", aSession.Window());
    // The box can exist before it is shown, so finding it is not enough.
    if (box != nullptr && IsWindowVisible(box)) return std::nullopt;
    // Throwing from within ends the wait at once: with the window gone, no box can come any more.
    if (!IsWindow(aSession.Window())) throw TDriverFailure(L"the window closed during the update");
    return box == nullptr ? L"no message box" : L"a message box, not yet visible";
  });
  return box;
}

void CheckCloseRefusal(TWizardSession& aSession, HWND aBox) {
  SyncWithWindow(aBox);
  const std::wstring caption = WindowText(aBox);
  const std::wstring windowCaption = WindowText(aSession.Window());
  // Compared with the window's caption as it is now, so the test holds in either language.
  if (caption != windowCaption) {
    throw TDriverFailure(L"the message box is captioned " + InQuotes(caption) + L", the window " +
                         InQuotes(windowCaption));
  }
  // The message is read from the control with this identifier. If the box has none, the text stays
  // empty and fails the check below in both languages.
  const HWND textControl = GetDlgItem(aBox, 0xFFFF);
  const std::wstring text = textControl != nullptr ? WindowText(textControl) : std::wstring();
  Say(L"close refused with " + InQuotes(text));
  const bool german = aSession.Language() == TLanguage::lgGerman;
  // German demands the exact sentence; English rejects an empty text and the German one.
  if (german ? text != kGermanCloseRefusal : (text.empty() || text == kGermanCloseRefusal)) {
    throw TDriverFailure(L"the message box says " + InQuotes(text) + L", expected " +
                         (german ? InQuotes(kGermanCloseRefusal) : L"an English text"));
  }
  RECT window{};
  RECT box{};
  RECT both{};
  GetWindowRect(aSession.Window(), &window);
  GetWindowRect(aBox, &box);
  // The box may reach beyond the window, so the picture covers both: a window from 100 to 500 and
  // a box from 450 to 700 give 100 to 700.
  UnionRect(&both, &window, &box);
  aSession.Shoot(L"04-close-refused", both);
}

void PressOk(HWND aBox) {
  // A box with only an OK button may give it either identifier.
  for (const int id : {IDOK, IDCANCEL}) {
    if (const HWND button = GetDlgItem(aBox, id); button != nullptr) {
      // Built as the button itself would report a click: identifier and BN_CLICKED in wParam, the
      // button's handle in lParam. Posting returns before the box has handled it, so the caller
      // has to await its disappearance.
      PostMessageW(aBox, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
      return;
    }
  }
  throw TDriverFailure(L"the message box has no OK button");
}

void RefusedClose(const TDriverOptions& aOptions) {
  TWizardSession session(aOptions, kOlderTavik);
  ToConnectionPage(session);
  session.Click(idNext);
  session.AwaitState(TState::stUpdating);
  // Must come while the update runs, hence the wait for the updating state just before.
  session.RequestClose();
  const HWND box = AwaitCloseRefusal(session);
  CheckCloseRefusal(session, box);
  PressOk(box);
  Await(L"the message box to go", deadline::kPageChange, [&]() -> std::optional<std::wstring> {
    if (!IsWindow(box)) return std::nullopt;
    return L"the message box still there";
  });
  // A refused close must leave both the window and the process alive; the box going away proves
  // neither.
  if (!IsWindow(session.Window()) || !session.Process().Running()) {
    throw TDriverFailure(L"the window did not stay after the refused close; " + session.Process().Describe());
  }
  Say(L"the window stayed");
  // Watching starts in the middle of the update, so the values seen are not checked for their
  // course, just the end.
  ExpectSuccess(session, WatchUpdate(session, L""));
  // The same request that was refused during the update must work on the success page.
  session.RequestClose();
  session.AwaitEndedCleanly();
}

// No update is started here, so the session needs no arguments for the devices.
void EscapeAtStart(const TDriverOptions& aOptions) {
  TWizardSession session(aOptions, {});
  AwaitStartPage(session);
  session.PressKey(VK_ESCAPE);
  session.AwaitEndedCleanly();
}

}  // namespace

const std::vector<TScenario>& Scenarios() {
  // The lambda is called on the spot, so the list is built once, at the first call.
  static const std::vector<TScenario> scenarios = [] {
    std::vector<TScenario> all{
        {L"update", L"a whole update by keyboard: every page and button checked, progress, success, Escape",
         WholeUpdate},
        {L"close-refused", L"a close during the update refused by a message box; the update still succeeds",
         RefusedClose},
        {L"escape", L"Escape on the introduction page closes the window", EscapeAtStart},
    };
    // The reference binds to the element in the static list of FailureCases, not to a copy, so the
    // captured reference is still valid when the scenario runs later.
    for (const auto& failure : FailureCases()) {
      all.push_back({failure.Scenario, failure.Purpose,
                     [&failure](const TDriverOptions& aOptions) { Fail(failure, aOptions); }});
    }
    return all;
  }();
  return scenarios;
}
