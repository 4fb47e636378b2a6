/*
 * Reads the thread mode and the source from the argument list in two independent passes. Neither
 * pass shows anything to the user; names that are passed over go back through notUtf8.
 */
#include "command_line.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "orb/orb_files.h"

namespace orb {

int ParseThreadOption(const QStringList& arguments) {
  int mode = -1;
  for (const QString& argument : arguments) {
    if (!argument.toLower().contains(QLatin1String("-th:"))) continue;
    const QChar c = argument.size() > 4 ? argument[4] : QChar();
    // The digit is read at index 4 wherever the option stands: "-th:2" gives 2, "-th:" gives -1,
    // and "x-th:2" has the colon there and gives -1.
    mode = c >= '0' && c <= '9' ? c.unicode() - '0' : -1;
  }
  return mode;
}

QString FindCommandLineSource(const QStringList& arguments, const std::function<bool(const QString&)>& isVideoFile,
                              QStringList* notUtf8) {
  for (const QString& argument : arguments) {
    if (argument.isEmpty()) continue;
    // Qt's text of a name that is not UTF-8 names nothing, or another entry: passed over, and
    // told to the caller.
    if (OrbUTILS::NamesEntryNotUtf8(QFile::encodeName(argument).toStdString())) {
      if (notUtf8) notUtf8->push_back(argument);
      continue;
    }
    const QFileInfo info(argument);
    if (info.isFile()) {
      // Without a callback no file is accepted. A refused file lets the search go on, unlike a
      // folder.
      if (isVideoFile && isVideoFile(argument)) return argument;
      continue;
    }
    if (info.isDir()) {
      const QString folder = argument.endsWith('/') ? argument : argument + '/';
      if (QFileInfo(folder + "VIDEO_TS.IFO").isFile()) return folder + "VIDEO_TS.IFO";
      if (QFileInfo(folder + "VIDEO_TS/VIDEO_TS.IFO").isFile()) return folder + "VIDEO_TS/VIDEO_TS.IFO";
      return QString();
    }
  }
  return QString();
}

}  // namespace orb
