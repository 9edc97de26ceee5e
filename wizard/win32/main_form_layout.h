#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "messages/language.h"
#include "wizard/flow/window_texts.h"
#include "wizard/flow/wizard_state.h"
#include "wizard/win32/artwork.h"
#include "wizard/win32/win32_api.h"

namespace wizard::win32 {

// The pictures: one per page, the header's, and one per button.
enum TPictureIndex : int {
  piIntroduction,
  piConnection,
  piUpdate,
  piSuccess,
  piFail,
  piHeader,
  piCancel,
  piRestart,
  piNext,
  piClose,
  kPictureCount
};
int PictureResource(TPictureIndex aPicture);

enum class TTextColour { tcDefault, tcMain, tcHint, tcFailure, tcHeader };

// The page a control belongs to; none for the header and the buttons.
std::optional<TPage> PageOf(int aControlId);
TTextColour ColourOf(int aControlId);
// The picture an owner-drawn control shows; none for other controls.
std::optional<TPictureIndex> PictureOf(int aControlId);
int ButtonId(TButton aButton);
std::optional<TButton> ButtonOfId(int aControlId);

// UTF-8 as the system's wide text.
std::wstring Wide(std::string_view aText);

// The window's controls as the wizard was designed: sizes and places at 96 dots per inch, scaled to
// the window's DPI; fonts ("MS Sans Serif" 8 pt, the header's Tahoma 15 px bold) made for it.
class TLayout {
 public:
  static constexpr int kClientWidth = 392;
  static constexpr int kClientHeight = 268;
  static constexpr int kHeaderHeight = 22;
  static constexpr int kButtonPanelHeight = 41;

  // Makes every control as a child of aWindow with its text in aLanguage.
  TLayout(HWND aWindow, messages::TLanguage aLanguage,
          const std::array<std::unique_ptr<TPicture>, kPictureCount>& aPictures);
  ~TLayout();
  TLayout(const TLayout&) = delete;
  TLayout& operator=(const TLayout&) = delete;

  // Fonts, places and button pictures for aDpi; the texts' heights are measured in the new font.
  void Apply(UINT aDpi);
  UINT Dpi() const { return fDpi; }
  int Scale(int aValue) const { return MulDiv(aValue, static_cast<int>(fDpi), 96); }
  RECT HeaderRect() const;
  RECT ButtonPanelRect() const;

 private:
  void Place(int aId, int aLeft, int aTop, int aWidth, int aHeight) const;
  // The height aId's text needs at aWidth (96-DPI units) in its font.
  int TextHeight(int aId, int aWidth) const;
  void MakeButtonPictures();

  HWND fWindow;
  const std::array<std::unique_ptr<TPicture>, kPictureCount>& fPictures;
  UINT fDpi = 96;
  HFONT fFont = nullptr;
  HFONT fHeaderFont = nullptr;
  HIMAGELIST fButtonPictures[4] = {};
};

}  // namespace wizard::win32
