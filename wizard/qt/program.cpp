#include "wizard/qt/program.h"

#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "link/hid_platform.h"
#include "update/reports/report_tap.h"
#include "update/run_log/report_log.h"
#include "update/run_log/run_log.h"
#include "wizard/qt/application.h"
#include "wizard/qt/close_signals.h"
#include "wizard/qt/demo_driver.h"
#include "wizard/qt/drive_timeline.h"
#include "wizard/qt/main_form.h"
#include "wizard/qt/texts.h"

namespace wizard {
namespace {

// While the application object is made, Qt ends the process through a fatal message when no display
// can be reached, with a long text about reinstalling. Say in one line what is wrong instead.
const TCommandLineSpec* gStartingProgram = nullptr;
std::vector<QString> gStartMessages;

void StartMessageHandler(QtMsgType aType, const QMessageLogContext&, const QString& aMessage) {
  if (aType != QtFatalMsg) {
    gStartMessages.push_back(aMessage);
    return;
  }
  // The first thing the platform complained about names the cause ("could not connect to display").
  QString reason =
      gStartMessages.empty() ? QStringLiteral("no window system could be used") : gStartMessages.front();
  reason = reason.section(QLatin1Char('\n'), 0, 0).trimmed();
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
      qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    reason = QStringLiteral("no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
  }
  std::fprintf(stderr, "%s: cannot open a window: %s\n", gStartingProgram->Program.c_str(),
               reason.toLocal8Bit().constData());
  std::fflush(stderr);
  _exit(1);
}

std::unique_ptr<QApplication> OpenApplication(int& aArgc, char** aArgv, const TCommandLineSpec& aSpec) {
  gStartingProgram = &aSpec;
  const QtMessageHandler previous = qInstallMessageHandler(StartMessageHandler);
  // Qt reads its own options from argv; ours were checked already, so hand it the program name only.
  auto application = std::make_unique<QApplication>(aArgc, aArgv);
  qInstallMessageHandler(previous);
  for (const QString& message : gStartMessages)
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
  gStartMessages.clear();
  return application;
}

// Says "first paint" on standard output once the window has been painted and put on the screen for
// the first time, then ends the program: the start-up bench times a start to that line.
class TFirstPaintExit final : public QObject {
 public:
  explicit TFirstPaintExit(QWidget& aWindow) : fWindow(aWindow) { fWindow.installEventFilter(this); }
  ~TFirstPaintExit() override { fWindow.removeEventFilter(this); }
  TFirstPaintExit(const TFirstPaintExit&) = delete;
  TFirstPaintExit& operator=(const TFirstPaintExit&) = delete;

  bool eventFilter(QObject* aWatched, QEvent* aEvent) override {
    if (aWatched == &fWindow && aEvent->type() == QEvent::Paint && !fPainted) {
      fPainted = true;
      // Queued: it runs once the paint under way, and the flush to the screen after it, are done.
      QMetaObject::invokeMethod(
          this,
          [] {
            std::printf("first paint\n");
            std::fflush(stdout);
            QApplication::quit();
          },
          Qt::QueuedConnection);
    }
    return false;
  }

 private:
  QWidget& fWindow;
  bool fPainted = false;
};

}  // namespace

int RunProgram(int aArgc, char** aArgv, const TCommandLineSpec& aSpec,
               const std::function<platform::TPlatformChoice(const TCommandLine&)>& aChoosePlatform) {
  // Before any thread exists, Qt's included.
  BlockCloseSignals();
  // The display connection's writes raise SIGPIPE once the X server is gone, which would end the
  // process on the spot in the middle of an update. Ignored, the write fails, Qt ends the program
  // through exit(), and the running update is waited for there.
  std::signal(SIGPIPE, SIG_IGN);
  const TCommandLine line = ParseCommandLine(aSpec, std::vector<std::string>(aArgv + 1, aArgv + aArgc));
  switch (line.Action) {
    case TCommandLine::TAction::caHelp:
      std::fputs(Usage(aSpec).c_str(), stdout);
      return 0;
    case TCommandLine::TAction::caVersion:
      std::printf("%s %s\n", aSpec.Program.c_str(), aSpec.Version.c_str());
      return 0;
    case TCommandLine::TAction::caError:
      std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", aSpec.Program.c_str(), line.Error.c_str(),
                   aSpec.Program.c_str());
      return 2;
    case TCommandLine::TAction::caRun:
      break;
  }

  int qtArgc = 1;
  const std::unique_ptr<QApplication> application = OpenApplication(qtArgc, aArgv, aSpec);
  PrepareApplication(*application);
  if (line.Language) texts::SetLanguage(*line.Language);
  runlog::OpenProcessLog(aSpec.Program, aSpec.Version, LoggedOptions(line));
  // Holds the simulated devices, if any, for as long as the window runs.
  platform::TPlatformChoice platform = aChoosePlatform(line);
  if (runlog::ProcessLog().Trace()) {
    platform.Platform =
        std::make_shared<reports::TReportTap>(platform.Platform, std::make_shared<runlog::TReportLog>());
  }
  usb::BindHidPlatform(platform.Platform);

  int result = 0;
  {
    TMainForm form(platform.Platform);
    TCloseSignals closeSignals;
    QObject::connect(&closeSignals, &TCloseSignals::CloseRequested, &form, [&form] { form.RequestClose(); });
    std::unique_ptr<TFirstPaintExit> firstPaint;
    if (line.QuitAtFirstPaint) firstPaint = std::make_unique<TFirstPaintExit>(form);
    form.show();

    std::unique_ptr<TDemoDriver> driver;
    std::unique_ptr<TDriveTimeline> timeline;
    if (line.Drive) {
      QDir shots(QString::fromStdString(*line.Drive));
      shots.mkpath(QStringLiteral("."));
      driver = std::make_unique<TDemoDriver>(form, shots, [](const QString& aLine) {
        std::printf("%s\n", aLine.toLocal8Bit().constData());
        std::fflush(stdout);
      });
      if (line.SimTimeline && platform.Simulated) {
        timeline = std::make_unique<TDriveTimeline>(platform.Simulated->Corvane, *line.SimTimeline);
        driver->ReportMarks([&timeline](TDemoDriver::TMark aMark) { timeline->Mark(aMark); }, false);
        driver->DriveRounds(line.DriveRounds);
      }
      driver->Start();
    }
    result = application->exec();
    if (driver) result = driver->Succeeded() ? 0 : 1;
  }
  usb::BindHidPlatform(nullptr);
  // A run that started an update or failed keeps its log among those support needs.
  runlog::ProcessLog().End(result);
  return result;
}

}  // namespace wizard
