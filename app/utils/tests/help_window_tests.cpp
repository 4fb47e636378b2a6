// The program's own help window over a compiled HTML help file: the three help types, the page
// of a topic, links and history, one window at a time, and files it cannot read.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "orb/orb_help.h"
#include "vcl_testing/qt_app.h"

namespace {

// ---- a compiled HTML help file ------------------------------------------------------------------
// The ITSF container as the platform's help compiler lays it out, with every object stored in
// the uncompressed section: header, header section 0, one directory listing chunk, content.
void Le(std::string& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void EncInt(std::string& out, uint64_t v) {
  std::string groups;
  do {
    groups.insert(groups.begin(), static_cast<char>(v & 0x7F));
    v >>= 7;
  } while (v);
  for (size_t i = 0; i + 1 < groups.size(); ++i) groups[i] = static_cast<char>(groups[i] | 0x80);
  out += groups;
}

void WriteHelpFile(const std::string& path, const std::vector<std::pair<std::string, std::string>>& objects) {
  constexpr uint64_t kChunk = 0x1000, kDirectory = 0x78, kDirectoryLength = 0x54 + kChunk;
  std::string entries, content;
  for (const auto& [name, bytes] : objects) {
    EncInt(entries, name.size());
    entries += name;
    EncInt(entries, 0);  // uncompressed section
    EncInt(entries, content.size());
    EncInt(entries, bytes.size());
    content += bytes;
  }
  const uint64_t dataOffset = kDirectory + kDirectoryLength;
  std::string f = "ITSF";
  Le(f, 3, 4);
  Le(f, 0x60, 4);
  Le(f, 1, 4);
  Le(f, 0, 4);
  Le(f, 0x409, 4);
  f.append(32, '\x11');  // two GUIDs
  Le(f, 0x60, 8);
  Le(f, 0x18, 8);
  Le(f, kDirectory, 8);
  Le(f, kDirectoryLength, 8);
  Le(f, dataOffset, 8);
  Le(f, 0x1FE, 4);  // header section 0
  Le(f, 0, 4);
  Le(f, dataOffset + content.size(), 8);
  Le(f, 0, 8);
  f += "ITSP";
  Le(f, 1, 4);
  Le(f, 0x54, 4);
  Le(f, 0x0A, 4);
  Le(f, kChunk, 4);
  Le(f, 2, 4);           // quick-reference density
  Le(f, 1, 4);           // depth: listing chunks only
  Le(f, 0xFFFFFFFF, 4);  // no index chunk
  Le(f, 0, 4);           // first and last listing chunk
  Le(f, 0, 4);
  Le(f, 1, 4);
  Le(f, 1, 4);
  Le(f, 0x409, 4);
  f.append(16, '\x22');
  Le(f, 0x54, 4);
  Le(f, 0xFFFFFFFF, 4);
  Le(f, 0xFFFFFFFF, 4);
  Le(f, 0xFFFFFFFF, 4);
  std::string chunk = "PMGL";
  Le(chunk, kChunk - 0x14 - entries.size(), 4);
  Le(chunk, 0, 4);
  Le(chunk, 0xFFFFFFFF, 4);
  Le(chunk, 0xFFFFFFFF, 4);
  chunk += entries;
  chunk.resize(kChunk, '\0');
  f += chunk;
  f += content;
  std::ofstream(path, std::ios::binary) << f;
}

std::string Page(const char* title, const char* body) {
  return std::string("<html><head><title>") + title + "</title></head><body>" + body + "</body></html>";
}

class HelpWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    vcl_testing::App();
    ASSERT_TRUE(dir_.isValid());
    file_ = dir_.filePath("Clipwave.chm").toStdString();
    WriteHelpFile(file_, {{"/index.htm", Page("Contents", "<p>Start</p><a href=\"intro.htm#two\">Introduction</a>")},
                          {"/intro.htm", Page("Introduction", "<p>First steps</p>"
                                                              "<a href=\"https://example.com/\">web</a>")},
                          {"/NoConnection.htm", Page("No connection", "<p>No connection to the server</p>")}});
    OrbHelp::SetViewer("");
  }
  void TearDown() override {
    OrbHelp::Deinitialize();
    OrbHelp::Initialize("", htHelpFile);
    OrbHelp::SetOnlineHelpServer("www.corvana.com", 80);
  }
  static QTextBrowser* Browser() {
    QWidget* w = OrbHelp::ViewerWindow();
    return w ? w->findChild<QTextBrowser*>("page") : nullptr;
  }
  static QString Shown() {
    QTextBrowser* b = Browser();
    return b ? b->source().path() : QString();
  }
  static QString Text() { return Browser() ? Browser()->toPlainText() : QString(); }
  // A loopback port: listening (reachable) or just freed (refused).
  static uint16_t Port(bool listening, int* keep) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), length);
    if (listening) listen(fd, 4);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    if (listening) *keep = fd;
    else close(fd);
    return ntohs(a.sin_port);
  }

  QTemporaryDir dir_;
  std::string file_;
};

// Type 0 ignores the topic; type 1 opens the topic's page (the start page for one the file
// lacks); type 2 checks the connection first and shows the no-connection page without one.
TEST_F(HelpWindow, TheThreeHelpTypes) {
  int server = -1;
  const uint16_t open = Port(true, &server), closed = Port(false, nullptr);
  struct Case {
    OrbHelpType type;
    const char* topic;
    uint16_t port;
    const char* page;
    const char* text;
    const char* title;
  } cases[] = {
      {htHelpFile, "/intro.htm", open, "/index.htm", "Start", "Contents - Clipwave"},
      {htHelpFile, "", open, "/index.htm", "Start", "Contents - Clipwave"},
      {htHelpTopics, "/intro.htm", open, "/intro.htm", "First steps", "Introduction - Clipwave"},
      {htHelpTopics, "intro.htm", open, "/intro.htm", "First steps", "Introduction - Clipwave"},
      {htHelpTopics, "/missing.htm", open, "/index.htm", "Start", "Contents - Clipwave"},
      {htHelpTopics, "", open, "/index.htm", "Start", "Contents - Clipwave"},
      {htOnlineHelp, "/intro.htm", open, "/intro.htm", "First steps", "Introduction - Clipwave"},
      {htOnlineHelp, "/intro.htm", closed, "/NoConnection.htm", "No connection", "No connection - Clipwave"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.topic) + " type " + std::to_string(c.type) + " port " + std::to_string(c.port));
    OrbHelp::SetOnlineHelpServer("127.0.0.1", c.port);
    OrbHelp::Initialize(file_, c.type);
    OrbHelp::Show(c.topic);
    ASSERT_TRUE(OrbHelp::ViewerWindow());
    EXPECT_TRUE(OrbHelp::ViewerWindow()->isVisible());
    EXPECT_EQ(Shown(), c.page);
    EXPECT_TRUE(Text().contains(c.text)) << Text().toStdString();
    EXPECT_EQ(OrbHelp::ViewerWindow()->windowTitle(), c.title);
    EXPECT_EQ(OrbHelp::ViewerProcessId(), 0) << "no outside process";
  }
  close(server);
}

// Show twice leaves only the second window; Deinitialize closes it; a window the user closed
// is simply gone.
TEST_F(HelpWindow, OneWindowAtATime) {
  OrbHelp::Initialize(file_, htHelpTopics);
  OrbHelp::Show("");
  QPointer<QWidget> first = OrbHelp::ViewerWindow();
  ASSERT_TRUE(first);
  OrbHelp::Show("/intro.htm");
  QPointer<QWidget> second = OrbHelp::ViewerWindow();
  EXPECT_FALSE(first);
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->testAttribute(Qt::WA_QuitOnClose)) << "help alone does not keep the program running";
  int viewers = 0;
  for (QWidget* w : QApplication::topLevelWidgets()) viewers += w->objectName() == "OrbHelpViewer";
  EXPECT_EQ(viewers, 1);
  OrbHelp::Deinitialize();
  EXPECT_FALSE(second);
  EXPECT_EQ(OrbHelp::ViewerWindow(), nullptr);
  OrbHelp::Deinitialize();  // nothing open: nothing happens

  OrbHelp::Show("");
  QPointer<QWidget> third = OrbHelp::ViewerWindow();
  ASSERT_TRUE(third);
  third->close();
  EXPECT_TRUE(vcl_testing::PumpUntil([&] { return third.isNull(); }));
  EXPECT_EQ(OrbHelp::ViewerWindow(), nullptr);
}

// A link inside the file is followed (relative to the page, with its anchor); Back, Forward and
// Home move through the pages; a web link never replaces the page.
TEST_F(HelpWindow, LinksAndHistory) {
  OrbHelp::Initialize(file_, htHelpFile);
  OrbHelp::Show("");
  QTextBrowser* b = Browser();
  ASSERT_TRUE(b);
  QWidget* w = OrbHelp::ViewerWindow();
  auto* back = w->findChild<QPushButton*>("back");
  auto* forward = w->findChild<QPushButton*>("forward");
  auto* home = w->findChild<QPushButton*>("home");
  ASSERT_TRUE(back && forward && home);
  EXPECT_FALSE(back->isEnabled());
  emit b->anchorClicked(QUrl("intro.htm#two"));
  EXPECT_EQ(Shown(), "/intro.htm");
  EXPECT_EQ(b->source().fragment(), "two");
  EXPECT_TRUE(back->isEnabled());
  back->click();
  EXPECT_EQ(Shown(), "/index.htm");
  EXPECT_TRUE(forward->isEnabled());
  forward->click();
  EXPECT_EQ(Shown(), "/intro.htm");
  emit b->anchorClicked(QUrl("file:///etc/passwd"));
  EXPECT_EQ(Shown(), "/intro.htm") << "nothing outside the help file is shown";
  home->click();
  EXPECT_EQ(Shown(), "/index.htm");
}

// No window for a missing file, a file that is no compiled help, or one without pages.
TEST_F(HelpWindow, NothingOpensWithoutReadablePages) {
  const std::string text = dir_.filePath("plain.chm").toStdString();
  std::ofstream(text) << "<html>not compiled</html>";
  const std::string empty = dir_.filePath("empty.chm").toStdString();
  WriteHelpFile(empty, {{"/picture.png", "\x89PNG"}});
  for (const std::string& path : {dir_.filePath("missing.chm").toStdString(), text, empty}) {
    OrbHelp::Initialize(path, htHelpTopics);
    OrbHelp::Show("/intro.htm");
    EXPECT_EQ(OrbHelp::ViewerWindow(), nullptr) << path;
  }
}

}  // namespace
