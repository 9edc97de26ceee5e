// The window's controls as the wizard was designed: sizes, places, colours and fonts.
#include "wizard/win32/main_form_layout.h"

#include <iterator>

#include "link/windows/wide_text.h"
#include "wizard/win32/control_ids.h"
#include "wizard/win32/resource_ids.h"

namespace wizard::win32 {
namespace {

constexpr int kPageTop = TLayout::kHeaderHeight;
// 268 - 22 - 41 leaves 205 units between the header and the button panel.
constexpr int kPageHeight = TLayout::kClientHeight - TLayout::kHeaderHeight - TLayout::kButtonPanelHeight;
constexpr int kButtonWidth = 105;
constexpr int kButtonHeight = 25;
// The page picture ends at 8 + 120 = 128; a gap of 8 units gives 136.
constexpr int kTextLeft = 136;
constexpr int kTextWidth = TLayout::kClientWidth - kTextLeft - 8;
constexpr int kWideWidth = TLayout::kClientWidth - 16;

// Chooses the window class in ClassOf and the style bits in StyleOf; a new kind without a case in
// both ends up as a plain static control.
enum class TKind { kText, kPicture, kCheckBox, kProgressBar, kButton };

struct TControlSpec {
  int Id;
  TKind Kind;
  std::optional<TWindowText> Text;
};

// In the order of the keyboard's Tab key: the check boxes, then the buttons left to right.
constexpr TControlSpec kControls[] = {
    {idHeaderCaption, TKind::kText, TWindowText::wtIntroductionCaption},
    {idHeaderPicture, TKind::kPicture, {}},
    {idIntroductionPicture, TKind::kPicture, {}},
    {idIntroductionMain, TKind::kText, TWindowText::wtIntroductionMain},
    {idUpdateSameVersion, TKind::kCheckBox, TWindowText::wtUpdateSameVersion},
    {idFirmwareOnly, TKind::kCheckBox, TWindowText::wtFirmwareOnly},
    {idIntroductionHint, TKind::kText, TWindowText::wtIntroductionHint},
    {idConnectionPicture, TKind::kPicture, {}},
    {idConnectionMain, TKind::kText, TWindowText::wtConnectionMain},
    {idConnectionStep1, TKind::kText, TWindowText::wtConnectionStep1},
    {idConnectionStep2, TKind::kText, TWindowText::wtConnectionStep2},
    {idConnectionStep3, TKind::kText, TWindowText::wtConnectionStep3},
    {idConnectionHint, TKind::kText, TWindowText::wtConnectionHint},
    {idUpdatePicture, TKind::kPicture, {}},
    {idUpdateMain, TKind::kText, TWindowText::wtUpdateMain},
    {idProgressLabel, TKind::kText, TWindowText::wtProgressLabel},
    {idProgressBar, TKind::kProgressBar, {}},
    {idUpdateInfo, TKind::kText, {}},
    {idUpdateHint, TKind::kText, TWindowText::wtUpdateHint},
    {idSuccessPicture, TKind::kPicture, {}},
    {idSuccessMain, TKind::kText, TWindowText::wtSuccessMain},
    {idSuccessHint, TKind::kText, TWindowText::wtSuccessHint},
    {idFailPicture, TKind::kPicture, {}},
    {idFailMain, TKind::kText, TWindowText::wtFailMain},
    {idFailText, TKind::kText, {}},
    {idFailHint, TKind::kText, TWindowText::wtFailHint},
    {idCancel, TKind::kButton, TWindowText::wtCancel},
    {idReStart, TKind::kButton, TWindowText::wtRestart},
    {idNext, TKind::kButton, TWindowText::wtStart},
    {idClose, TKind::kButton, TWindowText::wtClose},
};

struct TPageTexts {
  int Picture;
  int Main;
  int Hint;
};
// The order must match the first five values of TPictureIndex, because PictureOf turns a position
// here straight into a picture index.
constexpr TPageTexts kPages[] = {
    {idIntroductionPicture, idIntroductionMain, idIntroductionHint},
    {idConnectionPicture, idConnectionMain, idConnectionHint},
    {idUpdatePicture, idUpdateMain, idUpdateHint},
    {idSuccessPicture, idSuccessMain, idSuccessHint},
    {idFailPicture, idFailMain, idFailHint},
};

DWORD StyleOf(TKind aKind, int aId) {
  switch (aKind) {
    case TKind::kText:
      // SS_NOPREFIX: a failure text may hold an "&" that is no access key.
      return SS_LEFT | SS_NOPREFIX | (aId == idHeaderCaption ? SS_CENTERIMAGE : 0);
    case TKind::kPicture:
      return SS_OWNERDRAW;
    case TKind::kCheckBox:
      // BS_NOTIFY makes the button report focus changes to its parent as well as clicks;
      // WS_TABSTOP lets Tab reach it.
      return BS_AUTOCHECKBOX | BS_NOTIFY | WS_TABSTOP;
    case TKind::kProgressBar:
      return 0;
    case TKind::kButton:
      return BS_PUSHBUTTON | BS_NOTIFY | WS_TABSTOP;
  }
  return 0;
}

const wchar_t* ClassOf(TKind aKind) {
  switch (aKind) {
    case TKind::kText:
    case TKind::kPicture:
      return L"STATIC";
    case TKind::kCheckBox:
    case TKind::kButton:
      return L"BUTTON";
    case TKind::kProgressBar:
      // This class exists only once InitCommonControlsEx has registered it, which RunProgram does
      // before it makes the form.
      return PROGRESS_CLASSW;
  }
  return L"STATIC";
}

}  // namespace

// The table follows the order of TPictureIndex, so a new picture needs its entry at the same
// position; kPictureCount itself is no valid argument.
int PictureResource(TPictureIndex aPicture) {
  static constexpr int kResources[kPictureCount] = {
      IDB_PAGE_INTRODUCTION, IDB_PAGE_CONNECTION, IDB_PAGE_UPDATE,   IDB_PAGE_SUCCESS,
      IDB_PAGE_FAIL,         IDB_HEADER,          IDB_BUTTON_CANCEL, IDB_BUTTON_RESTART,
      IDB_BUTTON_NEXT,       IDB_BUTTON_CLOSE};
  return kResources[aPicture];
}

// Page membership comes from the id alone: ids that share all but their last digit belong
// together, so 127 would match a page id of 120 (both give 12). A page therefore has room for ten
// ids.
std::optional<TPage> PageOf(int aControlId) {
  switch (aControlId / 10) {
    case idIntroductionPage / 10:
      return TPage::pgIntroduction;
    case idConnectionPage / 10:
      return TPage::pgConnection;
    case idUpdatePage / 10:
      return TPage::pgUpdate;
    case idSuccessPage / 10:
      return TPage::pgSuccess;
    case idFailPage / 10:
      return TPage::pgFail;
    default:
      return std::nullopt;
  }
}

TTextColour ColourOf(int aControlId) {
  switch (aControlId) {
    case idHeaderCaption:
      return TTextColour::tcHeader;
    case idFailText:
      return TTextColour::tcFailure;
    case idIntroductionMain:
    case idConnectionMain:
    case idConnectionStep1:
    case idConnectionStep2:
    case idConnectionStep3:
    case idUpdateMain:
    case idSuccessMain:
    case idFailMain:
      return TTextColour::tcMain;
    case idIntroductionHint:
    case idConnectionHint:
    case idUpdateHint:
    case idSuccessHint:
    case idFailHint:
      return TTextColour::tcHint;
    default:
      return TTextColour::tcDefault;
  }
}

std::optional<TPictureIndex> PictureOf(int aControlId) {
  if (aControlId == idHeaderPicture) return piHeader;
  for (std::size_t page = 0; page < std::size(kPages); ++page) {
    if (kPages[page].Picture == aControlId) return static_cast<TPictureIndex>(page);
  }
  return std::nullopt;
}

// Rests on the button ids being consecutive from idCancel in the order of TButton; ButtonOfId
// searches with this same sum, so the two stay in step.
int ButtonId(TButton aButton) {
  return idCancel + static_cast<int>(aButton);
}

std::optional<TButton> ButtonOfId(int aControlId) {
  for (TButton button : kButtons) {
    if (ButtonId(button) == aControlId) return button;
  }
  return std::nullopt;
}

std::wstring Wide(std::string_view aText) {
  return usb::ToWide(aText);
}

// Controls are created with no size and no font of their own; Apply must run before they can be
// seen. aPictures is kept by reference, so the array has to live on and hold its button pictures
// whenever Apply runs.
TLayout::TLayout(HWND aWindow, messages::TLanguage aLanguage,
                 const std::array<std::unique_ptr<TPicture>, kPictureCount>& aPictures)
    : fWindow(aWindow), fPictures(aPictures) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  for (const TControlSpec& spec : kControls) {
    const std::wstring text = spec.Text ? Wide(WindowText(*spec.Text, aLanguage)) : std::wstring();
    // Only the first page and the controls of no page start visible; the flow shows the rest.
    const std::optional<TPage> page = PageOf(spec.Id);
    const bool visible = !page || *page == TPage::pgIntroduction;
    // Restart and Close belong to no page and would otherwise start visible, Close right on top of
    // Next.
    const bool hiddenAtStart =
        spec.Id == idReStart || spec.Id == idClose || spec.Id == idProgressLabel || spec.Id == idProgressBar;
    const DWORD style = WS_CHILD | StyleOf(spec.Kind, spec.Id) | (visible && !hiddenAtStart ? WS_VISIBLE : 0);
    CreateWindowExW(0, ClassOf(spec.Kind), text.c_str(), style, 0, 0, 0, 0, aWindow,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(spec.Id)), instance, nullptr);
  }
  SendMessageW(GetDlgItem(aWindow, idProgressBar), PBM_SETRANGE32, 0, 100);
}

// The controls do not take over the image lists and fonts they are given, so these are released
// here; entries that were never made are null and skipped.
TLayout::~TLayout() {
  for (HIMAGELIST& list : fButtonPictures) {
    if (list) ImageList_Destroy(list);
  }
  if (fFont) DeleteObject(fFont);
  if (fHeaderFont) DeleteObject(fHeaderFont);
}

// The order matters: the new fonts come first because TextHeight measures in fFont, and the old
// ones are deleted only after the controls have been given the new ones. It can run again for
// another DPI; each run replaces fonts, places and button pictures.
void TLayout::Apply(UINT aDpi) {
  fDpi = aDpi == 0 ? 96 : aDpi;
  const HFONT oldFont = fFont;
  const HFONT oldHeaderFont = fHeaderFont;
  // A negative height asks for the character height without the leading: 8 points at 96 DPI give
  // MulDiv(8, 96, 72) = 11 pixels, at 144 DPI 16.
  fFont = CreateFontW(-MulDiv(8, static_cast<int>(fDpi), 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                      DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                      DEFAULT_PITCH | FF_SWISS, L"MS Sans Serif");
  fHeaderFont =
      CreateFontW(-Scale(15), 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                  CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Tahoma");
  for (const TControlSpec& spec : kControls) {
    SendMessageW(GetDlgItem(fWindow, spec.Id), WM_SETFONT,
                 reinterpret_cast<WPARAM>(spec.Id == idHeaderCaption ? fHeaderFont : fFont), FALSE);
  }
  if (oldFont) DeleteObject(oldFont);
  if (oldHeaderFont) DeleteObject(oldHeaderFont);

  Place(idHeaderCaption, 8, 0, kClientWidth - 8 - kHeaderHeight, kHeaderHeight);
  Place(idHeaderPicture, kClientWidth - kHeaderHeight, 0, kHeaderHeight, kHeaderHeight);
  // The pages are laid over each other at the same places, so showing one means hiding the rest.
  for (const TPageTexts& page : kPages) {
    Place(page.Picture, 8, kPageTop + 8, 120, 90);
    Place(page.Main, kTextLeft, kPageTop + 8, kTextWidth, TextHeight(page.Main, kTextWidth));
    // The hint stands on the bottom of the page with as many lines as it needs.
    const int hintHeight = TextHeight(page.Hint, kWideWidth);
    // The bottom edge stays at 22 + 205 - 6 = 221: a hint 26 units high starts at 195.
    Place(page.Hint, 8, kPageTop + kPageHeight - 6 - hintHeight, kWideWidth, hintHeight);
  }
  // The connection steps stand one below the other under the page's main text.
  int top = kPageTop + 8 + TextHeight(idConnectionMain, kTextWidth) + 4;
  // With a main text 39 units high the first step starts at 22 + 8 + 39 + 4 = 73; if that step is
  // 13 high, the second starts at 90.
  for (int step : {idConnectionStep1, idConnectionStep2, idConnectionStep3}) {
    const int height = TextHeight(step, kTextWidth);
    Place(step, kTextLeft, top, kTextWidth, height);
    top += height + 4;
  }
  Place(idUpdateSameVersion, kTextLeft, kPageTop + 96, kClientWidth - 144, 18);
  Place(idFirmwareOnly, kTextLeft, kPageTop + 116, kClientWidth - 144, 18);
  Place(idProgressLabel, 8, kPageTop + 102, 200, 14);
  Place(idProgressBar, 8, kPageTop + 117, kWideWidth, 16);
  Place(idUpdateInfo, 8, kPageTop + 136, kWideWidth, 14);
  Place(idFailText, 8, kPageTop + 102, kWideWidth, 44);
  const int buttonTop = kClientHeight - kButtonPanelHeight + (kButtonPanelHeight - kButtonHeight) / 2;
  for (TButton button : kButtons) {
    // The third and fourth buttons share one place, so at most one of them may be visible at a
    // time.
    static constexpr int kLefts[] = {8, 144, 280, 280};
    Place(ButtonId(button), kLefts[static_cast<int>(button)], buttonTop, kButtonWidth, kButtonHeight);
  }
  MakeButtonPictures();
}

RECT TLayout::HeaderRect() const {
  return {0, 0, Scale(kClientWidth), Scale(kHeaderHeight)};
}

RECT TLayout::ButtonPanelRect() const {
  // Each edge is scaled from its own sum instead of adding scaled parts, so rounding errors do not
  // add up: at 120 DPI the panel runs from 284 to 335.
  return {0, Scale(kClientHeight - kButtonPanelHeight), Scale(kClientWidth), Scale(kClientHeight)};
}

// Takes 96-DPI units. SWP_NOZORDER keeps the order of creation, on which the Tab order rests.
void TLayout::Place(int aId, int aLeft, int aTop, int aWidth, int aHeight) const {
  SetWindowPos(GetDlgItem(fWindow, aId), nullptr, Scale(aLeft), Scale(aTop), Scale(aWidth), Scale(aHeight),
               SWP_NOZORDER | SWP_NOACTIVATE);
}

// Measures in fFont, so it does not suit the header caption. The pixel height is rounded up on the
// way back: at 144 DPI 32 pixels are 21.33 units and become 22, which Place scales to 33, enough
// for the text.
int TLayout::TextHeight(int aId, int aWidth) const {
  const HWND control = GetDlgItem(fWindow, aId);
  const int length = GetWindowTextLengthW(control);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  GetWindowTextW(control, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(length));
  const HDC dc = GetDC(fWindow);
  const HGDIOBJ previous = SelectObject(dc, fFont);
  RECT rect{0, 0, Scale(aWidth), 0};
  // DT_NOPREFIX matches the controls' SS_NOPREFIX, so an "&" is measured as the character that is
  // drawn.
  DrawTextW(dc, text.c_str(), length, &rect, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(dc, previous);
  ReleaseDC(fWindow, dc);
  // Back in 96-DPI units, rounded up so that the last line is never cut.
  return (rect.bottom * 96 + static_cast<int>(fDpi) - 1) / static_cast<int>(fDpi);
}

namespace {

// A copy of a 32-bit picture in grey at half its opacity, for a disabled button.
HBITMAP Greyed(HBITMAP aPicture) {
  // A DIB section is needed since its pixels can be changed in memory. The caller owns the result:
  // null when copying failed, an unchanged copy when the pixels are not 32-bit.
  const auto copy = static_cast<HBITMAP>(CopyImage(aPicture, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  DIBSECTION section{};
  if (!copy || GetObjectW(copy, sizeof section, &section) != sizeof section ||
      section.dsBm.bmBitsPixel != 32 || !section.dsBm.bmBits) {
    return copy;
  }
  auto* pixel = static_cast<BYTE*>(section.dsBm.bmBits);
  const int height = section.dsBm.bmHeight < 0 ? -section.dsBm.bmHeight : section.dsBm.bmHeight;
  // 32-bit rows need no padding, so the whole picture can be walked as one run of pixels.
  const std::size_t count = static_cast<std::size_t>(section.dsBm.bmWidth) * static_cast<std::size_t>(height);
  for (std::size_t i = 0; i < count; ++i, pixel += 4) {
    // The bytes are blue, green, red, alpha. The weights add up to 100, so white stays 255; pure
    // red gives 255 * 30 / 100 = 76.
    const auto grey = static_cast<BYTE>((pixel[0] * 11 + pixel[1] * 59 + pixel[2] * 30) / 100);
    pixel[0] = pixel[1] = pixel[2] = grey;
    pixel[3] = static_cast<BYTE>(pixel[3] / 2);
  }
  return copy;
}

}  // namespace

void TLayout::MakeButtonPictures() {
  for (TButton button : kButtons) {
    const int index = static_cast<int>(button);
    HIMAGELIST& list = fButtonPictures[index];
    if (list) ImageList_Destroy(list);
    // Relies on the button pictures following TButton's order: index 2 gives 6 + 2 = 8, piNext.
    const TPicture& picture = *fPictures[piCancel + index];
    // The pictures are 16 x 16; at a higher DPI the image list scales them once, here.
    const int size = Scale(16);
    // One picture per state of the button: normal, hot, pressed, disabled, default, stylus-hot.
    list = ImageList_Create(size, size, ILC_COLOR32, 6, 0);
    if (!list || !picture.Straight()) continue;
    const auto normal =
        static_cast<HBITMAP>(CopyImage(picture.Straight(), IMAGE_BITMAP, size, size, LR_CREATEDIBSECTION));
    if (!normal) continue;
    // May be null; the disabled state then shows the normal picture.
    const HBITMAP disabled = Greyed(normal);
    for (int state = 0; state < 6; ++state)
      ImageList_Add(list, state == 3 && disabled ? disabled : normal, nullptr);
    // ImageList_Add has copied the pixels, so the bitmaps can go; the list must stay, as the
    // button keeps only its handle.
    DeleteObject(normal);
    if (disabled) DeleteObject(disabled);
    // "Erneut starten" and "Starten"/"Weiter" carry their picture right of the caption.
    const bool right = button == TButton::btReStart || button == TButton::btNext;
    BUTTON_IMAGELIST images{
        list,
        {Scale(4), 0, Scale(4), 0},
        static_cast<UINT>(right ? BUTTON_IMAGELIST_ALIGN_RIGHT : BUTTON_IMAGELIST_ALIGN_LEFT)};
    SendMessageW(GetDlgItem(fWindow, ButtonId(button)), BCM_SETIMAGELIST, 0,
                 reinterpret_cast<LPARAM>(&images));
  }
}

}  // namespace wizard::win32
