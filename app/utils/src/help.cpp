#include "orb/orb_help.h"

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

#include <cerrno>
#include <chrono>
#include <utility>

#include "orb/orb_files.h"

extern char** environ;

namespace {

struct HelpState {
  std::string filePath;
  OrbHelpType helpType = htHelpFile;
  pid_t hhProcessId = 0;  // the viewer child, not yet reaped
  int processFd = -1;     // a pidfd of that child where the kernel has them
  std::string viewer = "xdg-open";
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

}  // namespace

void OrbHelp::Initialize(std::string filePath, OrbHelpType helpType) {
  State().filePath = std::move(filePath);
  State().helpType = helpType;
}

void OrbHelp::Deinitialize() {
  HelpState& s = State();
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
  if (s.viewer.empty() || OrbUTILS::FileExists(s.filePath) == 0) return;

  std::string argument = s.filePath;
  if (s.helpType == htOnlineHelp && !ServerReachable(s.serverHost, s.serverPort)) {
    argument += "::/NoConnection.htm";
  } else if (!topic.empty() && s.helpType != htHelpFile) {
    argument += "::";
    argument += topic;
  }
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

void OrbHelp::SetViewer(std::string program) { State().viewer = std::move(program); }

void OrbHelp::SetOnlineHelpServer(std::string host, uint16_t port) {
  State().serverHost = std::move(host);
  State().serverPort = port;
}
