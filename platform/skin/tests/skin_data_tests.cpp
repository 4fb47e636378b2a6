// Skin values, the control list and the container's notices.
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "skin/skin_controls.h"
#include "skin/skin_data.h"
#include "vcl_testing/ini.h"
#include "vcl_testing/qt_app.h"

using namespace skin;
using vcl::TMemIniFile;
using vcl_testing::Ini;

TEST(SkinValues, RectsAndPointsKeepTheirSign) {
  TMemIniFile ini = Ini(
      "[s]\na=10,20,30,40\nb= 10 , 20 , 30 , 40 \nneg=-3,4,-5,6\nthree=1,2,3\nfive=1,2,3,4,5\nword=a,b,c,d\n"
      "big=99999999999,0,0,0\nempty=,1,2,3\np=7,-8\nbadp=7\nstray=-3, 4 ,5x,6\nunits=10px,x20,3-0,+40.\n"
      "strayp=(7,-8)\n");
  struct Case {
    const char* key;
    TRect expected;
  } cases[] = {{"a", {10, 20, 30, 40}},  {"b", {10, 20, 30, 40}}, {"neg", {-3, 4, -5, 6}}, {"three", {9, 9, 9, 9}},
               {"five", {9, 9, 9, 9}}, {"word", {9, 9, 9, 9}},  {"big", {9, 9, 9, 9}},    {"empty", {9, 9, 9, 9}},
               {"missing", {9, 9, 9, 9}},
               // Stray characters of a skin written by hand are dropped, a leading sign kept.
               {"stray", {-3, 4, 5, 6}}, {"units", {10, 20, 30, 40}}};
  for (const Case& c : cases) EXPECT_EQ(ReadSkinRect(ini, "s", c.key, {9, 9, 9, 9}), c.expected) << c.key;
  EXPECT_EQ(ReadSkinPoint(ini, "s", "p"), (TPoint{7, -8}));
  EXPECT_EQ(ReadSkinPoint(ini, "s", "badp"), (TPoint{0, 0}));
  EXPECT_EQ(ReadSkinPoint(ini, "s", "strayp"), (TPoint{7, -8}));
  WriteSkinRect(ini, "s", "w", {-3, 0, 12, 7});
  EXPECT_EQ(ini.ReadString("s", "w", ""), "-3,0,12,7");
  EXPECT_EQ(ReadSkinRect(ini, "s", "w"), (TRect{-3, 0, 12, 7}));
  // The ends of 32 bits read back as they are written; one past them is beyond the format.
  const TRect ends{INT32_MIN, INT32_MAX, 0, -1};
  WriteSkinRect(ini, "s", "ends", ends);
  EXPECT_EQ(ReadSkinRect(ini, "s", "ends", {9, 9, 9, 9}), ends);
  ini.WriteString("s", "past", "2147483648,0,0,0");
  ini.WriteString("s", "pastneg", "0,-2147483649,0,0");
  EXPECT_EQ(ReadSkinRect(ini, "s", "past", {9, 9, 9, 9}), (TRect{9, 9, 9, 9}));
  EXPECT_EQ(ReadSkinRect(ini, "s", "pastneg", {9, 9, 9, 9}), (TRect{9, 9, 9, 9}));
}

TEST(SkinValues, BooleansIntegersAndFontStyles) {
  TMemIniFile ini = Ini("[s]\nb1=1\nb2=2\nb3=true\nb4=\nh1=$10\nh2=0x10\nw=abc\nf=fsbold,fsunderline\nF=FSBOLD\n");
  EXPECT_TRUE(ReadSkinBool(ini, "s", "b1", false));
  for (const char* k : {"b2", "b3", "b4"}) EXPECT_FALSE(ReadSkinBool(ini, "s", k, false)) << k;
  EXPECT_EQ(ReadSkinInteger(ini, "s", "h1", 0), 16);
  EXPECT_EQ(ReadSkinInteger(ini, "s", "h2", 0), 16);
  EXPECT_EQ(ReadSkinInteger(ini, "s", "w", 7), 7);
  const TFontStyles f = ReadSkinFontStyles(ini, "s", "f", 0);
  EXPECT_EQ(f, vcl::fsBold | vcl::fsUnderline);
  EXPECT_EQ(FontStylesText(f), "fsbold,fsunderline");
  TMemIniFile upper = Ini("[s]\nstyle=FSBOLD\n");
  EXPECT_EQ(ReadSkinFontStyles(upper, "s", "style", 0), 0);
}

TEST(SkinControlList, ReadingSkipsUnknownAndMalformedEntries) {
  TMemIniFile ini = Ini(
      "[SKINCONTROLS]\ncount=6\n0=Bad:nosuchtype\n1=Browser:button\n2=Case:Button\n3=Colon:button:x\n4=nocolon\n"
      "5=Browser:panel\n[Browser]\nskinrect=1,2,3,4\nfontheight=9\n");
  TspSkinData data;
  data.LoadFromIni(ini, {});
  ASSERT_EQ(data.ControlCount(), 2);
  EXPECT_NE(dynamic_cast<TspDataSkinButtonControl*>(data.Control(0)), nullptr);
  EXPECT_NE(dynamic_cast<TspDataSkinPanelControl*>(data.Control(1)), nullptr);
  // Two objects of one name read the same section; the lookup finds the first.
  EXPECT_EQ(data.GetControlIndex("Browser"), 0);
  EXPECT_EQ(data.Control(1)->SkinRect, (TRect{1, 2, 3, 4}));
  EXPECT_EQ(data.GetControlIndex("browser"), -1);
  EXPECT_EQ(data.Find<TspDataSkinPanelControl>("Browser"), nullptr);  // the first is a button
  EXPECT_NE(data.Find<TspDataSkinButtonControl>("Browser"), nullptr);
  for (const char* text : {"[SKINCONTROLS]\ncount=0\n0=a:button\n", "[SKINCONTROLS]\ncount=-2\n", "[other]\nx=1\n",
                           "[SKINCONTROLS]\ncount=zz\n0=a:button\n"}) {
    TMemIniFile none = Ini(text);
    data.LoadFromIni(none, {});
    EXPECT_EQ(data.ControlCount(), 0) << text;
  }
}

namespace {
class Outside : public TspDataSkinControl {
 public:
  using TspDataSkinControl::TspDataSkinControl;
};
class DerivedButton : public TspDataSkinButtonControl {
 public:
  using TspDataSkinButtonControl::TspDataSkinButtonControl;
};
}  // namespace

TEST(SkinControlList, WritingNamesTheMostDerivedTypeAndReadsBack) {
  TMemIniFile ini = Ini("[SKINCONTROLS]\ncount=3\n0=a:combobox\n1=b:edit\n2=c:menubutton\n[a]\nbuttonrect=1,1,5,5\n");
  TspSkinData data;
  data.LoadFromIni(ini, {});
  TMemIniFile out;
  data.WriteCtrls(out);
  EXPECT_EQ(out.ReadString("SKINCONTROLS", "0", ""), "a:combobox");
  EXPECT_EQ(out.ReadString("SKINCONTROLS", "2", ""), "c:menubutton");
  EXPECT_EQ(out.ReadString("a", "buttonrect", ""), "1,1,5,5");
  TspSkinData again;
  again.LoadFromIni(out, {});
  ASSERT_EQ(again.ControlCount(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(again.Control(i)->IDName, data.Control(i)->IDName);
    EXPECT_EQ(again.Control(i)->SkinTypeName(), data.Control(i)->SkinTypeName());
  }
  // A class outside the table is written as its name and a colon; a subclass of a table class
  // as that class.
  EXPECT_EQ(Outside("x").SkinTypeName(), "");
  EXPECT_EQ(DerivedButton("y").SkinTypeName(), "button");
}

// WCAG 2's published ratios: black on white 21 : 1, grey 767676 on white the lightest grey that
// reaches 4.5 : 1 (4.54), 777777 just short of it (4.48); a colour on itself 1 : 1.
TEST(SkinColours, ContrastRatioAndTheTextColourThatReads) {
  EXPECT_NEAR(ContrastRatio(vcl::clBlack, vcl::clWhite), 21.0, 1e-9);
  EXPECT_NEAR(ContrastRatio(vcl::clWhite, vcl::clBlack), 21.0, 1e-9);
  EXPECT_NEAR(ContrastRatio(vcl::TColor(0x767676), vcl::clWhite), 4.54, 0.005);
  EXPECT_NEAR(ContrastRatio(vcl::TColor(0x777777), vcl::clWhite), 4.48, 0.005);
  EXPECT_NEAR(ContrastRatio(vcl::TColor(0x3366CC), vcl::TColor(0x3366CC)), 1.0, 1e-9);
  // The button text while it reads at 4.5 : 1, else the window text where that reads.
  TspSkinColors k;
  k.cBtnText = vcl::TColor(0x767676);
  k.cWindowText = vcl::clBlack;
  k.cHighLightText = vcl::clWhite;
  EXPECT_EQ(ReadableTextColour(k, vcl::clWhite), k.cBtnText);
  k.cBtnText = vcl::TColor(0x777777);
  EXPECT_EQ(ReadableTextColour(k, vcl::clWhite), k.cWindowText);
  // Neither reads: the highlight text where it does, else black or white.
  k.cWindowText = vcl::TColor(0xEEEEEE);
  k.cHighLightText = vcl::TColor(0x202020);
  EXPECT_EQ(ReadableTextColour(k, vcl::clWhite), k.cHighLightText);
  k.cHighLightText = vcl::TColor(0xDDDDDD);
  EXPECT_EQ(ReadableTextColour(k, vcl::clWhite), vcl::clBlack);
  EXPECT_EQ(ReadableTextColour(k, vcl::TColor(0x4F9A43)), vcl::clBlack);  // a mid green: black reads better
  k.cWindowText = vcl::TColor(0x303030);
  k.cHighLightText = vcl::TColor(0x202020);
  EXPECT_EQ(ReadableTextColour(k, vcl::TColor(0x1A0D00)), vcl::clWhite);  // all dark on a dark ground
  // A preferred colour is kept where it reads, and only there.
  EXPECT_EQ(ReadableTextColour(k, vcl::clWhite, vcl::TColor(0x767676)), vcl::TColor(0x767676));
  EXPECT_EQ(ReadableTextColour(k, vcl::clWhite, vcl::TColor(0x777777)), k.cWindowText);
  k.cBtnText = vcl::TColor(0x800000);  // navy
  EXPECT_EQ(ReadableTextColour(k, vcl::clWhite, vcl::TColor(0x777777)), k.cBtnText);
}

TEST(SkinData, NoticesAndEmptiness) {
  struct Client : TspSkinClient {
    TspSkinData* data;
    std::vector<std::string> log;
    void BeforeChangeSkinData() override { log.push_back(data->Empty() ? "before(empty)" : "before"); }
    void ChangeSkinData() override { log.push_back(data->Empty() ? "change(empty)" : "change"); }
    void SkinDataDestroyed() override { log.push_back("gone"); }
  } client;
  {
    TspSkinData data;
    client.data = &data;
    data.AddClient(&client);
    TMemIniFile ini = Ini("[SKINCONTROLS]\ncount=0\n");
    data.LoadFromIni(ini, {});
    data.ClearSkin();
  }
  EXPECT_EQ(client.log, (std::vector<std::string>{"before(empty)", "change", "before", "change(empty)", "gone"}));
}

// A client that destroys another client while it is told of a change, of a load or of the
// container's end: the one destroyed is not told afterwards in the same round.
TEST(SkinData, AClientDestroyedWhileAnotherIsToldIsNotToldAfterwards) {
  struct Client : TspSkinClient {
    Client(TspSkinData* d, std::string n, std::vector<std::string>& l) : data(d), name(std::move(n)), log(l) {
      data->AddClient(this);
    }
    ~Client() override {
      if (data) data->RemoveClient(this);
    }
    void Told(const char* what) {
      log.push_back(name + " " + what);
      if (killAt == what) delete std::exchange(victim, nullptr);
    }
    void BeforeChangeSkinData() override { Told("before"); }
    void ChangeSkinData() override { Told("change"); }
    void SkinDataDestroyed() override {
      data = nullptr;
      Told("gone");
    }
    TspSkinData* data;
    std::string name;
    std::vector<std::string>& log;
    std::string killAt;
    Client* victim = nullptr;
  };
  struct Case {
    const char* round;
    void (*run)(std::unique_ptr<TspSkinData>&);
  };
  const Case cases[] = {
      {"before", [](std::unique_ptr<TspSkinData>& d) { d->ClearSkin(); }},
      {"change", [](std::unique_ptr<TspSkinData>& d) { d->SetResourceStrData(nullptr); }},
      {"gone", [](std::unique_ptr<TspSkinData>& d) { d.reset(); }},
  };
  for (const Case& c : cases) {
    std::vector<std::string> log;
    auto data = std::make_unique<TspSkinData>();
    auto* killer = new Client(data.get(), "killer", log);
    auto* victim = new Client(data.get(), "victim", log);
    killer->killAt = c.round;
    killer->victim = victim;
    c.run(data);
    ASSERT_FALSE(log.empty()) << c.round;
    EXPECT_EQ(log.front(), std::string("killer ") + c.round);
    for (const std::string& line : log) EXPECT_EQ(line.rfind("victim", 0), std::string::npos) << c.round << ": " << line;
    data.reset();
    delete killer;
  }
}

namespace {

// An 8 x 8 red PNG file.
void WriteRedPicture(const QString& path) {
  QImage pic(8, 8, QImage::Format_ARGB32);
  pic.fill(Qt::red);
  ASSERT_TRUE(pic.save(path));
}

}  // namespace

TEST(SkinData, FoldersPicturesAndOutOfRangeValues) {
  vcl_testing::App();
  QTemporaryDir dir;
  WriteRedPicture(dir.filePath("p.png"));
  QFile f(dir.filePath("skin.ini"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("[PICTURES]\ncount=3\n0=p.png\n1=missing.png\n2=../p.png\n"
          "[SKINCOLORS]\ncBtnFace=$00FF00\n"
          "[SKINCONTROLS]\ncount=3\n0=button:button\n1=panel:panel\n2=far:panel\n"
          "[button]\npictureindex=0\nskinrect=-5,-5,100,100\nlefttoppoint=-50,3\nrightbottompoint=900,900\n"
          "[panel]\npictureindex=7\nskinrect=0,0,4,4\n"
          "[far]\npictureindex=0\nskinrect=50,50,60,60\n");
  f.close();
  TspSkinData data;
  ASSERT_TRUE(data.LoadFromFile(dir.path()));
  EXPECT_EQ(data.PictureCount(), 3);
  ASSERT_NE(data.Picture(0), nullptr);
  EXPECT_EQ(data.Picture(1), nullptr);
  EXPECT_EQ(data.Picture(2), nullptr);  // names outside the folder are not read
  EXPECT_EQ(data.Picture(-1), nullptr);
  EXPECT_EQ(data.SkinColors.cBtnFace, 0x00FF00);
  // Negative and out-of-range rectangles and points are clipped to the picture.
  auto* button = data.Find<TspDataSkinCustomControl>("button");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->SkinRect, (TRect{-5, -5, 100, 100}));
  vcl::TBitmap out(20, 20);
  EXPECT_TRUE(DrawSkinObject(out.Canvas(), vcl::Rect(0, 0, 20, 20), data.Picture(0), *button, button->SkinRect));
  EXPECT_EQ(out.Canvas().Pixel(10, 10), vcl::clRed);
  auto* far = data.Find<TspDataSkinCustomControl>("far");
  EXPECT_FALSE(DrawSkinObject(out.Canvas(), vcl::Rect(0, 0, 20, 20), data.Picture(0), *far, far->SkinRect));
  auto* panel = data.Find<TspDataSkinCustomControl>("panel");
  EXPECT_EQ(data.Picture(panel->PictureIndex), nullptr);
  EXPECT_FALSE(data.LoadFromFile(dir.filePath("nothing-here")));
  EXPECT_TRUE(data.Empty());
}

TEST(SkinData, NinePartStretchKeepsCorners) {
  vcl_testing::App();
  // A 3x3 picture: red corners, green edges, blue centre; stretched to 6x5.
  QImage pic(3, 3, QImage::Format_ARGB32);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) {
      const bool cx = x != 1, cy = y != 1;
      pic.setPixel(x, y, cx && cy ? qRgb(255, 0, 0) : (cx || cy) ? qRgb(0, 255, 0) : qRgb(0, 0, 255));
    }
  vcl::TBitmap out(6, 5);
  ASSERT_TRUE(CreateSkinImage(out.Canvas(), vcl::Rect(0, 0, 6, 5), pic, vcl::Rect(0, 0, 3, 3), {1, 1}, {2, 1}, {1, 2}, {2, 2}));
  std::string rows;
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 6; ++x) {
      const vcl::TColor c = out.Canvas().Pixel(x, y);
      rows += c == vcl::clRed ? 'R' : c == vcl::clLime ? 'G' : c == vcl::clBlue ? 'B' : '?';
    }
    rows += '\n';
  }
  EXPECT_EQ(rows, "RGGGGR\nGBBBBG\nGBBBBG\nGBBBBG\nRGGGGR\n");
}

namespace {

uint32_t Crc32(const QByteArray& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (const char c : bytes) {
    crc ^= static_cast<uint8_t>(c);
    for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

// A PNG file that claims the size in its header; its pixel data is a few bytes of nothing.
QByteArray ClaimingPng(uint32_t width, uint32_t height) {
  auto be32 = [](uint32_t v) {
    const char bytes[] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                          static_cast<char>(v)};
    return QByteArray(bytes, 4);
  };
  const QByteArray ihdr = "IHDR" + be32(width) + be32(height) + QByteArray("\x08\x06\x00\x00\x00", 5);
  const QByteArray idat = QByteArray("IDAT") + QByteArray(4, '\0');
  return QByteArray("\x89PNG\r\n\x1a\n", 8) + be32(13) + ihdr + be32(Crc32(ihdr)) + be32(4) + idat + be32(Crc32(idat)) +
         be32(0) + "IEND" + be32(Crc32("IEND"));
}

void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

}  // namespace

// A count far beyond the entries reads at most kMaxSkinControls of them, at once.
TEST(SkinData, ControlCountIsBounded) {
  for (const char* count : {"2147483647", "10000000"}) {
    TMemIniFile ini = Ini(QStringLiteral("[SKINCONTROLS]\ncount=%1\n0=a:button\n4095=b:panel\n4096=c:panel\n")
                              .arg(QLatin1String(count)).toUtf8().constData());
    TspSkinData data;
    data.LoadFromIni(ini, {});
    ASSERT_EQ(data.ControlCount(), 2) << count;
    EXPECT_EQ(data.Control(1)->IDName, "b");
  }
}

// Pictures: a file named by every entry is read once and shared; files that together claim
// more than 256 MB of pixels refuse the skin before their pixels are decoded.
TEST(SkinData, PicturesAreSharedAndTheirMemoryBounded) {
  vcl_testing::App();
  QTemporaryDir dir;
  WriteRedPicture(dir.filePath("p.png"));
  // 6000 x 6000 x 4 bytes: 144 MB each; once fits, twice does not.
  WriteFile(dir.filePath("big1.png"), ClaimingPng(6000, 6000));
  WriteFile(dir.filePath("big2.png"), ClaimingPng(6000, 6000));
  QByteArray pictures = "[PICTURES]\ncount=256\n";
  for (int i = 0; i < 256; ++i) pictures += QByteArray::number(i) + (i % 2 ? "=p.png\n" : "=big1.png\n");
  WriteFile(dir.filePath("skin.ini"), pictures + "[SKINCONTROLS]\ncount=1\n0=b:button\n");
  TspCompressedStoredSkin stored;
  ASSERT_TRUE(stored.LoadFromCompressedFile(dir.path()));
  ASSERT_EQ(stored.Pictures().size(), 256u);
  EXPECT_EQ(stored.Pictures()[1].constBits(), stored.Pictures()[255].constBits());
  EXPECT_EQ(stored.Pictures()[1].pixel(3, 3), qRgb(255, 0, 0));
  EXPECT_TRUE(stored.Pictures()[0].isNull());  // claims pixels it has not

  pictures.replace("255=p.png\n", "255=big2.png\n");
  WriteFile(dir.filePath("skin.ini"), pictures);
  EXPECT_FALSE(stored.LoadFromCompressedFile(dir.path()));
  EXPECT_TRUE(stored.Empty());
  EXPECT_TRUE(stored.Pictures().empty());
  TspSkinData data;
  EXPECT_FALSE(data.LoadFromFile(dir.path()));
  EXPECT_TRUE(data.Empty());
}

// The most controls a skin lists, all naming one section of 5000 keys (a skin.ini of 80 KB):
// every object reads its booleans and font styles from that section, found by the INI's index.
TEST(SkinData, ManyControlsReadOneLargeSection) {
  constexpr int kControls = TspSkinData::kMaxSkinControls, kFiller = 4994;
  QByteArray text = "[SKINCONTROLS]\ncount=" + QByteArray::number(kControls) + "\n";
  for (int i = 0; i < kControls; ++i) text += QByteArray::number(i) + "=b:button\n";
  text += "[b]\n";
  for (int i = 0; i < kFiller; ++i) text += "k" + QByteArray::number(i) + "=1\n";
  text += "LeftStretch=1\ntopstretch=2\nrightstretch=\nfontstyle=fsbold,fsitalic\nfontheight=9\nskinrect=1,2,3,4\n";
  ASSERT_GT(text.size(), 80000);
  QTemporaryDir dir;
  WriteFile(dir.filePath("skin.ini"), text);
  TspSkinData data;
  ASSERT_TRUE(data.LoadFromFile(dir.path()));
  ASSERT_EQ(data.ControlCount(), kControls);
  for (const int i : {0, kControls / 2, kControls - 1}) {
    SCOPED_TRACE(i);
    const auto* button = dynamic_cast<const TspDataSkinButtonControl*>(data.Control(i));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->IDName, "b");
    EXPECT_TRUE(button->LeftStretch);
    EXPECT_FALSE(button->TopStretch);
    EXPECT_FALSE(button->RightStretch);
    EXPECT_FALSE(button->BottomStretch);
    EXPECT_EQ(button->FontStyle, vcl::fsBold | vcl::fsItalic);
    EXPECT_EQ(button->FontHeight, 9);
    EXPECT_EQ(button->SkinRect, (TRect{1, 2, 3, 4}));
  }
}

namespace {
// Notes, while it is read, whether a cache of its INI object is open and what it holds.
class CacheProbe : public TspDataSkinControl {
 public:
  using TspDataSkinControl::TspDataSkinControl;
  void LoadFromFile(TCustomIniFile& ini) override {
    TspSkinLoadCache* cache = TspSkinLoadCache::For(ini);
    sawCache = cache != nullptr;
    if (!cache) return;
    if (auto seen = cache->Find<int>(IDName)) {
      found = *seen;
    } else {
      cache->Store(IDName, std::make_shared<const int>(static_cast<int>(IDName.size())));
    }
    TMemIniFile other;
    otherHasNone = TspSkinLoadCache::For(other) == nullptr;
    // A string stored under the same name is a different entry.
    typeApart = cache->Find<QString>(IDName) == nullptr;
  }
  bool sawCache = false, otherHasNone = false, typeApart = false;
  int found = -1;
};
}  // namespace

TEST(SkinData, LoadCacheLastsOneReadingOfOneIni) {
  RegisterSkinControlType<CacheProbe>("cacheprobe");
  TMemIniFile ini = Ini("[SKINCONTROLS]\ncount=3\n0=abc:cacheprobe\n1=abc:cacheprobe\n2=de:cacheprobe\n");
  TspSkinData data;
  data.LoadFromIni(ini, {});
  ASSERT_EQ(data.ControlCount(), 3);
  const auto probe = [&](int i) { return dynamic_cast<CacheProbe*>(data.Control(i)); };
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(probe(i)->sawCache) << i;
    EXPECT_TRUE(probe(i)->otherHasNone) << i;
    EXPECT_TRUE(probe(i)->typeApart) << i;
  }
  EXPECT_EQ(probe(0)->found, -1);
  EXPECT_EQ(probe(1)->found, 3);  // what the first stored
  EXPECT_EQ(probe(2)->found, -1);
  EXPECT_EQ(TspSkinLoadCache::For(ini), nullptr);
  // A second load starts empty; a control read by hand sees no cache.
  data.LoadFromIni(ini, {});
  EXPECT_EQ(probe(1)->found, 3);
  EXPECT_EQ(probe(0)->found, -1);
  CacheProbe alone("abc");
  alone.LoadFromFile(ini);
  EXPECT_FALSE(alone.sawCache);
  // Nested: the inner cache answers for its own INI object, the outer one still for its own.
  TMemIniFile inner;
  {
    const TspSkinLoadCache outerCache(ini);
    {
      const TspSkinLoadCache innerCache(inner);
      EXPECT_EQ(TspSkinLoadCache::For(inner), &innerCache);
      EXPECT_EQ(TspSkinLoadCache::For(ini), &outerCache);
    }
    EXPECT_EQ(TspSkinLoadCache::For(inner), nullptr);
    EXPECT_EQ(TspSkinLoadCache::For(ini), &outerCache);
  }
  EXPECT_EQ(TspSkinLoadCache::For(ini), nullptr);
}

namespace {
// Objects that note their saves: one that replaces its section (erases it and writes its tag),
// and one that only adds a key to it.
std::vector<std::string> savesMade;
class Replacing : public TspDataSkinControl {
 public:
  Replacing(const QString& name, int tag) : TspDataSkinControl(name), tag_(tag) {}
  void SaveToFile(TCustomIniFile& ini) override {
    savesMade.push_back("replace " + std::to_string(tag_));
    TspDataSkinControl::SaveToFile(ini);
    ini.WriteInteger(IDName, "tag", tag_);
  }
  bool SaveReplacesSection() const override { return true; }

 private:
  int tag_;
};
class Adding : public TspDataSkinControl {
 public:
  Adding(const QString& name, int tag) : TspDataSkinControl(name), tag_(tag) {}
  void SaveToFile(TCustomIniFile& ini) override {
    savesMade.push_back("add " + std::to_string(tag_));
    ini.WriteInteger(IDName, QStringLiteral("added%1").arg(tag_), tag_);
  }

 private:
  int tag_;
};
}  // namespace

// An object whose section a later object replaces (names compared without case) is not saved;
// the text is the one that saving every object in turn writes, sections in the same order.
TEST(SkinControlList, ObjectsOfASectionThatALaterOneReplacesAreNotSaved) {
  Replacing s0("S", 0), s2("s", 2), t3("T", 3), s5("S", 5), u7("U", 7);
  Adding a1("S", 1), a4("T", 4), a6("s", 6), a8("u", 8);
  const std::vector<TspDataSkinControl*> list = {&s0, &a1, &s2, &t3, &a4, &s5, &a6, &u7, &a8};
  TMemIniFile everyOne = Ini("[PICTURES]\ncount=0\n[S]\nold=1\n");
  everyOne.EraseSection("SKINCONTROLS");
  everyOne.WriteInteger("SKINCONTROLS", "count", static_cast<int>(list.size()));
  for (size_t i = 0; i < list.size(); ++i) {
    everyOne.WriteString("SKINCONTROLS", QString::number(i), list[i]->IDName + ':');
    list[i]->SaveToFile(everyOne);
  }
  savesMade.clear();
  TMemIniFile written = Ini("[PICTURES]\ncount=0\n[S]\nold=1\n");
  WriteSkinControls(written, list);
  EXPECT_EQ(written.Text(), everyOne.Text());
  EXPECT_EQ(savesMade, (std::vector<std::string>{"replace 3", "add 4", "replace 5", "add 6", "replace 7", "add 8"}));
  EXPECT_EQ(written.ReadString("S", "tag", ""), "5");
  EXPECT_EQ(written.ReadString("S", "added6", ""), "6");
  EXPECT_EQ(written.ReadString("S", "added1", ""), "");
}
