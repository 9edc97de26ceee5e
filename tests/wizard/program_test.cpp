// The programs as processes: their command line, a missing display, signals during the update, and
// two of them on one Corvane.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <string>

#include "update/run_log/log_folder.h"

namespace {

// Generous: the machine may be busy with other builds, and a sanitizer build is slower still.
constexpr int kRunTimeoutMs = 240000;

struct TProgramCase {
  const char* name;
  const char* program;
  QStringList arguments;
  int exitCode;
  // Text expected on stdout and on stderr ("" for none expected).
  const char* out;
  const char* err;
};

QProcessEnvironment WithoutDisplay() {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    environment.remove(QString::fromLatin1(name));
  return environment;
}

class ProgramCommandLine : public ::testing::TestWithParam<TProgramCase> {};

TEST_P(ProgramCommandLine, AnswersWithoutADisplay) {
  const TProgramCase& c = GetParam();
  QProcess process;
  process.setProcessEnvironment(WithoutDisplay());
  process.start(QString::fromUtf8(c.program), c.arguments);
  ASSERT_TRUE(process.waitForFinished(kRunTimeoutMs));
  const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
  const QString err = QString::fromLocal8Bit(process.readAllStandardError());
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << err.toStdString();
  EXPECT_EQ(process.exitCode(), c.exitCode) << err.toStdString();
  EXPECT_TRUE(out.contains(QString::fromUtf8(c.out))) << out.toStdString();
  EXPECT_TRUE(err.contains(QString::fromUtf8(c.err))) << err.toStdString();
  // Never Qt's advice to reinstall, and a failure is one line naming the problem, with a hint.
  EXPECT_FALSE(err.contains(QStringLiteral("Reinstalling")));
  if (c.exitCode != 0) {
    EXPECT_LE(err.count(QLatin1Char('\n')), 2) << err.toStdString();
  }
}

const std::vector<TProgramCase> kProgramCases = {
    {"Help", TAVIK_UPDATE, {"--help"}, 0, "--drive <dir>", ""},
    {"Version", TAVIK_UPDATE, {"--version"}, 0, "tavik-update 1.04", ""},
    {"UnknownOption", TAVIK_UPDATE, {"--bogus"}, 2, "", "unknown option '--bogus'"},
    {"StrayArgument", TAVIK_UPDATE, {"now"}, 2, "", "unexpected argument 'now'"},
    {"DriveWithoutFolder", TAVIK_UPDATE, {"--drive"}, 2, "", "option '--drive' needs a value"},
    {"DemoHasNoVersionOptionHere", TAVIK_UPDATE, {"--tavik-version", "0105"}, 2, "", "'--tavik-version'"},
    {"NoDisplay", TAVIK_UPDATE, {}, 1, "", "tavik-update: cannot open a window: no display"},
    {"DemoHelp", TAVIK_UPDATE_DEMO, {"--help"}, 0, "--tavik-version <hex>", ""},
    {"DemoVersionNotHex", TAVIK_UPDATE_DEMO, {"--tavik-version", "zz"}, 2, "", "invalid value 'zz'"},
    {"DemoVersionTooLong", TAVIK_UPDATE_DEMO, {"--tavik-version=10105"}, 2, "", "invalid value '10105'"},
    {"DemoVersionEmpty", TAVIK_UPDATE_DEMO, {"--tavik-version="}, 2, "", "invalid value ''"},
    {"DemoNoDisplay", TAVIK_UPDATE_DEMO, {"--tavik-version", "0105"}, 1, "", "cannot open a window"},
};

INSTANTIATE_TEST_SUITE_P(Table, ProgramCommandLine, ::testing::ValuesIn(kProgramCases),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

// The demo program driving its window offscreen, its output read line by line.
class DrivenDemo {
 public:
  // aDisplay: an X display to show the window on instead of the offscreen platform.
  explicit DrivenDemo(const QString& aTempDir, const QString& aDisplay = {}) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (aDisplay.isEmpty()) {
      environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    } else {
      environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
      environment.insert(QStringLiteral("DISPLAY"), aDisplay);
    }
    // The simulated Corvane's lock file lives there: demos of one test share it, and no others.
    environment.insert(QStringLiteral("TMPDIR"), aTempDir);
    // The run logs too, never the tester's own.
    environment.insert(QStringLiteral("XDG_STATE_HOME"), aTempDir + QStringLiteral("/state"));
    fProcess.setProcessEnvironment(environment);
    fProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    fProcess.start(QStringLiteral(TAVIK_UPDATE_DEMO),
                   {QStringLiteral("--drive"), aTempDir + QStringLiteral("/shots")});
  }
  ~DrivenDemo() {
    if (fProcess.state() != QProcess::NotRunning) {
      fProcess.kill();
      fProcess.waitForFinished();
    }
  }

  // Reads until a line starting with aStart arrived; false at the end of the output or the time.
  bool AwaitLine(const QString& aStart) {
    QDeadlineTimer deadline(kRunTimeoutMs);
    for (;;) {
      while (fProcess.canReadLine()) {
        const QString line = QString::fromUtf8(fProcess.readLine()).trimmed();
        fLines << line;
        if (line.startsWith(aStart)) return true;
      }
      if (fProcess.state() == QProcess::NotRunning || deadline.hasExpired()) return false;
      fProcess.waitForReadyRead(static_cast<int>(qMin<qint64>(deadline.remainingTime(), 1000)));
    }
  }

  // Waits for the end; true when it ended by itself (not by a signal) with aExitCode.
  bool EndsWith(int aExitCode) {
    if (!fProcess.waitForFinished(kRunTimeoutMs)) return false;
    while (fProcess.canReadLine())
      fLines << QString::fromUtf8(fProcess.readLine()).trimmed();
    return fProcess.exitStatus() == QProcess::NormalExit && fProcess.exitCode() == aExitCode;
  }

  // Waits for the end, however it ended; false when the process still runs.
  bool Ends() {
    const bool ended = fProcess.waitForFinished(kRunTimeoutMs);
    while (fProcess.canReadLine())
      fLines << QString::fromUtf8(fProcess.readLine()).trimmed();
    return ended;
  }

  void Signal(int aSignal) { ::kill(static_cast<pid_t>(fProcess.processId()), aSignal); }
  std::string Output() const { return fLines.join(QLatin1Char('\n')).toStdString(); }
  bool Printed(const QString& aStart) const {
    return std::any_of(fLines.begin(), fLines.end(),
                       [&](const QString& aLine) { return aLine.startsWith(aStart); });
  }

 private:
  QProcess fProcess;
  QStringList fLines;
};

TEST(ProgramSignals, DuringTheUpdateAreRefusedAndTheProgramEndsWhenTheUpdateHas) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  DrivenDemo demo(dir.path());
  ASSERT_TRUE(demo.AwaitLine(QStringLiteral("Seite: Aktualisierung"))) << demo.Output();
  // Ctrl+C in the terminal, then the session's end and the terminal's.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    demo.Signal(signal);
    ASSERT_TRUE(demo.AwaitLine(QStringLiteral("Hinweis: Im Moment läuft die Aktualisierung!")))
        << demo.Output();
  }
  // What a write to a display connection that broke raises: the program goes on.
  demo.Signal(SIGPIPE);
  ASSERT_TRUE(demo.AwaitLine(QStringLiteral("Seite: Erfolgreich"))) << demo.Output();
  // The driver leaves the closing to the request: the program ends by itself, successfully.
  EXPECT_TRUE(demo.EndsWith(0)) << demo.Output();
  // It ended well, but it wrote the Tavik: its log is kept among those runs that only looked cannot
  // push out.
  const QDir logs(dir.path() + QStringLiteral("/state/tavik-update"));
  const QStringList files = logs.entryList({QStringLiteral("*-tavik-update-demo.log")}, QDir::Files);
  ASSERT_EQ(files.size(), 1) << logs.path().toStdString();
  EXPECT_EQ(runlog::RunKindOf(logs.filePath(files.first()).toStdString()),
            runlog::TRunKind::rkWritingOrFailed);
}

TEST(ProgramSignals, OutsideTheUpdateCloseTheWindow) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  DrivenDemo demo(dir.path());
  ASSERT_TRUE(demo.AwaitLine(QStringLiteral("Seite: Einleitung"))) << demo.Output();
  demo.Signal(SIGTERM);
  // It ends by closing its window, not by the signal; without an update there is no success.
  EXPECT_TRUE(demo.EndsWith(1)) << demo.Output();
  EXPECT_FALSE(demo.Printed(QStringLiteral("Seite: Aktualisierung"))) << demo.Output();
}

TEST(ProgramLock, ASecondProgramFindsTheCorvaneInUse) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  DrivenDemo first(dir.path());
  ASSERT_TRUE(first.AwaitLine(QStringLiteral("Seite: Aktualisierung"))) << first.Output();
  DrivenDemo second(dir.path());
  ASSERT_TRUE(second.AwaitLine(QStringLiteral("Fehler:"))) << second.Output();
  EXPECT_TRUE(
      second.Printed(QStringLiteral("Fehler: Die Corvane wird gerade von einem anderen Programm verwendet!")))
      << second.Output();
  EXPECT_TRUE(second.EndsWith(1)) << second.Output();
  EXPECT_TRUE(first.AwaitLine(QStringLiteral("Ergebnis: Aktualisierung erfolgreich"))) << first.Output();
  EXPECT_TRUE(first.EndsWith(0)) << first.Output();
}

// An X server of the test's own; its display is known once it is ready for clients.
class TXServer {
 public:
  TXServer() {
    // With -displayfd the server picks a free display and writes its number there when it is ready.
    fProcess.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                            QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    QDeadlineTimer deadline(kRunTimeoutMs);
    while (fProcess.state() != QProcess::NotRunning && !fProcess.canReadLine() && !deadline.hasExpired())
      fProcess.waitForReadyRead(static_cast<int>(qMin<qint64>(deadline.remainingTime(), 1000)));
    if (fProcess.canReadLine()) {
      const QString number = QString::fromLatin1(fProcess.readLine()).trimmed();
      if (!number.isEmpty()) fDisplay = QLatin1Char(':') + number;
    }
  }
  ~TXServer() { Kill(); }
  const QString& Display() const { return fDisplay; }
  void Kill() {
    if (fProcess.state() == QProcess::NotRunning) return;
    fProcess.kill();
    fProcess.waitForFinished();
  }

 private:
  QProcess fProcess;
  QString fDisplay;
};

// The display going away in the middle of the update (an X server that died, a session that was
// cut) ends the program, but only once the update is over and the Tavik has left its boot mode.
TEST(ProgramLostDisplay, TheUpdateRunsToItsEndBeforeTheProgramEnds) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  TXServer server;
  ASSERT_FALSE(server.Display().isEmpty()) << "Xvfb did not start";
  DrivenDemo demo(dir.path(), server.Display());
  ASSERT_TRUE(demo.AwaitLine(QStringLiteral("Seite: Aktualisierung"))) << demo.Output();
  server.Kill();
  ASSERT_TRUE(demo.Ends()) << demo.Output();
  // The window had no time to show the end, but the run's log shows what happened.
  const QDir logs(dir.path() + QStringLiteral("/state/tavik-update"));
  const QStringList files = logs.entryList({QStringLiteral("*-tavik-update-demo.log")}, QDir::Files);
  ASSERT_EQ(files.size(), 1) << logs.path().toStdString();
  QFile file(logs.filePath(files.first()));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const std::string log = file.readAll().toStdString();
  EXPECT_NE(log.find("update succeeded"), std::string::npos) << log;
}

// The command-line tool on the Corvane the window is updating through: the same lock, the same refusal.
TEST(ProgramLock, TheCommandLineToolFindsTheCorvaneInUseWhileTheWindowUpdates) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  DrivenDemo window(dir.path());
  ASSERT_TRUE(window.AwaitLine(QStringLiteral("Seite: Aktualisierung"))) << window.Output();
  QProcess tool;
  tool.setProcessChannelMode(QProcess::MergedChannels);
  tool.start(QStringLiteral(TAVIK_CORVANE), {QStringLiteral("--simulate"), QStringLiteral("--sim-lock"),
                                             dir.path() + QStringLiteral("/tavik-update-demo-corvane.lock"),
                                             QStringLiteral("tavik"), QStringLiteral("update")});
  ASSERT_TRUE(tool.waitForFinished(kRunTimeoutMs));
  const std::string toolOutput = tool.readAll().toStdString();
  EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(tool.exitCode(), 1) << toolOutput;
  EXPECT_NE(toolOutput.find("Die Corvane wird gerade von einem anderen Programm verwendet!"),
            std::string::npos)
      << toolOutput;
  EXPECT_TRUE(window.AwaitLine(QStringLiteral("Ergebnis: Aktualisierung erfolgreich"))) << window.Output();
  EXPECT_TRUE(window.EndsWith(0)) << window.Output();
}

}  // namespace
