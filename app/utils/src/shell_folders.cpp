// Special folders by their registry value names ("Personal", "My Video", ...), as the shell layer
// finds them.
#include "orb/orb_files.h"

#include <QString>

#include "shell/shell.h"

std::string AxGetShellFolder(std::string_view name) {
  try {
    const QString folder = shell::SpecialFolder(QString::fromUtf8(name.data(), qsizetype(name.size())));
    return folder.toStdString();
  } catch (...) {
    return {};
  }
}
