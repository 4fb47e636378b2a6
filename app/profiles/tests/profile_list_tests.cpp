// The profile list and the profile file: the shipped file, unreadable profiles, broken XML,
// and saves that fail without touching the old file.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/resource.h>
#include <sys/stat.h>

#include "orb/profile_list.h"
#include "profile_test_support.h"
#include "qxtest/files.h"

namespace profiles_test {
namespace {

namespace fs = std::filesystem;

using qxtest::ReadFile;

// Loads, edits and saves profile lists as real XML files and checks the profiles read, the bytes
// on disk and the error texts. The tests run over the ProfileList fixture, which adds a temporary
// folder of their own to the registered format library, and they get their lists from NewList. The
// expected content of the shipped file is held in one table, which ExpectShipped compares with a
// loaded list. Several tests load, save and load again on the same path, so the order of their
// steps is part of what they check.
void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class ProfileList : public ProfilesTest {
 protected:
  void SetUp() override {
    // The base goes first: it registers the format library, and loading a profile has to create
    // format objects by their CLSID.
    ProfilesTest::SetUp();
    // mkdtemp replaces the six X characters in place, so the pattern must be a writable string and
    // holds the real folder name afterwards.
    std::string pattern = (fs::temp_directory_path() / "clipwave-profiles-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // With an error_code, remove_all reports a failed clean-up there instead of throwing out of
    // TearDown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
    ProfilesTest::TearDown();
  }
  // The list makes its profiles after the prototype it is given. With an SWFProfile here, the
  // tests may cast the entries of a list to SWFProfile.
  static std::unique_ptr<XMLProfileList> NewList() {
    return std::make_unique<XMLProfileList>(std::make_unique<SWFProfile>());
  }
  // Names of the folder's entries, to see that no temporary file was left behind.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    // A directory iterator gives its entries in no set order; sorting lets a test compare them
    // with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string dir_;
};

// One expected profile. The bool decides the audio codec as well as the video codec, since the
// shipped profiles pair H.264 with AAC and H.263 with MP3.
struct Shipped {
  const char* name;
  int fileType;
  // 0 by 0 means that the profile sets no size and the source's is used.
  int width, height;
  bool h264;
  int sampleRate;
};
// The profiles the program ships, in file order: Flash video only, the one kind of file the
// program writes.
const Shipped kShipped[] = {
    {"Custom", 10, 0, 0, false, 44100},
    {"Flash video 320x240 (H.263, MP3)", 10, 320, 240, false, 22050},
    {"Flash video 480x360 (H.263, MP3)", 10, 480, 360, false, 44100},
    {"Flash video 640x480 (H.263, MP3)", 10, 640, 480, false, 44100},
    {"Flash video 640x360 (H.264, AAC)", 10, 640, 360, true, 44100},
    {"Flash video 1280x720 HD (H.264, AAC)", 10, 1280, 720, true, 44100},
    {"Flash video, source size (H.264, AAC)", 10, 0, 0, true, 44100},
};

// An ASSERT that fails in here ends only this helper; the calling test goes on.
void ExpectShipped(const XMLProfileList& list) {
  // This must stop the helper on a mismatch, because the loop uses the list's count to index
  // kShipped.
  ASSERT_EQ(list.Count(), static_cast<int>(std::size(kShipped)));
  for (int i = 0; i < list.Count(); ++i) {
    const Shipped& s = kShipped[i];
    SCOPED_TRACE(s.name);
    const auto* p = dynamic_cast<const SWFProfile*>(list.Get(i));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Name, s.name);
    EXPECT_FALSE(p->Description.empty());
    EXPECT_EQ(p->GetFileType(), s.fileType);
    EXPECT_EQ(p->GetExtension(), s.fileType == 10 ? ".flv" : ".swf");
    EXPECT_EQ(p->GetWidth(), s.width);
    EXPECT_EQ(p->GetHeight(), s.height);
    EXPECT_EQ(p->GetFrameRate(), 0.0);  // the source's
    EXPECT_GT(p->GetVideoBitrate(), 0);
    const VideoFormatHandler& v = p->GetVideoFormatHandler();
    // The codec shows in the interfaces the format object answers to: As gives an empty pointer
    // for one it lacks. Checking both interfaces proves that the object is one and not the other.
    EXPECT_EQ(static_cast<bool>(v.Format.As<IQXH264VideoFormat>()), s.h264);
    EXPECT_EQ(static_cast<bool>(v.Format.As<IQXH263VideoFormat>()), !s.h264);
    EXPECT_EQ(v.GetFccHandler(), s.h264 ? MakeFourCC("H264") : MakeFourCC("FLV1"));
    const AudioFormatHandler& a = p->GetAudioFormatHandler();
    // 41222 is the AAC tag and 85 the MP3 tag.
    EXPECT_EQ(a.GetFormatTag(), s.h264 ? 41222 : 85);
    EXPECT_EQ(static_cast<bool>(a.Format.As<IQXMPEG4AudioFormat>()), s.h264);
    EXPECT_EQ(p->GetSampleRate(), s.sampleRate);
    EXPECT_EQ(p->GetChannels(), 2);
    EXPECT_EQ(p->GetSampleSize(), 16);
    EXPECT_GT(p->GetAudioBitrate(), 0);
  }
}

TEST_F(ProfileList, ShippedFileRoundTrip) {
  auto list = NewList();
  ASSERT_TRUE(list->LoadFromFile(SHIPPED_PROFILES)) << list->GetLastError();
  EXPECT_EQ(list->Version, 1);
  ExpectShipped(*list);

  const std::string path = dir_ + "/swfprofiles.xml";
  ASSERT_TRUE(list->SaveToFile(path)) << list->GetLastError();
  // A new list, so that nothing left in the first one can make the second comparison pass.
  auto again = NewList();
  ASSERT_TRUE(again->LoadFromFile(path)) << again->GetLastError();
  EXPECT_EQ(again->Version, 1);
  ExpectShipped(*again);
  // Read back and written again, the file is the same text.
  std::string first, second;
  ASSERT_TRUE(list->SaveToXML(&first));
  ASSERT_TRUE(again->SaveToXML(&second));
  EXPECT_EQ(first, second);
  // SaveToFile writes exactly the text that SaveToXML returns, with nothing before or after it.
  EXPECT_EQ(ReadFile(path), first);
  // Starts at a value the file does not hold, so the 1 below must come from GetFileVersion.
  int version = -1;
  EXPECT_TRUE(again->GetFileVersion(path, &version));
  EXPECT_EQ(version, 1);
  EXPECT_EQ(Entries(), std::vector<std::string>{"swfprofiles.xml"});
}

constexpr const char* kVideo =
    "<videoinfo filetype=\"10\"><format><CLSID>{A43AEFB8-11E0-4256-9E7F-961BD5E17A16}</CLSID></format></videoinfo>";
constexpr const char* kAudio =
    "<audioinfo><format><CLSID>{A12FBC48-E7B8-4C0F-ABCC-16198088A1AF}</CLSID></format></audioinfo>";
// Neither format can be made: the first CLSID is well formed but no such class is registered, the
// second is no CLSID at all. A profile needs at least one readable format, so one built from this
// text is dropped.
constexpr const char* kNoClass =
    "<videoinfo><format><CLSID>{00000000-0000-0000-0000-000000000001}</CLSID></format></videoinfo>"
    "<audioinfo><format><CLSID>not a class</CLSID></format></audioinfo>";

TEST_F(ProfileList, UnreadableProfilesAreDropped) {
  // Of these six elements two are loaded: "first", and the nameless one, for which the audio
  // format alone is enough. Element names are compared with case, so "Profile" is passed over just
  // as "other" is.
  const std::string xml = std::string("<profileset>") +
                          "<profile name=\"first\">" + kVideo + kAudio + "</profile>" +
                          "<!-- a comment -->" +
                          "<profile name=\"no class\">" + kNoClass + "</profile>" +
                          "<profile name=\"no formats\"/>" +
                          "<Profile name=\"wrong case\">" + kVideo + kAudio + "</Profile>" +
                          "<profile>" + kAudio + "</profile>" +
                          "<other name=\"x\">" + kVideo + "</other>" +
                          "</profileset>";
  auto list = NewList();
  ASSERT_TRUE(list->LoadFromXML(xml));
  // Without a "ver" attribute the version is 0.
  EXPECT_EQ(list->Version, 0);
  ASSERT_EQ(list->Count(), 2);
  EXPECT_EQ(list->Get(0)->Name, "first");
  EXPECT_EQ(static_cast<SWFProfile*>(list->Get(0))->GetFileType(), 10);
  EXPECT_EQ(list->Get(1)->Name, "");  // no "name": empty, not "New profile"
  // This profile has no videoinfo element and so no file type; it keeps the default, 7.
  EXPECT_EQ(static_cast<SWFProfile*>(list->Get(1))->GetFileType(), 7);

  // Only unreadable profiles: an empty list and false.
  EXPECT_FALSE(list->LoadFromXML(std::string("<profileset ver=\"3\"><profile>") + kNoClass + "</profile></profileset>"));
  // The two profiles of the first load are gone too: each load replaces the content of the list.
  EXPECT_EQ(list->Count(), 0);
  // The version is taken from the root element even when the load returns false.
  EXPECT_EQ(list->Version, 3);
  EXPECT_NE(list->GetLastError().find("no profile could be read"), std::string::npos) << list->GetLastError();
}

TEST_F(ProfileList, ADamagedProfileIsKeptAndWrittenBackUnchanged) {
  // The shipped file with the formats of its third profile pointing at no class.
  std::string text = ReadFile(SHIPPED_PROFILES);
  const size_t start = text.find("<profile name=\"Flash video 480x360");
  ASSERT_NE(start, std::string::npos);
  // The end lies behind the closing tag, so the cut-out text is a whole element that can be parsed
  // alone.
  const size_t end = text.find("</profile>", start) + std::string("</profile>").size();
  std::string damaged = text.substr(start, end - start);
  // As long as any "<CLSID>{...}" text in the file, 7 + 38 = 45 characters, so each replacement
  // covers the old id exactly and shifts nothing.
  const std::string bogus = "<CLSID>{00000000-0000-0000-0000-00000000DEAD}";
  // The step over the inserted text is needed: it begins with the searched string itself, and
  // without the step the loop would find it forever.
  for (size_t at = 0; (at = damaged.find("<CLSID>{", at)) != std::string::npos; at += bogus.size())
    damaged.replace(at, bogus.size(), bogus);
  text.replace(start, end - start, damaged);
  const std::string path = dir_ + "/swfprofiles.xml";
  WriteFile(path, text);

  auto list = NewList();
  ASSERT_TRUE(list->LoadFromFile(path)) << list->GetLastError();
  ASSERT_EQ(list->Count(), static_cast<int>(std::size(kShipped)) - 1);
  // The damaged profile stood at index 2; the next readable one moves up into its place.
  EXPECT_EQ(list->Get(2)->Name, "Flash video 640x480 (H.263, MP3)");
  EXPECT_EQ(list->UnreadableCount(), 1);
  // The program is told once.
  EXPECT_EQ(list->TakeUnreadableNotice(), std::vector<std::string>{"Flash video 480x360 (H.263, MP3)"});
  EXPECT_EQ(list->TakeUnreadableNotice(), std::vector<std::string>{});

  // A save writes it back as it stood (as the DOM writes it: without the indentation), in its
  // place; read again, it is the same file.
  XML::XMLDocumentWrapper alone;
  ASSERT_TRUE(alone.LoadXML(damaged));
  // The expected text is passed through the DOM as well, so that it has the same form as the saved
  // file and can be searched for literally.
  ASSERT_TRUE(alone.GetRootNode().GetXML(&damaged));
  ASSERT_NE(damaged.find("00000000DEAD"), std::string::npos);
  ASSERT_TRUE(list->SaveToFile(path)) << list->GetLastError();
  const std::string saved = ReadFile(path);
  const size_t second = saved.find("<profile name=\"Flash video 320x240");
  const size_t kept = saved.find(damaged);
  const size_t fourth = saved.find("<profile name=\"Flash video 640x480");
  ASSERT_NE(kept, std::string::npos) << saved;
  // The kept element must lie between its old neighbours, the 320x240 and the 640x480 profile, and
  // not at the end of the file.
  EXPECT_LT(second, kept);
  EXPECT_LT(kept, fourth);
  ASSERT_TRUE(list->LoadFromFile(path));
  // The saved file still holds the damaged element, so this load drops it again and yields six
  // profiles. Only the notice is not repeated.
  EXPECT_EQ(list->Count(), static_cast<int>(std::size(kShipped)) - 1);
  EXPECT_EQ(list->TakeUnreadableNotice(), std::vector<std::string>{});  // told already
  ASSERT_TRUE(list->SaveToFile(path));
  EXPECT_EQ(ReadFile(path), saved);
  // The list's XML text (the editor's undo copy) keeps it as well.
  std::string xml;
  ASSERT_TRUE(list->SaveToXML(&xml));
  EXPECT_NE(xml.find(damaged), std::string::npos);
}

TEST_F(ProfileList, BrokenXmlLeavesTheFileAlone) {
  const std::string path = dir_ + "/swfprofiles.xml";
  const std::string broken = std::string("<profileset ver=\"1\">\n<profile name=\"a\">") + kVideo + kAudio +
                             "\n<profile></profileset>";
  WriteFile(path, broken);
  auto list = NewList();
  // Puts one profile into the list first; otherwise the count of 0 after the failed load would
  // prove nothing.
  ASSERT_TRUE(list->LoadFromXML(std::string("<profileset><profile>") + kAudio + "</profile></profileset>"));
  EXPECT_FALSE(list->LoadFromFile(path));
  EXPECT_EQ(list->Count(), 0);  // cleared first
  const std::string& error = list->GetLastError();
  EXPECT_NE(error.find(path), std::string::npos) << error;
  EXPECT_NE(error.find("line 3"), std::string::npos) << error;
  // The program saves at close: an empty list writes nothing.
  EXPECT_FALSE(list->SaveToFile(path));
  EXPECT_EQ(ReadFile(path), broken);
  EXPECT_EQ(Entries(), std::vector<std::string>{"swfprofiles.xml"});

  struct Case {
    const char* text;
    const char* error;
  };
  // A root element in the wrong case, an empty text and an undeclared entity: each has to give its
  // own message, not just a failure.
  const Case rejected[] = {
      {"<ProfileSet/>", "not \"profileset\""},
      {"", "no document element"},
      {"<profileset><profile name=\"&bad;\"/></profileset>", "undefined entity"},
  };
  for (const Case& c : rejected) {
    EXPECT_FALSE(list->LoadFromXML(c.text)) << c.text;
    EXPECT_NE(list->GetLastError().find(c.error), std::string::npos) << list->GetLastError();
  }
  // Starts at 7 to show that a failed read sets the version to 0 and does not leave the caller's
  // value.
  int version = 7;
  EXPECT_FALSE(list->GetFileVersion(path, &version));
  EXPECT_EQ(version, 0);
  EXPECT_FALSE(list->LoadFromFile(dir_ + "/missing.xml"));
}

TEST_F(ProfileList, FailedSavesKeepTheOldFile) {
  auto list = NewList();
  ASSERT_TRUE(list->LoadFromFile(SHIPPED_PROFILES));
  const std::string path = dir_ + "/swfprofiles.xml";
  const std::string old = "<profileset ver=\"1\"><!-- the user's profiles --></profileset>";
  WriteFile(path, old);
  fs::create_directory(dir_ + "/a folder");
  // The folder has content so that the check after the loop can see that the failed save took
  // nothing away.
  WriteFile(dir_ + "/a folder/inside", "x");

  // Three ways to fail before a byte reaches the target: it is a folder, its folder does not
  // exist, or its parent is a plain file.
  for (const std::string& target : {dir_ + "/a folder", dir_ + "/missing/swfprofiles.xml", path + "/under a file"}) {
    EXPECT_FALSE(list->SaveToFile(target)) << target;
    EXPECT_NE(list->GetLastError().find("cannot be written"), std::string::npos) << list->GetLastError();
  }
  EXPECT_EQ(ReadFile(dir_ + "/a folder/inside"), "x");

  // A write that breaks off part way (the file size limit stands in for a full disk; it
  // holds for root as well) leaves the old file whole and no temporary file behind.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  // Only the soft limit is lowered. The hard limit stays as it was, so the old value can be set
  // again without special rights.
  small.rlim_cur = 512;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is kept and checked after the limit is lifted; a failing check in between could
  // leave the test, and the limit would hold for the rest of the process.
  const bool written = list->SaveToFile(path);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(written);
  EXPECT_EQ(ReadFile(path), old);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"a folder", "swfprofiles.xml"}));

  // And with room to write, the same save goes through.
  EXPECT_TRUE(list->SaveToFile(path));
  // The save that goes through also clears the message left by the failed one.
  EXPECT_TRUE(list->GetLastError().empty());
  EXPECT_NE(ReadFile(path), old);
}

TEST_F(ProfileList, TheProfileFileGetsTheModeOfAnySavedFile) {
  auto list = NewList();
  ASSERT_TRUE(list->LoadFromFile(SHIPPED_PROFILES));
  // 0666 without the mask's bits gives 0640 for 027 and 0664 for 002. Each mask gets a file name
  // of its own, so the save creates the file and does not take over an existing mode.
  for (const mode_t mask : {mode_t{027}, mode_t{002}}) {
    SCOPED_TRACE(mask);
    const std::string path = dir_ + "/new-" + std::to_string(mask) + ".xml";
    const mode_t saved = umask(mask);
    const bool written = list->SaveToFile(path);
    // The mask belongs to the whole process, so it is put back before any check can end the test.
    umask(saved);
    ASSERT_TRUE(written);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
  }
  // A file the user made private stays so when it is written again.
  const std::string own = dir_ + "/own.xml";
  WriteFile(own, "<profileset/>");
  // Set explicitly, because the mode WriteFile leaves depends on the umask of whoever runs the
  // test.
  ASSERT_EQ(chmod(own.c_str(), 0600), 0);
  ASSERT_TRUE(list->SaveToFile(own));
  struct stat st {};
  ASSERT_EQ(stat(own.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
}

TEST_F(ProfileList, ListOperations) {
  auto list = NewList();
  EXPECT_EQ(list->Get(-1), nullptr);
  EXPECT_EQ(list->Get(0), nullptr);
  std::string xml;
  EXPECT_FALSE(list->SaveToXML(&xml));  // an empty list writes nothing
  list->SetName("main");
  EXPECT_EQ(list->GetName(), "main");

  XMLProfile* first = list->Add();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Name, "New profile");
  first->SetName("b");
  // Inserting at 0 moves "b" to index 1.
  XMLProfile* front = list->Insert(0);
  ASSERT_NE(front, nullptr);
  front->SetName("a");
  // With one more than the last index exceeded, as with a negative one, Insert makes nothing; the
  // count of 2 below confirms it.
  EXPECT_EQ(list->Insert(5), nullptr);
  EXPECT_EQ(list->Insert(-1), nullptr);
  ASSERT_EQ(list->Count(), 2);
  EXPECT_EQ(list->Get(0)->Name, "a");
  EXPECT_EQ(list->Get(2), nullptr);
  // An index past the end is ignored.
  list->Delete(2);
  EXPECT_EQ(list->Count(), 2);

  // Profiles without formats write their element but count as not written.
  EXPECT_FALSE(list->SaveToXML(&xml));
  // Only "b" gets a format. One profile that can be written is enough for the save to succeed,
  // though the text still has the element of "a".
  static_cast<AVProfile*>(list->Get(1))->SetAudioFormat(Audio(CLSID_CQXMPEG3AudioFormat, 85, 44100, 16, 2, 128000).get(), true);
  ASSERT_TRUE(list->SaveToXML(&xml));
  // Searching backwards from position 0 can match only at the start, so this is a test of the
  // prefix.
  EXPECT_EQ(xml.rfind("<profileset ver=\"0\"><profile name=\"a\" description=\"\" comment=\"\">", 0), 0u) << xml;
  auto copy = NewList();
  ASSERT_TRUE(copy->LoadFromXML(xml));
  // The element of "a" has no formats and is dropped on reading, so "b" is alone in the copy.
  ASSERT_EQ(copy->Count(), 1);
  EXPECT_EQ(copy->Get(0)->Name, "b");
  EXPECT_EQ(copy->GetName(), "");  // the name is not stored

  list->Delete(0);
  EXPECT_EQ(list->Get(0)->Name, "b");
  list->Clear();
  EXPECT_EQ(list->Count(), 0);

  // Without a prototype nothing is made or loaded.
  XMLProfileList bare(nullptr);
  EXPECT_EQ(bare.Add(), nullptr);
  // The same text loaded into the copy above, so the failure comes from the missing prototype and
  // not from the XML.
  EXPECT_FALSE(bare.LoadFromXML(xml));
  EXPECT_FALSE(bare.LoadFromDocument(XML::XMLDocumentWrapper(nullptr)));
  EXPECT_FALSE(bare.SaveToDocument(XML::XMLDocumentWrapper(nullptr)));
}

}  // namespace
}  // namespace profiles_test
