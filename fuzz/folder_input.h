#pragma once
// A folder described by one input, for the targets that read folders (skins, player templates).
//
// The input is a list of files: a line that starts with the byte 0x01 names the next file
// ("\x01player/x/skin.ini"), and the bytes up to the next such line are its content. The bytes
// before the first such line are the content of the first default name. A name of the form
// "\x01link\x02target" makes a symbolic link instead of a file. Names are relative paths of at
// most 64 characters from [A-Za-z0-9._-/]; ".." parts and other names are skipped, so nothing is
// written outside the folder (links may point anywhere: that is what the readers must refuse).
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz_support.h"

namespace qxfuzz {

inline bool FolderEntryName(std::string_view name) {
  if (name.empty() || name.size() > 64 || name.front() == '/') return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-' || c == '/')) return false;
  for (const auto& part : std::filesystem::path(name))
    if (part == "..") return false;
  return true;
}

// Writes the files of the input into the folder; at most maxFiles entries.
inline void MakeFolder(const std::string& folder, std::string_view input, std::string_view firstName,
                       int maxFiles = 16) {
  namespace fs = std::filesystem;
  std::string name(firstName);
  size_t at = 0;
  // A name line from 'from' (just after its 0x01); false when no line end follows.
  auto nameLine = [&](size_t from) {
    const size_t lineEnd = input.find('\n', from);
    if (lineEnd == std::string_view::npos) return false;
    name = std::string(input.substr(from, lineEnd - from));
    at = lineEnd + 1;
    return true;
  };
  if (!input.empty() && input[0] == '\x01' && !nameLine(1)) return;
  for (int files = 0; files < maxFiles;) {
    const size_t end = input.find("\n\x01", at);
    const std::string_view content = input.substr(at, end == std::string_view::npos ? input.npos : end - at);
    std::string target;
    const size_t arrow = name.find('\x02');
    if (arrow != std::string::npos) {
      target = name.substr(arrow + 1);
      name.resize(arrow);
    }
    if (FolderEntryName(name)) {
      const fs::path path = fs::path(folder) / name;
      std::error_code ec;
      fs::create_directories(path.parent_path(), ec);
      if (arrow != std::string::npos) {
        fs::create_symlink(target, path, ec);
      } else {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
      }
      ++files;
    }
    if (end == std::string_view::npos || !nameLine(end + 2)) return;
  }
}

}  // namespace qxfuzz
