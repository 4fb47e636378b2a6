#pragma once
// OrbHelp: opens the program's compiled HTML help file in a help window of the program's own
// (read through chmlib), closing the viewer it opened before. An outside viewer program may be
// named instead; it is started with its arguments as a list (never through a shell) and kept as
// a child process: closing it signals exactly that process, never a process id that the system
// may have handed to another one.
//
// Texts are UTF-8. GUI thread only; the state is process-wide.
#include <cstdint>
#include <string>
#include <string_view>

#include <sys/types.h>

class QWidget;

enum OrbHelpType : int32_t {
  htHelpFile = 0,    // the help document, topics ignored
  htHelpTopics = 1,  // the help document with topics
  htOnlineHelp = 2,  // as 1, after a test of the connection to the online-help server
};

class OrbHelp {
 public:
  OrbHelp() = delete;

  // Stores the help document's path and the help type.
  static void Initialize(std::string filePath, OrbHelpType helpType);
  // Ends the viewer that Show started, if it still runs; afterwards no viewer is held.
  static void Deinitialize();
  // Closes the previous viewer, then opens the help document at a page: "/NoConnection.htm"
  // for the online type without a connection, else the topic when there is a topic and the
  // type is not htHelpFile, else the start page (also for a page the file does not have). An
  // outside viewer gets one argument: the path, followed by "::" and the page when there is
  // one. Nothing happens, and nothing is reported, when the document does not exist or cannot
  // be read, or the viewer cannot be started.
  static void Show(std::string_view topic);
  static std::string GetPath();
  static OrbHelpType GetHelpType();
  // Process id of the outside viewer Show started, 0 when none is held.
  static pid_t ViewerProcessId();
  // The program's own help window Show opened, null when none is open.
  static QWidget* ViewerWindow();

  // An outside viewer program, searched on PATH when it holds no '/'; empty (the default) for
  // the program's own window.
  static void SetViewer(std::string program);
  // The online-help server whose reachability decides htOnlineHelp's page.
  static void SetOnlineHelpServer(std::string host, uint16_t port);
};
