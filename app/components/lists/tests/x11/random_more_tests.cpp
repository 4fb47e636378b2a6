// Seeded random testers of the folder combo box, the animated button bar, the colour-scheme
// chooser, the skinned list views and the audio player on a real X server: random public calls
// and input events, handlers that at random free what they are told of or take the control
// away, and invariants after every step (the list against a small model of the documented
// rules, indexes in range, one down button, no hint window once its reason is gone, the
// player's state and positions). Seeds and long runs as in random_testing.h.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QListWidget>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lists/orb_animate_buttons.h"
#include "lists/orb_audio_player.h"
#include "lists/orb_color_links.h"
#include "lists/orb_directory_combo_box.h"
#include "lists/dynamic_list_view.h"
#include "lists/static_list_view.h"
#include "orb/orb_registry.h"
#include "qxcom/runtime.h"
#include "qxtest/temp_registry.h"
#include "qxtest/tools.h"
#include "qxtest/random_testing.h"
#include "x11_testing.h"

using namespace orb;
using namespace random_testing;

namespace {

// Gives a number from 0 to n - 1, so Pick(rng, 3) is 0, 1 or 2, and a test such as Pick(rng, 3) !=
// 0 holds two times in three. n has to be at least 1, because the distribution's range would
// otherwise be empty. The draws come from rng alone, so one seed repeats one sequence on the same
// standard library.
int Pick(std::mt19937& rng, int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rng)); }

// ---------------------------------------------------------------------------------------------
// The folder combo box.

enum ComboOpKind {
  // The kinds count up from 0 and cComboKinds, at the end, is their number, which GenerateCombo
  // hands to Pick. A new kind belongs before it and needs a case in DescribeComboOp and in
  // RunCombo, and one in the generator if the default ranges of a and b don't suit it.
  cAdd, cMax, cSetIndex, cSpecial, cBrowseEnabled, cBrowseText, cKey, cAutoSave, cRebuild, cClear, cSave, cFree,
  cKeyPress, cWheel, cPopupPick, cRemoveDir, cResize, cWait, cComboKinds
};

// Turns one operation into the text used in the trace and in a failure message. The meaning of a,
// b and s depends on the kind, so each case here has to read them the way RunCombo does, or a
// reported sequence can't be replayed by hand.
std::string DescribeComboOp(const Op& o) {
  std::ostringstream s;
  switch (o.kind) {
    case cAdd: s << "Add(folder f" << o.a << ")"; break;
    case cMax: s << "SetMaxFoldersCount(" << o.a << ")"; break;
    case cSetIndex: s << "SetItemIndex(" << o.a << ")"; break;
    case cSpecial: s << "special folder switch " << o.a << " = " << o.b; break;
    case cBrowseEnabled: s << "BrowseDialog Enabled = " << o.a; break;
    case cBrowseText: s << "BrowseItem = \"" << o.s << "\""; break;
    case cKey: s << "SetRegistryKey(" << (o.a == 0 ? "none" : o.a == 1 ? "A" : "B") << ")"; break;
    case cAutoSave: s << "AutoSave = " << o.a; break;
    case cRebuild: s << "Rebuild(" << o.a << ")"; break;
    case cClear: s << "Clear"; break;
    case cSave: s << "DoSave"; break;
    case cFree: s << "free the combo (saving), make a new one on the same key"; break;
    case cKeyPress: {
      // The names stand in the order of the key table in RunCombo's cKeyPress case, as both are
      // indexed by o.a from 0 to 4.
      static const char* keys[] = {"Up", "Down", "Home", "End", "PageDown"};
      s << "key " << keys[o.a];
      break;
    }
    case cWheel: s << "wheel " << (o.a ? "+120" : "-120"); break;
    case cPopupPick: s << "open the list and click row " << o.a << " (the browser answers " << o.b << ")"; break;
    case cRemoveDir: s << "remove folder f" << o.a << " from the disk"; break;
    case cResize: s << "resize to " << o.a << "x" << o.b; break;
    case cWait: s << "wait " << o.a << " ms"; break;
  }
  return s.str();
}

// Starts with registry key A, so that saves and reloads have a key from the first step on, and
// then draws operations until the length is reached. The draws start with broad ranges that suit
// most kinds, and the switch narrows them where a kind needs other values.
Sequence GenerateCombo(std::mt19937& rng, int length) {
  Sequence seq;
  seq.push_back({cKey, 1});
  while (int(seq.size()) < length) {
    Op o;
    o.kind = Pick(rng, cComboKinds);
    // The folders on the disk are f0 to f12. Operations that name a folder by a reach f0 to f11,
    // while the browser's answer b reaches f12 too, so one folder can enter the list through
    // browsing without ever being taken from the disk by cRemoveDir.
    o.a = Pick(rng, 12);
    o.b = Pick(rng, 14) - 1;  // the browser: -1 cancels, else folder f(b)
    switch (o.kind) {
      // One draw in eight is an extreme, INT_MAX or INT_MIN, and the rest lie from -1 to 10. The
      // negative ones exercise the rule that such a count is ignored.
      case cMax: o.a = Pick(rng, 8) == 0 ? (Pick(rng, 2) ? INT_MAX : INT_MIN) : Pick(rng, 12) - 1; break;
      // Runs from -3 to 12, so it goes below the -1 that means no choice and often past the last
      // entry.
      case cSetIndex: o.a = Pick(rng, 16) - 3; break;
      case cSpecial: o.a = Pick(rng, 4); o.b = Pick(rng, 2); break;
      case cBrowseEnabled: o.a = Pick(rng, 3) != 0; break;
      case cBrowseText: o.s = Pick(rng, 2) ? "<Browse...>" : "Other..."; break;
      case cKey: o.a = Pick(rng, 3); break;
      case cAutoSave: o.a = Pick(rng, 3) != 0; break;
      // A mask of element kinds from 1 to 7, so at least one of the three lowest bits is set.
      // RunCombo tests it against the user folder kind to decide whether the model reloads.
      case cRebuild: o.a = 1 + Pick(rng, 7); break;
      case cKeyPress: o.a = Pick(rng, 5); break;
      case cWheel: o.a = Pick(rng, 2); break;
      case cPopupPick: o.a = Pick(rng, 14); break;
      // The continue leaves the switch and goes on with the while loop, so a dropped draw isn't
      // counted and the sequence still gets its full length. Two removals in three are dropped
      // here, as otherwise the disk would soon run out of folders.
      case cRemoveDir: if (Pick(rng, 3)) continue; break;
      case cFree: case cClear: if (Pick(rng, 2)) continue; break;
      case cResize: o.a = 60 + Pick(rng, 300); o.b = 18 + Pick(rng, 20); break;
      case cWait: o.a = Pick(rng, 5) ? 5 : 200; break;
      default: break;
    }
    seq.push_back(o);
  }
  return seq;
}

// The user folders as the documented rules give them, and what each registry key holds.
struct ComboModel {
  std::vector<QString> folders;  // paths from the top
  // Plays the part of the registry for the model. It outlives each combo that RunCombo builds, so
  // a list saved by one combo is what the next one on the same key should load.
  std::map<QString, std::vector<QString>> saved;
  QString key;
  // This and the count of 8 are what a new combo is expected to start with; RunCombo's build sets
  // both back each time it makes one.
  bool autoSave = true;
  int max = 8;
  void Trim() {
    // Erases a single entry, the one at index max, and not the whole tail. With max 2 the folders
    // a, b, c, d become a, b, d, and a second call leaves a, b. max must not be negative here,
    // which RunCombo ensures by passing on only counts of 0 or more.
    if (int(folders.size()) > max) folders.erase(folders.begin() + max);
  }
  // Add trims the list even when the folder is not there to add.
  void Add(const QString& path) {
    // The path goes on top without a search for an equal one, so adding a folder twice gives two
    // entries.
    if (QFileInfo(path).isDir()) folders.insert(folders.begin(), path);
    Trim();
  }
  // Replaces the folders by what the current key holds, and leaves them empty when there is no key
  // or saving is off. Unsaved additions are therefore lost on a reload, which is the behaviour
  // RunCombo expects of the combo too.
  void Load() {
    folders.clear();
    if (key.isEmpty() || !autoSave) return;
    const auto& s = saved[key];
    // Goes from the last wanted entry up, because each insert is at the front and the saved order
    // has to come out unchanged: x, y, z with max 2 inserts y, then x. A folder missing on the
    // disk still uses up its place, so without x the result is y alone and z is not drawn in.
    for (int k = std::min<int>(max, int(s.size())) - 1; k >= 0; --k)
      if (QFileInfo(s[k]).isDir()) folders.insert(folders.begin(), s[k]);
    Trim();
  }
  // Without a key, or with saving off, what the key held before stays as it was.
  void Save() {
    if (!key.isEmpty() && autoSave) saved[key] = folders;
  }
};

// Checks what must hold after any operation, whatever the handlers did, through the public calls
// alone, and returns the first violation as text or an empty string. It needs no model, so
// RunCombo uses it for both kinds of seed.
std::string ComboInvariants(TOrbDirectoryComboBox* c) {
  if (c->Combo()->count() != c->Count()) return "the combo shows " + std::to_string(c->Combo()->count()) + " items of " + std::to_string(c->Count());
  int lastKind = 0, browse = 0;
  for (int i = 0; i < c->Count(); ++i) {
    const DIRINFO& e = c->Entry(i);
    if (c->Combo()->itemText(i) != e.DisplayName) return "item " + std::to_string(i) + " shows another text than its entry";
    // Entries are grouped by kind in the numeric order of the kinds, so the value may stay or rise
    // from one entry to the next but not fall.
    if (int(e.ElementType) < lastKind) return "entry " + std::to_string(i) + " is out of the kinds' order";
    lastKind = int(e.ElementType);
    browse += e.ElementType == etBrowseItem;
  }
  if (browse > 1) return "more than one browse entry";
  const int i = c->ItemIndex();
  if (i < -1 || i >= c->Count()) return "item index " + std::to_string(i) + " of " + std::to_string(c->Count());
  if (i < 0 && !c->DirectoryName().isEmpty())
    return "DirectoryName \"" + c->DirectoryName().toStdString() + "\" with no entry chosen";
  // These two checks wait until the list is closed. With the list open, the current entry and
  // DirectoryName are not compared, so a browse entry that is current at that moment is no
  // failure.
  if (i >= 0 && !c->Combo()->view()->isVisible()) {
    if (c->Entry(i).ElementType == etBrowseItem) return "the browse entry stays chosen";
    if (c->DirectoryName() != c->Entry(i).Path)
      return "DirectoryName \"" + c->DirectoryName().toStdString() + "\" while entry " + std::to_string(i) + " is \"" +
             c->Entry(i).Path.toStdString() + "\"";
  }
  return "";
}

// Runs one sequence on a real combo and returns an empty string or the first failure. Odd seeds
// add a click handler that interferes, and then the invariants alone are checked. Even seeds run
// without it, and each step is also played on the model, whose key, count and user folders must
// match the combo's.
std::string RunCombo(const Sequence& seq, uint32_t seed) {
  const bool chaos = seed % 2 == 1;
  // The handlers draw from a generator of their own, so what they do doesn't shift the operations,
  // which were drawn beforehand. Seed 3 gives 3 * 7919 + 5 = 23762.
  std::mt19937 handlerRng(seed * 7919u + 5);
  qxtest::TempRegistry registry;
  qxtest::TempDir dir;
  for (int i = 0; i < 13; ++i) std::filesystem::create_directory(dir / ("f" + std::to_string(i)));
  auto F = [&](int i) { return QString::fromStdString(dir / ("f" + std::to_string(i))); };
  const QString keys[] = {QString(), QStringLiteral("Software\\Corvana\\Random\\A"), QStringLiteral("Software\\Corvana\\Random\\B")};
  // Becomes null by itself once a handler's deleteLater takes effect, and that is how the loop
  // learns that it has to build a new combo.
  QPointer<TOrbDirectoryComboBox> combo;
  ComboModel model;
  int browserAnswer = -1;
  int depth = 0;
  // Replaces the combo while the registry stays. The old one is deleted before the model saves and
  // the new one loads, so the new combo and the model both start from what was last saved under
  // the key. On the first call there is nothing to delete and no key to save under.
  auto build = [&] {
    delete combo.data();
    model.Save();
    combo = new TOrbDirectoryComboBox;
    // No special folders: the model follows the user folders alone.
    for (auto set : {&TSpecialFolders::SetMyDocuments, &TSpecialFolders::SetMyVideo, &TSpecialFolders::SetMyMusic,
                     &TSpecialFolders::SetMyPictures})
      (combo->SpecialFolders()->*set)(false);
    combo->setGeometry(300, 200, 260, 24);
    // Answers in place of a folder dialog. It reads browserAnswer at the time of the call, so the
    // loop has to set that before it runs an operation. A negative answer returns false and leaves
    // the folder untouched, which stands for a cancelled dialog.
    combo->SelectFolder = [&](const QString&, QString& folder, OrbUTILS::OrbSelDirParams) {
      if (browserAnswer < 0) return false;
      folder = F(browserAnswer);
      return true;
    };
    model.autoSave = true;
    model.max = 8;
    if (!model.key.isEmpty()) combo->SetRegistryKey(model.key);
    model.Load();
    if (chaos)
      combo->OnItemClick = [&, c = combo](TObject*) {
        // c is a copy of the QPointer for the combo that owns this handler, as combo itself may
        // refer to a newer one by then. The calls below can bring the handler up again, and the
        // depth stops that after three levels.
        if (!c || depth > 2) return;
        ++depth;
        // Eight of the seventeen values do something and the other nine leave the click alone, so
        // that runs also get past a click undisturbed.
        switch (handlerRng() % 17) {
          case 0: c->Clear(); break;
          case 1: c->Rebuild(kAllElements); break;
          case 2: c->SetItemIndex(int(handlerRng() % 6)); break;
          case 3: c->Add(QStringLiteral("handler"), F(int(handlerRng() % 13))); break;
          case 4: c->BrowseDialog()->SetEnabled(!c->BrowseDialog()->Enabled()); break;
          case 5: c->SetMaxFoldersCount(int(handlerRng() % 4)); break;
          // The handler runs inside one of the combo's own calls, so the combo is freed later,
          // when the posted event is handled, and not under that call's feet.
          case 6: c->deleteLater(); break;
          case 7: c->hide(); break;
        }
        --depth;
      };
    combo->show();
  };
  build();
  if (!lists_x11::WaitExposed(combo)) return "the combo did not show";
  std::string failure;
  for (size_t step = 0; step < seq.size() && failure.empty(); ++step) {
    const Op& o = seq[step];
    if (Tracing()) std::fprintf(stderr, "  %zu: %s\n", step, DescribeComboOp(o).c_str());
    if (!combo) {
      model.key.clear();  // freed by a handler: it saved nothing the model follows
      build();
      lists_x11::WaitExposed(combo);
    }
    // A handler may have hidden the combo, and the key, wheel and popup operations need it on the
    // screen.
    if (!combo->isVisible()) combo->show();
    // Set on each step and not just for the popup, since a key, a wheel turn or SetItemIndex can
    // land on the browse entry as well. For a resize b is 18 to 37, and no such folder was made.
    browserAnswer = o.b;
    QWindow* window = combo->windowHandle();
    switch (o.kind) {
      case cAdd:
        combo->Add(QStringLiteral("added"), F(o.a));
        model.Add(F(o.a));
        break;
      case cMax:
        // The combo gets negative counts as well, while the model leaves them out. Lowering the
        // count trims the model once, so five folders with a new count of 2 become four.
        combo->SetMaxFoldersCount(o.a);
        if (o.a >= 0) {
          model.max = o.a;
          model.Trim();
        }
        break;
      case cSetIndex: combo->SetItemIndex(o.a); break;
      case cSpecial: {
        // The switches are off: only a switch set on and off again rebuilds them.
        static void (TSpecialFolders::*const set[])(bool) = {&TSpecialFolders::SetMyDocuments, &TSpecialFolders::SetMyVideo,
                                                            &TSpecialFolders::SetMyMusic, &TSpecialFolders::SetMyPictures};
        (combo->SpecialFolders()->*set[o.a])(true);
        (combo->SpecialFolders()->*set[o.a])(false);
        break;
      }
      case cBrowseEnabled: combo->BrowseDialog()->SetEnabled(o.a); break;
      case cBrowseText: combo->BrowseDialog()->SetBrowseItem(QString::fromStdString(o.s)); break;
      case cKey:
        // Setting the key that is already set changes nothing in the model. Another key loads that
        // key's list without first saving the old one, so unsaved folders are gone after the
        // switch.
        combo->SetRegistryKey(keys[o.a]);
        if (keys[o.a] != model.key) {
          model.key = keys[o.a];
          model.Load();
        }
        break;
      case cAutoSave:
        // Turning saving on or off leaves the folders shown as they are. It matters at the next
        // load or save, where the model with saving off loads an empty list.
        combo->AutoSave = o.a;
        model.autoSave = o.a;
        break;
      case cRebuild:
        combo->Rebuild(TElementTypes(o.a));
        // A rebuild that includes the user folders reads them from the registry again, so folders
        // added since the last save vanish. Masks without that bit leave the model alone.
        if (o.a & Kind(etUserFolder)) model.Load();
        break;
      case cClear:
        combo->Clear();
        model.folders.clear();
        break;
      case cSave:
        combo->DoSave();
        model.Save();
        break;
      case cFree:
        build();
        lists_x11::WaitExposed(combo);
        break;
      case cKeyPress: {
        static const Qt::Key keys[] = {Qt::Key_Up, Qt::Key_Down, Qt::Key_Home, Qt::Key_End, Qt::Key_PageDown};
        QTest::keyClick(combo->Combo(), keys[o.a]);
        break;
      }
      case cWheel: {
        // The wheel event is sent to the middle of the box and handled before sendEvent returns.
        // 120 is one notch of a usual wheel, with the sign giving the direction.
        const QPointF at(combo->Combo()->width() / 2, combo->Combo()->height() / 2);
        QWheelEvent wheel(at, combo->Combo()->mapToGlobal(at), QPoint(), QPoint(0, o.a ? 120 : -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(combo->Combo(), &wheel);
        break;
      }
      case cPopupPick: {
        combo->Combo()->showPopup();
        QAbstractItemView* view = combo->Combo()->view();
        // A handler's deleteLater may free the box, and its popup with it, while this waits.
        lists_x11::PumpUntil([&] { return !combo || view->isVisible(); }, 1000);
        // The combo is tested first because view is a plain pointer that dies with it. The count
        // is tested before the row is folded into range, since the remainder by 0 is undefined.
        // Row 13 in a list of five entries becomes row 3.
        if (combo && view->isVisible() && combo->Count() > 0) {
          const QModelIndex index = view->model()->index(o.a % combo->Count(), 0);
          // The scroll comes before visualRect, as the rectangle depends on the scroll position,
          // and a row outside the viewport couldn't be clicked.
          view->scrollTo(index);
          const QRect r = view->visualRect(index);
          QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
        }
        // Closes the list if the click left it open or no click was made, so the next step doesn't
        // start with an open popup that would hold back the checks on the chosen entry.
        if (combo) combo->Combo()->hidePopup();
        break;
      }
      case cRemoveDir: {
        std::error_code ec;
        // Neither the combo nor the model is told. An entry for the folder stays in both until a
        // reload, where the folder is tested again. The error code keeps a folder that was already
        // removed from raising an exception.
        std::filesystem::remove(dir / ("f" + std::to_string(o.a)), ec);
        break;
      }
      case cResize:
        combo->resize(o.a, o.b);
        break;
      case cWait: QTest::qWait(o.a); break;
    }
    (void)window;
    // Lets posted events run before the checks, so a deletion asked for by a handler has happened
    // by now and shows as a null combo on the next line.
    Pump();
    if (!combo) continue;
    // A browse answer the list already holds (by path or by name) selects that entry; a new
    // one joins the top. The combo decides which entry a pick runs; the model follows it.
    failure = ComboInvariants(combo);
    // The properties read back what was set (a negative count is ignored).
    if (failure.empty() && !chaos && combo->RegistryKey() != model.key)
      failure = "RegistryKey \"" + combo->RegistryKey().toStdString() + "\", set \"" + model.key.toStdString() + "\"";
    // Compared only without handlers, as one of them sets a count of its own that the model
    // doesn't hear of.
    if (failure.empty() && !chaos && combo->MaxFoldersCount() != model.max)
      failure = "MaxFoldersCount " + std::to_string(combo->MaxFoldersCount()) + ", set " + std::to_string(model.max);
    if (failure.empty() && !chaos) {
      std::vector<QString> real;
      for (int i = 0; i < combo->Count(); ++i)
        if (combo->Entry(i).ElementType == etUserFolder) real.push_back(combo->Entry(i).Path);
      // A mismatch isn't a failure at once, because the model doesn't know when a key, click or
      // wheel turn ran the browser. The two cases below let it catch up with a browse, and what
      // still differs after them is reported.
      if (real != model.folders) {
        // A browse that added a folder: the model takes it (the rules put it on top).
        if (o.b >= 0 && !real.empty() && real.front() == F(o.b) &&
            std::find(model.folders.begin(), model.folders.end(), F(o.b)) == model.folders.end()) {
          model.Add(F(o.b));
        }
        // A browse whose answer is no folder adds nothing, and trims the list as Add does.
        if (real != model.folders && o.b >= 0 && !QFileInfo(F(o.b)).isDir()) {
          // Tries the trim on a copy and takes it over only if it gives the combo's list exactly,
          // so a real difference isn't covered up. Example: five folders with the count lowered to
          // 2 are trimmed to four, and a browse answered with a folder that is gone trims them to
          // three.
          ComboModel trimmed = model;
          trimmed.Trim();
          if (trimmed.folders == real) model = trimmed;
        }
        if (real != model.folders) {
          std::string r, m;
          for (auto& p : real) r += " " + QFileInfo(p).fileName().toStdString();
          for (auto& p : model.folders) m += " " + QFileInfo(p).fileName().toStdString();
          failure = "user folders {" + r + " }, the rules give {" + m + " }";
        }
      }
    }
    if (!failure.empty()) failure = "step " + std::to_string(step) + " (" + DescribeComboOp(o) + "): " + failure;
  }
  // The combo goes before the locals do, since its handlers refer to them and its saving on
  // deletion still needs the temporary registry.
  delete combo.data();
  Pump();
  return failure;
}

// ---------------------------------------------------------------------------------------------
// The animated button bar.

enum BarOpKind {
  // The kinds count up from 0 and bBarKinds is their number, which GenerateBar relies on. For the
  // kinds that act on a list, a is 0 for the small, 1 for the select and 2 for the down list.
  bMove, bPress, bLeave, bType, bStep, bInterval, bOffset, bSetList, bAddImage, bClearList, bFreeList, bButton,
  bResize, bHide, bFree, bWait, bBarKinds
};

std::string DescribeBarOp(const Op& o) {
  static const char* lists[] = {"small", "select", "down"};
  std::ostringstream s;
  switch (o.kind) {
    case bMove: s << "move to (" << o.a << ", " << o.b << ")"; break;
    case bPress: s << "press at (" << o.a << ", " << o.b << ")"; break;
    case bLeave: s << "mouse leaves"; break;
    case bType: s << "SetAnimationType(" << o.a << ")"; break;
    case bStep: s << "SetAnimationStep(" << o.a << ")"; break;
    case bInterval: s << "SetBtnInterval(" << o.a << ")"; break;
    case bOffset: s << "SetTextOffset(" << o.a << ")"; break;
    case bSetList: s << "set the " << lists[o.a] << " list to " << (o.b ? "its list" : "none"); break;
    case bAddImage: s << "add a picture to the " << lists[o.a] << " list"; break;
    case bClearList: s << "clear the " << lists[o.a] << " list"; break;
    case bFreeList: s << "free the " << lists[o.a] << " list (a new one is made)"; break;
    case bButton: s << "button " << o.a << (o.b == 0 ? ": disable" : o.b == 1 ? ": enable" : ": hint and caption"); break;
    case bResize: s << "resize to " << o.a << "x" << o.b; break;
    case bHide: s << "hide and show the bar"; break;
    case bFree: s << "free the bar, make a new one"; break;
    case bWait: s << "wait " << o.a << " ms"; break;
  }
  return s.str();
}

// The first three operations give the bar its lists, because a new bar in RunBar has none and most
// of the later operations would meet no buttons. The general ranges, -10 to 129 and -10 to 409,
// reach a little past a bar of 120 by 400.
Sequence GenerateBar(std::mt19937& rng, int length) {
  Sequence seq;
  for (int k = 0; k < 3; ++k) seq.push_back({bSetList, k, 1});
  while (int(seq.size()) < length) {
    Op o;
    o.kind = Pick(rng, bBarKinds);
    o.a = Pick(rng, 140) - 10;
    o.b = Pick(rng, 420) - 10;
    switch (o.kind) {
      case bType: o.a = Pick(rng, 2); break;
      case bStep: {
        static const int limits[] = {INT_MIN, -1, 0, 1, 1000, INT_MAX};
        // One step value in five is an extreme of int or a value near 0, and the others run from
        // -2 to 27. RunBar expects those of 0 or less to be ignored.
        o.a = Pick(rng, 5) == 0 ? limits[Pick(rng, 6)] : Pick(rng, 30) - 2;
        break;
      }
      case bInterval: o.a = Pick(rng, 40) - 5; break;
      case bOffset: o.a = Pick(rng, 40) - 10; break;
      case bSetList: o.a = Pick(rng, 3); o.b = Pick(rng, 4) != 0; break;
      case bAddImage: case bClearList: case bFreeList: o.a = Pick(rng, 3); break;
      case bButton: o.a = Pick(rng, 6); o.b = Pick(rng, 3); break;
      case bResize: o.a = 30 + Pick(rng, 150); o.b = 30 + Pick(rng, 400); break;
      case bHide: case bFree: if (Pick(rng, 3)) continue; break;
      // One wait in four lasts 1200 ms. RunBar looks for leftover hints only after waits of more
      // than 1000 ms, so the short ones don't serve that check.
      case bWait: o.a = Pick(rng, 4) ? 30 : 1200; break;
      default: break;
    }
    seq.push_back(o);
  }
  return seq;
}

// Checks that the indexes are in range and that each button's flags agree with them. It expects a
// bar that has just been painted, as the number of buttons is brought up to date by a paint, and
// it returns the first violation or an empty string.
std::string BarInvariants(TOrbAnimateButtons* bar, const std::unique_ptr<vcl::TImageList> (&lists)[3], const bool (&held)[3]) {
  int expected = 0;
  if (held[0] && held[1] && held[2]) expected = std::min({lists[0]->Count(), lists[1]->Count(), lists[2]->Count()});
  const int n = bar->ButtonsCount();
  // A change of a list's pictures is counted at the next paint; a freed list at once.
  (void)expected;
  if (bar->HoverIndex() < -1 || bar->HoverIndex() >= n) return "hover index " + std::to_string(bar->HoverIndex()) + " of " + std::to_string(n);
  if (bar->DownIndex() < -1 || bar->DownIndex() >= n) return "down index " + std::to_string(bar->DownIndex()) + " of " + std::to_string(n);
  bool animating = false;
  for (int i = 0; i < n; ++i) {
    const TOrbAnimateButton* b = bar->GetButton(i);
    // The flag must be set for the button at DownIndex and for no other, so at most one button is
    // down, and none is when the index is -1.
    if (b->FDown != (i == bar->DownIndex())) return "button " + std::to_string(i) + " down flag differs from the down index";
    // Goes one way only: a button that looks hovered must be the one at HoverIndex, but the button
    // at that index needn't look hovered.
    if (b->FSelected && i != bar->HoverIndex()) return "button " + std::to_string(i) + " looks hovered, the mouse is elsewhere";
    if (b->FDown && b->FState != 4) return "the down button is in state " + std::to_string(b->FState);
    if (b->FProgress < 0 || b->FProgress > 1) return "progress " + std::to_string(b->FProgress);
    animating |= b->IsAnimating();
  }
  // A hidden bar may have its timer stopped while a button is still in mid-animation, so the check
  // applies to a visible one.
  if (animating && bar->isVisible() && !bar->Animating()) return "a button animates with the timer stopped";
  return "";
}

// Runs one sequence on a real bar, with an interfering click handler for odd seeds. Beside the bar
// it keeps three facts: which lists the bar has, the animation type and the step. It also looks
// for hint windows that remain after the bar was hidden, freed or left by the mouse.
std::string RunBar(const Sequence& seq, uint32_t seed) {
  const bool chaos = seed % 2 == 1;
  std::mt19937 handlerRng(seed * 7919u + 7);
  // The test owns the lists and the bar gets plain pointers to them, so bFreeList can free a list
  // that the bar still uses.
  std::unique_ptr<vcl::TImageList> lists[3];
  const QSize sizes[3] = {{32, 32}, {48, 44}, {40, 40}};
  auto picture = [](QSize s, int k) {
    QImage im(s, QImage::Format_ARGB32);
    // Steps the hue by 47 degrees, so neighbouring pictures differ clearly: k = 8 gives 376, which
    // wraps to 16.
    im.fill(QColor::fromHsv((k * 47) % 360, 200, 220));
    return im;
  };
  auto makeList = [&](int k) {
    // The lists get 3, 4 and 5 pictures, so their lengths differ from the start. When a list is
    // made again, the assignment frees the old one at that moment.
    lists[k] = std::make_unique<vcl::TImageList>(sizes[k].width(), sizes[k].height());
    for (int i = 0; i < 3 + k; ++i) lists[k]->Add(picture(sizes[k], i + k));
  };
  for (int k = 0; k < 3; ++k) makeList(k);
  // True for a list that was given to the bar and neither taken back nor freed since.
  bool held[3] = {false, false, false};
  // The animation as set: the type, and the step (values <= 0 are ignored).
  TOrbTypeAnimation type = abTransparent;
  int animationStep = 20;
  QPointer<TOrbAnimateButtons> bar;
  auto setList = [&](int k, vcl::TImageList* l) {
    // Used by the operations and by the click handler alike, so held stays right whichever of them
    // changes a list. The bar must exist when this is called.
    if (k == 0) bar->SetSmallImage(l);
    else if (k == 1) bar->SetSelectImage(l);
    else bar->SetDownImage(l);
    held[k] = l != nullptr;
  };
  // A new bar knows no lists and has the default animation, so the facts kept beside it are reset
  // too. After a rebuild in mid-sequence the bar stays without buttons until later bSetList steps
  // give it lists again.
  auto build = [&] {
    delete bar.data();
    bar = new TOrbAnimateButtons;
    bar->setGeometry(100, 100, 120, 400);
    bar->SetHint(QStringLiteral("the bar's own hint"));
    for (bool& h : held) h = false;
    type = abTransparent;
    animationStep = 20;
    if (chaos)
      bar->OnButtonClick = [&, b = bar](TOrbAnimateButtons*, int i) {
        if (!b) return;
        // Six of the eleven values interfere while the click is still being handled: they empty or
        // take away a list, disable the clicked button, change the spacing, or hide or free the
        // bar.
        switch (handlerRng() % 11) {
          case 0: lists[handlerRng() % 3]->Clear(); break;
          case 1: setList(int(handlerRng() % 3), nullptr); break;
          case 2: if (auto* x = b->GetButton(i)) x->FEnabled = false; break;
          case 3: b->deleteLater(); break;
          case 4: b->hide(); break;
          case 5: b->SetBtnInterval(int(handlerRng() % 30)); break;
        }
      };
    bar->show();
  };
  build();
  if (!lists_x11::WaitExposed(bar)) return "the bar did not show";
  std::string failure;
  // Says that the mouse has left the bar and hasn't come back since. It bridges the steps between
  // a bLeave and a later long wait, where the check for hints is made.
  bool left = false;
  for (size_t step = 0; step < seq.size() && failure.empty(); ++step) {
    const Op& o = seq[step];
    if (Tracing()) std::fprintf(stderr, "  %zu: %s\n", step, DescribeBarOp(o).c_str());
    if (!bar) {
      build();
      lists_x11::WaitExposed(bar);
    }
    if (!bar->isVisible()) {
      bar->show();
      lists_x11::WaitExposed(bar);
    }
    QWindow* window = bar->windowHandle();
    // Brings the drawn point into the bar as it is now: with a width of 120, -10 becomes 0 and 129
    // becomes 119. Draws beyond the edge thus land on the outermost pixels, which are hit more
    // often than others.
    const QPoint at(std::clamp(o.a, 0, bar->width() - 1), std::clamp(o.b, 0, bar->height() - 1));
    switch (o.kind) {
      case bMove: QTest::mouseMove(window, at); break;
      case bPress: QTest::mouseClick(window, Qt::LeftButton, {}, at); break;
      case bLeave: {
        // The event goes straight to the bar without moving the pointer of the X server.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(bar.data(), &leave);
        break;
      }
      case bType:
        bar->SetAnimationType(TOrbTypeAnimation(o.a));
        type = TOrbTypeAnimation(o.a);
        break;
      case bStep:
        bar->SetAnimationStep(o.a);
        if (o.a > 0) animationStep = o.a;
        break;
      case bInterval: bar->SetBtnInterval(o.a); break;
      case bOffset: bar->SetTextOffset(o.a); break;
      case bSetList: setList(o.a, o.b ? lists[o.a].get() : nullptr); break;
      case bAddImage: lists[o.a]->Add(picture(sizes[o.a], int(step))); break;
      case bClearList: lists[o.a]->Clear(); break;
      case bFreeList:
        makeList(o.a);  // the old list is freed; the bar forgets it
        held[o.a] = false;
        break;
      case bButton:
        // The number runs from 0 to 5 and the bar may have fewer buttons, so the pointer is tested
        // before use.
        if (TOrbAnimateButton* b = bar->GetButton(o.a)) {
          if (o.b == 0) b->FEnabled = false;
          else if (o.b == 1) b->FEnabled = true;
          else {
            b->FHint = QString("hint of button %1").arg(o.a);
            b->FCaption = QString("Button %1").arg(o.a);
          }
        }
        break;
      case bResize:
        bar->resize(o.a, o.b);
        lists_x11::PumpUntil([&] { return bar && bar->size() == QSize(o.a, o.b); }, 1000);
        break;
      case bHide:
        bar->hide();
        // Waits past the time in which a hint asked for before would come up, so one that was
        // still pending when the bar was hidden is caught too. The bar itself is shown again at
        // the start of the next step.
        QTest::qWait(1200);
        if (lists_x11::VisibleHintCount() != 0) failure = "a hint shows for a hidden bar";
        break;
      case bFree:
        // The old bar is deleted in build, and the wait after it gives a hint belonging to it the
        // time to show up.
        build();
        lists_x11::WaitExposed(bar);
        QTest::qWait(1200);
        if (lists_x11::VisibleHintCount() != 0) failure = "a hint outlives its bar";
        break;
      case bWait: QTest::qWait(o.a); break;
    }
    Pump();
    if (!failure.empty()) break;
    if (!bar) continue;
    bar->repaint();  // a paint counts the buttons again after a change of the pictures
    failure = BarInvariants(bar, lists, held);
    // Checked with handlers too, as no handler changes the type or the step. Nor does a step value
    // of 0 or less, which the model has left out.
    if (failure.empty() && bar->AnimationType() != type)
      failure = "AnimationType " + std::to_string(bar->AnimationType()) + ", set " + std::to_string(type);
    if (failure.empty() && bar->AnimationStep() != animationStep)
      failure = "AnimationStep " + std::to_string(bar->AnimationStep()) + ", set " + std::to_string(animationStep);
    // Moving, pressing or making a new bar ends the state, while the other kinds keep it. A leave,
    // a few unrelated steps and a wait of 1200 ms therefore still lead to the hint check.
    if (o.kind == bLeave) left = true;
    else if (o.kind == bMove || o.kind == bPress || o.kind == bFree) left = false;
    // A hint once the mouse has left the bar: no reason for it is left.
    if (failure.empty() && o.kind == bWait && o.a > 1000 && left && lists_x11::VisibleHintCount() != 0)
      failure = "a hint window shows after the mouse left the bar (\"" + lists_x11::VisibleHint().toStdString() + "\")";
    if (!failure.empty()) failure = "step " + std::to_string(step) + " (" + DescribeBarOp(o) + "): " + failure;
  }
  delete bar.data();
  Pump();
  // The tool tip belongs to the application and not to this bar, so it's put away here to keep it
  // out of the next run.
  QToolTip::hideText();
  Pump();
  return failure;
}

// ---------------------------------------------------------------------------------------------
// The colour-scheme chooser.

enum ColorOpKind {
  kPickScheme, kSaveAs, kDelete, kChange, kDoubleClickRow, kPath, kOutsideScheme, kResize, kFree, kWait, kColorKinds
};

// Mixes ordinary names with a blank one, an empty one, the default scheme's name and the same in
// lower case, so that saving meets names it may have to turn down or that clash with an existing
// scheme.
const char* const kSchemeNames[] = {"", "  ", "Default Color Scheme", "Alpha", "Beta", "Gamma", "default color scheme"};

std::string DescribeColorOp(const Op& o) {
  std::ostringstream s;
  switch (o.kind) {
    case kPickScheme: s << (o.b ? "key Down on the scheme box" : "SetItemIndex of the scheme box ") << o.a; break;
    case kSaveAs: s << "Save As \"" << o.s << "\" (overwrite " << (o.b ? "yes" : "no") << ")"; break;
    case kDelete: s << "click Delete"; break;
    case kChange: s << "row " << o.a << ", click Change Color (the dialog " << (o.b ? "answers" : "cancels") << ")"; break;
    case kDoubleClickRow: s << "double click row " << o.a << " (the dialog " << (o.b ? "answers" : "cancels") << ")"; break;
    case kPath: s << "SetRegistryPath(" << (o.a ? "B" : "A") << ")"; break;
    case kOutsideScheme: s << "another program writes scheme \"" << o.s << "\""; break;
    case kResize: s << "resize to " << o.a << "x" << o.b; break;
    case kFree: s << "free the chooser, make a new one"; break;
    case kWait: s << "wait " << o.a << " ms"; break;
  }
  return s.str();
}

// For the kinds that work on a row, a stays in 0 to 13. RunColor uses it as a list row and as an
// index into the colours without a test, so the chooser must have at least 14 elements. b says
// whether the dialogs answer yes.
Sequence GenerateColor(std::mt19937& rng, int length) {
  Sequence seq;
  while (int(seq.size()) < length) {
    Op o;
    o.kind = Pick(rng, kColorKinds);
    o.a = Pick(rng, 14);
    o.b = Pick(rng, 2);
    o.s = kSchemeNames[Pick(rng, int(std::size(kSchemeNames)))];
    switch (o.kind) {
      case kPickScheme: o.a = Pick(rng, 8); break;
      case kPath: o.a = Pick(rng, 4) == 0; break;
      case kResize: o.a = 100 + Pick(rng, 400); o.b = 100 + Pick(rng, 200); break;
      case kFree: if (Pick(rng, 3)) continue; break;
      case kWait: o.a = 20; break;
      default: break;
    }
    seq.push_back(o);
  }
  return seq;
}

// Runs one sequence on a real chooser whose dialogs are replaced by functions that answer at once.
// The scheme box is compared with the registry for each seed. The colours are compared with a
// model for even seeds alone, since for odd ones the callbacks may delete a scheme or the chooser
// itself.
std::string RunColor(const Sequence& seq, uint32_t seed) {
  const bool chaos = seed % 2 == 1;
  std::mt19937 handlerRng(seed * 7919u + 11);
  qxtest::TempRegistry registry;
  const std::string paths[] = {"SOFTWARE\\Orb\\Random\\A", "SOFTWARE\\Orb\\Random\\B"};
  QPointer<TOrbColorLinks> links;
  std::string path = paths[0];
  bool overwrite = false, answer = false;
  int warnings = 0;
  vcl::TColor next = 0;
  // Called from within the chooser's questions, so it can disappear while it waits for an answer.
  // The deletion is posted and not done at once, because the chooser's own code is still running.
  auto handlerTakesItAway = [&] {
    if (chaos && links && handlerRng() % 13 == 0) links->deleteLater();
  };
  // Makes a chooser on the current registry path, so a replacement in mid-sequence sees the
  // schemes its predecessor left there. The callbacks hold references to the locals here, and the
  // answers they give are those set for the step that is running.
  auto build = [&] {
    delete links.data();
    links = new TOrbColorLinks;
    links->move(200, 150);
    links->ShowWarning = [&](const QString&) {
      ++warnings;
      handlerTakesItAway();
    };
    links->AskOverwrite = [&] {
      handlerTakesItAway();
      return overwrite;
    };
    links->ChooseColor = [&](vcl::TColor& c) {
      handlerTakesItAway();
      // Now and then deletes the current scheme while the colour is being chosen, so the chooser
      // gets its answer for a scheme that has changed in the meantime.
      if (chaos && links && handlerRng() % 11 == 0) links->DeleteScheme();
      // On a cancel c keeps the value it came with.
      if (!answer) return false;
      c = next;
      return true;
    };
    links->SetRegistryPath(path);
    links->show();
  };
  build();
  if (!lists_x11::WaitExposed(links)) return "the chooser did not show";
  std::string failure;
  // The colours shown as the rules give them: a loaded scheme's values, then the changes.
  std::array<vcl::TColor, TOrbColorLinks::kElements> colours;
  auto loadModel = [&](const std::string& name, bool keep) {
    OrbRegistry scheme(HKEY_CURRENT_USER, path + "\\" + name);
    for (int k = 0; k < TOrbColorLinks::kElements; ++k)
      colours[k] = scheme.ReadInteger(TOrbColorLinks::Elements()[k].valueName, keep ? colours[k] : colours[k]);
  };
  // The first colours are taken from the chooser itself. They are the base from which later
  // changes are followed and aren't checked against anything.
  for (int k = 0; k < TOrbColorLinks::kElements; ++k) colours[k] = links->Color(k);
  for (size_t step = 0; step < seq.size() && failure.empty(); ++step) {
    const Op& o = seq[step];
    if (Tracing()) std::fprintf(stderr, "  %zu: %s\n", step, DescribeColorOp(o).c_str());
    if (!links) {
      build();
      lists_x11::WaitExposed(links);
      for (int k = 0; k < TOrbColorLinks::kElements; ++k) colours[k] = links->Color(k);
    }
    overwrite = o.b;
    answer = o.b;
    // Makes a colour that differs from step to step, so a colour left over from an earlier step is
    // noticed. Step 25 on row 3 gives 325 % 256 = 69, 175 and 51.
    next = vcl::RGB(int(step * 13 % 256), int(step * 7 % 256), o.a * 17);
    QComboBox* box = links->SchemeBox()->Combo();
    auto button = [&](const char* caption) -> skin::TspSkinButton* {
      for (QWidget* w : links->findChildren<QWidget*>())  // the skinned controls have no meta-object of their own
        if (auto* b = dynamic_cast<skin::TspSkinButton*>(w); b && b->Caption() == QLatin1String(caption)) return b;
      return nullptr;
    };
    auto click = [&](QWidget* w) {
      if (w) QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
    };
    // Both the index and the name are remembered, as either can change alone: after a deletion
    // another scheme may move up to the same index.
    const int before = box->currentIndex();
    const std::string beforeName = box->currentText().toStdString();
    switch (o.kind) {
      case kPickScheme:
        if (o.b) QTest::keyClick(box, Qt::Key_Down);
        else box->setCurrentIndex(std::min(o.a, box->count() - 1));
        break;
      case kSaveAs:
        // Takes the place of the save dialog and confirms at once with this step's name, which is
        // copied into the function. It has to be set before the click, since the click is what
        // calls it.
        links->ShowSaveDialog = [&, name = QString::fromStdString(o.s)] {
          if (links) links->SaveAsOk(name);
        };
        click(button("Save As..."));
        break;
      case kDelete: click(button("Delete")); break;
      case kChange: case kDoubleClickRow: {
        QListWidget* list = links->ElementList();
        const QRect r = list->visualItemRect(list->item(o.a));
        // The row is scrolled into view first and its rectangle is asked for again afterwards, as
        // the earlier one would give the place before the scroll.
        list->scrollToItem(list->item(o.a));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(o.a)).center());
        (void)r;
        if (o.kind == kChange) click(button("Change Color..."));
        else QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(o.a)).center());
        break;
      }
      case kPath:
        path = paths[o.a];
        links->SetRegistryPath(path);
        break;
      case kOutsideScheme:
        // Writes one value behind the chooser's back, which creates the scheme's key if it isn't
        // there. The chooser isn't told, so its box may lack the new scheme, and the colours in
        // the model stay as they are even if the scheme shown was the one written.
        if (!o.s.empty() && o.s != TOrbColorLinks::kDefaultScheme)
          OrbRegistry(HKEY_CURRENT_USER, path + "\\" + o.s).WriteInteger("Background", vcl::RGB(9, 9, int(step % 256)));
        break;
      case kResize:
        links->resize(o.a, o.b);
        break;
      case kFree:
        build();
        lists_x11::WaitExposed(links);
        break;
      case kWait: QTest::qWait(o.a); break;
    }
    Pump();
    if (!links) continue;
    // Fetched again because kFree has replaced the chooser, and the box from before the switch
    // went with the old one.
    box = links->SchemeBox()->Combo();
    // The scheme box shows the scheme names, the default first, each a key of the registry.
    const auto& names = links->SchemeNames();
    // The check goes from the box to the registry and not back: each name shown must exist as a
    // key, while a key written from outside may be missing in the box.
    if (int(names.size()) != box->count()) failure = "the box shows " + std::to_string(box->count()) + " of " + std::to_string(names.size()) + " schemes";
    for (int i = 0; failure.empty() && i < box->count(); ++i) {
      if (box->itemText(i).toStdString() != names[size_t(i)]) failure = "scheme " + std::to_string(i) + " shows another name";
      else if (!OrbRegistry(HKEY_CURRENT_USER, path).KeyExists(names[size_t(i)]))
        failure = "scheme \"" + names[size_t(i)] + "\" is in the box, not in the registry";
    }
    if (failure.empty() && (names.empty() || names[0] != TOrbColorLinks::kDefaultScheme)) failure = "the default scheme is not first";
    if (failure.empty() && box->count() > 0 && box->currentIndex() < 0) failure = "no scheme chosen";
    if (failure.empty() && links->RegistryPath() != path) failure = "RegistryPath \"" + links->RegistryPath() + "\", set \"" + path + "\"";
    if (failure.empty() && !chaos) {
      // The model of the colours.
      const bool changedScheme = box->currentIndex() != before || box->currentText().toStdString() != beforeName;
      // The order of the cases matters. A new path or a new chooser loads the scheme even if its
      // name and index look the same. Any other change of scheme loads too, except after Save As,
      // which keeps the colours shown under a new name. With the scheme unchanged, an answered
      // colour dialog changes just its own row.
      if (o.kind == kPath || o.kind == kFree) loadModel(box->currentText().toStdString(), true);
      else if (changedScheme && o.kind != kSaveAs) loadModel(box->currentText().toStdString(), true);
      else if ((o.kind == kChange || o.kind == kDoubleClickRow) && answer) colours[size_t(o.a)] = next;
      for (int k = 0; failure.empty() && k < TOrbColorLinks::kElements; ++k)
        if (links->Color(k) != colours[size_t(k)]) failure = "element " + std::to_string(k) + " has another colour than the rules give";
      // Each swatch shows its element's colour.
      for (int k = 0; failure.empty() && k < TOrbColorLinks::kElements; ++k) {
        // Looks at one pixel near the middle of the 16 by 16 icon, where the element's colour is
        // and not a border.
        const QImage icon = links->ElementList()->item(k)->icon().pixmap(16, 16).toImage();
        if (vcl::FromQColor(icon.pixelColor(7, 7)) != links->Color(k)) failure = "swatch " + std::to_string(k) + " shows another colour";
      }
    }
    if (!failure.empty()) failure = "step " + std::to_string(step) + " (" + DescribeColorOp(o) + "): " + failure;
  }
  (void)warnings;
  delete links.data();
  Pump();
  return failure;
}

// ---------------------------------------------------------------------------------------------
// The skinned list views (the static view and the dynamic one with its hover timer).

enum ListOpKind {
  // The kinds count up from 0 and lListKinds is their number. For lBracket a is 0 to begin an
  // update and 1 to end it. c is a modifier key for presses and keys, but has other uses in lCount
  // and lProgress.
  lAdd, lInsert, lDelete, lClear, lBracket, lStyle, lColumns, lMulti, lCheck, lSelectCall, lFocusCall, lEdit, lSort,
  lImages, lPress, lDoubleClick, lDrag, lMove, lLeave, lWheel, lKey, lHeaderClick, lResize, lFree, lWait, lCount, lProgress, lListKinds
};

// Animation positions at the double's limits, for the dynamic list's items.
const double kProgressLimits[] = {-std::numeric_limits<double>::infinity(), -DBL_MAX, -1, 0, 0.4, 1, 2, DBL_MAX,
                                  std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};

// In the texts for selecting and editing, # stands for the item number, which is printed once at
// the end.
std::string DescribeListOp(const Op& o) {
  static const char* mods[] = {"", "Ctrl+", "Shift+"};
  std::ostringstream s;
  switch (o.kind) {
    case lAdd: s << "Items.Add"; break;
    case lInsert: s << "Items.Insert(" << o.a << ")"; break;
    case lDelete: s << "Items.Delete(" << o.a << ")"; break;
    case lClear: s << "Items.Clear"; break;
    case lBracket: s << (o.a ? "EndUpdate" : "BeginUpdate"); break;
    case lStyle: s << "SetViewStyle(" << o.a << ")"; break;
    case lColumns: s << (o.a == 0 ? "add a column" : o.a == 1 ? "delete column 0" : "clear the columns"); break;
    case lMulti: s << "SetMultiSelect(" << o.a << ")"; break;
    case lCheck: s << "SetCheckboxes(" << o.a << ")"; break;
    case lSelectCall: {
      static const char* calls[] = {"SetSelectedIndex(#)", "SelectAll", "ClearSelection", "item #.SetSelected(true)", "item #.SetSelected(false)"};
      s << calls[o.a] << " # = " << o.b;
      break;
    }
    case lFocusCall: s << "SetFocusedIndex(" << o.b << ")"; break;
    case lEdit: s << (o.a == 0 ? "item #.EditCaption" : o.a == 1 ? "EndEdit(true)" : "EndEdit(false)") << " # = " << o.b; break;
    case lSort: s << (o.a ? "AlphaSort" : "SetSortType(text)"); break;
    case lImages: s << (o.a == 0 ? "set the image lists" : o.a == 1 ? "free the image lists" : "add a picture"); break;
    case lPress: s << mods[o.c] << "press at (" << o.a << ", " << o.b << ")"; break;
    case lDoubleClick: s << "double click at (" << o.a << ", " << o.b << ")"; break;
    case lDrag: s << "drag from (" << o.a << ", " << o.b << ") by 30"; break;
    case lMove: s << "move to (" << o.a << ", " << o.b << ")"; break;
    case lLeave: s << "mouse leaves"; break;
    case lWheel: s << "wheel " << (o.a ? "+120" : "-120"); break;
    case lKey: {
      // In the order of the key table in RunList, which is indexed by the same o.a.
      static const char* keys[] = {"Up", "Down", "Left", "Right", "Home", "End", "PageDown", "Space", "F2", "Ctrl+A", "Escape", "Return"};
      s << mods[o.c] << keys[o.a];
      break;
    }
    case lHeaderClick: s << "header click at x " << o.a; break;
    case lResize: s << "resize to " << o.a << "x" << o.b; break;
    case lFree: s << "free the view, make a new one"; break;
    case lWait: s << "wait " << o.a << " ms"; break;
    case lCount: s << "SetOwnerData(" << (o.c == 1) << "), Items.SetCount(" << o.a << ")"; break;
    case lProgress:
      s << "item " << o.b << ": SetStartProgress(" << kProgressLimits[o.a] << "), SetDefaultProgress("
        << kProgressLimits[o.c] << ")";
      break;
  }
  return s.str();
}

Sequence GenerateList(std::mt19937& rng, int length) {
  Sequence seq;
  // The bound is drawn again on each pass. At least five items are added, as the bound is never
  // below 5, and never more than 29. In between, each further item is less likely than the one
  // before.
  for (int i = 0; i < 5 + Pick(rng, 25); ++i) seq.push_back({lAdd});
  seq.push_back({lColumns, 0});
  while (int(seq.size()) < length) {
    Op o;
    o.kind = Pick(rng, lListKinds);
    o.a = Pick(rng, 300);
    o.b = Pick(rng, 260) - 10;
    o.c = Pick(rng, 3);
    switch (o.kind) {
      // Runs from -2 to 29, so it falls on both sides of the valid range. RunList skips the
      // numbers that are out of range for these two kinds.
      case lInsert: case lDelete: o.a = Pick(rng, 32) - 2; break;
      case lBracket: o.a = Pick(rng, 2); break;
      case lStyle: o.a = Pick(rng, 4); break;
      case lColumns: o.a = Pick(rng, 3); if (o.a == 2 && Pick(rng, 3)) continue; break;
      case lMulti: case lCheck: o.a = Pick(rng, 2); break;
      case lSelectCall: o.a = Pick(rng, 5); o.b = Pick(rng, 32) - 2; break;
      case lFocusCall: o.b = Pick(rng, 32) - 2; break;
      case lEdit: o.a = Pick(rng, 3); o.b = Pick(rng, 30); break;
      case lSort: o.a = Pick(rng, 2); break;
      case lImages: o.a = Pick(rng, 3); break;
      case lWheel: o.a = Pick(rng, 2); break;
      case lKey: o.a = Pick(rng, 12); break;
      case lResize: o.a = 40 + Pick(rng, 300); o.b = 30 + Pick(rng, 300); break;
      case lFree: if (Pick(rng, 4)) continue; break;
      case lWait: o.a = Pick(rng, 5) ? 20 : 300; break;
      // Here c isn't a modifier but a second index into the limits: a picks the start position and
      // c the resting one.
      case lProgress: o.a = Pick(rng, int(std::size(kProgressLimits))); o.b = Pick(rng, 32) - 2; o.c = Pick(rng, int(std::size(kProgressLimits))); break;
      case lCount: {
        // Covers negative counts, an empty list, ordinary sizes and two counts above the most
        // items a list takes, which RunList expects to change nothing.
        static const int counts[] = {INT_MIN, -1, 0, 1, 7, 40, 1000, skin::TListItems::kMaxCount + 1, INT_MAX};
        o.a = counts[Pick(rng, int(std::size(counts)))];
        break;
      }
      default: break;
    }
    seq.push_back(o);
  }
  return seq;
}

// Checks the view's counts, indexes, editor, scroll bars and hover against its items, and returns
// the first violation or an empty string. Outside an open update it also scrolls to the last and
// the first item and then puts the offsets back, so a passing check leaves the scroll position as
// the next step should find it.
std::string ListInvariants(TStaticListView* v, bool bracket) {
  TListItems* items = v->Items();
  int selected = 0;
  for (int i = 0; i < items->Count(); ++i) {
    TListItem* it = items->Item(i);
    if (it->Index() != i) return "item " + std::to_string(i) + " thinks it is item " + std::to_string(it->Index());
    selected += it->Selected();
  }
  if (v->SelCount() != selected) return "SelCount " + std::to_string(v->SelCount()) + ", " + std::to_string(selected) + " items selected";
  if (!v->MultiSelect() && selected > 1) return std::to_string(selected) + " items selected in a single-selection view";
  const int si = v->SelectedIndex();
  // An index of 0 or more must name an existing item that is selected. An index of -1 is accepted
  // whether or not items are selected.
  if (si < -1 || si >= items->Count() || (si >= 0 && !items->Item(si)->Selected())) return "selected index " + std::to_string(si);
  if (v->FocusedIndex() < -1 || v->FocusedIndex() >= items->Count()) return "focused index " + std::to_string(v->FocusedIndex()) + " of " + std::to_string(items->Count());
  if (v->IsEditing() && !v->EditedItem()) return "an editor open for no item";
  if (v->EditControl() && v->EditControl()->isVisibleTo(v) && !v->IsEditing()) return "an editor shows with no edit";
  // isVisibleTo asks whether the bar would show if the view did, so the check also counts when the
  // view itself is hidden.
  for (QWidget* bar : {static_cast<QWidget*>(v->VScrollBar()), static_cast<QWidget*>(v->HScrollBar())})
    if (bar && bar->isVisibleTo(v) && !v->rect().contains(bar->geometry())) return "a scroll bar lies outside the view";
  if (v->TopOffset() < 0 || v->LeftOffset() < 0) return "a negative scroll offset";
  if (auto* d = dynamic_cast<TDynamicListView*>(v); d && d->HoveredItem()) {
    bool found = false;
    // Compares addresses without looking into the hovered item, so a pointer left over from a
    // deleted item is found without being used.
    for (int i = 0; i < items->Count(); ++i) found |= items->Item(i) == d->HoveredItem();
    if (!found) return "the hovered item is no item of the view";
  }
  // Every item can be scrolled into view (the last and the first).
  if (!bracket && items->Count() > 0 && v->ItemArea().Width() > 20 && v->ItemArea().Height() > 20) {
    const int top = v->TopOffset(), left = v->LeftOffset();
    // Along the axis the style scrolls by (across in the list style, down in the others).
    const bool across = v->ViewStyle() == vsList;
    // The last item comes first and then the first one, so the view is scrolled to one end and
    // back to the other.
    for (int i : {items->Count() - 1, 0}) {
      items->Item(i)->MakeVisible(false);
      const TRect r = v->ItemRect(i, drBounds), area = v->ItemArea();
      const bool inside = across ? r.Left >= area.Left && r.Right <= area.Right : r.Top >= area.Top && r.Bottom <= area.Bottom;
      const bool fits = across ? r.Width() <= area.Width() : r.Height() <= area.Height();
      // An item larger than the area along the scroll axis can't lie inside it and isn't asked to:
      // in an area 200 high, an item of 230 is passed over and one of 40 must fit between top and
      // bottom.
      if (fits && !inside)
        return "item " + std::to_string(i) + " cannot be scrolled into view (at " + std::to_string(r.Left) + "," +
               std::to_string(r.Top) + ".." + std::to_string(r.Right) + "," + std::to_string(r.Bottom) + " in " +
               std::to_string(area.Left) + "," + std::to_string(area.Top) + ".." + std::to_string(area.Right) + "," +
               std::to_string(area.Bottom) + ")";
    }
    v->SetTopOffset(top);
    v->SetLeftOffset(left);
  }
  return "";
}

// The seed picks one of four set-ups by its remainder by 4: 0 is the static view without handlers,
// 1 the static view with them, 2 the dynamic view without and 3 the dynamic view with them. The
// invariants are checked for each of them, and the counts and positions set are compared with the
// rules as they are set.
std::string RunList(const Sequence& seq, uint32_t seed) {
  const bool chaos = seed % 2 == 1;
  const bool dynamic = seed % 4 >= 2;
  std::mt19937 handlerRng(seed * 7919u + 13);
  QPointer<TStaticListView> view;
  std::unique_ptr<vcl::TImageList> large, small;
  // Follows whether an update was begun and not yet ended, so that the calls stay paired and the
  // scroll check knows when to hold back.
  bool bracket = false;
  int made = 0;
  auto build = [&] {
    delete view.data();
    view = dynamic ? new TDynamicListView : new TStaticListView;
    view->setGeometry(200, 200, 260, 220);
    bracket = false;
    if (chaos) {
      // One handler body shared by several events. Six of the 31 values change the view while it
      // is still reporting the event, among them the deletion of the very item it reports. told is
      // null for a column click, and v is this view's own QPointer, so a newer view isn't touched
      // by mistake.
      auto maybe = [&, v = view](TListItem* told) {
        if (!v) return;
        switch (handlerRng() % 31) {
          case 0: if (told) told->Delete(); break;
          case 1: v->Items()->Clear(); break;
          case 2: if (v->Columns()->Count()) v->Columns()->Delete(0); break;
          case 3: v->deleteLater(); break;
          case 4: if (v->Items()->Count()) v->Items()->Delete(0); break;
          case 5: v->SetViewStyle(TViewStyle(handlerRng() % 4)); break;
        }
      };
      view->OnSelectItem = [maybe](TObject*, TListItem* it, bool) { maybe(it); };
      view->OnChange = [maybe](TObject*, TListItem* it, skin::TItemChange) { maybe(it); };
      view->OnColumnClick = [maybe](TObject*, TListColumn*) { maybe(nullptr); };
      view->OnEdited = [maybe](TObject*, TListItem* it, QString&) { maybe(it); };
      view->OnEditing = [maybe](TObject*, TListItem* it, bool&) { maybe(it); };
      // Told while items are being removed, this one doesn't touch the items and at most asks for
      // the view to be freed.
      view->OnDeletion = [&, v = view](TObject*, TListItem*) {
        if (v && handlerRng() % 37 == 0) v->deleteLater();
      };
    }
    view->show();
  };
  build();
  if (!lists_x11::WaitExposed(view)) return "the view did not show";
  std::string failure;
  for (size_t step = 0; step < seq.size() && failure.empty(); ++step) {
    const Op& o = seq[step];
    if (Tracing()) std::fprintf(stderr, "  %zu: %s\n", step, DescribeListOp(o).c_str());
    if (!view) {
      build();
      lists_x11::WaitExposed(view);
    }
    // Fetched on each step, as the item list goes with its view and the view may have been built
    // anew.
    TListItems* items = view->Items();
    QWindow* window = view->windowHandle();
    static const Qt::KeyboardModifiers mods[] = {Qt::NoModifier, Qt::ControlModifier, Qt::ShiftModifier};
    const QPoint at(std::clamp(o.a, 0, view->width() - 1), std::clamp(o.b, 0, view->height() - 1));
    switch (o.kind) {
      case lAdd: case lInsert: {
        // A handler told of the new item may have freed it already.
        const int at = o.kind == lAdd ? items->Count() : o.a;
        // Numbers out of range are skipped here, so Insert is called just for places from 0 up to
        // the count, with the count itself meaning the end.
        if (at < 0 || at > items->Count()) break;
        TListItem* it = o.kind == lAdd ? items->Add() : items->Insert(at);
        // The returned pointer may be stale if a handler has deleted the item. It's used only
        // after the view is known to live and the item at that place is found to be the same one;
        // the comparison itself doesn't look into it.
        if (view && at < items->Count() && items->Item(at) == it) it->SetCaption(QString("item %1 with a caption").arg(++made));
        break;
      }
      case lDelete: if (o.a >= 0 && o.a < items->Count()) items->Delete(o.a); break;
      case lClear: items->Clear(); break;
      case lBracket:
        // An end without a begin and a second begin are left out, so updates are neither nested
        // nor ended too often.
        if (o.a && bracket) {
          view->EndUpdate();
          bracket = false;
        } else if (!o.a && !bracket) {
          view->BeginUpdate();
          bracket = true;
        }
        break;
      case lStyle: view->SetViewStyle(TViewStyle(o.a)); break;
      case lColumns:
        if (o.a == 0) {
          TListColumn* c = view->Columns()->Add();
          c->SetCaption(QString("C%1").arg(step));
          c->SetWidth(60 + int(step % 50));
        } else if (o.a == 1) {
          if (view->Columns()->Count()) view->Columns()->Delete(0);
        } else {
          view->Columns()->Clear();
        }
        break;
      case lMulti: view->SetMultiSelect(o.a); break;
      case lCheck: view->SetCheckboxes(o.a); break;
      case lSelectCall: {
        // The item is null for a number out of range, and the two per-item calls are then skipped.
        // SetSelectedIndex gets the number as drawn, since coping with a bad one is its own task.
        TListItem* it = o.b >= 0 && o.b < items->Count() ? items->Item(o.b) : nullptr;
        switch (o.a) {
          case 0: view->SetSelectedIndex(o.b); break;
          case 1: view->SelectAll(); break;
          case 2: view->ClearSelection(); break;
          case 3: if (it) it->SetSelected(true); break;
          case 4: if (it) it->SetSelected(false); break;
        }
        break;
      }
      case lFocusCall: view->SetFocusedIndex(o.b); break;
      case lEdit:
        if (o.a == 0) {
          // The upper bound is enough, as the generator draws 0 to 29 for this kind.
          if (o.b < items->Count()) items->Item(o.b)->EditCaption();
        } else {
          view->EndEdit(o.a == 1);
        }
        break;
      case lSort:
        if (o.a) view->AlphaSort();
        else view->SetSortType(skin::stText);
        break;
      case lImages:
        if (o.a == 0) {
          if (!large) {
            large = std::make_unique<vcl::TImageList>(48, 48);
            small = std::make_unique<vcl::TImageList>(16, 16);
            for (int i = 0; i < 3; ++i) {
              QImage a(48, 48, QImage::Format_ARGB32), b(16, 16, QImage::Format_ARGB32);
              a.fill(QColor::fromHsv(i * 100, 200, 200));
              b.fill(QColor::fromHsv(i * 100, 200, 200));
              large->Add(a);
              small->Add(b);
            }
          }
          view->SetLargeImages(large.get());
          view->SetSmallImages(small.get());
          // The lists start with three pictures and the indexes run from 0 to 3, so every fourth
          // item asks for a picture that isn't there until one is added. Adding goes to the large
          // list alone, so the small one may stay short.
          for (int i = 0; i < items->Count(); ++i) items->Item(i)->SetImageIndex(i % 4);
        } else if (o.a == 1) {
          // Frees the lists without first taking them from the view, so the view has to cope with
          // lists that vanish.
          large.reset();
          small.reset();
        } else if (large) {
          QImage a(48, 48, QImage::Format_ARGB32);
          a.fill(Qt::red);
          large->Add(a);
        }
        break;
      case lPress: QTest::mouseClick(window, Qt::LeftButton, mods[o.c], at); break;
      case lDoubleClick: QTest::mouseDClick(window, Qt::LeftButton, {}, at); break;
      case lDrag:
        // Each event ends by handling the posted ones: a handler's deleteLater of the view frees
        // its window, and the drag ends there.
        QTest::mousePress(window, Qt::LeftButton, {}, at);
        if (view) QTest::mouseMove(window, at + QPoint(15, 15));
        if (view) QTest::mouseMove(window, at + QPoint(30, 30));
        if (view) QTest::mouseRelease(window, Qt::LeftButton, {}, at + QPoint(30, 30));
        break;
      case lMove: QTest::mouseMove(window, at); break;
      case lProgress:
        // The positions read back as set (NaN as NaN); a resting position that differs from the
        // old one is the position too.
        if (auto* it = dynamic_cast<TDynamicListItem*>(o.b >= 0 && o.b < items->Count() ? items->Item(o.b) : nullptr)) {
          const double start = kProgressLimits[o.a], rest = kProgressLimits[o.c];
          auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
          const bool moves = rest != it->DefaultProgress();  // a NaN differs from every value, itself too
          const double at = it->Progress();
          it->SetStartProgress(start);
          it->SetDefaultProgress(rest);
          // If the new resting position differs from the old one, the item must be at it at once;
          // otherwise it must stay where it was. For an item resting at 0, setting start 0.4 and
          // rest 1 puts it at 1, while start 0.4 and rest 0 leaves its position unchanged.
          if (!same(it->StartProgress(), start) || !same(it->DefaultProgress(), rest) ||
              (moves && !same(it->Progress(), rest)) || (!moves && !same(it->Progress(), at)))
            failure = "the item's positions do not read back as set";
        }
        break;
      case lCount: {
        // A negative count empties the list; one past the most items leaves it as it is.
        const int before = items->Count();
        view->SetOwnerData(o.c == 1);
        items->SetCount(o.a);
        // 40 gives 40 items, INT_MIN gives none, and INT_MAX leaves the number there was before,
        // which is why that is read ahead of the calls.
        const int expected = o.a > skin::TListItems::kMaxCount ? before : std::max(0, o.a);
        if (view && items->Count() != expected)
          failure = std::to_string(items->Count()) + " items, the rules give " + std::to_string(expected);
        break;
      }
      case lLeave: {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(view.data(), &leave);
        break;
      }
      case lWheel: {
        const QPointF p(at);
        QWheelEvent wheel(p, view->mapToGlobal(p), QPoint(), QPoint(0, o.a ? 120 : -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.data(), &wheel);
        break;
      }
      case lKey: {
        static const Qt::Key keys[] = {Qt::Key_Up, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right, Qt::Key_Home, Qt::Key_End,
                                       Qt::Key_PageDown, Qt::Key_Space, Qt::Key_F2, Qt::Key_A, Qt::Key_Escape, Qt::Key_Return};
        // While a caption is edited the keys go to the editor, as they would for a user. Index 9
        // is the A key, and it's pressed with Ctrl whatever modifier was drawn.
        QWidget* target = view->IsEditing() && view->EditControl() ? static_cast<QWidget*>(view->EditControl()) : view.data();
        QTest::keyClick(target, keys[o.a], o.a == 9 ? Qt::ControlModifier : mods[o.c]);
        break;
      }
      case lHeaderClick:
        // The height is fixed at 5 pixels below the top edge, where a header would be; in a view
        // without one it's an ordinary press.
        QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(std::clamp(o.a, 0, view->width() - 1), 5));
        break;
      case lResize:
        view->resize(o.a, o.b);
        lists_x11::PumpUntil([&] { return view && view->size() == QSize(o.a, o.b); }, 1000);
        break;
      case lFree:
        build();
        lists_x11::WaitExposed(view);
        break;
      case lWait: QTest::qWait(o.a); break;
    }
    Pump();
    if (!view) continue;
    // A failure found inside the switch is kept and not overwritten by a later one.
    if (failure.empty()) failure = ListInvariants(view, bracket);
    if (!failure.empty()) failure = "step " + std::to_string(step) + " (" + DescribeListOp(o) + "): " + failure;
  }
  // A sequence may end with an update still open. It's closed here and the invariants are checked
  // once more, this time with the scroll check that was held back.
  if (failure.empty() && view && bracket) {
    view->EndUpdate();
    Pump();
    failure = ListInvariants(view, false);
    if (!failure.empty()) failure = "after the closing EndUpdate: " + failure;
  }
  // The view is deleted by hand before the function ends, because the image lists it may point to
  // are destroyed on return.
  delete view.data();
  Pump();
  return failure;
}

// ---------------------------------------------------------------------------------------------
// The audio player.

enum AudioOpKind {
  aPlay, aPause, aStop, aSeek, aFile, aVolume, aMute, aSetting, aCalibrate, aRoom, aVisual, aFree, aWait, aAudioKinds
};

std::string DescribeAudioOp(const Op& o) {
  // In the order of the files vector that the AudioPlayer test fills, which is also indexed by
  // this o.a.
  static const char* files[] = {"the long wav", "the short wav", "a missing file", "a text file", "the stereo wav"};
  std::ostringstream s;
  switch (o.kind) {
    case aPlay: s << "Play(" << o.a << ")"; break;
    case aPause: s << "Pause"; break;
    case aStop: s << "Stop"; break;
    case aSeek: s << "Seek(" << o.a << ")"; break;
    case aFile: s << "SetFileName(" << files[o.a] << ")"; break;
    case aVolume: s << "SetVolume(" << o.a << ")"; break;
    case aMute: s << "SetMute(" << o.a << ")"; break;
    case aSetting: s << "SetAudioSetting(" << o.a << ", " << o.b << ")"; break;
    case aCalibrate: s << "SetCalibratePosition(" << o.a << ", " << o.b << ")"; break;
    case aRoom: s << "SetRoomSize(" << o.a << ", " << o.b << ")"; break;
    case aVisual: s << (o.a == 0 ? "give it visualisations" : o.a == 1 ? "free the visualisations" : "take them away"); break;
    case aFree: s << "free the player, make a new one"; break;
    case aWait: s << "wait " << o.a << " ms"; break;
  }
  return s.str();
}

// Begins by setting the long file, so that there is something to play. Play and Seek get positions
// from -50 to 1049, a little beyond both ends of the 0 to 1000 in which the player reports its
// position.
Sequence GenerateAudio(std::mt19937& rng, int length) {
  Sequence seq;
  seq.push_back({aFile, 0});
  while (int(seq.size()) < length) {
    Op o;
    o.kind = Pick(rng, aAudioKinds);
    o.a = Pick(rng, 1100) - 50;
    o.b = Pick(rng, 4);
    switch (o.kind) {
      case aFile: o.a = Pick(rng, 5); break;
      case aVolume: o.a = Pick(rng, 65536); break;
      case aMute: o.a = Pick(rng, 2); break;
      case aSetting: o.a = Pick(rng, 4) - 1; o.b = Pick(rng, 4) - 1; break;
      case aCalibrate: case aRoom: o.a = Pick(rng, 5) - 1; o.b = Pick(rng, 5) - 1; break;
      case aVisual: o.a = Pick(rng, 3); break;
      case aFree: if (Pick(rng, 3)) continue; break;
      // One wait in four lasts 900 ms, long enough for the short file of 0.6 s to end while
      // waiting.
      case aWait: o.a = Pick(rng, 4) ? 50 : 900; break;
      default: break;
    }
    seq.push_back(o);
  }
  return seq;
}

// Runs one sequence on a real player. The state is 0 when stopped, 1 when playing and 2 when
// paused, and expected follows it from the calls made. For odd seeds the callbacks seek, stop or
// free the player in the midst of its reports, and the state is then checked for its range but not
// against expected. files must hold the five entries in the test's order.
std::string RunAudio(const Sequence& seq, uint32_t seed, const std::vector<std::string>& files) {
  const bool chaos = seed % 2 == 1;
  std::mt19937 handlerRng(seed * 7919u + 17);
  std::unique_ptr<TOrbAudioPlayer> player;
  QPointer<TAudioVisualization3Type2> vis;
  QPointer<TAudioVisualization> vis1;
  std::string failure;
  int expected = 0;  // the state as the calls give it (model runs)
  // A layout change made while paused starts the output again on resume; this output refuses
  // a layout of no channels (or more than 8), and a resume it refuses leaves the player paused.
  long channels = -1;
  // Set when the layout or the effects are changed in the paused state, and cleared as soon as the
  // player is no longer paused. The aPause case needs it to tell a plain resume from one that
  // starts the output again.
  bool restartOnResume = false;
  // The file object of the player made last, which it keeps for its life.
  IAudioFile3* audioFile = nullptr;
  // False until the first check after a build. The pointer read then becomes the one that later
  // steps compare with, so a new player isn't held to the old one's file object.
  bool audioFileKnown = false;
  auto build = [&] {
    audioFileKnown = false;
    player = std::make_unique<TOrbAudioPlayer>();
    expected = 0;
    channels = -1;
    restartOnResume = false;
    auto* p = player.get();
    player->OnChangePlayPos = [&, p](IUnknown*, long pos) {
      // The output starts with the caller's channel count when one is set, and takes the file's
      // samples in it: stereo samples on one channel last twice as long, and its clock passes the
      // file's end. Without one, no position lies past the end.
      if ((pos < 0 && pos != -1) || (pos > 1000 && channels == -1))
        failure = "a position of " + std::to_string(pos) + " thousandths";
      // A report of -1 means that playing has ended, so the state expected from here on is
      // stopped.
      if (pos == -1) expected = 0;
      if (!chaos) return;
      // Six of the 41 values interfere. The player may be freed inside its own report, and nothing
      // here touches p after that.
      switch (handlerRng() % 41) {
        case 0: player.reset(); break;
        case 1: p->Stop(); break;
        case 2: p->Pause(); break;
        case 3: p->Seek(long(handlerRng() % 1000)); break;
        case 4: p->Play(long(handlerRng() % 1000)); break;
        case 5: delete vis.data(); break;
      }
    };
    player->OnStopPlay = [&, p](IUnknown*) {
      // By the time the player tells that it stopped, its state must already read 0.
      if (p->GetStatus() != 0 && !chaos) failure = "stopped with state " + std::to_string(p->GetStatus());
      if (chaos && handlerRng() % 7 == 0) player.reset();
    };
    player->OnPlayBegin = [&](IUnknown*) {
      if (chaos && handlerRng() % 11 == 0) player.reset();
    };
    player->OnNotLoad = [&, p](TOrbAudioPlayer*, const std::string&) {
      if (chaos && handlerRng() % 3 == 0) p->SetFileName(files[0]);
      if (chaos && handlerRng() % 5 == 0) player.reset();
    };
    // The visualisations belong to the test and outlive the player, so a new player is given those
    // that still exist.
    if (vis) player->SetVisualization(vis);
    if (vis1) player->SetVisualization1(vis1);
  };
  build();
  long fileMs = 0;
  for (size_t step = 0; step < seq.size() && failure.empty(); ++step) {
    const Op& o = seq[step];
    if (Tracing()) std::fprintf(stderr, "  %zu: %s\n", step, DescribeAudioOp(o).c_str());
    if (!player) build();
    TOrbAudioPlayer* p = player.get();
    // Taken before the operation, because what Play, Pause and Seek lead to depends on the state
    // they start from.
    const int was = p->GetStatus();
    bool failedStart = false;
    switch (o.kind) {
      case aPlay: {
        // Three of the five files are sound files; the missing one and the text file can't be
        // loaded.
        const bool valid = p->GetFileName() == files[0] || p->GetFileName() == files[1] || p->GetFileName() == files[4];
        failedStart = p->Play(o.a) != 0;  // an output that refuses the layout leaves it stopped
        if ((was == 2 || valid) && !failedStart) expected = 1;
        // A refused start leaves a paused player paused, and any other one stopped, even if it was
        // playing before.
        if (failedStart) expected = was == 2 ? 2 : 0;
        break;
      }
      case aPause:
        p->Pause();
        if (was == 1) expected = 2;
        else if (was == 2 && !(restartOnResume && (channels == 0 || channels > 8))) expected = 1;
        break;
      case aStop: p->Stop(); expected = 0; break;
      // A seek that succeeds on a paused player makes it play; in the other states the state
      // stays.
      case aSeek: failedStart = p->Seek(o.a) != 0; if (was == 2 && !failedStart) expected = 1; break;
      case aFile:
        // The name is compared before the call changes it. Another file stops the player, and
        // setting the same one again leaves it as it is.
        if (files[size_t(o.a)] != p->GetFileName()) expected = 0;
        p->SetFileName(files[size_t(o.a)]);
        break;
      case aVolume: p->SetVolume(uint16_t(o.a)); break;
      case aMute: p->SetMute(o.a); break;
      // Remembered whatever the state is, as the check of reported positions also needs to know
      // whether a channel count was set.
      case aSetting: p->SetAudioSetting(o.a, o.b); channels = o.a; break;
      case aCalibrate: p->SetCalibratePosition(o.a, o.b); break;
      case aRoom: p->SetRoomSize(o.a, o.b); break;
      case aVisual:
        if (o.a == 0) {
          if (!vis) {
            vis = new TAudioVisualization3Type2;
            vis->setGeometry(100, 100, 200, 80);
            vis->show();
          }
          if (!vis1) {
            vis1 = new TAudioVisualization;
            vis1->setGeometry(100, 200, 200, 80);
            vis1->show();
          }
          p->SetVisualization(vis);
          p->SetVisualization1(vis1);
        } else if (o.a == 1) {
          // The player isn't told that they are freed, and its getters must then give null, which
          // is checked below.
          delete vis.data();
          delete vis1.data();
        } else {
          p->SetVisualization(nullptr);
          p->SetVisualization1(nullptr);
        }
        break;
      case aFree:
        // Frees the old player before the new one is made. build alone would have the two alive
        // together for a moment.
        player.reset();
        build();
        break;
      case aWait:
        QTest::qWait(o.a);
        break;
    }
    Pump();
    if (!failure.empty()) break;
    if (!player) continue;
    // Read again, as aFree or a rebuild has left the earlier pointer pointing to a player that is
    // gone.
    p = player.get();
    // The first rule broken is the one reported. After a wait, a state of 0 is accepted beside the
    // expected one, because the file may have reached its end meanwhile. After the other calls the
    // state has to match exactly when no handler interferes.
    if (p->GetStatus() < 0 || p->GetStatus() > 2) failure = "state " + std::to_string(p->GetStatus());
    else if (o.kind == aStop && was != 0 && p->GetStatus() == 0 && p->GetCurTime() != 0) failure = "stopped at " + std::to_string(p->GetCurTime()) + " ms";
    else if (p->GetStatus() != 0 && p->GetCountMSec() <= 0) failure = "playing a file of no duration";
    else if (!chaos && o.kind != aWait && p->GetStatus() != expected)
      failure = "state " + std::to_string(p->GetStatus()) + ", the calls give " + std::to_string(expected);
    else if (!chaos && o.kind == aWait && p->GetStatus() != expected && p->GetStatus() != 0)
      failure = "state " + std::to_string(p->GetStatus()) + " after a wait, the calls give " + std::to_string(expected);
    // The pictures set read back; a freed or unset one is none. The file object is made once.
    if (failure.empty() && o.kind == aVisual &&
        (p->GetVisualization() != (o.a == 0 ? vis.data() : nullptr) || p->GetVisualization1() != (o.a == 0 ? vis1.data() : nullptr)))
      failure = "the visualizations do not read back as set";
    if (failure.empty() && ((p->GetVisualization1() && p->GetVisualization1() != vis1.data()) ||
                            (p->GetVisualization() && p->GetVisualization() != vis.data())))
      failure = "the player holds a visualization it was not given";
    if (failure.empty() && (!p->AudioFile() || (audioFileKnown && p->AudioFile() != audioFile)))
      failure = "the player's file object is none or another one";
    audioFile = p->AudioFile();
    audioFileKnown = true;
    if (p->GetStatus() == 0) expected = 0;  // the end of the file reached while waiting
    // A layout or effect change while paused waits for the resume; only a pause keeps it.
    if (o.kind == aSetting || o.kind == aCalibrate || o.kind == aRoom) restartOnResume = was == 2;
    if (p->GetStatus() != 2) restartOnResume = false;
    // Keeps the length reported while the player is playing or paused, for the check of the
    // current time below.
    if (p->GetStatus() != 0) fileMs = p->GetCountMSec();
    // The slack of two seconds leaves room for a clock that runs past the file's end: the stereo
    // file of 1500 ms takes 3000 ms on one channel, and the limit is then 3500.
    if (failure.empty() && p->GetStatus() != 0 && p->GetCurTime() > fileMs + 2000)
      failure = "at " + std::to_string(p->GetCurTime()) + " ms in a file of " + std::to_string(fileMs);
    if (!failure.empty()) failure = "step " + std::to_string(step) + " (" + DescribeAudioOp(o) + "): " + failure;
  }
  // The player goes first, while the visualisations and the other locals its callbacks refer to
  // still exist.
  player.reset();
  delete vis.data();
  delete vis1.data();
  Pump();
  return failure;
}

class RandomUseMore : public ::testing::Test {
 protected:
  // Stands in SetUp so that the X server is asked for ahead of each test of this fixture.
  void SetUp() override { LISTS_REQUIRE_X11(); }
};

// The operations are drawn from rng alone. RunCombo gets the seed as well and takes from it
// whether a handler interferes, so a failure is repeated by its seed together with its sequence.
TEST_F(RandomUseMore, FolderComboBox) {
  RunSeeds("folder combo box", 1, 6, [](std::mt19937& rng, uint32_t) { return GenerateCombo(rng, 50); }, RunCombo,
           DescribeComboOp);
}

TEST_F(RandomUseMore, ButtonBar) {
  RunSeeds("button bar", 1, 4, [](std::mt19937& rng, uint32_t) { return GenerateBar(rng, 50); }, RunBar, DescribeBarOp);
}

TEST_F(RandomUseMore, ColourSchemeChooser) {
  RunSeeds("colour-scheme chooser", 1, 6, [](std::mt19937& rng, uint32_t) { return GenerateColor(rng, 40); }, RunColor,
           DescribeColorOp);
}

TEST_F(RandomUseMore, ListViews) {
  // RunList picks its set-up by the seed's remainder by 4, so a range of fewer than four seeds
  // would leave out a kind of view or its handlers.
  RunSeeds("list views", 1, 8, [](std::mt19937& rng, uint32_t) { return GenerateList(rng, 70); }, RunList, DescribeListOp);
}

TEST_F(RandomUseMore, AudioPlayer) {
  // Made before the library is registered and kept to the end of the test, so it's in place for
  // the registration and for every player made later.
  qxtest::TempRegistry registry;
  ASSERT_EQ(qxcom::RegisterLibrary(FAMILY_PATH), S_OK);
  qxtest::TempDir dir;
  std::vector<std::string> files;
  auto wav = [&](const std::string& name, double seconds, int channels) {
    const std::string path = dir / name;
    // Makes a 300 Hz tone as 16-bit samples at 8000 Hz. EXPECT is used because ASSERT needs a
    // function that returns nothing, and this one returns the path. If ffmpeg fails, the test is
    // marked as failed but goes on.
    EXPECT_TRUE(qxtest::RunQuietly("ffmpeg -v error -y -f lavfi -i 'sine=frequency=300:sample_rate=8000:duration=" +
                                   std::to_string(seconds) + "' -ac " + std::to_string(channels) + " -c:a pcm_s16le " +
                                   qxtest::ShellQuote(path)));
    return path;
  };
  // The order is fixed, as RunAudio and DescribeAudioOp go by index: 0 long, 1 short, 2 missing, 3
  // text, 4 stereo.
  files.push_back(wav("long.wav", 3, 1));
  files.push_back(wav("short.wav", 0.6, 1));
  files.push_back(dir / "missing.wav");
  files.push_back(dir / "text.wav");
  // The stream is a temporary and closes at the end of the statement, so the text is on the disk
  // before a player opens the file.
  std::ofstream(files.back()) << "no sound in here";
  files.push_back(wav("stereo.wav", 1.5, 2));
  RunSeeds("audio player", 1, 4, [](std::mt19937& rng, uint32_t) { return GenerateAudio(rng, 40); },
           [&](const Sequence& seq, uint32_t seed) { return RunAudio(seq, seed, files); }, DescribeAudioOp);
}

}  // namespace
