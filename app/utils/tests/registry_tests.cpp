/*
 * Checks OrbRegistry, which reads and writes settings under one registry key: defaults, round
 * trips, type errors and deletion. The tests work through the fixture's reg_, bound to the product
 * key under the current user. They turn to raw qxreg::Key calls to look at a key without going
 * through OrbRegistry, or to plant a value of an unfitting size.
 */
#include "orb/orb_registry.h"

#include <gtest/gtest.h>

#include "qxtest/temp_registry.h"

namespace {

constexpr const char* kProductKey = "Software\\Corvana\\Clipwave\\";

class OrbRegistryTest : public ::testing::Test {
 protected:
  // Opens the path directly instead of asking reg_, because an OrbRegistry call such as
  // ReadSubKeys can create the very key being looked for.
  bool KeyPresent(const char* path) {
    qxreg::Key key;
    return qxreg::Key::Open(HKEY_CURRENT_USER, path, &key) == ERROR_SUCCESS;
  }

  // Must stay declared ahead of reg_: members are built in order and destroyed in reverse, so the
  // TempRegistry exists for the whole life of reg_.
  qxtest::TempRegistry registry_;
  OrbRegistry reg_{HKEY_CURRENT_USER, kProductKey};
};

TEST_F(OrbRegistryTest, ReadsOfAMissingKeyGiveDefaultsAndCreateNothing) {
  EXPECT_EQ(reg_.ReadString("LastOutputPath", "/out"), "/out");
  EXPECT_EQ(reg_.ReadInteger("CurLang", -7), -7);
  EXPECT_TRUE(reg_.ReadBool("HtmlLoop", true));
  EXPECT_EQ(reg_.ReadFloat("Zoom", 2.5), 2.5);
  EXPECT_FALSE(reg_.ValueExists("CurLang"));
  EXPECT_FALSE(reg_.KeyExists("Sub"));
  // The leftover entry proves that ReadNames empties the list even when there is no key to read.
  std::vector<std::string> names{"stale"};
  reg_.ReadNames(names);
  EXPECT_TRUE(names.empty());
  EXPECT_FALSE(reg_.DeleteValue("CurLang"));
  EXPECT_FALSE(reg_.DeleteKey("Sub"));
  EXPECT_FALSE(KeyPresent(kProductKey));

  // Listing the subkeys creates the key.
  names = {"stale"};
  reg_.ReadSubKeys(names);
  EXPECT_TRUE(names.empty());
  EXPECT_TRUE(KeyPresent(kProductKey));
  // A present key without the value still gives the default.
  EXPECT_EQ(reg_.ReadInteger("CurLang", 3), 3);
}

TEST_F(OrbRegistryTest, WritesOfEveryTypeReadBack) {
  reg_.WriteString("LastSourcePath", "/home/u/Vidéos");
  reg_.WriteInteger("CurSkin", -42);
  reg_.WriteBool("HtmlAutostart", true);
  reg_.WriteBool("HtmlLoop", false);
  const double value = 0.1 + 0.2;  // not a short decimal: must come back bit for bit
  reg_.WriteFloat("Ratio", value);

  EXPECT_EQ(reg_.ReadString("LastSourcePath", ""), "/home/u/Vidéos");
  EXPECT_EQ(reg_.ReadInteger("CurSkin", 0), -42);
  EXPECT_TRUE(reg_.ReadBool("HtmlAutostart", false));
  EXPECT_FALSE(reg_.ReadBool("HtmlLoop", true));
  // A true boolean reads back as the integer 1 without a type error.
  EXPECT_EQ(reg_.ReadInteger("HtmlAutostart", 0), 1);
  EXPECT_EQ(reg_.ReadFloat("Ratio", 0), value);
  EXPECT_TRUE(reg_.ValueExists("Ratio"));

  std::vector<std::string> names;
  reg_.ReadNames(names);
  // One name for each of the five values written above; the reads in between add none.
  EXPECT_EQ(names.size(), 5u);

  // Any stored integer other than 0 is true.
  reg_.WriteInteger("Flag", 9);
  EXPECT_TRUE(reg_.ReadBool("Flag", false));
}

TEST_F(OrbRegistryTest, AValueOfTheWrongTypeRaises) {
  reg_.WriteString("Text", "12");
  EXPECT_THROW(reg_.ReadInteger("Text", 0), OrbRegistryError);
  EXPECT_THROW(reg_.ReadFloat("Text", 0), OrbRegistryError);
  reg_.WriteInteger("Number", 12);
  EXPECT_THROW(reg_.ReadString("Number", ""), OrbRegistryError);
  {
    qxreg::Key key;
    ASSERT_EQ(qxreg::Key::Open(HKEY_CURRENT_USER, kProductKey, &key), ERROR_SUCCESS);
    // Four bytes are too few for an eight-byte double, so ReadFloat must raise instead of
    // returning the default.
    ASSERT_EQ(key.SetBinary("Short", {1, 2, 3, 4}), ERROR_SUCCESS);
  }
  EXPECT_THROW(reg_.ReadFloat("Short", 0), OrbRegistryError);
  // The object stays usable after an error.
  EXPECT_EQ(reg_.ReadInteger("Number", 0), 12);
}

TEST_F(OrbRegistryTest, DeletesValuesAndWholeSubtrees) {
  reg_.WriteInteger("CPUWarning", 1);
  EXPECT_TRUE(reg_.DeleteValue("CPUWarning"));
  EXPECT_FALSE(reg_.DeleteValue("CPUWarning"));

  // Writing through the deeper key also creates the levels above it, so Lists appears under the
  // product key.
  OrbRegistry deep(HKEY_CURRENT_USER, std::string(kProductKey) + "Lists\\Columns");
  deep.WriteString("Width", "80");
  EXPECT_TRUE(reg_.KeyExists("Lists"));
  std::vector<std::string> subKeys;
  reg_.ReadSubKeys(subKeys);
  EXPECT_EQ(subKeys, std::vector<std::string>{"Lists"});

  // Names without a component would name the key itself: refused.
  EXPECT_FALSE(reg_.DeleteKey(""));
  EXPECT_FALSE(reg_.DeleteKey("\\"));
  EXPECT_TRUE(reg_.KeyExists("Lists"));

  EXPECT_TRUE(reg_.DeleteKey("Lists"));
  EXPECT_FALSE(reg_.KeyExists("Lists"));
  EXPECT_FALSE(KeyPresent("Software\\Corvana\\Clipwave\\Lists\\Columns"));
  EXPECT_FALSE(reg_.DeleteKey("Lists"));
}

}  // namespace
