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
#include <string>

#include <unistd.h>

namespace qxtest {

inline bool HaveTool(const std::string& tool) {
  return std::system(("command -v '" + tool + "' >/dev/null 2>&1").c_str()) == 0;
}

inline bool ToolsRequired() {
  const char* v = std::getenv("CLIPWAVE_REQUIRE_TOOLS");
  return v && *v && std::string(v) != "0";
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
