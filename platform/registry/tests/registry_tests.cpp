#include "qxreg/registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "qxtest/files.h"

namespace fs = std::filesystem;
using qxreg::Key;

namespace {

std::vector<uint8_t> Bytes(std::string_view s, bool terminated) {
  std::vector<uint8_t> out(s.begin(), s.end());
  if (terminated) out.push_back(0);
  return out;
}

using qxtest::ReadFile;

void WriteFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Runs fn(i) in `count` child processes released together; true when every one returned true.
template <typename Fn>
bool InChildren(int count, Fn fn) {
  int gate[2];
  if (pipe(gate) != 0) return false;
  std::vector<pid_t> pids;
  for (int i = 0; i < count; ++i) {
    pid_t pid = fork();
    if (pid == 0) {
      close(gate[1]);
      char c;
      while (read(gate[0], &c, 1) < 0 && errno == EINTR) {
      }
      _exit(fn(i) ? 0 : 1);
    }
    if (pid > 0) pids.push_back(pid);
  }
  close(gate[0]);
  close(gate[1]);  // the children's reads return now
  bool ok = pids.size() == size_t(count);
  for (pid_t pid : pids) {
    int status = 0;
    ok = waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok;
  }
  return ok;
}

std::vector<uint8_t> Query(HKEY key, const char* name, DWORD* type) {
  DWORD size = 0;
  if (RegQueryValueEx(key, name, type, nullptr, &size) != ERROR_SUCCESS) return {0xEE};
  std::vector<uint8_t> data(size);
  if (RegQueryValueEx(key, name, type, data.data(), &size) != ERROR_SUCCESS) return {0xEE};
  return data;
}

class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    setenv("CLIPWAVE_REGISTRY_DIR", dir_.c_str(), 1);
  }
  void TearDown() override { unsetenv("CLIPWAVE_REGISTRY_DIR"); }
  fs::path Hive() const { return dir_ / "HKCU.reg"; }

  qxtest::TempDir folder_{"qxreg-test"};
  const fs::path top_ = folder_.path();
  const fs::path dir_ = top_ / "config" / "hives";  // missing: the first write creates it
};

TEST_F(Registry, ValuesOfEveryTypeSurviveInAnotherProcess) {
  std::vector<uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = uint8_t(i);
  const std::string text = "h\xC3\xA9llo \"q\" back\\slash\ttab\r\n%x%";
  const char* keyPath = "Software\\Odd %41 [Key]\\Line\nBreak";
  struct Case {
    const char* name;
    DWORD type;
    std::vector<uint8_t> bytes;
  };
  const std::vector<Case> cases = {
      {"Text", REG_SZ, Bytes(text, true)},
      {"Expand", REG_EXPAND_SZ, Bytes("%HOME%/clips", true)},
      {"Dword", REG_DWORD, {0xEF, 0xBE, 0xAD, 0xDE}},
      {"Qword", REG_QWORD, {0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01}},
      {"Binary", REG_BINARY, all},
      {"EmptyBinary", REG_BINARY, {}},
      {"Multi", REG_MULTI_SZ, Bytes(std::string("one\0two words\0three\0", 20), true)},
      {"EmptyMulti", REG_MULTI_SZ, {0}},
      {"", REG_SZ, Bytes("default", true)},
      // Data outside the usual shape of its type, names with bytes the file must escape.
      {"odd \"name\" %25 [x]\\\n\x01", REG_DWORD, {1, 2, 3}},
      {"Unterminated", REG_SZ, Bytes("abc", false)},
      {"Inner NUL", REG_SZ, Bytes(std::string("a\0b", 3), true)},
      {"BadMulti", REG_MULTI_SZ, Bytes(std::string("a\0\0b\0", 5), true)},
      {"Custom", 0x12345678, {1, 2, 3}},
  };

  ASSERT_TRUE(InChildren(1, [&](int) {
    Key key;
    if (Key::Create(HKEY_CURRENT_USER, keyPath, &key) != ERROR_SUCCESS) return false;
    bool ok = key.SetString("Text", text) == ERROR_SUCCESS &&
              key.SetString("Expand", "%HOME%/clips", REG_EXPAND_SZ) == ERROR_SUCCESS &&
              key.SetDword("Dword", 0xDEADBEEF) == ERROR_SUCCESS &&
              key.SetQword("Qword", 0x0123456789ABCDEFull) == ERROR_SUCCESS &&
              key.SetBinary("Binary", all) == ERROR_SUCCESS &&
              key.SetBinary("EmptyBinary", {}) == ERROR_SUCCESS &&
              key.SetMultiString("Multi", {"one", "two words", "three"}) == ERROR_SUCCESS &&
              key.SetMultiString("EmptyMulti", {}) == ERROR_SUCCESS &&
              key.SetString("", "default") == ERROR_SUCCESS;
    for (size_t i = 9; i < cases.size(); ++i)
      ok = ok && RegSetValueEx(key.Handle(), cases[i].name, cases[i].type, cases[i].bytes.data(),
                               DWORD(cases[i].bytes.size())) == ERROR_SUCCESS;
    return ok;
  }));

  EXPECT_EQ(ReadFile(Hive()).rfind("CLIPWAVE-REGISTRY 1\n", 0), 0u);
  Key key;
  ASSERT_EQ(Key::Open(HKEY_CURRENT_USER, keyPath, &key), ERROR_SUCCESS);
  for (const Case& c : cases) {
    DWORD type = REG_NONE;
    EXPECT_EQ(Query(key.Handle(), c.name, &type), c.bytes) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
  }
  std::string s;
  uint32_t d = 0;
  uint64_t q = 0;
  std::vector<std::string> multi{"stale"};
  std::vector<uint8_t> binary;
  EXPECT_EQ(key.GetString("text", &s), ERROR_SUCCESS);
  EXPECT_EQ(s, text);
  EXPECT_EQ(key.GetString("Expand", &s), ERROR_SUCCESS);
  EXPECT_EQ(s, "%HOME%/clips");
  EXPECT_EQ(key.GetDword("Dword", &d), ERROR_SUCCESS);
  EXPECT_EQ(d, 0xDEADBEEFu);
  EXPECT_EQ(key.GetQword("Qword", &q), ERROR_SUCCESS);
  EXPECT_EQ(q, 0x0123456789ABCDEFull);
  EXPECT_EQ(key.GetBinary("Binary", &binary), ERROR_SUCCESS);
  EXPECT_EQ(binary, all);
  EXPECT_EQ(key.GetMultiString("Multi", &multi), ERROR_SUCCESS);
  EXPECT_EQ(multi, (std::vector<std::string>{"one", "two words", "three"}));
  EXPECT_EQ(key.GetMultiString("EmptyMulti", &multi), ERROR_SUCCESS);
  EXPECT_TRUE(multi.empty());
  // Wrong type, wrong size, missing.
  EXPECT_EQ(key.GetDword("Text", &d), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(key.GetString("Dword", &s), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(key.GetDword(cases[9].name, &d), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(key.GetDword("Missing", &d), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key.SetMultiString("Bad", {"a", ""}), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(key.SetString("Bad", "a", REG_DWORD), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(key.HasValue("Bad"));
}

TEST_F(Registry, NamesIgnoreCaseAndKeepIt) {
  Key key;
  ASSERT_EQ(Key::Create(HKEY_CURRENT_USER, "Software\\Corvana\\Clipwave", &key), ERROR_SUCCESS);
  ASSERT_EQ(key.SetString("LastOutputPath", "/a"), ERROR_SUCCESS);
  ASSERT_EQ(key.SetString("LASTOUTPUTPATH", "/b"), ERROR_SUCCESS);  // the same value

  HKEY other = nullptr;
  DWORD disposition = 0;
  for (const char* path : {"SOFTWARE\\corvana\\CLIPWAVE", "\\\\software\\\\Corvana\\clipwave\\"}) {
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, path, &other, &disposition), ERROR_SUCCESS) << path;
    EXPECT_EQ(disposition, DWORD(REG_OPENED_EXISTING_KEY));
    std::string s;
    Key view;
    ASSERT_EQ(Key::Open(HKEY_CURRENT_USER, path, &view), ERROR_SUCCESS);
    EXPECT_EQ(view.GetString("lastoutputpath", &s), ERROR_SUCCESS);
    EXPECT_EQ(s, "/b");
    EXPECT_EQ(RegCloseKey(other), ERROR_SUCCESS);
  }
  Key parent;
  ASSERT_EQ(Key::Open(HKEY_CURRENT_USER, "software", &parent), ERROR_SUCCESS);
  EXPECT_EQ(parent.SubKeys(), std::vector<std::string>{"Corvana"});
  EXPECT_EQ(key.ValueNames(), std::vector<std::string>{"LastOutputPath"});
  // An empty subkey is the key itself; hives are separate.
  Key same;
  ASSERT_EQ(Key::Open(key.Handle(), "", &same), ERROR_SUCCESS);
  EXPECT_TRUE(same.HasValue("LastOutputPath"));
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Corvana", &other), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(other, nullptr);
}

TEST_F(Registry, EnumeratesSubkeysByNameAndValuesInCreationOrder) {
  Key key;
  ASSERT_EQ(Key::Create(HKEY_CLASSES_ROOT, "CLSID", &key), ERROR_SUCCESS);
  for (const char* sub : {"b", "A", "c\\deeper"}) {
    Key child;
    ASSERT_EQ(Key::Create(key.Handle(), sub, &child), ERROR_SUCCESS);
  }
  for (const char* name : {"zeta", "Alpha", "mid"}) ASSERT_EQ(key.SetDword(name, 7), ERROR_SUCCESS);

  std::vector<std::string> keys;
  std::string name;
  for (DWORD i = 0; RegEnumKeyEx(key.Handle(), i, &name) == ERROR_SUCCESS; ++i) keys.push_back(name);
  EXPECT_EQ(keys, (std::vector<std::string>{"A", "b", "c"}));

  std::vector<std::string> values;
  DWORD type = 0;
  std::vector<uint8_t> data;
  DWORD i = 0;
  for (; RegEnumValue(key.Handle(), i, &name, &type, &data) == ERROR_SUCCESS; ++i) {
    values.push_back(name);
    EXPECT_EQ(type, DWORD(REG_DWORD));
    EXPECT_EQ(data, (std::vector<uint8_t>{7, 0, 0, 0}));
  }
  EXPECT_EQ(values, (std::vector<std::string>{"zeta", "Alpha", "mid"}));
  EXPECT_EQ(RegEnumValue(key.Handle(), i, &name, &type, &data), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(RegEnumKeyEx(key.Handle(), 3, &name), ERROR_NO_MORE_ITEMS);
}

TEST_F(Registry, DeletesKeysTreesAndValues) {
  Key top, leaf;
  ASSERT_EQ(Key::Create(HKEY_CURRENT_USER, "Top\\Mid\\Leaf", &leaf), ERROR_SUCCESS);
  ASSERT_EQ(Key::Open(HKEY_CURRENT_USER, "Top", &top), ERROR_SUCCESS);
  ASSERT_EQ(top.SetDword("v", 1), ERROR_SUCCESS);
  ASSERT_EQ(leaf.SetDword("v", 1), ERROR_SUCCESS);

  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Top\\Mid"), ERROR_KEY_HAS_CHILDREN);
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "top\\mid\\leaf"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Top\\Mid\\Leaf"), ERROR_FILE_NOT_FOUND);
  // The handle of a deleted key fails and never brings the key back.
  uint32_t d = 0;
  Key again;
  EXPECT_EQ(leaf.SetDword("v", 2), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(leaf.GetDword("v", &d), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Key::Create(leaf.Handle(), "Sub", &again), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Key::Open(HKEY_CURRENT_USER, "Top\\Mid\\Leaf", &again), ERROR_FILE_NOT_FOUND);

  EXPECT_EQ(top.DeleteValue("V"), ERROR_SUCCESS);
  EXPECT_EQ(top.DeleteValue("v"), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(Key::Create(top.Handle(), "A\\B", &again), ERROR_SUCCESS);
  ASSERT_EQ(top.SetDword("w", 1), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteTree(top.Handle(), nullptr), ERROR_SUCCESS);  // contents only
  EXPECT_TRUE(top.SubKeys().empty());
  EXPECT_TRUE(top.ValueNames().empty());
  ASSERT_EQ(Key::Create(top.Handle(), "A\\B", &again), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteTree(HKEY_CURRENT_USER, "TOP"), ERROR_SUCCESS);
  EXPECT_EQ(Key::Open(HKEY_CURRENT_USER, "Top", &again), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteTree(HKEY_CURRENT_USER, "Top"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, ""), ERROR_ACCESS_DENIED);

  // Handles: roots never close, a closed handle is refused.
  HKEY h = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "X", &h), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(h), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(h), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(nullptr), ERROR_INVALID_HANDLE);
  EXPECT_TRUE(Key::Open(HKEY_CURRENT_USER, "X", &again) == ERROR_SUCCESS && again.IsOpen());
}

TEST_F(Registry, QueryReportsSizes) {
  Key key;
  ASSERT_EQ(Key::Create(HKEY_CURRENT_USER, "Q", &key), ERROR_SUCCESS);
  ASSERT_EQ(key.SetString("s", "abcd"), ERROR_SUCCESS);  // 5 bytes with the terminator
  struct Case {
    bool withData;
    DWORD capacity;
    LSTATUS status;
    DWORD sizeAfter;
    bool copied;
  };
  const Case cases[] = {
      {false, 0, ERROR_SUCCESS, 5, false},  // size asked
      {true, 4, ERROR_MORE_DATA, 5, false},
      {true, 5, ERROR_SUCCESS, 5, true},
      {true, 64, ERROR_SUCCESS, 5, true},
  };
  for (const Case& c : cases) {
    char buffer[64] = "zzzzzz";
    DWORD type = REG_NONE, size = c.capacity;
    EXPECT_EQ(RegQueryValueEx(key.Handle(), "S", &type, c.withData ? buffer : nullptr, &size),
              c.status);
    EXPECT_EQ(type, DWORD(REG_SZ));
    EXPECT_EQ(size, c.sizeAfter);
    EXPECT_EQ(std::string(buffer, 6), c.copied ? std::string("abcd\0z", 6) : "zzzzzz");
  }
  char buffer[8];
  DWORD size = 8;
  EXPECT_EQ(RegQueryValueEx(key.Handle(), "s", nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueEx(key.Handle(), "s", nullptr, buffer, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegQueryValueEx(key.Handle(), "none", nullptr, buffer, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegSetValueEx(key.Handle(), "n", REG_BINARY, nullptr, 3), ERROR_INVALID_PARAMETER);
}

TEST_F(Registry, ConcurrentWritersKeepEachOthersValues) {
  constexpr int kChildren = 4, kValues = 40;
  ASSERT_TRUE(InChildren(kChildren, [](int child) {
    for (int j = 0; j < kValues; ++j) {
      Key key;
      std::string name = "c" + std::to_string(child) + "_" + std::to_string(j);
      if (Key::Create(HKEY_CURRENT_USER, "Shared\\Child" + std::to_string(child), &key) != 0 ||
          key.SetDword(name, uint32_t(child * 1000 + j)) != 0)
        return false;
      Key shared;
      if (Key::Create(HKEY_CURRENT_USER, "Shared", &shared) != 0 || shared.SetDword(name, 1) != 0)
        return false;
    }
    return true;
  }));
  Key shared;
  ASSERT_EQ(Key::Open(HKEY_CURRENT_USER, "Shared", &shared), ERROR_SUCCESS);
  EXPECT_EQ(shared.SubKeys().size(), size_t(kChildren));
  EXPECT_EQ(shared.ValueNames().size(), size_t(kChildren * kValues));
  for (int child = 0; child < kChildren; ++child) {
    Key key;
    ASSERT_EQ(Key::Open(shared.Handle(), "child" + std::to_string(child), &key), ERROR_SUCCESS);
    for (int j = 0; j < kValues; ++j) {
      uint32_t d = 0;
      EXPECT_EQ(key.GetDword("c" + std::to_string(child) + "_" + std::to_string(j), &d), ERROR_SUCCESS);
      EXPECT_EQ(d, uint32_t(child * 1000 + j));
    }
  }
}

TEST_F(Registry, DeferredSyncStillWritesEveryChangeAtOnce) {
  {
    qxreg::DeferredSync outer;
    qxreg::DeferredSync inner;
    for (uint32_t n = 1; n <= 3; ++n) {
      Key key;
      ASSERT_EQ(Key::Create(HKEY_CURRENT_USER, "Deferred", &key), ERROR_SUCCESS);
      ASSERT_EQ(key.SetDword("n", n), ERROR_SUCCESS);
      // Another process reads each change at once.
      EXPECT_TRUE(InChildren(1, [n](int) {
        Key seen;
        uint32_t d = 0;
        return Key::Open(HKEY_CURRENT_USER, "Deferred", &seen) == ERROR_SUCCESS && seen.GetDword("n", &d) == 0 &&
               d == n;
      }));
    }
  }
  EXPECT_NE(ReadFile(Hive()).find("Deferred"), std::string::npos);
}

TEST_F(Registry, ThreadsShareAHive) {
  constexpr int kThreads = 4, kValues = 40;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int j = 0; j < kValues; ++j) {
        Key key;
        ASSERT_EQ(Key::Create(HKEY_LOCAL_MACHINE, "Threads", &key), ERROR_SUCCESS);
        ASSERT_EQ(key.SetDword("t" + std::to_string(t) + "_" + std::to_string(j), 1), ERROR_SUCCESS);
        ASSERT_TRUE(key.HasValue("T" + std::to_string(t) + "_" + std::to_string(j)));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  Key key;
  ASSERT_EQ(Key::Open(HKEY_LOCAL_MACHINE, "threads", &key), ERROR_SUCCESS);
  EXPECT_EQ(key.ValueNames().size(), size_t(kThreads * kValues));
}

TEST_F(Registry, CutOffHiveIsReportedAndSetAside) {
  {
    Key key;
    ASSERT_EQ(Key::Create(HKEY_CURRENT_USER, "Software\\Corvana\\Clipwave", &key), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString("LastSourcePath", "/home/me/Videos"), ERROR_SUCCESS);
    ASSERT_EQ(key.SetDword("HtmlLoop", 1), ERROR_SUCCESS);
    ASSERT_EQ(key.SetMultiString("Files", {"a", "b"}), ERROR_SUCCESS);
  }
  const std::string whole = ReadFile(Hive());
  ASSERT_GT(whole.size(), 40u);

  // Every shorter prefix of the file is refused, by reads and writes alike.
  testing::internal::CaptureStderr();
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    const std::string prefix = whole.substr(0, cut);
    WriteFile(Hive(), prefix);
    HKEY h = nullptr;
    LSTATUS status = cut % 2 ? RegSetValueEx(HKEY_CURRENT_USER, "x", REG_BINARY, "", 0)
                             : RegOpenKeyEx(HKEY_CURRENT_USER, "Software", &h);
    ASSERT_EQ(status, ERROR_BADDB) << "cut at " << cut;
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(dir_))
      if (entry.path().filename().string().rfind("HKCU.reg.corrupt-", 0) == 0) aside.push_back(entry);
    ASSERT_EQ(aside.size(), 1u) << "cut at " << cut;
    EXPECT_EQ(ReadFile(aside[0]), prefix) << "cut at " << cut;
    fs::remove(aside[0]);
  }
  const std::string report = testing::internal::GetCapturedStderr();
  EXPECT_NE(report.find(Hive().string()), std::string::npos) << report;

  // Later calls see an empty hive and can write again.
  Key key;
  EXPECT_EQ(Key::Open(HKEY_CURRENT_USER, "Software", &key), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(Key::Create(HKEY_CURRENT_USER, "Software", &key), ERROR_SUCCESS);
  ASSERT_EQ(key.SetDword("After", 2), ERROR_SUCCESS);
  // Pointing the registry elsewhere and back drops the memory: the file is read afresh.
  setenv("CLIPWAVE_REGISTRY_DIR", (top_ / "elsewhere").c_str(), 1);
  EXPECT_EQ(Key::Open(HKEY_CURRENT_USER, "Software", &key), ERROR_FILE_NOT_FOUND);
  setenv("CLIPWAVE_REGISTRY_DIR", dir_.c_str(), 1);
  uint32_t d = 0;
  ASSERT_EQ(Key::Open(HKEY_CURRENT_USER, "Software", &key), ERROR_SUCCESS);
  EXPECT_EQ(key.GetDword("After", &d), ERROR_SUCCESS);
  EXPECT_EQ(d, 2u);
}

}  // namespace
