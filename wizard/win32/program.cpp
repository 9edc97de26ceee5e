/*
 * Takes the process from its command line to its exit code. Help, version and error lines are
 * answered by Tell and end the run before anything else is set up; a normal run opens the log,
 * chooses and binds the platform, builds the form and pumps messages. Set-up and tear-down mirror
 * each other: the platform is bound before the form exists and unbound after it is gone, and the
 * log ends last with the result. The same title captions the message boxes shown on the way.
 */
#include "wizard/win32/program.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "containers/container_ui.h"
#include "link/usb.h"
#include "link/windows/wide_text.h"
#include "resources/carried_resources.h"
#include "update/random.h"
#include "update/reports/report_tap.h"
#include "update/run_log/report_log.h"
#include "update/run_log/run_log.h"
#include "wizard/flow/window_texts.h"
#include "wizard/win32/main_form.h"
#include "wizard/win32/win32_api.h"

namespace wizard::win32 {
namespace {

// Index 0 is the program itself and is skipped. When the split fails the list is empty, as if no
// argument was given; one LocalFree releases the array together with its strings.
std::vector<std::string> Arguments() {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 1; wide && i < count; ++i)
    arguments.push_back(usb::FromWide(wide[i]));
  if (wide) LocalFree(wide);
  return arguments;
}

// A window program has no console of its own: answers go to the one it was started from, or to
// where its output was sent; a box when there is neither.
void Tell(const std::string& aText, bool aError, const std::wstring& aCaption) {
  const DWORD stream = aError ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE;
  HANDLE handle = GetStdHandle(stream);
  // Attaching is tried only without a usable handle, so redirected output is kept; the handle is
  // asked for again because attaching can supply it.
  if ((!handle || handle == INVALID_HANDLE_VALUE) && AttachConsole(ATTACH_PARENT_PROCESS))
    handle = GetStdHandle(stream);
  DWORD written = 0;
  if (handle && handle != INVALID_HANDLE_VALUE &&
      WriteFile(handle, aText.data(), static_cast<DWORD>(aText.size()), &written, nullptr)) {
    return;
  }
  MessageBoxW(nullptr, usb::ToWide(aText).c_str(), aCaption.c_str(),
              aError ? MB_ICONERROR : MB_ICONINFORMATION);
}

// Any desktop language but English gives German, so a French desktop starts in German too.
messages::TLanguage DesktopLanguage() {
  return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_ENGLISH ? messages::TLanguage::lEnglish
                                                                   : messages::TLanguage::lGerman;
}

class TBoxContainerUi : public containers::TContainerUi {
 public:
  explicit TBoxContainerUi(std::wstring aCaption) : fCaption(std::move(aCaption)) {}
  void ShowErrorBox(const std::string& aText) override {
    MessageBoxW(nullptr, usb::ToWide(aText).c_str(), fCaption.c_str(), MB_OK | MB_ICONERROR);
  }
  // The containers' designer dialogs are a developer's; the wizard never edits its carried data.
  std::optional<std::string> OpenFileDialog(const containers::TOpenFileRequest&) override {
    return std::nullopt;
  }

 private:
  std::wstring fCaption;
};

int RunMessageLoop(TMainForm& aForm) {
  MSG message{};
  BOOL got = FALSE;
  // GetMessageW gives 0 on WM_QUIT and -1 on failure, so a plain truth test would keep looping on
  // errors.
  while ((got = GetMessageW(&message, nullptr, 0, 0)) > 0) {
    // PreTranslate must come first: IsDialogMessageW would turn Enter and Escape into button
    // commands itself.
    if (aForm.PreTranslate(message)) continue;
    // Tab between the controls and access keys, as in any dialog.
    if (aForm.Window() && IsDialogMessageW(aForm.Window(), &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return got < 0 ? 1 : static_cast<int>(message.wParam);
}

}  // namespace

int RunProgram(const TCommandLineSpec& aSpec,
               const std::function<platform::TPlatformChoice(const TCommandLine&)>& aChoosePlatform) {
  const TCommandLine line = ParseCommandLine(aSpec, Arguments());
  const messages::TLanguage language = line.Language.value_or(DesktopLanguage());
  const std::wstring title = usb::ToWide(WindowText(TWindowText::wtApplicationTitle, language));
  switch (line.Action) {
    case TCommandLine::TAction::caHelp:
      Tell(Usage(aSpec), false, title);
      return 0;
    case TCommandLine::TAction::caVersion:
      Tell(aSpec.Program + " " + aSpec.Version + "\n", false, title);
      return 0;
    case TCommandLine::TAction::caError:
      Tell(aSpec.Program + ": " + line.Error + "\nTry '" + aSpec.Program + " --help'.\n", true, title);
      return 2;
    case TCommandLine::TAction::caRun:
      break;
  }

  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  update::SeedRandomFromClock();
  resources::RegisterCarriedResources();
  // Static, so the address handed over stays valid after this function returns.
  static TBoxContainerUi containerUi(title);
  containers::SetContainerUi(&containerUi);
  // Rethrowing is the way to reach the exception's type; one not derived from std::exception keeps
  // the general text.
  usb::SetApplicationExceptionHandler([language, title](component::TComponent*, std::exception_ptr aError) {
    std::string text(WindowText(TWindowText::wtUnknownError, language));
    try {
      std::rethrow_exception(aError);
    } catch (const std::exception& e) {
      text = e.what();
    } catch (...) {
    }
    MessageBoxW(nullptr, usb::ToWide(text).c_str(), title.c_str(), MB_OK | MB_ICONERROR);
  });

  runlog::OpenProcessLog(aSpec.Program, aSpec.Version, LoggedOptions(line));
  // Holds the simulated devices, if any, for as long as the window runs.
  platform::TPlatformChoice platform = aChoosePlatform(line);
  if (runlog::ProcessLog().Trace() && platform.Platform) {
    platform.Platform =
        std::make_shared<reports::TReportTap>(platform.Platform, std::make_shared<runlog::TReportLog>());
  }
  usb::BindHidPlatform(platform.Platform);
  int result = 1;
  {
    // The block destroys the form, which lets a running update end first, while the platform is
    // still bound.
    TMainForm form(platform.Platform, language);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    // wShowWindow holds a value only when the flag is set.
    const int show = (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : SW_SHOWNORMAL;
    if (form.Create(show)) result = RunMessageLoop(form);
  }
  usb::BindHidPlatform(nullptr);
  // A run that started an update or failed keeps its log among those support needs.
  runlog::ProcessLog().End(result);
  return result;
}

}  // namespace wizard::win32
