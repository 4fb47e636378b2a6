#include "settings.h"

#include <QRegularExpression>
#include <QUrlQuery>

#include "orb/orb_registry.h"
#include "orb/orb_files.h"
#include "shell/shell.h"

namespace orb {

int ReadUserChoice(const char* name, int def) {
  const OrbRegistry machine(HKEY_LOCAL_MACHINE, kSettingsKey);
  const OrbRegistry user(HKEY_CURRENT_USER, kSettingsKey);
  // A value of another type counts as absent, on either key: a machine value that cannot be
  // read does not hide the user's own choice, nor a user value the machine's.
  int value = def;
  try {
    value = machine.ReadInteger(name, def);
  } catch (const OrbRegistryError&) {
  }
  try {
    value = user.ReadInteger(name, value);
  } catch (const OrbRegistryError&) {
  }
  return value;
}

void WriteUserChoice(const char* name, int value) {
  OrbRegistry user(HKEY_CURRENT_USER, kSettingsKey);
  try {
    user.WriteInteger(name, value);
  } catch (const OrbRegistryError&) {
    // The results of writes are ignored.
  }
}

QString ReadMachineString(const char* name, const QString& def) {
  const OrbRegistry machine(HKEY_LOCAL_MACHINE, kSettingsKey);
  try {
    return QString::fromStdString(machine.ReadString(name, def.toStdString()));
  } catch (const OrbRegistryError&) {
    return def;
  }
}

QString ReadAppPath() {
  const QString own = QString::fromStdString(OrbUTILS::InstallationFolder());
  QString path = ReadMachineString("AppPath", own);
  if (path.trimmed().isEmpty()) path = own;
  if (!path.isEmpty() && !path.endsWith('/')) path += '/';
  return path;
}

QUrl SafeAddress(const QString& address) {
  const QString text = address.trimmed();
  if (text.isEmpty()) return QUrl();
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid()) return QUrl();
  const QString scheme = url.scheme().toLower();
  if ((scheme == "http" || scheme == "https") && !url.host().isEmpty()) return url;
  if (scheme == "mailto" && !url.path().isEmpty()) return url;
  return QUrl();
}

bool OpenAddress(const QString& address) {
  const QUrl url = SafeAddress(address);
  return !url.isEmpty() && shell::ShellOpen(url.toString(QUrl::FullyEncoded));
}

QUrl MailtoAddress(const QString& recipient, const QString& subject, const QString& body) {
  static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+$"));
  if (!plain.match(recipient).hasMatch()) return QUrl();
  QUrl url;
  url.setScheme(QStringLiteral("mailto"));
  url.setPath(recipient);
  QUrlQuery query;
  // Every reserved character of the values is encoded, so a text cannot add header fields.
  auto encoded = [](const QString& v) { return QString::fromLatin1(QUrl::toPercentEncoding(v)); };
  query.addQueryItem(QStringLiteral("subject"), encoded(subject));
  query.addQueryItem(QStringLiteral("body"), encoded(body));
  url.setQuery(query);
  return url;
}

}  // namespace orb
