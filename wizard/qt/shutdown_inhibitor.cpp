/*
 * Asks logind over the system bus to block shutdown and sleep, and holds the lock through the file
 * descriptor it answers with: the block lasts until the descriptor is closed. Having no bus, a
 * refusal or a timeout all come back as null, which the member Take reports as false.
 */
#include "wizard/qt/shutdown_inhibitor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>

#include "wizard/qt/texts.h"

namespace wizard {
namespace {

// Long enough for a busy logind, short enough not to hold up the start of the update for long.
constexpr int kInhibitCallTimeoutMs = 3000;

}  // namespace

std::unique_ptr<TShutdownInhibitor> TShutdownInhibitor::Take() {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) return nullptr;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
      QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
  call << QStringLiteral("shutdown:sleep") << texts::ApplicationTitle() << texts::InhibitReason()
       << QStringLiteral("block");
  const QDBusReply<QDBusUnixFileDescriptor> reply = bus.call(call, QDBus::Block, kInhibitCallTimeoutMs);
  if (!reply.isValid() || !reply.value().isValid()) return nullptr;
  return std::make_unique<TShutdownInhibitor>(reply.value());
}

}  // namespace wizard

namespace wizard {

bool TLogindShutdownInhibition::Take() {
  std::unique_ptr<TShutdownInhibitor> lock = TShutdownInhibitor::Take();
  const bool taken = lock != nullptr;
  // Locked only after the bus call, so a Release meanwhile needn't wait up to 3 seconds. A failed
  // Take also drops a lock held before.
  std::lock_guard guard(fMutex);
  fLock = std::move(lock);
  return taken;
}

void TLogindShutdownInhibition::Release() {
  std::lock_guard guard(fMutex);
  fLock.reset();
}

}  // namespace wizard
