#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "link/hid_platform.h"
#include "link/os/windows/windows_api.h"
#include "messages/language.h"
#include "wizard/flow/clock.h"
#include "wizard/flow/wizard_flow.h"
#include "wizard/flow/wizard_view.h"
#include "wizard/win32/artwork.h"
#include "wizard/win32/main_form_layout.h"
#include "wizard/win32/notice_watch.h"
#include "wizard/win32/shutdown_block.h"
#include "wizard/win32/win32_dispatcher.h"

namespace wizard::win32 {

// The wizard's window on Windows: plain Win32 controls drawing TWizardFlow's state, and the user's
// input turned into the flow's commands.
class TMainForm final : public IWizardView {
 public:
  TMainForm(std::shared_ptr<usb::IHidPlatform> aPlatform, messages::TLanguage aLanguage);
  // Lets a running update end first (without the window, once the window is gone).
  ~TMainForm();
  TMainForm(const TMainForm&) = delete;
  TMainForm& operator=(const TMainForm&) = delete;

  // Makes the window at its stored place and shows it; false when the system refused.
  bool Create(int aShow);
  HWND Window() const { return fWindow; }

  // Keys and mouse buttons the window handles before any control sees them: Enter and Escape go to
  // the flow, and a click that began on the page before is swallowed. True when aMessage was used.
  bool PreTranslate(const MSG& aMessage);

  void StateChanged() override;
  void CloseWindow() override;

 private:
  static constexpr UINT kNoticesWaiting = WM_APP + 2;

  static LRESULT CALLBACK WindowProc(HWND aWindow, UINT aMessage, WPARAM aWParam, LPARAM aLParam);
  LRESULT Handle(UINT aMessage, WPARAM aWParam, LPARAM aLParam);
  void Command(int aId, int aNotification);
  LRESULT ControlColour(HDC aDc, HWND aControl);
  void Paint();
  void DrawPicture(const DRAWITEMSTRUCT& aItem);

  void FormCreate();
  void FormDestroy();
  void Close();
  void ShowNotice(const std::wstring& aText);
  void CloseNotice();
  // The message box ShowNotice keeps open, found among the thread's windows; null when none is.
  HWND OpenNotice() const;

  void DrawPage(TPage aPage);
  void DrawButtons(const TWizardState& aState);
  void DrawFocus(const TWizardState& aState);
  HWND Control(int aId) const { return GetDlgItem(fWindow, aId); }
  std::wstring Text(TWindowText aText) const;
  std::wstring MessageText(const messages::TMessage& aMessage) const;

  std::shared_ptr<usb::IHidPlatform> fPlatform;
  const messages::TLanguage fLanguage;
  TWin32Dispatcher fDispatcher;
  TShutdownBlock fShutdownBlock;
  TSteadyClock fClock;
  std::unique_ptr<TWizardFlow> fFlow;
  std::unique_ptr<TLayout> fLayout;
  std::unique_ptr<TNoticeWatch> fNoticeWatch;
  std::array<std::unique_ptr<TPicture>, kPictureCount> fPictures;
  HWND fWindow = nullptr;
  HBRUSH fHeaderBrush = nullptr;
  std::optional<TPage> fShownPage;
  std::wstring fShownStatus;
  std::wstring fShownFailure;
  bool fDrawing = false;
  bool fWasBusy = false;
  bool fNoticeOpen = false;
};

}  // namespace wizard::win32
