/*
 * Tests version comparison and the starting of the help viewer. A shell script takes the viewer's
 * place: it writes its first argument to a log and then sleeps, so a test can read what was passed
 * and ask whether the process still runs. The help settings are static, so the fixture installs
 * the script before each test and afterwards stops the viewer and clears viewer and document.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "orb/orb_help.h"
#include "orb/orb_version.h"
#include "qxtest/files.h"

namespace fs = std::filesystem;

namespace {

// The sign tells which side is lower and the magnitude where they first differ. An empty text
// against 0.0.1 runs through two equal zeros and gives -3.
TEST(OrbVersion, CompareVersionsNumberByNumber) {
  struct Case {
    const char* a;
    const char* b;
    int result;
  } cases[] = {
      {"1.2.3", "1.2.4", -3}, {"2.0", "1.9.9", 1}, {"1.2", "1.2.0.0", 0}, {"", "", 0},
      {"1,5", "1.5", 0},      {"1.10", "1.9", 2},  {"1.2.4", "1.2.3", 3}, {"x.1", "0.1", 0},
      {" 3.1 ", "3.1", 0},    {"", "0.0.1", -3},
  };
  for (const Case& c : cases) EXPECT_EQ(CompareVersions(c.a, c.b), c.result) << c.a << " " << c.b;
}

TEST(OrbVersion, SplitVersionNumber) {
  struct Case {
    const char* text;
    int number;
    const char* rest;
  } cases[] = {
      {" 10.4.1 ", 10, "4.1"}, {"7", 7, ""}, {"abc", 0, ""}, {"1,5", 1, "5"},
      {"1,5.2", 0, "2"},       {"", 0, ""},  {"-2.1", -2, "1"}, {"99999999999.1", 0, "1"},
  };
  for (const Case& c : cases) {
    // No case expects -1, so a call that leaves the number unset fails. A number too large for int
    // gives 0, yet the rest after the dot is still returned.
    int number = -1;
    EXPECT_EQ(SplitVersionNumber(c.text, number), c.rest) << c.text;
    EXPECT_EQ(number, c.number) << c.text;
  }
}

// A viewer that records its argument and stays open.
class OrbHelpTest : public ::testing::Test {
 protected:
  OrbHelpTest() {
    document_ = dir_ + "/Clipwave.chm";
    std::ofstream(document_) << "help";
    const std::string viewer = dir_ + "/viewer";
    // The exec replaces the shell with sleep under the same process id, so ending that id leaves
    // no second process behind.
    std::ofstream(viewer) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$ORB_HELP_LOG\"\nexec sleep 60\n";
    fs::permissions(viewer, fs::perms::owner_all);
    // The script inherits this variable, so it must be set before a viewer starts.
    setenv("ORB_HELP_LOG", (dir_ + "/log").c_str(), 1);
    OrbHelp::SetViewer(viewer);
  }
  ~OrbHelpTest() override {
    // Runs while the folder still exists, since members are destroyed after this body.
    OrbHelp::Deinitialize();
    OrbHelp::SetViewer("");
    OrbHelp::Initialize("", htHelpFile);
    unsetenv("ORB_HELP_LOG");
  }

  // The argument the viewer received (waits until it has written it).
  std::string ViewerArgument() {
    // Up to 1000 tries with 10 ms between them, about ten seconds in all.
    for (int i = 0; i < 1000; ++i) {
      std::ifstream in(dir_ + "/log");
      std::string line;
      // Reaching the end of the file before a newline clears good(), so a half-written line is
      // read again on the next try.
      if (std::getline(in, line) && in.good()) return line;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "<viewer wrote nothing>";
  }

  // Signal 0 tests for the process without disturbing it, and an error other than ESRCH means it
  // exists. An ended child not yet waited for still counts as running, so the viewer must also be
  // reaped.
  static bool Running(pid_t pid) { return kill(pid, 0) == 0 || errno != ESRCH; }

  // Binds a TCP socket to a free loopback port, listening on it when asked; the port in *port.
  static void BindLoopback(int fd, bool listening, uint16_t* port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // A failed assertion leaves only this function, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE. The port was left at 0, so the system picks one, and getsockname
    // reads it back.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), length), 0);
    if (listening) {
      ASSERT_EQ(listen(fd, 4), 0);
    }
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    *port = ntohs(address.sin_port);
  }

  qxtest::TempDir folder_{"orb-help"};
  const std::string dir_ = folder_.path();
  std::string document_;
};

TEST_F(OrbHelpTest, ShowTwiceLeavesOnlyTheSecondViewer) {
  OrbHelp::Initialize(document_, htHelpFile);
  EXPECT_EQ(OrbHelp::GetPath(), document_);
  OrbHelp::Show("");
  const pid_t first = OrbHelp::ViewerProcessId();
  ASSERT_GT(first, 0);
  OrbHelp::Show("");
  const pid_t second = OrbHelp::ViewerProcessId();
  ASSERT_GT(second, 0);
  EXPECT_NE(first, second);
  EXPECT_FALSE(Running(first));
  EXPECT_TRUE(Running(second));
  OrbHelp::Deinitialize();
  EXPECT_EQ(OrbHelp::ViewerProcessId(), 0);
  EXPECT_FALSE(Running(second));
  OrbHelp::Deinitialize();  // nothing held: nothing happens
}

TEST_F(OrbHelpTest, TopicsFollowTheHelpType) {
  OrbHelp::Initialize(document_, htHelpFile);
  OrbHelp::Show("intro.htm");
  // The plain help file type drops the topic and opens the document alone.
  EXPECT_EQ(ViewerArgument(), document_);
  OrbHelp::Deinitialize();
  // The script appends and ViewerArgument reads the first line, so the old log has to go before
  // the next viewer starts.
  fs::remove(dir_ + "/log");

  OrbHelp::Initialize(document_, htHelpTopics);
  OrbHelp::Show("/intro.htm");
  EXPECT_EQ(ViewerArgument(), document_ + "::/intro.htm");
}

TEST_F(OrbHelpTest, OnlineHelpWithoutConnectionShowsTheNoConnectionPage) {
  // A port that was just free: the connection is refused.
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  uint16_t port = 0;
  ASSERT_NO_FATAL_FAILURE(BindLoopback(probe, false, &port));
  // Nothing listens on the port from here on.
  close(probe);
  OrbHelp::SetOnlineHelpServer("127.0.0.1", port);
  OrbHelp::Initialize(document_, htOnlineHelp);
  OrbHelp::Show("/intro.htm");
  EXPECT_EQ(ViewerArgument(), document_ + "::/NoConnection.htm");
}

TEST_F(OrbHelpTest, OnlineHelpWithConnectionShowsTheTopic) {
  const int server = socket(AF_INET, SOCK_STREAM, 0);
  uint16_t port = 0;
  // No accept is needed: the system completes connections for a listening socket and queues them.
  ASSERT_NO_FATAL_FAILURE(BindLoopback(server, true, &port));
  OrbHelp::SetOnlineHelpServer("127.0.0.1", port);
  OrbHelp::Initialize(document_, htOnlineHelp);
  OrbHelp::Show("/intro.htm");
  EXPECT_EQ(ViewerArgument(), document_ + "::/intro.htm");
  close(server);
}

TEST_F(OrbHelpTest, NothingStartsWithoutDocumentOrViewer) {
  OrbHelp::Initialize(dir_ + "/missing.chm", htHelpFile);
  OrbHelp::Show("");
  EXPECT_EQ(OrbHelp::ViewerProcessId(), 0);
  OrbHelp::Initialize(document_, htHelpFile);
  // The document exists this time, so the missing viewer alone prevents the start.
  OrbHelp::SetViewer(dir_ + "/no-such-viewer");
  OrbHelp::Show("");
  EXPECT_EQ(OrbHelp::ViewerProcessId(), 0);
}

}  // namespace
