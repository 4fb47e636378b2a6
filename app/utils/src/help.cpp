#include "orb/orb_help.h"

#include <chm_lib.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cerrno>
#include <chrono>
#include <memory>
#include <utility>

#include "orb/orb_files.h"

extern char** environ;

namespace {

struct HelpState {
  std::string filePath;
  OrbHelpType helpType = htHelpFile;
  pid_t hhProcessId = 0;  // the viewer child, not yet reaped
  int processFd = -1;     // a pidfd of that child where the kernel has them
  QPointer<QWidget> window;  // the program's own viewer
  std::string viewer;        // an outside viewer program; empty: the program's own window
  std::string serverHost = "www.corvana.com";
  uint16_t serverPort = 80;
};

HelpState& State() {
  static HelpState state;
  return state;
}

int OpenProcessFd(pid_t pid) {
#ifdef SYS_pidfd_open
  return int(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

// Signals exactly the child: through its pidfd, or by id while it is known to be unreaped.
void SignalChild(const HelpState& s, int signal) {
#ifdef SYS_pidfd_send_signal
  if (s.processFd >= 0) {
    syscall(SYS_pidfd_send_signal, s.processFd, signal, nullptr, 0);
    return;
  }
#endif
  kill(s.hhProcessId, signal);
}

// True when the child ended within the time; it is reaped then.
bool WaitForChild(const HelpState& s, std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + limit;
  for (;;) {
    int status = 0;
    if (waitpid(s.hhProcessId, &status, WNOHANG) != 0) return true;  // reaped, or not ours
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    if (s.processFd >= 0) {
      pollfd p{s.processFd, POLLIN, 0};  // readable once the process has ended
      poll(&p, 1, int(left.count()));
    } else {
      const timespec pause{0, 10 * 1000 * 1000};
      nanosleep(&pause, nullptr);
    }
  }
}

// A TCP connection to the server can be made within a few seconds.
bool ServerReachable(const std::string& host, uint16_t port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  bool reached = false;
  for (addrinfo* a = found; a && !reached; a = a->ai_next) {
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
      reached = true;
    } else if (errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int error = 0;
      socklen_t length = sizeof error;
      reached = poll(&p, 1, 5000) == 1 &&
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    close(fd);
  }
  freeaddrinfo(found);
  return reached;
}

// A compiled HTML help file, read through chmlib. Object paths start with "/" and are compared
// without regard to case, as the help viewer of the platform does.
class HelpFile {
 public:
  explicit HelpFile(const std::string& path) : file_(chm_open(path.c_str())) {}
  ~HelpFile() {
    if (file_) chm_close(file_);
  }
  HelpFile(const HelpFile&) = delete;
  HelpFile& operator=(const HelpFile&) = delete;
  bool Open() const { return file_ != nullptr; }

  bool Has(const std::string& path) const {
    chmUnitInfo unit;
    return Resolve(path, &unit);
  }
  // The bytes of one object; false when the file has none of that name (or it is too large).
  bool Read(const std::string& path, QByteArray* out) const {
    chmUnitInfo unit;
    if (!Resolve(path, &unit) || unit.length > kMaxObject) return false;
    out->resize(static_cast<qsizetype>(unit.length));
    const LONGINT64 got = chm_retrieve_object(file_, &unit, reinterpret_cast<unsigned char*>(out->data()), 0,
                                              static_cast<LONGINT64>(unit.length));
    return got == static_cast<LONGINT64>(unit.length);
  }
  // The start page: the usual names first, else the first page the directory lists.
  std::string StartPage() const {
    for (const char* name : {"/index.htm", "/index.html", "/default.htm", "/default.html"})
      if (Has(name)) return name;
    std::string first;
    chm_enumerate(file_, CHM_ENUMERATE_NORMAL | CHM_ENUMERATE_FILES, &FirstPage, &first);
    return first;
  }

 private:
  static constexpr LONGUINT64 kMaxObject = 64u << 20;
  bool Resolve(const std::string& path, chmUnitInfo* unit) const {
    if (!file_ || path.empty() || path.size() >= CHM_MAX_PATHLEN) return false;
    return chm_resolve_object(file_, path.c_str(), unit) == CHM_RESOLVE_SUCCESS;
  }
  static int FirstPage(chmFile*, chmUnitInfo* unit, void* context) {
    const QString name = QString::fromUtf8(unit->path).toLower();
    if (!name.endsWith(".htm") && !name.endsWith(".html")) return CHM_ENUMERATOR_CONTINUE;
    *static_cast<std::string*>(context) = unit->path;
    return CHM_ENUMERATOR_SUCCESS;
  }
  chmFile* file_;
};

constexpr const char* kHelpScheme = "clipwave-help";

// Pages, style sheets and pictures come from the help file only; a link out of it goes to the
// desktop's browser when it is a web or mail address and nowhere otherwise.
class HelpBrowser final : public QTextBrowser {
 public:
  HelpBrowser(std::shared_ptr<HelpFile> file, QWidget* parent) : QTextBrowser(parent), file_(std::move(file)) {
    setOpenLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) {
      const QUrl url = source().resolved(link);
      if (url.scheme() == kHelpScheme) setSource(url);
      else if (url.scheme() == "http" || url.scheme() == "https" || url.scheme() == "mailto")
        QDesktopServices::openUrl(url);
    });
  }
  QVariant loadResource(int, const QUrl& name) override {
    QByteArray bytes;
    if (name.scheme() == kHelpScheme && file_->Read(name.path().toStdString(), &bytes)) return bytes;
    return {};
  }

 private:
  std::shared_ptr<HelpFile> file_;
};

QUrl PageUrl(const std::string& page) {
  QUrl url;
  url.setScheme(kHelpScheme);
  const QString text = QString::fromStdString(page);
  const qsizetype hash = text.indexOf('#');
  QString path = hash < 0 ? text : text.left(hash);
  if (!path.startsWith('/')) path.prepend('/');
  url.setPath(path);
  if (hash >= 0) url.setFragment(text.mid(hash + 1));
  return url;
}

// The program's own help viewer: one window over the help file, at the page asked for (the
// start page when the file has no such page), with Back, Forward and Home.
QWidget* OpenHelpWindow(const std::string& filePath, const std::string& page) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
  auto file = std::make_shared<HelpFile>(filePath);
  if (!file->Open()) return nullptr;
  const std::string start = file->StartPage();
  QUrl target = PageUrl(page.empty() ? start : page);
  if (!file->Has(target.path().toStdString())) target = PageUrl(start);
  if (!file->Has(target.path().toStdString())) return nullptr;  // no page at all

  auto* window = new QWidget(nullptr, Qt::Window);
  window->setObjectName("OrbHelpViewer");
  window->setAttribute(Qt::WA_DeleteOnClose);
  // The help window keeps the program from ending neither when the last other window closes
  // nor at its end: it goes with the program.
  window->setAttribute(Qt::WA_QuitOnClose, false);
  static const bool closesAtQuit = [] {
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [] { OrbHelp::Deinitialize(); });
    return true;
  }();
  (void)closesAtQuit;
  auto* layout = new QVBoxLayout(window);
  auto* buttons = new QHBoxLayout;
  auto* back = new QPushButton(QObject::tr("Back"), window);
  auto* forward = new QPushButton(QObject::tr("Forward"), window);
  auto* home = new QPushButton(QObject::tr("Home"), window);
  back->setObjectName("back");
  forward->setObjectName("forward");
  home->setObjectName("home");
  for (QPushButton* b : {back, forward, home}) buttons->addWidget(b);
  buttons->addStretch();
  layout->addLayout(buttons);
  auto* browser = new HelpBrowser(file, window);
  browser->setObjectName("page");
  layout->addWidget(browser);
  const QString fileName = QFileInfo(QString::fromStdString(filePath)).completeBaseName();
  QObject::connect(back, &QPushButton::clicked, browser, &QTextBrowser::backward);
  QObject::connect(forward, &QPushButton::clicked, browser, &QTextBrowser::forward);
  QObject::connect(home, &QPushButton::clicked, browser, [browser, start] { browser->setSource(PageUrl(start)); });
  QObject::connect(browser, &QTextBrowser::backwardAvailable, back, &QWidget::setEnabled);
  QObject::connect(browser, &QTextBrowser::forwardAvailable, forward, &QWidget::setEnabled);
  QObject::connect(browser, &QTextBrowser::sourceChanged, window, [window, browser, fileName] {
    const QString title = browser->documentTitle();
    window->setWindowTitle(title.isEmpty() ? fileName : title + " - " + fileName);
  });
  back->setEnabled(false);
  forward->setEnabled(false);
  browser->setSource(target);
  window->resize(760, 560);
  window->show();
  window->raise();
  window->activateWindow();
  return window;
}

}  // namespace

void OrbHelp::Initialize(std::string filePath, OrbHelpType helpType) {
  State().filePath = std::move(filePath);
  State().helpType = helpType;
}

void OrbHelp::Deinitialize() {
  HelpState& s = State();
  delete s.window.data();  // null when none was opened or the user closed it
  s.window = nullptr;
  if (s.hhProcessId > 0) {
    int status = 0;
    // Only a child that has not been reaped is signalled: its id cannot belong to another
    // process yet.
    if (waitpid(s.hhProcessId, &status, WNOHANG) == 0) {
      SignalChild(s, SIGTERM);
      if (!WaitForChild(s, std::chrono::seconds(2))) {
        SignalChild(s, SIGKILL);
        waitpid(s.hhProcessId, &status, 0);
      }
    }
  }
  if (s.processFd >= 0) close(s.processFd);
  s.processFd = -1;
  s.hhProcessId = 0;
}

void OrbHelp::Show(std::string_view topic) {
  Deinitialize();
  HelpState& s = State();
  if (OrbUTILS::FileExists(s.filePath) == 0) return;

  // The page inside the help file: "file::page".
  std::string page;
  if (s.helpType == htOnlineHelp && !ServerReachable(s.serverHost, s.serverPort)) page = "/NoConnection.htm";
  else if (!topic.empty() && s.helpType != htHelpFile) page = topic;
  if (s.viewer.empty()) {
    s.window = OpenHelpWindow(s.filePath, page);
    return;
  }
  std::string argument = s.filePath;
  if (!page.empty()) argument += "::" + page;
  // The viewer must not take the document for an option.
  if (argument.front() == '-') argument.insert(0, "./");

  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0) return;
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  char* argv[] = {s.viewer.data(), argument.data(), nullptr};
  pid_t pid = 0;
  const int started = posix_spawnp(&pid, s.viewer.c_str(), nullptr, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  if (started != 0) return;
  s.hhProcessId = pid;
  s.processFd = OpenProcessFd(pid);
}

std::string OrbHelp::GetPath() { return State().filePath; }

OrbHelpType OrbHelp::GetHelpType() { return State().helpType; }

pid_t OrbHelp::ViewerProcessId() { return State().hhProcessId; }

QWidget* OrbHelp::ViewerWindow() { return State().window.data(); }

void OrbHelp::SetViewer(std::string program) { State().viewer = std::move(program); }

void OrbHelp::SetOnlineHelpServer(std::string host, uint16_t port) {
  State().serverHost = std::move(host);
  State().serverPort = port;
}
