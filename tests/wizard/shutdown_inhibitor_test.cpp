// The logind inhibitor lock against a login manager of the test's own, on a private message bus
// that stands in for the system bus.
#include "wizard/qt/shutdown_inhibitor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusUnixFileDescriptor>
#include <QProcess>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "wizard/qt/texts.h"

namespace {

struct TInhibitCall {
  QString what;
  QString who;
  QString why;
  QString mode;
};

// Records each Inhibit call and hands out the write end of a pipe; the test sees the lock go when the
// read end reports end of file, i.e. when every copy of the write end is closed.
class TFakeLoginManager : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

 public:
  std::atomic<bool> refuse{false};

  std::vector<TInhibitCall> Calls() {
    std::lock_guard lock(fMutex);
    return fCalls;
  }
  // The read end of the pipe behind the last lock handed out; -1 before the first.
  int LockReadEnd() {
    std::lock_guard lock(fMutex);
    return fReadEnd;
  }

 public slots:
  QDBusUnixFileDescriptor Inhibit(const QString& aWhat, const QString& aWho, const QString& aWhy,
                                  const QString& aMode) {
    std::lock_guard lock(fMutex);
    fCalls.push_back({aWhat, aWho, aWhy, aMode});
    if (refuse) {
      sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Permission denied"));
      return {};
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
      sendErrorReply(QDBusError::Failed, QStringLiteral("pipe"));
      return {};
    }
    if (fReadEnd >= 0) ::close(fReadEnd);
    fReadEnd = ends[0];
    QDBusUnixFileDescriptor lockEnd(ends[1]);  // keeps a copy of its own
    ::close(ends[1]);
    return lockEnd;
  }

 private:
  std::mutex fMutex;
  std::vector<TInhibitCall> fCalls;
  int fReadEnd = -1;
};

// Whether the read end reports end of file within the time: the lock's last holder has let go.
bool ClosedWithin(int aReadEnd, std::chrono::milliseconds aTime) {
  pollfd p{aReadEnd, POLLIN, 0};
  const int ready = ::poll(&p, 1, static_cast<int>(aTime.count()));
  if (ready <= 0) return false;
  char byte;
  return ::read(aReadEnd, &byte, 1) == 0;
}

std::string gBusAddress;

class ShutdownInhibitor : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(gBusAddress.empty());
    // The login manager answers from its own thread: the lock is taken with a blocking call.
    fManager.moveToThread(&fManagerThread);
    fManagerThread.start();
    fConnection = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(QString::fromStdString(gBusAddress), QStringLiteral("login1")));
    ASSERT_TRUE(fConnection->isConnected());
    ASSERT_TRUE(fConnection->registerService(QStringLiteral("org.freedesktop.login1")));
    ASSERT_TRUE(fConnection->registerObject(QStringLiteral("/org/freedesktop/login1"), &fManager,
                                            QDBusConnection::ExportAllSlots));
  }
  void TearDown() override {
    fConnection->unregisterObject(QStringLiteral("/org/freedesktop/login1"));
    fConnection->unregisterService(QStringLiteral("org.freedesktop.login1"));
    fConnection.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("login1"));
    fManagerThread.quit();
    fManagerThread.wait();
    if (const int readEnd = fManager.LockReadEnd(); readEnd >= 0) ::close(readEnd);
  }

  TFakeLoginManager fManager;
  QThread fManagerThread;
  std::unique_ptr<QDBusConnection> fConnection;
};

TEST_F(ShutdownInhibitor, BlocksShutdownAndSleepWhileHeldAndLetsGoWhenDestroyed) {
  auto inhibitor = wizard::TShutdownInhibitor::Take();
  ASSERT_NE(inhibitor, nullptr);
  const auto calls = fManager.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].what, QStringLiteral("shutdown:sleep"));
  EXPECT_EQ(calls[0].who, wizard::texts::ApplicationTitle());
  EXPECT_EQ(calls[0].why, wizard::texts::InhibitReason());
  EXPECT_EQ(calls[0].mode, QStringLiteral("block"));

  const int readEnd = fManager.LockReadEnd();
  ASSERT_GE(readEnd, 0);
  EXPECT_FALSE(ClosedWithin(readEnd, std::chrono::milliseconds(200)));
  inhibitor.reset();
  EXPECT_TRUE(ClosedWithin(readEnd, std::chrono::seconds(30)));
}

// As the wizard's flow holds it: taken on its worker thread, let go on the window's.
TEST_F(ShutdownInhibitor, TheFlowsHoldIsTakenOffTheWindowThreadAndLetGo) {
  wizard::TLogindShutdownInhibition inhibition;
  bool taken = false;
  std::thread worker([&] { taken = inhibition.Take(); });
  worker.join();
  ASSERT_TRUE(taken);
  const int readEnd = fManager.LockReadEnd();
  ASSERT_GE(readEnd, 0);
  EXPECT_FALSE(ClosedWithin(readEnd, std::chrono::milliseconds(200)));
  inhibition.Release();
  EXPECT_TRUE(ClosedWithin(readEnd, std::chrono::seconds(30)));
}

TEST_F(ShutdownInhibitor, ARefusingLoginManagerLeavesNoLockAndNoFailure) {
  fManager.refuse = true;
  EXPECT_EQ(wizard::TShutdownInhibitor::Take(), nullptr);
  EXPECT_EQ(fManager.Calls().size(), 1u);
}

TEST_F(ShutdownInhibitor, NoLoginManagerOnTheBusLeavesNoLock) {
  fConnection->unregisterService(QStringLiteral("org.freedesktop.login1"));
  EXPECT_EQ(wizard::TShutdownInhibitor::Take(), nullptr);
  EXPECT_TRUE(fManager.Calls().empty());
}

}  // namespace

// A private message bus in place of the system bus, started before anything connects to one.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  QProcess daemon;
  daemon.start(QStringLiteral("dbus-daemon"),
               {QStringLiteral("--session"), QStringLiteral("--fork"), QStringLiteral("--print-address=1"),
                QStringLiteral("--print-pid=1")});
  if (!daemon.waitForFinished(30000) || daemon.exitCode() != 0) {
    std::fprintf(stderr, "dbus-daemon did not start: %s\n", qPrintable(daemon.readAllStandardError()));
    return 1;
  }
  const QList<QByteArray> lines = daemon.readAllStandardOutput().split('\n');
  if (lines.size() < 2) return 1;
  gBusAddress = lines[0].trimmed().toStdString();
  const pid_t daemonPid = static_cast<pid_t>(lines[1].trimmed().toLong());
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", gBusAddress.c_str(), 1);

  int result;
  {
    QCoreApplication app(argc, argv);
    result = RUN_ALL_TESTS();
  }
  if (daemonPid > 0) ::kill(daemonPid, SIGTERM);
  return result;
}

#include "shutdown_inhibitor_test.moc"
