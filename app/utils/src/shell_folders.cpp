// Special folders by the value names of the original settings, from the XDG directories.
#include "orb/orb_files.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home == '/') return home;
  struct passwd pw, *found = nullptr;
  char buffer[4096];
  if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return {};
}

// An XDG base directory: the variable when it holds an absolute path, else home + fallback.
std::string BaseFolder(const char* variable, const char* fallback) {
  if (const char* value = std::getenv(variable); value && *value == '/') return value;
  const std::string home = HomeFolder();
  return home.empty() ? std::string() : home + "/" + fallback;
}

// A user directory (XDG_DESKTOP_DIR and so on) from user-dirs.dirs, else home + fallback.
std::string UserFolder(std::string_view variable, const char* fallback) {
  const std::string home = HomeFolder();
  const std::string config = BaseFolder("XDG_CONFIG_HOME", ".config");
  std::string found;
  if (!config.empty()) {
    std::ifstream in(config + "/user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
      const size_t eq = line.find('=');
      if (eq == std::string::npos || std::string_view(line).substr(0, eq) != variable) continue;
      std::string value;
      for (size_t i = eq + 1; i < line.size(); ++i) {
        if (line[i] == '"') continue;
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        value += line[i];
      }
      if (value.starts_with("$HOME") && (value.size() == 5 || value[5] == '/')) {
        if (!home.empty()) found = home + value.substr(5);
      } else if (value.starts_with("/")) {
        found = value;
      }
    }
  }
  if (!found.empty()) return found;
  return home.empty() ? std::string() : home + "/" + fallback;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string AxGetShellFolder(std::string_view name) {
  std::string folder;
  try {
    if (SameName(name, "Desktop")) {
      folder = UserFolder("XDG_DESKTOP_DIR", "Desktop");
    } else if (SameName(name, "Personal")) {
      folder = UserFolder("XDG_DOCUMENTS_DIR", "Documents");
    } else if (SameName(name, "My Pictures")) {
      folder = UserFolder("XDG_PICTURES_DIR", "Pictures");
    } else if (SameName(name, "My Music")) {
      folder = UserFolder("XDG_MUSIC_DIR", "Music");
    } else if (SameName(name, "My Video")) {
      folder = UserFolder("XDG_VIDEOS_DIR", "Videos");
    } else if (SameName(name, "Templates")) {
      folder = UserFolder("XDG_TEMPLATES_DIR", "Templates");
    } else if (SameName(name, "AppData")) {
      folder = BaseFolder("XDG_CONFIG_HOME", ".config");
    } else if (SameName(name, "Local AppData")) {
      folder = BaseFolder("XDG_DATA_HOME", ".local/share");
    } else if (SameName(name, "Cache")) {
      folder = BaseFolder("XDG_CACHE_HOME", ".cache");
    } else if (SameName(name, "Fonts")) {
      folder = BaseFolder("XDG_DATA_HOME", ".local/share");
      if (!folder.empty()) folder += "/fonts";
    }
  } catch (...) {
    folder.clear();
  }
  return folder.empty() ? folder : OrbUTILS::IncludeTrailingDelimiter(folder);
}

