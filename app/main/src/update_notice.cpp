/*
 * Fetches a short version text over https and reports it when it is newer than the program's own.
 * Start builds the address and sends one request at a time; readyRead gathers bytes in data_, and
 * Finished validates them and calls notify_. A non-null reply_ marks a running request and blocks
 * a second Start.
 */
#include "update_notice.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

#include "orb/orb_version.h"

namespace orb {

namespace {
constexpr int kMaxVersionBytes = 50;
}

QUrl UpdateAddress(const QString& host) {
  const QString name = host.trimmed();
  if (name.isEmpty()) return QUrl();
  QUrl url;
  url.setScheme(QStringLiteral("https"));
  url.setHost(name, QUrl::StrictMode);
  url.setPath(QLatin1String(kUpdatePath));
  if (!url.isValid() || url.host().isEmpty()) return QUrl();
  return url;
}

QString VersionText(const QByteArray& reply) {
  if (reply.isEmpty() || reply.size() >= kMaxVersionBytes) return QString();
  const QString text = QString::fromLatin1(reply).trimmed();
  // One to four groups of up to nine digits, parted by dots or commas: "1.2.10" passes, "v2" and
  // "1.2.3.4.5" do not.
  static const QRegularExpression version(QStringLiteral("^[0-9]{1,9}([.,][0-9]{1,9}){0,3}$"));
  return version.match(text).hasMatch() ? text : QString();
}

bool IsNewerVersion(const QString& fetched, const QString& own) {
  return !fetched.isEmpty() && CompareVersions(fetched.toStdString(), own.toStdString()) > 0;
}

UpdateNotice::UpdateNotice(QString own, std::function<void(const QString&)> notify)
    : own_(std::move(own)), notify_(std::move(notify)) {}

UpdateNotice::~UpdateNotice() {
  if (reply_) {
    // abort() emits finished, so the signals are cut first; otherwise Finished would run on an
    // object being destroyed.
    reply_->disconnect(this);
    reply_->abort();
    reply_->deleteLater();
  }
}

bool UpdateNotice::Start(const QString& host) {
  const QUrl url = UpdateAddress(host);
  if (url.isEmpty() || reply_) return false;
  if (!network_) network_ = new QNetworkAccessManager(this);
  QNetworkRequest request(url);
  request.setTransferTimeout(kUpdateTimeoutMs);
  // Redirects only to https.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  data_.clear();
  tooLong_ = false;
  reply_ = network_->get(request);
  connect(reply_, &QNetworkReply::readyRead, this, [this] {
    // Reads at most one byte past the limit: 51 bytes while data_ is empty, 31 once it holds 20.
    data_ += reply_->read(kMaxVersionBytes - data_.size() + 1);
    if (data_.size() >= kMaxVersionBytes) {
      tooLong_ = true;
      reply_->abort();
    }
  });
  connect(reply_, &QNetworkReply::finished, this, [this] { Finished(); });
  return true;
}

void UpdateNotice::Finished() {
  QNetworkReply* reply = reply_;
  // Cleared before notify_ runs, so the callback already sees the fetch as over and may call Start
  // again.
  reply_ = nullptr;
  const bool ok = reply->error() == QNetworkReply::NoError && !tooLong_;
  if (ok) data_ += reply->read(kMaxVersionBytes - data_.size() + 1);
  reply->deleteLater();
  const QString version = ok ? VersionText(data_) : QString();
  if (IsNewerVersion(version, own_) && notify_) notify_(version);
}

}  // namespace orb
