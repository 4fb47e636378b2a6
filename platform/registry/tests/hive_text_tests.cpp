// The text form of a hive: what is written reads back into the same tree and writes again as
// the same text, whatever bytes the names hold.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "hive_text.h"
#include "qxreg/registry.h"
#include "qxtest/files.h"

namespace {

namespace fs = std::filesystem;
using qxreg::detail::Node;
using qxreg::detail::Parse;
using qxreg::detail::Serialize;

// The text a tree gives after one load of `text`, or "" when it does not load.
std::string Resaved(const std::string& text) {
  Node root;
  uint64_t generation = 0;
  std::string error;
  if (!Parse(text, &root, &generation, &error)) return "";
  return Serialize(root, generation);
}

// Trees are equal when their names, values and subkeys are, in order.
void ExpectSameTree(const Node& a, const Node& b, const std::string& where) {
  ASSERT_EQ(a.name, b.name) << where;
  ASSERT_EQ(a.values().size(), b.values().size()) << where;
  for (size_t i = 0; i < a.values().size(); ++i) {
    EXPECT_EQ(a.values()[i].name, b.values()[i].name) << where;
    EXPECT_EQ(a.values()[i].type, b.values()[i].type) << where;
    EXPECT_EQ(a.values()[i].data, b.values()[i].data) << where;
  }
  ASSERT_EQ(a.children.size(), b.children.size()) << where;
  for (auto ia = a.children.begin(), ib = b.children.begin(); ia != a.children.end(); ++ia, ++ib) {
    ASSERT_EQ(ia->first, ib->first) << where;
    ExpectSameTree(*ia->second, *ib->second, where + "\\" + ia->second->name);
  }
}

// Text as Serialize writes it loads and saves to the very same text.
TEST(HiveText, WrittenTextIsAFixedPoint) {
  const std::string texts[] = {
      "CLIPWAVE-REGISTRY 1\nGENERATION 0\nEND 0\n",
      "CLIPWAVE-REGISTRY 1\nGENERATION 12\n\"ValueOfTheRoot\"=sz:\"text\"\n[Software]\n"
      "[Software\\Corvana]\n[Software\\Corvana\\Clipwave]\n\"LastOutputPath\"=sz:\"/home/me/Videos\"\n"
      "\"HtmlLoop\"=dword:00000001\n\"Big\"=qword:0000000100000000\n\"Blob\"=hex:00,01,ff\n"
      "\"Files\"=multi_sz:\"a\",\"b\"\n\"Odd\"=hex(1):61,62\n\"\"=expand_sz:\"%HOME%\"\nEND 11\n",
      // A key whose name holds a backslash, beside the two keys that the same text unescaped
      // would name.
      "CLIPWAVE-REGISTRY 1\nGENERATION 3\n[a]\n[a\\b]\n\"x\"=dword:00000002\n[a%5cb]\n\"x\"=dword:00000001\n"
      "END 5\n",
      "CLIPWAVE-REGISTRY 1\nGENERATION 1\n[%25%0d%5c%7f]\n\"\\\"\\\\\\n\\r\\t\\x01\\x7f\"=hex:\nEND 2\n",
  };
  for (const std::string& text : texts) EXPECT_EQ(Resaved(text), text);
}

// Data that the typed forms cannot spell is written as hex and reads back whole. A string list
// that ends in an empty string once came out as a multi_sz line that its own reader refused,
// which set the whole hive aside.
TEST(HiveText, DataOutsideItsTypesShapeIsWrittenAsHex) {
  const std::pair<uint32_t, std::string> cases[] = {
      {REG_MULTI_SZ, std::string("a\0b\0\0\0", 6)},
      {REG_MULTI_SZ, std::string("a\0\0b\0\0", 6)},
      {REG_MULTI_SZ, std::string("\0\0", 2)},
      {REG_MULTI_SZ, std::string("a\0", 2)},
      {REG_SZ, std::string("a\0\0", 3)},
      {REG_DWORD, std::string("\1\2\3", 3)},
      {REG_QWORD, std::string("\1\2\3\4", 4)},
  };
  for (const auto& [type, bytes] : cases) {
    Node root;
    root.SetValue("v", type, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    const std::string text = Serialize(root, 1);
    EXPECT_NE(text.find("\"v\"=hex(" + std::to_string(type) + "):"), std::string::npos) << text;
    Node again;
    uint64_t generation = 0;
    std::string error;
    ASSERT_TRUE(Parse(text, &again, &generation, &error)) << error << "\n" << text;
    ExpectSameTree(root, again, "");
  }
}

// Text written by hand or by an older writer may take another form; after one save it stays.
TEST(HiveText, AnyLoadedTextIsAFixedPointAfterOneSave) {
  const std::string texts[] = {
      "CLIPWAVE-REGISTRY 1\r\nGENERATION 4\r\n; a comment\r\n\r\n[B]\r\n[a]\r\n\"X\"=dword:0000000A\r\nEND 3\r\n",
      "CLIPWAVE-REGISTRY 1\n[A]\n\"v\"=sz:\"1\"\n[a]\n\"V\"=sz:\"2\"\n[]\n\"root\"=hex(0):\n[\\\\x\\\\]\nEND 7\n",
  };
  for (const std::string& text : texts) {
    const std::string once = Resaved(text);
    ASSERT_FALSE(once.empty()) << text;
    EXPECT_EQ(Resaved(once), once);
  }
}

// Random trees whose names hold any byte: each writes, reads back into the same tree, and
// writes again as the same text.
TEST(HiveText, RandomNamesRoundTrip) {
  std::mt19937 random(20240611);
  auto name = [&] {
    std::string s(1 + random() % 6, '\0');
    // Mostly the bytes the text form must escape, some plain ones.
    static const char kTricky[] = "\\%\"[]=:,\r\n\t\x01\x7f\xff\xc3 aA";
    for (char& c : s) c = random() % 4 ? kTricky[random() % (sizeof kTricky - 1)] : static_cast<char>(random() % 256);
    return s;
  };
  for (int round = 0; round < 300; ++round) {
    Node root;
    std::vector<Node*> keys{&root};
    const int count = 1 + static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i) {
      Node* parent = keys[random() % keys.size()];
      if (random() % 3 == 0) {
        std::vector<uint8_t> data(random() % 9);
        for (uint8_t& b : data) b = static_cast<uint8_t>(random() % 3 ? random() % 256 : 0);
        const uint32_t types[] = {REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_DWORD, REG_MULTI_SZ, REG_QWORD, 77};
        parent->SetValue(name(), types[random() % 7], std::move(data));
      } else {
        keys.push_back(parent->AddChild(name()));
      }
    }
    const std::string text = Serialize(root, static_cast<uint64_t>(round));
    Node again;
    uint64_t generation = 0;
    std::string error;
    ASSERT_TRUE(Parse(text, &again, &generation, &error)) << error << "\n" << text;
    EXPECT_EQ(generation, static_cast<uint64_t>(round));
    ExpectSameTree(root, again, "");
    EXPECT_EQ(Serialize(again, generation), text);
  }
}

// The fault this guards against: a key named "a\b" read from the file came back as the key b
// under a after the next save, merging with it and losing one of the two values.
TEST(HiveText, AnUnrelatedWriteKeepsKeysWhoseNamesHoldABackslash) {
  const qxtest::TempDir folder("qxreg-hive");
  ASSERT_FALSE(folder.path().empty());
  const std::string& top = folder.path();
  setenv("CLIPWAVE_REGISTRY_DIR", top.c_str(), 1);
  const fs::path hive = fs::path(top) / "HKCU.reg";
  std::ofstream(hive, std::ios::binary) << "CLIPWAVE-REGISTRY 1\nGENERATION 3\n[a]\n[a\\b]\n\"x\"=dword:00000002\n"
                                           "[a%5cb]\n\"x\"=dword:00000001\nEND 5\n";
  qxreg::Key other;
  ASSERT_EQ(qxreg::Key::Create(HKEY_CURRENT_USER, "Other", &other), ERROR_SUCCESS);
  ASSERT_EQ(other.SetDword("y", 3), ERROR_SUCCESS);  // two saves: the key, then the value

  std::ifstream in(hive, std::ios::binary);
  const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(saved,
            "CLIPWAVE-REGISTRY 1\nGENERATION 5\n[a]\n[a\\b]\n\"x\"=dword:00000002\n[a%5cb]\n\"x\"=dword:00000001\n"
            "[Other]\n\"y\"=dword:00000003\nEND 7\n");
  qxreg::Key root, a;
  ASSERT_EQ(qxreg::Key::Open(HKEY_CURRENT_USER, "", &root), ERROR_SUCCESS);
  EXPECT_EQ(root.SubKeys(), (std::vector<std::string>{"a", "a\\b", "Other"}));
  ASSERT_EQ(qxreg::Key::Open(HKEY_CURRENT_USER, "a", &a), ERROR_SUCCESS);
  EXPECT_EQ(a.SubKeys(), (std::vector<std::string>{"b"}));
  unsetenv("CLIPWAVE_REGISTRY_DIR");
}

}  // namespace
