// Restart and power off through logind over D-Bus.
#include "orb/orb_files.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>

#include <atomic>

#include "internal.h"

namespace OrbUTILS {

namespace detail {

LoginManager& ShutdownTarget() {
  static LoginManager target;
  return target;
}

}  // namespace detail

namespace {

constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kManagerInterface = "org.freedesktop.login1.Manager";
constexpr int kTimeoutMs = 10000;

}  // namespace

bool ShutdownWindows(bool restart, bool /*force*/) {
  try {
    const detail::LoginManager& target = detail::ShutdownTarget();
    // A connection of its own per call: the program's windows may use the bus as well.
    static std::atomic<int> calls{0};
    const QString name = QStringLiteral("orb-shutdown-%1").arg(++calls);
    bool ok = false;
    {
      QDBusConnection bus = target.busAddress.empty()
                                ? QDBusConnection::connectToBus(QDBusConnection::SystemBus, name)
                                : QDBusConnection::connectToBus(QString::fromStdString(target.busAddress), name);
      if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(QString::fromStdString(target.service), kManagerPath,
                                                           kManagerInterface,
                                                           restart ? QStringLiteral("Reboot") : QStringLiteral("PowerOff"));
        call << false;  // interactive: no authorisation prompt
        const QDBusMessage reply = bus.call(call, QDBus::Block, kTimeoutMs);
        ok = reply.type() == QDBusMessage::ReplyMessage;
      }
    }
    QDBusConnection::disconnectFromBus(name);
    return ok;
  } catch (...) {
    return false;
  }
}

}  // namespace OrbUTILS
