// A stand-in for logind's manager on a private bus, for the shutdown tests:
//
//   fake_logind ADDRESS SERVICE accept|refuse LOG
//
// serves Reboot and PowerOff of org.freedesktop.login1.Manager at /org/freedesktop/login1
// under SERVICE, appends each call to LOG as "Reboot false" (the method and its interactive
// flag), and answers it, or refuses it with org.freedesktop.DBus.Error.AccessDenied. It ends
// by itself after 60 seconds.
#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVirtualObject>

#include <cstdio>
#include <fstream>

namespace {

class Manager : public QDBusVirtualObject {
 public:
  Manager(bool refuse, std::string log) : refuse_(refuse), log_(std::move(log)) {}
  QString introspect(const QString&) const override {
    return QStringLiteral(
        "<interface name=\"org.freedesktop.login1.Manager\">"
        "<method name=\"Reboot\"><arg name=\"interactive\" type=\"b\" direction=\"in\"/></method>"
        "<method name=\"PowerOff\"><arg name=\"interactive\" type=\"b\" direction=\"in\"/></method>"
        "</interface>");
  }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() != QLatin1String("org.freedesktop.login1.Manager") ||
        (message.member() != QLatin1String("Reboot") && message.member() != QLatin1String("PowerOff")))
      return false;
    const QList<QVariant> args = message.arguments();
    const bool interactive = !args.isEmpty() && args.first().toBool();
    std::ofstream(log_, std::ios::app) << message.member().toStdString() << (interactive ? " true" : " false")
                                       << (args.size() == 1 ? "" : " (wrong arguments)") << "\n";
    connection.send(refuse_ ? message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                                                       QStringLiteral("refused"))
                            : message.createReply());
    return true;
  }

 private:
  bool refuse_;
  std::string log_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: fake_logind ADDRESS SERVICE accept|refuse LOG\n");
    return 2;
  }
  QCoreApplication app(argc, argv);
  QDBusConnection bus = QDBusConnection::connectToBus(QString::fromUtf8(argv[1]), QStringLiteral("fake"));
  Manager manager(std::string(argv[3]) == "refuse", argv[4]);
  if (!bus.isConnected() || !bus.registerVirtualObject(QStringLiteral("/org/freedesktop/login1"), &manager) ||
      !bus.registerService(QString::fromUtf8(argv[2])))
    return 1;
  QTimer::singleShot(60000, &app, &QCoreApplication::quit);
  return app.exec();
}
