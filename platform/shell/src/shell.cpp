#include "shell/shell.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTimer>

namespace shell {

namespace {

std::function<bool(const QUrl&)>& Opener() {
  static std::function<bool(const QUrl&)> opener;
  return opener;
}
std::function<bool(const QStringList&)>& FileManager() {
  static std::function<bool(const QStringList&)> call;
  return call;
}

bool OpenUrl(const QUrl& url) { return Opener() ? Opener()(url) : QDesktopServices::openUrl(url); }

bool AskFileManager(const QStringList& uris) {
  if (FileManager()) return FileManager()(uris);
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                     "org.freedesktop.FileManager1", "ShowItems");
  call << uris << QString();
  const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
  return reply.type() == QDBusMessage::ReplyMessage;
}

QString WithSlash(const QString& path) {
  if (path.isEmpty()) return path;
  return path.endsWith('/') ? path : path + '/';
}

// An XDG user folder by its variable, as xdg-user-dirs keeps it, else the home's subfolder.
QString UserDir(const char* variable, const char* fallback) {
  const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  QFile f(config + "/user-dirs.dirs");
  if (f.open(QIODevice::ReadOnly | QIODevice::Text)) {
    for (const QByteArray& raw : f.readAll().split('\n')) {
      const QByteArray line = raw.trimmed();
      if (!line.startsWith(QByteArray(variable) + "=")) continue;
      QString value = QString::fromUtf8(line.mid(int(qstrlen(variable)) + 1));
      if (value.startsWith('"') && value.endsWith('"') && value.size() >= 2) value = value.mid(1, value.size() - 2);
      value.replace(QLatin1String("$HOME"), QDir::homePath());
      if (value.startsWith('/')) return value;
    }
  }
  return QDir::homePath() + '/' + QLatin1String(fallback);
}

// An XDG base directory: the variable when it holds an absolute path (the XDG rule ignores a
// relative one), else the home's subfolder.
QString BaseDir(const char* variable, const char* fallback) {
  const QString value = qEnvironmentVariable(variable);
  if (value.startsWith('/')) return value;
  return QDir::homePath() + '/' + QLatin1String(fallback);
}

}  // namespace

void SetUrlOpener(std::function<bool(const QUrl&)> opener) { Opener() = std::move(opener); }
void SetFileManagerCall(std::function<bool(const QStringList&)> call) { FileManager() = std::move(call); }

QString SpecialFolder(TSpecialFolder folder) {
  using S = QStandardPaths;
  switch (folder) {
    case TSpecialFolder::Desktop: return WithSlash(S::writableLocation(S::DesktopLocation));
    case TSpecialFolder::Personal: return WithSlash(S::writableLocation(S::DocumentsLocation));
    case TSpecialFolder::MyPictures: return WithSlash(S::writableLocation(S::PicturesLocation));
    case TSpecialFolder::MyMusic: return WithSlash(S::writableLocation(S::MusicLocation));
    case TSpecialFolder::MyVideo: return WithSlash(S::writableLocation(S::MoviesLocation));
    case TSpecialFolder::Templates: return WithSlash(UserDir("XDG_TEMPLATES_DIR", "Templates"));
    case TSpecialFolder::AppData: return WithSlash(BaseDir("XDG_CONFIG_HOME", ".config"));
    case TSpecialFolder::LocalAppData: return WithSlash(BaseDir("XDG_DATA_HOME", ".local/share"));
    case TSpecialFolder::Cache: return WithSlash(BaseDir("XDG_CACHE_HOME", ".cache"));
    case TSpecialFolder::Fonts: return WithSlash(BaseDir("XDG_DATA_HOME", ".local/share") + "/fonts");
    case TSpecialFolder::Profile: return WithSlash(QDir::homePath());
    case TSpecialFolder::Temp: return WithSlash(QDir::tempPath());
  }
  return QString();
}

QString SpecialFolder(const QString& name) {
  static const std::pair<const char*, TSpecialFolder> kNames[] = {
      {"Desktop", TSpecialFolder::Desktop},       {"Personal", TSpecialFolder::Personal},
      {"My Pictures", TSpecialFolder::MyPictures}, {"My Music", TSpecialFolder::MyMusic},
      {"My Video", TSpecialFolder::MyVideo},       {"Templates", TSpecialFolder::Templates},
      {"AppData", TSpecialFolder::AppData},        {"Local AppData", TSpecialFolder::LocalAppData},
      {"Cache", TSpecialFolder::Cache},            {"Fonts", TSpecialFolder::Fonts},
  };
  for (const auto& [n, f] : kNames)
    if (name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0) return SpecialFolder(f);
  return QString();
}

QUrl OpenableUrl(const QString& target) {
  if (target.isEmpty()) return QUrl();
  const QUrl url(target, QUrl::TolerantMode);
  const QString scheme = url.scheme().toLower();
  if ((scheme == "http" || scheme == "https") && url.isValid() && !url.host().isEmpty()) return url;
  if (scheme == "mailto" && url.isValid()) return url;
  // Anything else counts only as a path of something that exists.
  const QFileInfo info(target);
  if (info.exists()) return QUrl::fromLocalFile(info.absoluteFilePath());
  return QUrl();
}

bool ShellOpen(const QString& target) {
  const QUrl url = OpenableUrl(target);
  return url.isValid() && !url.isEmpty() && OpenUrl(url);
}

bool ShowInFolder(const QString& file) {
  const QFileInfo info(file);
  if (!info.exists()) return false;
  if (AskFileManager({QUrl::fromLocalFile(info.absoluteFilePath()).toString()})) return true;
  return OpenUrl(QUrl::fromLocalFile(info.absolutePath()));
}

namespace {

// A folder dialog that refuses the folders the caller does not accept: its OK button is
// disabled while such a folder is the current one or the one OK would take (one typed, or the
// folder entered with nothing selected), and accepting one does nothing.
class FolderDialog : public QFileDialog {
 public:
  FolderDialog(QWidget* owner, const QString& caption, const QString& start,
               std::function<bool(const QString&)> acceptable)
      : QFileDialog(owner, caption, start), acceptable_(std::move(acceptable)) {
    setFileMode(QFileDialog::Directory);
    setOption(QFileDialog::ShowDirsOnly, true);
    if (!acceptable_) return;
    // The check needs Qt's own dialog; a desktop's dialog would not ask it.
    setOption(QFileDialog::DontUseNativeDialog, true);
    if (auto* box = findChild<QDialogButtonBox*>()) ok_ = box->button(QDialogButtonBox::Open);
    if (!ok_) return;
    connect(this, &QFileDialog::currentChanged, this, [this](const QString& path) { Update(&path); });
    // Qt sets the button itself when the typed text or the folder changes: the folder OK would
    // take is asked after it, and whenever Qt enables or disables the button.
    if (auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
      connect(name, &QLineEdit::textChanged, this, [this] { Update(); });
    // A new folder is the dialog's own only once the model's change has been handled.
    if (auto* model = findChild<QFileSystemModel*>())
      connect(model, &QFileSystemModel::rootPathChanged, this, [this] { QTimer::singleShot(0, this, [this] { Update(); }); });
    ok_->installEventFilter(this);
    Update();
  }
  void accept() override {
    const QStringList chosen = selectedFiles();
    if (acceptable_ && (chosen.isEmpty() || !acceptable_(chosen.front()))) return;
    QFileDialog::accept();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == ok_ && event->type() == QEvent::EnabledChange && !setting_) {
      refused_ = false;  // Qt's own state, which a refusal may override again
      Update();
    }
    return QFileDialog::eventFilter(watched, event);
  }

 private:
  // Disables OK on a refused folder, and gives it back once the folder is accepted, if only the
  // refusal had disabled it.
  void Update(const QString* current = nullptr) {
    const QStringList chosen = current ? QStringList{*current} : selectedFiles();
    const bool refuse = chosen.isEmpty() || !acceptable_(chosen.front());
    if (refuse && ok_->isEnabled())
      Set(false, true);
    else if (!refuse && (refused_ || current))
      Set(true, false);
  }
  void Set(bool enabled, bool refused) {
    setting_ = true;
    ok_->setEnabled(enabled);
    setting_ = false;
    refused_ = refused;
  }

  std::function<bool(const QString&)> acceptable_;
  QPushButton* ok_ = nullptr;
  bool refused_ = false;  // OK is disabled by a refusal, not by Qt
  bool setting_ = false;
};

}  // namespace

QString BrowseForFolder(QWidget* owner, const QString& caption, const QString& startFolder) {
  return BrowseForFolder(owner, caption, startFolder, nullptr);
}

QString BrowseForFolder(QWidget* owner, const QString& caption, const QString& startFolder,
                        std::function<bool(const QString& folder)> acceptable) {
  FolderDialog dialog(owner, caption, startFolder, std::move(acceptable));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  return dialog.selectedFiles().front();
}

TDriveKind DriveKindOf(const QByteArray& type, const QByteArray& device, bool removableDevice) {
  static const char* kRemote[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "sshfs", "fuse.sshfs", "9p", "afs", "ncpfs",
                                  "fuse.rclone", "davfs", "fuse.davfs2"};
  for (const char* t : kRemote)
    if (type == t) return TDriveKind::Remote;
  if (type == "iso9660" || type == "udf" || device.startsWith("/dev/sr")) return TDriveKind::CDRom;
  if (type == "tmpfs" || type == "ramfs") return TDriveKind::RamDisk;
  if (removableDevice) return TDriveKind::Removable;
  return TDriveKind::Fixed;
}

TDriveKind DriveKind(const QString& path) {
  if (!QFileInfo::exists(path)) return TDriveKind::NoRootDir;
  const QStorageInfo storage(path);
  if (!storage.isValid()) return TDriveKind::Unknown;
  // A block device whose disk says it is removable (a USB stick or a card).
  bool removable = false;
  const QByteArray device = storage.device();
  if (device.startsWith("/dev/")) {
    QString disk = QFileInfo(QString::fromLocal8Bit(device)).canonicalFilePath().section('/', -1);
    for (int tries = 0; tries < 2 && !disk.isEmpty(); ++tries) {
      QFile flag("/sys/class/block/" + disk + "/removable");
      if (flag.open(QIODevice::ReadOnly)) {
        removable = flag.readAll().trimmed() == "1";
        break;
      }
      // A partition: its disk is the parent folder of its entry.
      disk = QFileInfo("/sys/class/block/" + disk).canonicalFilePath().section('/', -2, -2);
    }
  }
  return DriveKindOf(storage.fileSystemType(), device, removable);
}

}  // namespace shell
