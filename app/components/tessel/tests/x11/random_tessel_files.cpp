// A seeded random tester of the file collection on a real X server: the collection, shown in a
// container, lists a temporary folder that a second process (sh) changes, one change at a time
// and in bursts while the folder is listed: files made, removed, renamed across kinds, pictures
// saved the way editors save (a temporary name renamed over the picture), folders made. The
// collection is walked with SetDirectory (the folder, its sub-folder, no folder, a missing path,
// a plain file, a special folder with no place here) and LevelUp, refreshed, sorted (with and
// without OnFileCompare), filtered, its captions and thumbnail sizes changed (numbers at their
// limits) and thumbnails asked for. After every step, once the reports have settled, the list
// holds exactly the entries the folder shown holds (as the filters pass them), each item of the
// kind its name gives (picture or plain file).
//
// CI runs a fixed slice of seeds; CLIPWAVE_LONG=1 runs long (qxtest/random_testing.h).
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "qxtest/random_testing.h"
#include "qxtest/tools.h"
#include "tessel/tesselfilecollection.h"
#include "test_views.h"
#include "vcl_testing/qt_app.h"

using namespace random_testing;

namespace {

int PickF(std::mt19937& rng, int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rng)); }

enum FileOpKind { fMake, fRemove, fRename, fSave, fBurst, fSetDir, fLevelUp, fRefresh, fSort, fFilter, fCaption,
                  fThumbSize, fThumb, fWait, fFileKinds };

const char* const kExts[] = {".txt", ".png", ".dat", ""};  // the last makes a folder
const char* const kTargets[] = {"the folder", "its sub-folder", "no folder (\"\")", "a missing path",
                                "a plain file", "Network"};
constexpr int kSettleCapMs = 30000;
const int kThumbLimits[] = {INT_MIN, -1, 0, 1, 99, 100, 101, 4000, INT_MAX};

std::string DescribeFileOp(const Op& o) {
  std::ostringstream s;
  const char* where = o.c ? "sub/" : "";
  switch (o.kind) {
    case fMake: s << "make " << where << "n" << o.a << kExts[o.b] << (o.b == 3 ? " (a folder)" : ""); break;
    case fRemove: s << "remove " << where << "n" << o.a << kExts[o.b]; break;
    case fRename: s << "rename " << where << "n" << o.a << kExts[o.b] << " to n" << o.d / 3 << kExts[o.d % 3]; break;
    case fSave: s << "save " << where << "n" << o.a << ".png through a temporary name"; break;
    case fBurst: s << "a burst of " << o.a << " makes and removes in " << where << " while the folder is listed"; break;
    case fSetDir: s << "SetDirectory(" << kTargets[o.a] << ")"; break;
    case fLevelUp: s << "LevelUp"; break;
    case fRefresh: s << "Refresh"; break;
    case fSort: s << (o.a ? "Sort with OnFileCompare" : "Sort"); break;
    case fFilter: {
      static const char* f[] = {"ShowFolders", "ShowFiles", "ShowHidden", "ShowReadOnly", "Extensions"};
      s << "toggle " << f[o.a];
      break;
    }
    case fCaption: s << "SetCaptionContent(" << o.a << ")"; break;
    case fThumbSize: s << (o.a ? "SetMinThumbnailHeight(" : "SetMinThumbnailWidth(") << kThumbLimits[o.b] << ")"; break;
    case fThumb: s << "ask for the thumbnail of item " << o.a; break;
    case fWait: s << "wait " << o.a << " ms"; break;
  }
  return s.str();
}

Sequence GenerateFiles(std::mt19937& rng, int length) {
  Sequence seq;
  for (int i = 0; i < 4; ++i) seq.push_back({fMake, PickF(rng, 8), PickF(rng, 3), 0, 0});
  seq.push_back({fSetDir, 0});
  while (int(seq.size()) < length) {
    Op o;
    o.kind = PickF(rng, fFileKinds);
    o.a = PickF(rng, 8);
    o.b = PickF(rng, 4);
    o.c = PickF(rng, 4) == 0;
    o.d = PickF(rng, 8 * 3);
    switch (o.kind) {
      case fRemove: case fRename: o.b = PickF(rng, 3); break;
      case fBurst: o.a = 10 + PickF(rng, 40); break;
      case fSetDir: o.a = PickF(rng, 6); break;
      case fSort: o.a = PickF(rng, 2); break;
      case fFilter: o.a = PickF(rng, 5); break;
      case fCaption: o.a = PickF(rng, 3); break;
      case fThumbSize: o.a = PickF(rng, 2); o.b = PickF(rng, int(sizeof kThumbLimits / sizeof kThumbLimits[0])); break;
      case fThumb: o.a = PickF(rng, 12); break;
      case fWait: o.a = PickF(rng, 3) ? 10 : 200; break;
      default: break;
    }
    seq.push_back(o);
  }
  return seq;
}

bool Shell(const QString& script) { return QProcess::execute("/bin/sh", {"-c", script}) == 0; }

QString Quote(const QString& path) { return "'" + QString(path).replace("'", "'\\''") + "'"; }

struct FileWorld {
  FileWorld() : root(QString::fromStdString(tmp.path())) {
    QDir(root).mkdir("sub");
    QImage picture(24, 16, QImage::Format_RGB32);
    picture.fill(QColor(10, 120, 200));
    picture.save(QString::fromStdString(templates.path()) + "/p.png", "PNG");
    container.setGeometry(240, 200, 260, 200);
    container.SetView(&view);
    container.SetItemView(&itemView);
    container.SetCollection(&files);
    view.SetIdleInterval(0);
    container.show();
  }
  ~FileWorld() {
    container.SetView(nullptr);
    container.SetItemView(nullptr);
    container.SetCollection(nullptr);
  }
  QString Template() const { return QString::fromStdString(templates.path()) + "/p.png"; }
  QString Dir(int sub) const { return sub ? root + "/sub" : root; }
  qxtest::TempDir tmp{"tessel-random-files"};
  qxtest::TempDir templates{"tessel-random-template"};
  QString root;
  TesselFileCollection files;
  TesselStackView view;
  ColourItemView itemView;
  TesselContainer container;
  // The folder the list shows (empty for none).
  QString shown;
  bool pngOnly = false;
};

// The entries of the folder shown as the filters pass them, sorted; empty without a folder.
QStringList Expected(FileWorld& w) {
  if (w.shown.isEmpty()) return {};
  TesselFileFilters* f = w.files.GetFilters();
  QStringList names;
  for (const QFileInfo& e : QDir(w.shown).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
    if (e.isDir() && !e.isSymLink() ? !f->ShowFolders() : !f->ShowFiles()) continue;
    if (!e.isDir() && w.pngOnly && e.suffix().compare("png", Qt::CaseInsensitive) != 0) continue;
    names << e.fileName();
  }
  names.sort();
  return names;
}

QStringList Listed(FileWorld& w) {
  QStringList names;
  for (int i = 0; i < w.files.GetCount(); ++i)
    if (auto* item = dynamic_cast<TesselFileItem*>(w.files.GetItem(i))) names << item->GetFileName(false);
  names.sort();
  return names;
}

// An item whose kind does not follow its name; empty when all do.
std::string WrongKind(FileWorld& w) {
  for (int i = 0; i < w.files.GetCount(); ++i) {
    auto* item = dynamic_cast<TesselFileItem*>(w.files.GetItem(i));
    if (!item) return "item " + std::to_string(i) + " is no file item";
    const QString name = item->GetFileName(false);
    const bool picture = name.endsWith(".png", Qt::CaseInsensitive) && !QFileInfo(item->GetFileName(true)).isDir();
    if (picture != (dynamic_cast<TesselImageFileItem*>(item) != nullptr))
      return name.toStdString() + (picture ? " is a plain item" : " is a picture item");
    // Its attributes are the entry's: hidden by a leading dot, read-only when it cannot be
    // written, never compressed here.
    const QFileInfo entry(item->GetFileName(true));
    if (item->IsHidden() != name.startsWith('.') || item->IsReadOnly() != !entry.isWritable() || item->IsCompressed())
      return name.toStdString() + "'s attributes are not the entry's";
  }
  return "";
}

std::string RunFiles(const Sequence& seq, uint32_t seed) {
  FileWorld w;
  if (!QTest::qWaitForWindowExposed(&w.container)) return "the container did not show";
  if (seed % 2) {
    // Handlers that answer as the defaults do, so that the model stays the same.
    w.files.OnGetHasThumb = [](TesselFileCollection*, const QString& name, bool& has) {
      has = name.endsWith(".png", Qt::CaseInsensitive);
    };
  }
  bool levelledUp = false;
  std::string failure;
  for (size_t step = 0; step < seq.size() && failure.empty(); ++step) {
    const Op& o = seq[step];
    if (Tracing()) std::fprintf(stderr, "  %zu: %s\n", step, DescribeFileOp(o).c_str());
    const QString dir = w.Dir(o.c);
    const QString name = dir + "/n" + QString::number(o.a) + kExts[o.b % 4];
    switch (o.kind) {
      case fMake:
        if (o.b == 3)
          Shell("mkdir -p " + Quote(name));
        else if (o.b == 1)
          Shell("[ -d " + Quote(name) + " ] || cp " + Quote(w.Template()) + " " + Quote(name));
        else
          Shell("[ -d " + Quote(name) + " ] || printf x > " + Quote(name));
        break;
      case fRemove: Shell("[ -d " + Quote(name) + " ] || rm -f " + Quote(name)); break;
      case fRename: {
        const QString to = dir + "/n" + QString::number(o.d / 3) + kExts[o.d % 3];
        Shell("[ -f " + Quote(name) + " ] && [ ! -d " + Quote(to) + " ] && mv -f " + Quote(name) + " " + Quote(to));
        break;
      }
      case fSave: {
        const QString png = dir + "/n" + QString::number(o.a) + ".png";
        Shell("[ -d " + Quote(png) + " ] || { cp " + Quote(w.Template()) + " " + Quote(png + ".tmp~") + " && mv -f " +
              Quote(png + ".tmp~") + " " + Quote(png) + "; }");
        break;
      }
      case fBurst: {
        // The second process changes the folder while the list reads it again.
        QProcess burst;
        burst.start("/bin/sh", {"-c", "cd " + Quote(dir) + " && i=0; while [ $i -lt " + QString::number(o.a) +
                                          " ]; do printf x > b$i.txt; [ $((i % 3)) -eq 0 ] && rm -f b$((i / 2)).txt; "
                                          "i=$((i + 1)); done"});
        burst.waitForStarted();
        w.files.Refresh();
        burst.waitForFinished(10000);
        break;
      }
      case fSetDir: {
        static const QString none;
        QString text;
        switch (o.a) {
          case 0: text = w.root; break;
          case 1: text = w.root + "/sub"; break;
          case 2: text = none; break;
          case 3: text = w.root + "/missing"; break;
          case 4: text = w.root + "/n0.txt"; break;
          case 5: text = "Network"; break;
        }
        const bool same = text == w.files.Directory() && !levelledUp;
        w.files.SetDirectory(text);
        levelledUp = false;
        if (!same) w.shown = QFileInfo(text).isAbsolute() && QFileInfo(text).isDir() ? text : QString();
        break;
      }
      case fLevelUp:
        // Only up from the sub-folder: the folder's own parent is shared with the rest of the system.
        if (w.shown == w.root + "/sub") {
          w.files.LevelUp();
          w.shown = w.root;
          levelledUp = true;
        }
        break;
      case fRefresh: w.files.Refresh(); break;
      case fSort:
        if (o.a)
          w.files.OnFileCompare = [](TesselFileCollection*, TesselFileItem* a, TesselFileItem* b) {
            return QString::compare(a->GetFileName(false), b->GetFileName(false), Qt::CaseInsensitive);
          };
        else
          w.files.OnFileCompare = nullptr;
        w.files.Sort();
        break;
      case fFilter: {
        TesselFileFilters* f = w.files.GetFilters();
        switch (o.a) {
          case 0: f->SetShowFolders(!f->ShowFolders()); break;
          case 1: f->SetShowFiles(!f->ShowFiles()); break;
          case 2: f->SetShowHidden(!f->ShowHidden()); break;
          case 3: f->SetShowReadOnly(!f->ShowReadOnly()); break;
          case 4:
            w.pngOnly = !w.pngOnly;
            f->SetExtensions(w.pngOnly ? "*.png" : "");
            if (f->Extensions().contains("png") != w.pngOnly) failure = "the extensions read " + f->Extensions().toStdString();
            break;
        }
        break;
      }
      case fCaption: w.files.SetCaptionContent(TesselCaptionContentKind(o.a)); break;
      case fThumbSize: {
        // Sizes below 100 are refused.
        const int v = kThumbLimits[o.b];
        const int was = o.a ? w.files.MinThumbnailHeight() : w.files.MinThumbnailWidth();
        if (o.a)
          w.files.SetMinThumbnailHeight(v);
        else
          w.files.SetMinThumbnailWidth(v);
        const int now = o.a ? w.files.MinThumbnailHeight() : w.files.MinThumbnailWidth();
        if (now != (v >= 100 ? v : was)) failure = "the thumbnail size reads " + std::to_string(now);
        break;
      }
      case fThumb:
        if (auto* item = dynamic_cast<TesselImageFileItem*>(w.files.GetItem(o.a))) item->LoadThumbnail(0, 0, &w.container);
        break;
      case fWait: QTest::qWait(o.a); break;
    }
    // The reports settle: the list then holds the folder's entries. Each change is one trip to
    // this thread, which the wait takes at most once per 10 ms: a burst of 50 files is some 120
    // changes, seconds on a loaded machine. The cap only bounds a run that fails.
    const bool settled = QTest::qWaitFor([&] { return Listed(w) == Expected(w); }, kSettleCapMs);
    if (!settled)
      failure = "the list (" + Listed(w).join(' ').toStdString() + ") is not the folder's entries (" +
                Expected(w).join(' ').toStdString() + ")";
    if (failure.empty()) failure = WrongKind(w);
    if (!failure.empty()) failure = "step " + std::to_string(step) + " (" + DescribeFileOp(o) + "): " + failure;
  }
  // Thumbnails asked for end before the folder goes.
  (void)QTest::qWaitFor([&] { return w.files.ThumbnailRequests()->Count() == 0; }, 5000);
  return failure;
}

TEST(RandomTessel, FileCollectionOnAChangingFolder) {
  vcl_testing::App();
  QXTEST_REQUIRE(QGuiApplication::platformName() == QLatin1String("xcb"), "an X server");
  RunSeeds("tessel files", 1, 2, [](std::mt19937& rng, uint32_t) { return GenerateFiles(rng, 24); }, RunFiles,
           DescribeFileOp);
}

}  // namespace
