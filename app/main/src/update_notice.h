#pragma once
// The update notice: the maker's version text, fetched in the background over https from the
// host of the machine setting "UpdateHost" (none by default, so no request is made), with a
// time limit. The reply counts only when it is 1 to 49 bytes long and reads as a version
// number; a newer version than the program's own is then told once in the message dialog, as
// plain text.
#include <functional>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

namespace orb {

inline constexpr const char* kUpdatePath = "/downloads/version/CrvClipwave.ver";
inline constexpr int kUpdateTimeoutMs = 10000;

// https://host/downloads/version/CrvClipwave.ver; empty for an empty or malformed host.
QUrl UpdateAddress(const QString& host);
// The version text of a reply: the bytes, one character each, when there are 1 to 49 of them
// and they read as a version number ("2", "1.2.10", "3,1"); empty otherwise.
QString VersionText(const QByteArray& reply);
// Whether the fetched version is newer than the own one.
bool IsNewerVersion(const QString& fetched, const QString& own);

class UpdateNotice : public QObject {
 public:
  // Called on the GUI thread with the new version when it is newer than own.
  UpdateNotice(QString own, std::function<void(const QString& version)> notify);
  ~UpdateNotice() override;
  // Starts the fetch; false (nothing asked) for an empty or malformed host.
  bool Start(const QString& host);
  bool Running() const { return reply_ != nullptr; }

 private:
  void Finished();
  QString own_;
  std::function<void(const QString&)> notify_;
  QNetworkAccessManager* network_ = nullptr;
  QNetworkReply* reply_ = nullptr;
  QByteArray data_;
  bool tooLong_ = false;
};

}  // namespace orb
