/*
 * Ties the wizard's native window to the flow: window messages become calls on fFlow, and
 * StateChanged redraws page, buttons, texts and focus from the flow's state. PreTranslate handles
 * Escape and Enter and lets the flow swallow mouse messages. Waiting dispatcher calls and device
 * notices arrive as window messages too, so they run on the window's thread. WindowProc passes
 * messages to the form only while both fWindow and fLayout are set, which decides what happens
 * during creation and teardown. fDrawing marks focus changes made by the redraw itself, so they
 * are not reported to the flow as the user's.
 */
#include "wizard/win32/main_form.h"

#include <vector>

#include "messages/messages.h"
#include "wizard/flow/placement.h"
#include "wizard/win32/control_ids.h"
#include "wizard/win32/registry_placement.h"

namespace wizard::win32 {
namespace {

constexpr COLORREF kTeal = RGB(0, 128, 128);
constexpr COLORREF kNavy = RGB(0, 0, 128);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kHeaderGrey = RGB(128, 128, 128);
// The window's component name: the registry subkey of its stored placement.
constexpr wchar_t kFormName[] = L"MainForm";
// No sizing border and no minimise or maximise box, so the user cannot drag the window to another
// size. WindowSize computes with the same two style values, so a change here reaches the outer
// size as well.
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;

TRect Rect(const RECT& aRect) {
  return {aRect.left, aRect.top, aRect.right - aRect.left, aRect.bottom - aRect.top};
}

BOOL CALLBACK AddWorkArea(HMONITOR aMonitor, HDC, LPRECT, LPARAM aAreas) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (GetMonitorInfoW(aMonitor, &info))
    reinterpret_cast<std::vector<TRect>*>(aAreas)->push_back(Rect(info.rcWork));
  // Continues with the next monitor even if this one could not be read; it is then missing from
  // the list.
  return TRUE;
}

// The window's size for a client area of the designed size at aDpi.
SIZE WindowSize(UINT aDpi) {
  // Design lengths are pixels at 96 dpi: at 144 dpi a length of 100 becomes 150. The adjustment
  // then moves the edges outwards for frame and caption, leaving left and top negative, hence the
  // differences below.
  RECT rect{0, 0, MulDiv(TLayout::kClientWidth, static_cast<int>(aDpi), 96),
            MulDiv(TLayout::kClientHeight, static_cast<int>(aDpi), 96)};
  AdjustWindowRectExForDpi(&rect, kStyle, FALSE, kExStyle, aDpi);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

struct TNoticeSearch {
  HWND Owner;
  HWND Found;
};

// #32770 is the window class of system dialogs, message boxes included; the owner check leaves out
// dialogs that belong to another window. Returning FALSE ends the enumeration at the first match.
BOOL CALLBACK FindNotice(HWND aWindow, LPARAM aSearch) {
  auto* search = reinterpret_cast<TNoticeSearch*>(aSearch);
  wchar_t className[16] = {};
  GetClassNameW(aWindow, className, 16);
  if (GetWindow(aWindow, GW_OWNER) == search->Owner && std::wstring_view(className) == L"#32770") {
    search->Found = aWindow;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

TMainForm::TMainForm(std::shared_ptr<usb::IHidPlatform> aPlatform, messages::TLanguage aLanguage)
    : fPlatform(std::move(aPlatform)),
      fLanguage(aLanguage),
      fShutdownBlock(fDispatcher, Wide(WindowText(TWindowText::wtInhibitReason, aLanguage))) {
  for (int index = 0; index < kPictureCount; ++index)
    fPictures[index] = std::make_unique<TPicture>(PictureResource(static_cast<TPictureIndex>(index)));
  // Made last, once the members handed to it and the pictures exist.
  fFlow = std::make_unique<TWizardFlow>(
      fPlatform, TWizardFlow::TParts{fDispatcher, *this, fShutdownBlock, fClock}, TWizardFlow::TOptions{});
}

TMainForm::~TMainForm() {
  // Without the window nobody serves the update's calls: it runs to its end (boot mode left) on its
  // own.
  fDispatcher.Abandon();
  fFlow->WaitForUpdateThread();
  fNoticeWatch.reset();
  fFlow.reset();
  // Without a layout WindowProc sends everything to DefWindowProcW, so the DestroyWindow below
  // reaches neither FormDestroy nor the flow, which is already gone. After a normal close fWindow
  // is null here, cleared by WM_NCDESTROY.
  fLayout.reset();
  if (fWindow) DestroyWindow(fWindow);
  if (fHeaderBrush) DeleteObject(fHeaderBrush);
}

bool TMainForm::Create(int aShow) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  windowClass.hIconSm =
      static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                    GetSystemMetrics(SM_CYSMICON), 0));
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // A system colour stands in for a class brush as its index plus one.
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kMainFormClass;
  RegisterClassExW(&windowClass);
  fHeaderBrush = CreateSolidBrush(kHeaderGrey);

  const std::wstring caption = Text(TWindowText::wtWindowCaption);
  const SIZE size = WindowSize(96);
  // The size for 96 dpi is provisional, as the window's DPI can be asked only once it exists. The
  // last argument carries this form to WindowProc.
  fWindow = CreateWindowExW(kExStyle, kMainFormClass, caption.c_str(), kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                            size.cx, size.cy, nullptr, nullptr, instance, this);
  if (!fWindow) return false;
  fDispatcher.SetWindow(fWindow);
  fShutdownBlock.SetWindow(fWindow);
  // While the layout is being built fLayout is still null, so messages sent meanwhile get default
  // handling; afterwards they reach Handle.
  fLayout = std::make_unique<TLayout>(fWindow, fLanguage, fPictures);
  const UINT dpi = GetDpiForWindow(fWindow);
  fLayout->Apply(dpi);
  const SIZE scaled = WindowSize(dpi);
  SetWindowPos(fWindow, nullptr, 0, 0, scaled.cx, scaled.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (fPlatform)
    fNoticeWatch = std::make_unique<TNoticeWatch>(fPlatform->NoticeHandle(), fWindow, kNoticesWaiting);
  FormCreate();
  StateChanged();
  ShowWindow(fWindow, aShow);
  UpdateWindow(fWindow);
  // DrawFocus acts only on a visible button, and a child counts as visible only if its parents
  // are. It is therefore repeated once the window is shown.
  DrawFocus(fFlow->State());
  return true;
}

void TMainForm::FormCreate() {
  RECT frame{};
  GetWindowRect(fWindow, &frame);
  const TSize current{frame.right - frame.left, frame.bottom - frame.top};
  const TSize screen{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  std::vector<TRect> available;
  EnumDisplayMonitors(nullptr, nullptr, AddWorkArea, reinterpret_cast<LPARAM>(&available));
  // Preset to the whole screen, which remains the answer if the work area cannot be read.
  RECT primaryArea{0, 0, screen.Width, screen.Height};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &primaryArea, 0);
  const TPoint start =
      StartPosition(TRegistryPlacement(kFormName).Read(), current, screen, available, Rect(primaryArea));
  SetWindowPos(fWindow, nullptr, start.X, start.Y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TMainForm::FormDestroy() {
  RECT frame{};
  GetWindowRect(fWindow, &frame);
  // The frame of a minimised or maximised window is not its normal place, so Save is told which
  // kind of position it gets.
  const bool normal = !IsIconic(fWindow) && !IsZoomed(fWindow);
  TRegistryPlacement(kFormName).Save({frame.left, frame.top}, normal, IsZoomed(fWindow) != FALSE);
}

bool TMainForm::PreTranslate(const MSG& aMessage) {
  // The notice box is owned by the window but is not its child, so its keys and clicks are left
  // alone.
  if (!fWindow || (aMessage.hwnd != fWindow && !IsChild(fWindow, aMessage.hwnd))) return false;
  switch (aMessage.message) {
    case WM_KEYDOWN:
      if (aMessage.wParam == VK_ESCAPE) {
        fFlow->Escape();
        return true;
      }
      if (aMessage.wParam == VK_RETURN) {
        fFlow->Enter();
        return true;
      }
      return false;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: {
      const bool up = aMessage.message == WM_LBUTTONUP || aMessage.message == WM_RBUTTONUP ||
                      aMessage.message == WM_MBUTTONUP;
      const bool doubleClick = aMessage.message == WM_LBUTTONDBLCLK || aMessage.message == WM_RBUTTONDBLCLK ||
                               aMessage.message == WM_MBUTTONDBLCLK;
      TMouseEvent event;
      event.Action = up            ? TMouseAction::maRelease
                     : doubleClick ? TMouseAction::maDoubleClick
                                   : TMouseAction::maPress;
      event.OnButton =
          ButtonOfId(GetDlgCtrlID(aMessage.hwnd)).has_value() && GetParent(aMessage.hwnd) == fWindow;
      // After a press at least that button is down. On a release wParam lists the buttons still
      // held: letting go of the left while the right is down gives true, letting go of the last
      // one gives false.
      event.ButtonsDownAfter = !up || (aMessage.wParam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) != 0;
      event.DoubleClickInterval = std::chrono::milliseconds(GetDoubleClickTime());
      return fFlow->SwallowsMouse(event);
    }
    default:
      return false;
  }
}

LRESULT CALLBACK TMainForm::WindowProc(HWND aWindow, UINT aMessage, WPARAM aWParam, LPARAM aLParam) {
  // WM_NCCREATE brings the pointer given to CreateWindowExW. It is kept in the window's user data,
  // where later messages find it; those sent even earlier see null and get default handling.
  if (aMessage == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(aLParam);
    SetWindowLongPtrW(aWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* form = reinterpret_cast<TMainForm*>(GetWindowLongPtrW(aWindow, GWLP_USERDATA));
  // Messages before the form is tied to its window, and after the form has let go of it.
  if (!form || form->fWindow != aWindow || !form->fLayout)
    return DefWindowProcW(aWindow, aMessage, aWParam, aLParam);
  return form->Handle(aMessage, aWParam, aLParam);
}

LRESULT TMainForm::Handle(UINT aMessage, WPARAM aWParam, LPARAM aLParam) {
  switch (aMessage) {
    case TWin32Dispatcher::kCallsWaiting:
      fDispatcher.RunPending();
      return 0;
    case kNoticesWaiting:
      fFlow->ProcessDeviceNotices();
      return 0;
    case WM_COMMAND:
      Command(LOWORD(aWParam), HIWORD(aWParam));
      return 0;
    case WM_CLOSE:
      Close();
      return 0;
    case WM_DESTROY:
      // The frame can still be read during WM_DESTROY, so the placement is saved here and not
      // after the window is gone.
      FormDestroy();
      PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY:
      // This is the window's last message; clearing the handle keeps the destructor and
      // StateChanged from using it.
      fWindow = nullptr;
      return 0;
    case WM_QUERYENDSESSION:
      // Windows asks before a log-off or shutdown: not while the Tavik is being written.
      return fFlow->UpdateRunning() || fShutdownBlock.Holding() ? FALSE : TRUE;
    case WM_ENDSESSION:
      // wParam is zero when the session goes on after all, for instance because a program refused;
      // then nothing is abandoned.
      if (aWParam) {
        // The session ends whatever the window says: the update finishes before the process goes.
        fDispatcher.Abandon();
        fFlow->WaitForUpdateThread();
      }
      return 0;
    case WM_CTLCOLORSTATIC:
      return ControlColour(reinterpret_cast<HDC>(aWParam), reinterpret_cast<HWND>(aLParam));
    case WM_PAINT:
      Paint();
      return 0;
    case WM_DRAWITEM:
      DrawPicture(*reinterpret_cast<const DRAWITEMSTRUCT*>(aLParam));
      return TRUE;
    case WM_SETCURSOR:
      // Only the client area shows the busy cursor; over frame and caption the default handling
      // chooses. TRUE stops any further choice of cursor.
      if (fFlow->State().Busy && LOWORD(aLParam) == HTCLIENT) {
        SetCursor(LoadCursorW(nullptr, IDC_APPSTARTING));
        return TRUE;
      }
      break;
    case WM_DPICHANGED: {
      // The layout is scaled first because the size below is taken from its DPI. Only the position
      // comes from the suggested rectangle; the size is worked out from the design again, so
      // rounding does not add up over several changes.
      fLayout->Apply(HIWORD(aWParam));
      const auto* suggested = reinterpret_cast<const RECT*>(aLParam);
      const SIZE size = WindowSize(fLayout->Dpi());
      SetWindowPos(fWindow, nullptr, suggested->left, suggested->top, size.cx, size.cy,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      InvalidateRect(fWindow, nullptr, TRUE);
      return 0;
    }
    case DM_GETDEFID:
      // The dialog manager asks which button Enter would press: the flow's default, never its own.
      for (TButton button : kButtons) {
        if (fFlow->State().Button(button).Default) return MAKELRESULT(ButtonId(button), DC_HASDEFID);
      }
      return 0;
    case DM_SETDEFID:
      // Accepted without effect, so the dialog manager cannot move the default away from the
      // flow's choice.
      return TRUE;
    default:
      break;
  }
  return DefWindowProcW(fWindow, aMessage, aWParam, aLParam);
}

void TMainForm::Command(int aId, int aNotification) {
  if (const std::optional<TButton> button = ButtonOfId(aId)) {
    if (aNotification == BN_CLICKED) fFlow->Press(*button);
    // Focus moves caused by a redraw are skipped; otherwise the flow would take its own choice for
    // the user's.
    if (aNotification == BN_SETFOCUS && !fDrawing) fFlow->FocusMoved(*button);
    return;
  }
  if (aId == idUpdateSameVersion || aId == idFirmwareOnly) {
    if (aNotification == BN_CLICKED) {
      const bool checked = IsDlgButtonChecked(fWindow, aId) == BST_CHECKED;
      if (aId == idUpdateSameVersion) {
        fFlow->SetUpdateSameVersion(checked);
      } else {
        fFlow->SetFirmwareOnly(checked);
      }
    }
    // No value tells the flow that the focus is on a control other than the four buttons.
    if (aNotification == BN_SETFOCUS && !fDrawing) fFlow->FocusMoved(std::nullopt);
  }
}

// The flow decides: an accepted close destroys the window, while a refused one leaves it and shows
// a notice if the flow names one.
void TMainForm::Close() {
  const TCloseAnswer answer = fFlow->QueryClose();
  if (answer.Accepted) {
    DestroyWindow(fWindow);
    return;
  }
  if (answer.Notice) ShowNotice(Text(WindowTextOf(*answer.Notice)));
}

void TMainForm::ShowNotice(const std::wstring& aText) {
  // MessageBoxW below keeps handling messages, so another close request can arrive before it
  // returns. That brings the open box to the front instead of stacking a second one.
  if (fNoticeOpen) {
    if (const HWND box = OpenNotice()) SetForegroundWindow(box);
    return;
  }
  fNoticeOpen = true;
  const std::wstring caption = Text(TWindowText::wtWindowCaption);
  // The box runs a loop of its own; the update's calls and the device notices go on meanwhile, as
  // both come as window messages.
  MessageBoxW(fWindow, aText.c_str(), caption.c_str(), MB_OK | MB_ICONINFORMATION);
  fNoticeOpen = false;
}

void TMainForm::CloseNotice() {
  if (!fNoticeOpen) return;
  // Posts what a click on OK would send, so the box ends its own loop and ShowNotice resumes. With
  // no box found nothing is posted.
  if (const HWND box = OpenNotice()) PostMessageW(box, WM_COMMAND, IDOK, 0);
}

HWND TMainForm::OpenNotice() const {
  TNoticeSearch search{fWindow, nullptr};
  EnumThreadWindows(GetCurrentThreadId(), FindNotice, reinterpret_cast<LPARAM>(&search));
  return search.Found;
}

void TMainForm::CloseWindow() {
  // Later, not from inside the flow's own call.
  PostMessageW(fWindow, WM_CLOSE, 0, 0);
}

// The returned brush fills the control's background, and the text background gets the same colour
// so that no patch shows behind the letters. The caller does not own the brush: the header's is
// freed in the destructor, the other belongs to the system.
LRESULT TMainForm::ControlColour(HDC aDc, HWND aControl) {
  const TTextColour colour = ColourOf(GetDlgCtrlID(aControl));
  if (colour == TTextColour::tcHeader) {
    SetTextColor(aDc, RGB(255, 255, 255));
    SetBkColor(aDc, kHeaderGrey);
    return reinterpret_cast<LRESULT>(fHeaderBrush);
  }
  switch (colour) {
    case TTextColour::tcMain:
      SetTextColor(aDc, kTeal);
      break;
    case TTextColour::tcHint:
      SetTextColor(aDc, kNavy);
      break;
    case TTextColour::tcFailure:
      SetTextColor(aDc, kRed);
      break;
    default:
      SetTextColor(aDc, GetSysColor(COLOR_WINDOWTEXT));
      break;
  }
  SetBkColor(aDc, GetSysColor(COLOR_BTNFACE));
  return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
}

void TMainForm::Paint() {
  PAINTSTRUCT paint{};
  // BeginPaint also marks the area as drawn; without it Windows would keep sending WM_PAINT.
  const HDC dc = BeginPaint(fWindow, &paint);
  const RECT header = fLayout->HeaderRect();
  FillRect(dc, &header, fHeaderBrush);
  RECT panel = fLayout->ButtonPanelRect();
  DrawEdge(dc, &panel, BDR_RAISEDINNER, BF_RECT);
  EndPaint(fWindow, &paint);
}

void TMainForm::DrawPicture(const DRAWITEMSTRUCT& aItem) {
  const std::optional<TPictureIndex> index = PictureOf(static_cast<int>(aItem.CtlID));
  if (!index) return;
  const bool header = *index == piHeader;
  // The background comes first, as the picture is blended over what is there.
  FillRect(aItem.hDC, &aItem.rcItem, header ? fHeaderBrush : GetSysColorBrush(COLOR_BTNFACE));
  const TPicture& picture = *fPictures[*index];
  RECT target = aItem.rcItem;
  if (header) {
    // 16 x 16 in the middle of its 22 x 22 place.
    const int size = fLayout->Scale(16);
    // With a size of 16 in a place of 22, (22 - 16) / 2 = 3 pixels stay free on each side. Right
    // and bottom follow afterwards because they build on the moved left and top.
    target.left += (target.right - target.left - size) / 2;
    target.top += (target.bottom - target.top - size) / 2;
    target.right = target.left + size;
    target.bottom = target.top + size;
  }
  picture.Draw(aItem.hDC, target);
}

std::wstring TMainForm::Text(TWindowText aText) const {
  return Wide(WindowText(aText, fLanguage));
}

std::wstring TMainForm::MessageText(const messages::TMessage& aMessage) const {
  return Wide(messages::Render(aMessage, fLanguage));
}

// Redraws from the complete state, so the flow need not say what changed. Before the window
// exists, and after it is gone, the call does nothing.
void TMainForm::StateChanged() {
  if (!fWindow) return;
  const TWizardState& state = fFlow->State();
  fDrawing = true;
  DrawPage(state.Page);
  DrawButtons(state);
  CheckDlgButton(fWindow, idUpdateSameVersion, state.UpdateSameVersion ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(fWindow, idFirmwareOnly, state.FirmwareOnly ? BST_CHECKED : BST_UNCHECKED);

  // These two controls depend on the progress as well as the page, which is why DrawPage leaves
  // them out.
  const bool progress = state.Page == TPage::pgUpdate && state.ProgressShown;
  ShowWindow(Control(idProgressLabel), progress ? SW_SHOWNA : SW_HIDE);
  ShowWindow(Control(idProgressBar), progress ? SW_SHOWNA : SW_HIDE);
  SendMessageW(Control(idProgressBar), PBM_SETPOS, static_cast<WPARAM>(state.ProgressPercent), 0);
  const std::wstring status = state.Status ? MessageText(*state.Status) : std::wstring();
  // The text is set only when it differs, sparing the control a repaint at every progress step.
  if (status != fShownStatus) {
    fShownStatus = status;
    SetWindowTextW(Control(idUpdateInfo), status.c_str());
  }
  const std::wstring failure = state.Failure ? MessageText(*state.Failure) : std::wstring();
  if (failure != fShownFailure) {
    fShownFailure = failure;
    SetWindowTextW(Control(idFailText), failure.c_str());
  }

  // Windows asks for the cursor again only when the mouse moves, so a change of Busy sets it at
  // once, but only if the pointer is over this window.
  if (state.Busy != fWasBusy) {
    fWasBusy = state.Busy;
    POINT cursor{};
    GetCursorPos(&cursor);
    if (WindowFromPoint(cursor) == fWindow || IsChild(fWindow, WindowFromPoint(cursor)))
      SetCursor(LoadCursorW(nullptr, state.Busy ? IDC_APPSTARTING : IDC_ARROW));
    // Notices that came while the check had the link wait no longer.
    if (!state.Busy) PostMessageW(fWindow, kNoticesWaiting, 0, 0);
  }
  // Once the update page is left, a notice refusing to close no longer applies.
  if (state.Page != TPage::pgUpdate) CloseNotice();
  DrawFocus(state);
  fDrawing = false;
}

void TMainForm::DrawPage(TPage aPage) {
  if (fShownPage == aPage) return;
  fShownPage = aPage;
  // The page changes in one piece: no half-drawn page in between.
  SendMessageW(fWindow, WM_SETREDRAW, FALSE, 0);
  // Indexed by the page's number, so the order must follow TPage.
  static constexpr TWindowText kCaptions[] = {TWindowText::wtIntroductionCaption,
                                              TWindowText::wtConnectionCaption, TWindowText::wtUpdateCaption,
                                              TWindowText::wtSuccessCaption, TWindowText::wtFailCaption};
  SetWindowTextW(Control(idHeaderCaption), Text(kCaptions[static_cast<int>(aPage)]).c_str());
  for (HWND child = GetWindow(fWindow, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    const int id = GetDlgCtrlID(child);
    const std::optional<TPage> page = PageOf(id);
    // Header and buttons belong to no page and stay as they are.
    if (!page || id == idProgressLabel || id == idProgressBar) continue;
    ShowWindow(child, *page == aPage ? SW_SHOWNA : SW_HIDE);
  }
  SendMessageW(fWindow, WM_SETREDRAW, TRUE, 0);
  // Switching redraw back on paints nothing by itself, so the window and its children are
  // invalidated here.
  RedrawWindow(fWindow, nullptr, nullptr, RDW_ERASE | RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN);
}

void TMainForm::DrawButtons(const TWizardState& aState) {
  for (TButton button : kButtons) {
    const HWND control = Control(ButtonId(button));
    const TButtonState& drawn = aState.Button(button);
    // BM_SETSTYLE replaces the button's style bits, so BS_NOTIFY is given again; without it the
    // focus notifications that Command relies on would stop.
    SendMessageW(control, BM_SETSTYLE, (drawn.Default ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | BS_NOTIFY, TRUE);
    EnableWindow(control, drawn.Enabled);
    ShowWindow(control, drawn.Shown ? SW_SHOWNA : SW_HIDE);
  }
  const std::wstring next = Text(WindowTextOf(aState.NextCaption));
  SetWindowTextW(Control(idNext), next.c_str());
}

void TMainForm::DrawFocus(const TWizardState& aState) {
  if (!aState.Focused) return;
  const HWND button = Control(ButtonId(*aState.Focused));
  // Relies on DrawButtons having run, since hidden and disabled buttons are passed over. A button
  // that already has the focus is left alone.
  if (IsWindowVisible(button) && IsWindowEnabled(button) && GetFocus() != button) SetFocus(button);
}

}  // namespace wizard::win32
