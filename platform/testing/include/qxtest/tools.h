#pragma once
// Outside programs that tests use as oracles (ffmpeg, ffprobe, xmllint, ...).
//
// A test that needs one starts with QXTEST_REQUIRE_TOOL("xmllint"). Where the tool is missing the
// test is skipped on a developer's machine, but fails when CLIPWAVE_REQUIRE_TOOLS is set (as
// scripts/test sets it), so that a missing oracle never passes unnoticed in CI. The same rule
// holds for other missing prerequisites through QXTEST_REQUIRE(condition, why).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <unistd.h>

#include "qxtest/files.h"

namespace qxtest {

inline bool HaveTool(const std::string& tool) {
  return std::system(("command -v '" + tool + "' >/dev/null 2>&1").c_str()) == 0;
}

inline bool ToolsRequired() {
  const char* v = std::getenv("CLIPWAVE_REQUIRE_TOOLS");
  return v && *v && std::string(v) != "0";
}

// Runs a shell command with its output thrown away; true when it succeeded.
inline bool RunQuietly(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// What a shell command writes to its standard output (its errors are thrown away).
inline std::string OutputOf(const std::string& command) {
  std::string text;
  if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    pclose(pipe);
  }
  return text;
}

// A text quoted for the shell.
inline std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The key=value lines of ffprobe's flat output ("streams.stream.0.codec_name" and so on), with
// the quotes around the values removed.
inline std::map<std::string, std::string> ParseFlat(const std::string& text) {
  std::map<std::string, std::string> values;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string value = line.substr(eq + 1);
    if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
    values[line.substr(0, eq)] = value;
  }
  return values;
}

// xmllint's verdict on a text: 1 well-formed, 0 not, -1 when xmllint is not installed (a test
// failure where tools are required).
inline int XmllintAccepts(const std::string& text) {
  static const bool present = HaveTool("xmllint");
  if (!present) {
    if (ToolsRequired()) ADD_FAILURE() << "missing: xmllint is not installed";
    return -1;
  }
  std::string path = (std::filesystem::temp_directory_path() / "clipwave-xml-XXXXXX").string();
  const int fd = mkstemp(path.data());
  if (fd < 0) return -1;
  close(fd);
  std::ofstream(path, std::ios::binary) << text;
  const int rc = std::system(("xmllint --noout '" + path + "' >/dev/null 2>&1").c_str());
  std::remove(path.c_str());
  return rc == 0 ? 1 : 0;
}

}  // namespace qxtest

// Skips the test (fails it where tools are required) unless `condition` holds.
#define QXTEST_REQUIRE(condition, why)                                         \
  do {                                                                         \
    if (!(condition)) {                                                        \
      if (::qxtest::ToolsRequired()) GTEST_FAIL() << "missing: " << (why);     \
      GTEST_SKIP() << "missing: " << (why);                                    \
    }                                                                          \
  } while (0)
#define QXTEST_REQUIRE_TOOL(tool) QXTEST_REQUIRE(::qxtest::HaveTool(tool), std::string(tool) + " is not installed")
