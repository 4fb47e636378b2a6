// ShutdownWindows against a stand-in for logind on a private bus: the call it makes, and its
// answer when the request is refused or nobody serves it.
#include <gtest/gtest.h>

#include "qxtest/tools.h"

#include <QtCore/QCoreApplication>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "internal.h"
#include "orb/orb_files.h"

namespace {

// Starts a program as a child of the test, its standard output into `out` (when given).
pid_t Spawn(std::vector<std::string> args, int* out) {
  int fds[2] = {-1, -1};
  if (out && pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out) {
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  if (out) {
    close(fds[1]);
    *out = fds[0];
  }
  return pid;
}

// The first line a child writes, read until its line feed.
std::string FirstLine(int fd) {
  std::string line;
  char c;
  while (read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

void End(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

class Shutdown : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "shutdown_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  }
  void SetUp() override {
    QXTEST_REQUIRE(access("/usr/bin/dbus-daemon", X_OK) == 0, "dbus-daemon");
    // A bus of the test's own; the daemon tells its address.
    int out = -1;
    daemon_ = Spawn({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"}, &out);
    ASSERT_GT(daemon_, 0);
    address_ = FirstLine(out);
    close(out);
    ASSERT_FALSE(address_.empty());
    char pattern[] = "/tmp/clipwave-shutdown-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    saved_ = OrbUTILS::detail::ShutdownTarget();
  }
  void TearDown() override {
    OrbUTILS::detail::ShutdownTarget() = saved_;
    End(fake_);
    End(daemon_);
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  // Starts the stand-in under `service` and waits (at most 10 s) until the bus knows it.
  void StartFake(const std::string& service, const char* mode) {
    fake_ = Spawn({FAKE_LOGIND, address_, service, mode, Log()}, nullptr);
    ASSERT_GT(fake_, 0);
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(address_), QStringLiteral("watch"));
    bool up = false;
    for (int i = 0; i < 200 && !up; ++i) {
      up = bus.interface()->isServiceRegistered(QString::fromStdString(service));
      if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("watch"));
    ASSERT_TRUE(up) << "the stand-in did not come up";
  }
  std::string Log() const { return dir_ + "/calls"; }
  std::string Calls() const {
    std::ifstream in(Log());
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  void Aim(const std::string& service) {
    OrbUTILS::detail::ShutdownTarget().busAddress = address_;
    OrbUTILS::detail::ShutdownTarget().service = service;
  }

  std::string address_, dir_;
  pid_t daemon_ = 0, fake_ = 0;
  OrbUTILS::detail::LoginManager saved_;
};

TEST_F(Shutdown, AsksTheLoginManagerToRestartOrPowerOff) {
  StartFake("org.clipwave.test.login1", "accept");
  Aim("org.clipwave.test.login1");
  EXPECT_TRUE(OrbUTILS::ShutdownWindows(true, false));
  EXPECT_TRUE(OrbUTILS::ShutdownWindows(false, true));
  EXPECT_EQ(Calls(), "Reboot false\nPowerOff false\n");
}

TEST_F(Shutdown, ARefusedOrUnservedRequestIsFalse) {
  StartFake("org.clipwave.test.login1", "refuse");
  Aim("org.clipwave.test.login1");
  EXPECT_FALSE(OrbUTILS::ShutdownWindows(true, false));
  EXPECT_EQ(Calls(), "Reboot false\n");
  Aim("org.clipwave.test.nobody");  // no such service on the bus
  EXPECT_FALSE(OrbUTILS::ShutdownWindows(false, false));
  OrbUTILS::detail::ShutdownTarget().busAddress = "unix:path=" + dir_ + "/no-bus";
  EXPECT_FALSE(OrbUTILS::ShutdownWindows(false, false));
  EXPECT_EQ(Calls(), "Reboot false\n");
}

}  // namespace
