/*
 * Turns a failed HRESULT into a text and lets the user choose how the program goes on. ComCheck
 * passes successes straight through; for a failure it has ComFailureText join the call, the
 * wording from SystemMessage, any error description and the source position, then acts on the
 * dialog's answer.
 */
#include "com_check.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <QFileInfo>

#include "message_dlg.h"
#include "qx/family.h"
#include "qxcom/errorinfo.h"
#include "qxcom/oleauto.h"

namespace orb {

namespace {

// True while ComCheck's dialog is open. A plain bool is enough for nested calls on one thread,
// which is the case it covers.
bool g_reporting = false;

bool DebuggerAttached() {
  std::ifstream status("/proc/self/status");
  std::string line;
  // Linux gives the tracing process's id here, 0 for none. The 10 skips "TracerPid:" and atoi
  // skips the white space after it. If the file cannot be read, the answer is false.
  while (std::getline(status, line))
    if (line.rfind("TracerPid:", 0) == 0) return std::atoi(line.c_str() + 10) != 0;
  return false;
}

}  // namespace

QString SystemMessage(HRESULT hr) {
  struct Row {
    HRESULT code;
    const char* text;
  };
  static const Row rows[] = {
      {E_UNEXPECTED, "Catastrophic failure"},
      {E_NOTIMPL, "Not implemented"},
      {E_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
      {E_INVALIDARG, "The parameter is incorrect."},
      {E_NOINTERFACE, "No such interface supported"},
      {E_POINTER, "Invalid pointer"},
      {E_HANDLE, "The handle is invalid."},
      {E_ABORT, "Operation aborted"},
      {E_FAIL, "Unspecified error"},
      {E_ACCESSDENIED, "General access denied error"},
      {REGDB_E_CLASSNOTREG, "Class not registered"},
      {CO_E_DLLNOTFOUND, "The library of the class cannot be loaded."},
      {QX_E_NOT_VIDEO_FILE, "The file is not a video file that can be read."},
      {QX_E_PROTECTED_DVD, "The disc is protected and cannot be read."},
  };
  QString text = QStringLiteral("Unknown error");
  for (const Row& row : rows)
    if (row.code == hr) text = QString::fromLatin1(row.text);
  // Eight digits, padded with zeros: E_INVALIDARG ends in "(0x80070057)".
  return QStringLiteral("%1 (0x%2)").arg(text).arg(static_cast<uint32_t>(hr), 8, 16, QChar('0'));
}

QString ComFailureText(HRESULT hr, const char* call, const TSourceLocation& where) {
  QString detail;
  qxcom::ComPtr<IErrorInfo> info;
  // The description is optional. It brings its own line break, so without one the source position
  // follows directly on the next line.
  if (GetErrorInfo(0, info.put()) == S_OK && info) {
    qxcom::Bstr description;
    if (SUCCEEDED(info->GetDescription(description.out())) && !description.empty())
      detail = QString::fromStdString(description.utf8()) + '\n';
  }
  return QStringLiteral("%1\n%2\n%3%4, line %5\n\nPress [Y]es to terminate, [N]o to continue and [C]ancel to Debug")
      .arg(QString::fromLatin1(call), SystemMessage(hr), detail, QFileInfo(QString::fromLatin1(where.file_name())).fileName())
      .arg(where.line());
}

HRESULT ComCheck(HRESULT hr, const char* call, const TSourceLocation& where) {
  if (SUCCEEDED(hr)) return hr;
  const QString text = ComFailureText(hr, call, where);
  if (g_reporting) {
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    return hr;
  }
  // Set before the dialog opens, because its event loop can run handlers whose own checks fail;
  // those then take the branch above.
  g_reporting = true;
  const int answer = ShowMessageBox(text, mkError, mbYes | mbNo | mbCancel);
  g_reporting = false;
  if (answer == vcl::mrYes) {
    std::fprintf(stderr, "%s\nterminated\n", text.toUtf8().constData());
    // Ends the process without running destructors or exit handlers, so no further program code
    // runs after the choice.
    std::_Exit(EXIT_FAILURE);
  }
  // Without a debugger SIGTRAP would by default end the process, hence the test first.
  if (answer == vcl::mrCancel && DebuggerAttached()) std::raise(SIGTRAP);
  return hr;
}

}  // namespace orb
