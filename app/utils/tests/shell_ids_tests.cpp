/*
 * Checks the helpers for item ID lists, where each item starts with a two-byte size that counts
 * itself and a zero size ends the list. Hand-built byte lists exercise sizes, copies, joins and
 * the search for the last item. Lists made by PathToPIDL exercise names and folder queries against
 * a temporary directory. Lists allocated by the helpers are held in Owned, while the hand-built
 * ones stay owned by their vectors.
 */
#include "orb/orb_shell_ids.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "qxcom/oleauto.h"
#include "qxtest/files.h"

namespace fs = std::filesystem;
using namespace OrbUTILS;

namespace {

// A list built by hand from items of the given total sizes (count included).
std::vector<uint8_t> Items(std::initializer_list<uint16_t> sizes) {
  // Each size must be at least 2, as cb - 2 filler bytes follow the count, low byte first. The
  // filler letter changes per item, so a mixed-up item shows in a comparison. {5, 3} gives 5 0 a a
  // a, 3 0 b, 0 0: ten bytes.
  std::vector<uint8_t> bytes;
  uint8_t fill = 'a';
  for (uint16_t cb : sizes) {
    bytes.push_back(uint8_t(cb & 0xFF));
    bytes.push_back(uint8_t(cb >> 8));
    bytes.insert(bytes.end(), cb - 2, fill++);
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

// Points into the vector without copying, so the vector must outlive the result.
PCItemIDList List(const std::vector<uint8_t>& bytes) {
  return reinterpret_cast<PCItemIDList>(bytes.data());
}

// Disposes of its list at the end of the scope, also when an ASSERT returns early. Copying one
// would dispose of the same list twice.
struct Owned {
  explicit Owned(PItemIDList p) : list(p) {}
  ~Owned() { DisposePIDL(list); }
  PItemIDList list;
};

TEST(OrbShellIds, SizesCopiesAndJoins) {
  const std::vector<uint8_t> two = Items({20, 14});
  const std::vector<uint8_t> empty = Items({});
  EXPECT_EQ(PIDLSize(List(two)), 36);
  EXPECT_EQ(PIDLSize(List(empty)), 2);
  EXPECT_EQ(PIDLSize(nullptr), 0);

  Owned copy(CopyPIDL(List(two)));
  ASSERT_NE(copy.list, nullptr);
  EXPECT_EQ(std::memcmp(copy.list, two.data(), two.size()), 0);

  const std::vector<uint8_t> odd = Items({5, 3});  // items at odd addresses
  Owned joined(ConcatPIDLs(List(two), List(odd)));
  // The first list loses its terminator in the join: 34 + 10 = 44 bytes, the same as 36 + 8.
  ASSERT_EQ(PIDLSize(joined.list), 36 + 8);
  std::vector<uint8_t> expected(two.begin(), two.end() - 2);
  expected.insert(expected.end(), odd.begin(), odd.end());
  EXPECT_EQ(std::memcmp(joined.list, expected.data(), expected.size()), 0);
  EXPECT_EQ(ItemIdSize(NextPIDL(NextPIDL(PCItemIDList(joined.list)))), 5);

  Owned fromNull(ConcatPIDLs(nullptr, List(odd)));
  ASSERT_EQ(PIDLSize(fromNull.list), 10);
  EXPECT_EQ(std::memcmp(fromNull.list, odd.data(), odd.size()), 0);
  Owned bothNull(ConcatPIDLs(nullptr, nullptr));
  // Two nulls still give a real list that holds just the two-byte terminator.
  EXPECT_EQ(PIDLSize(bothNull.list), 2);

  // Copies the second item alone: its 14 bytes and a new terminator make 16.
  Owned item(CopyITEMID(CoTaskMemAlloc, NextPIDL(List(two))));
  EXPECT_EQ(PIDLSize(item.list), 16);
  EXPECT_EQ(ItemIdSize(item.list), 14);

  EXPECT_EQ(CreatePIDL(1), nullptr);
  Owned made(CreatePIDL(64));
  EXPECT_EQ(PIDLSize(made.list), 2);
}

TEST(OrbShellIds, StripLastIdPointsInsideTheList) {
  std::vector<uint8_t> one = Items({6});
  auto* list = reinterpret_cast<PItemIDList>(one.data());
  EXPECT_EQ(StripLastID(list), list);
  std::vector<uint8_t> two = Items({6, 9});
  list = reinterpret_cast<PItemIDList>(two.data());
  PItemIDList last = StripLastID(list);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(last), two.data() + 6);
  // A zero size turns the last item into the terminator, leaving 6 + 2 = 8 bytes in the same
  // buffer.
  std::memset(last, 0, 2);  // cut to the parent
  EXPECT_EQ(PIDLSize(list), 8);
  std::vector<uint8_t> empty = Items({});
  list = reinterpret_cast<PItemIDList>(empty.data());
  EXPECT_EQ(StripLastID(list), list);
  EXPECT_EQ(StripLastID(nullptr), nullptr);
}

TEST(OrbShellIds, NamesAndFoldersOnPaths) {
  const qxtest::TempDir folder("orb-ids");
  ASSERT_FALSE(folder.path().empty());
  const std::string root = folder.path();
  fs::create_directories(root + "/Vidéos/clips");
  fs::create_directories(root + "/flat");
  std::ofstream(root + "/Vidéos/a.flv") << "x";

  Owned absolute(PathToPIDL(root + "/Vidéos/a.flv"));
  ASSERT_NE(absolute.list, nullptr);
  EXPECT_EQ(DisplayNameABS("/", absolute.list, true), root + "/Vidéos/a.flv");
  EXPECT_EQ(DisplayNameABS("/", absolute.list, false), "a.flv");

  Owned relative(PathToPIDL("Vidéos"));
  EXPECT_EQ(DisplayName(root, relative.list, true), root + "/Vidéos");
  EXPECT_EQ(DisplayName(root, relative.list, false), "Vidéos");
  EXPECT_TRUE(IsFolder(root, relative.list));
  EXPECT_TRUE(HasChildrenFolders(root, relative.list));
  Owned flat(PathToPIDL("flat"));
  EXPECT_TRUE(IsFolder(root, flat.list));
  EXPECT_FALSE(HasChildrenFolders(root, flat.list));
  Owned file(PathToPIDL("Vidéos/a.flv"));
  EXPECT_FALSE(IsFolder(root, file.list));

  // An empty list stands for the base folder itself, so the name comes from the base path, without
  // its trailing slash.
  Owned none(PathToPIDL(""));
  EXPECT_EQ(DisplayName(root + "/flat/", none.list, false), "flat");
  EXPECT_EQ(DisplayName("/", none.list, false), "/");
  EXPECT_EQ(PathToPIDL("/a/../b"), nullptr);

  // An item no path can hold has no name.
  std::vector<uint8_t> bad = {5, 0, 'a', '/', 'b', 0, 0};
  EXPECT_EQ(DisplayName(root, List(bad), true), "");
  EXPECT_FALSE(IsFolder(root, List(bad)));
  EXPECT_EQ(DisplayName(root, nullptr, false), "");
}

}  // namespace
