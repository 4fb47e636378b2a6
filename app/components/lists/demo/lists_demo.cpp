// Shows the tree, the panel list, the file-name edit, the colour-scheme chooser and the list
// views (among them a report of the platform's list view) in one window, for looking at them and driving them by hand. With a skin folder as argument the
// controls take that skin. The family library of the build tree is registered (in the registry
// CLIPWAVE_REGISTRY_DIR names, or the user's) for the compose view's catalogue and the audio
// player, which plays the file named in its edit (CLIPWAVE_DEMO_AUDIO at start).
// The COM headers of the list views go before Qt's, whose keyword macros they would meet.
#include "lists/text_list_view.h"
#include "lists/video_compose_list_view.h"
#include "lists/orb_audio_player.h"
#include "qxcom/runtime.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTemporaryDir>
#include <QWidget>

#include "vcl/inifiles.h"

#include "lists/orb_animate_buttons.h"
#include "lists/orb_color_links.h"
#include "lists/orb_directory_combo_box.h"
#include "lists/orb_ext_tree_view.h"
#include "lists/orb_file_name_edit.h"
#include "lists/orb_form_fader.h"
#include "lists/orb_panel_list_view.h"
#include "orb/orb_skin_data.h"
#include "skin/skin_data.h"
#include "skin/skin_list_view.h"

namespace {

// A copy of a skin whose control list also names the tree's and the panel list's objects where
// it lacks them, coloured from the skin's own colours; a program skin's own objects are kept.
bool LoadDemoSkin(skin::TspSkinData& data, const QString& folder, QTemporaryDir& copy) {
  // Works on a flat copy, because entryList(QDir::Files) leaves out subfolders; the keys added
  // below land in the temporary folder and the skin given on the command line stays as it was.
  QDir source(folder);
  for (const QString& name : source.entryList(QDir::Files)) QFile::copy(source.filePath(name), copy.filePath(name));
  vcl::TMemIniFile ini(copy.filePath(QStringLiteral("skin.ini")));
  // A colour name that SKINCOLORS lacks gives the text "0", so the writes below still store a
  // value for it.
  auto colour = [&](const char* key) { return ini.ReadString("SKINCOLORS", key, "0"); };
  // The early return needs both sections; a skin that lacks one of them goes through the writes
  // below.
  if (ini.SectionExists("OrbExtTreeView") && ini.SectionExists("OrbPanelListView")) return data.LoadFromFile(copy.path());
  // Control entries are keyed by consecutive numbers from 0, so the old count is the first free
  // key. With count = 12 the new entries become 12 and 13 and the count is written as 14; a
  // missing count reads as 0 and the entries become 0 and 1.
  int count = ini.ReadInteger("SKINCONTROLS", "count", 0);
  ini.WriteString("SKINCONTROLS", QString::number(count), "OrbExtTreeView:xtdtreeview");
  ini.WriteString("SKINCONTROLS", QString::number(count + 1), "OrbPanelListView:panellistview");
  ini.WriteInteger("SKINCONTROLS", "count", count + 2);
  // The tree and the panel list share these six keys; the keys for levels, selected text and root
  // items that follow go to the tree's section alone.
  for (const char* section : {"OrbExtTreeView", "OrbPanelListView"}) {
    ini.WriteString(section, "ItemColor", colour("cWindow"));
    ini.WriteString(section, "ItemSecondColor", colour("cBtnHighLight"));
    ini.WriteString(section, "ItemActiveColor", colour("cHighLight"));
    ini.WriteString(section, "GridColor", colour("cBtnShadow"));
    ini.WriteString(section, "FontColor", colour("cWindowText"));
    ini.WriteString(section, "FontHeight", "13");
  }
  ini.WriteString("OrbExtTreeView", "LevelDrawColor", colour("cBtnShadow"));
  ini.WriteString("OrbExtTreeView", "SelectedFontColor", colour("cHighLightText"));
  ini.WriteString("OrbExtTreeView", "ActiveFontColor", colour("cHighLight"));
  ini.WriteString("OrbExtTreeView", "RootItemFontStyle", "1");
  ini.WriteString("OrbExtTreeView", "RootItemFontColor", colour("cWindowText"));
  ini.WriteString("OrbExtTreeView", "RootItemFontHeight", "13");
  // The edits sit in the ini object until UpdateFile writes them, and LoadFromFile is given the
  // folder's path, so the write has to come first. A failed write returns false, and main then
  // shows the controls without a skin.
  if (!ini.UpdateFile()) return false;
  return data.LoadFromFile(copy.path());
}

}  // namespace

// Builds the window in dependent steps: skin and libraries first, then each control with its
// sample data, then the handlers that report to the status label, and the skin last. The handlers
// capture plain pointers to child widgets, which live as long as the window does.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  orb::RegisterOrbSkinControls();
  // The skin data and its temporary folder are declared before the window, so they are destroyed
  // after it; the controls are handed a pointer to skinData and must not outlive it.
  skin::TspSkinData skinData;
  QTemporaryDir copy;
  // Without an argument the load is skipped by the short-circuit; skinned is then false, as it is
  // after a failed load, and no control is given the skin.
  bool skinned = argc > 1 && LoadDemoSkin(skinData, QString::fromLocal8Bit(argv[1]), copy);

  // The visualisation hosts create their controls by class identifier in their constructors and
  // stay empty when that fails, so registration has to come before the widgets are made.
  qxcom::RegisterLibrary(FAMILY_PATH);
  // The frames and formats of the compose view's pictures.
  qxcom::RegisterLibrary(FRAMEKIT_PATH);
  qxcom::RegisterLibrary(FORMATDESK_PATH);

  // Widgets created with &window as parent are deleted by it. The image lists further down have no
  // such parent and are not freed with the window.
  QWidget window;
  window.setWindowTitle(QStringLiteral("Lists demo"));
  window.resize(1360, 890);

  auto* tree = new orb::TOrbExtTreeView(&window);
  tree->setGeometry(10, 10, 420, 260);
  // Section 0 is named without an AddSection, so the two calls that follow make sections 1 and 2.
  // The text setter ignores an index outside the list, so a wrong number here would go unnoticed.
  tree->SetSectionText(0, QStringLiteral("Name"));
  tree->SetSectionWidth(0, 220);
  tree->AddSection(QStringLiteral("Size"));
  tree->SetSectionWidth(1, 90);
  tree->AddSection(QStringLiteral("Kind"));
  tree->SetSectionWidth(2, 110);
  tree->SetShowStateImages(true);
  tree->SetShowGrid(true);
  tree->SetMultiSelect(true);
  tree->SetReadOnly(false);
  auto* items = tree->Items();
  // The 22 nodes (4 folders with 3, 4, 5 and 6 files) are added between BeginUpdate and EndUpdate
  // as one batch; the two calls must stay paired.
  items->BeginUpdate();
  const char* folders[] = {"Videos", "Music", "Pictures", "Documents"};
  for (int f = 0; f < 4; ++f) {
    auto* folder = items->Add(nullptr, folders[f]);
    // Sample text that does not follow the number of children: Music (f = 1) reads "6 items" while
    // the loop below gives it 4 files. Subitems fill the sections after the first in the order
    // they are added.
    folder->SubItems()->Add(QString::number((f + 1) * 3) + " items");
    folder->SubItems()->Add(QStringLiteral("Folder"));
    for (int k = 0; k < 3 + f; ++k) {
      auto* file = items->AddChild(folder, QStringLiteral("%1 file %2 with a rather long name").arg(folders[f]).arg(k + 1));
      file->SubItems()->Add(QStringLiteral("%1 KB").arg((k + 1) * 117));
      file->SubItems()->Add(k % 2 ? QStringLiteral("Clip") : QStringLiteral("Picture"));
    }
  }
  items->EndUpdate();
  items->GetFirstNode()->Expand(false);
  items->GetFirstNode()->GetFirstChild()->SetChecked(orb::chkChecked);

  auto* list = new orb::TOrbPanelListView(&window);
  list->setGeometry(450, 10, 440, 260);
  list->ResizeComponent();
  list->SetSectionText(0, QStringLiteral("Profile"));
  list->AddSection(QStringLiteral("Bitrate"));
  list->AddSection(QStringLiteral("Size"));
  list->SetSectionWidth(0, 240);
  list->SetSectionWidth(1, 100);
  list->SetShowGrid(true);
  list->SetShowStateImages(true);
  // Both sides grow in the ratio 4:3, so each size keeps the same shape: row 0 is 300 kbit/s at
  // 320x240 and row 19 is 1250 kbit/s at 624x468.
  for (int i = 0; i < 20; ++i) {
    auto* row = list->Items()->Add(QStringLiteral("Profile %1").arg(i + 1));
    row->AddSubItem(QStringLiteral("%1 kbit/s").arg(300 + 50 * i));
    row->AddSubItem(QStringLiteral("%1x%2").arg(320 + 16 * i).arg(240 + 12 * i));
  }
  list->SetSelectedIndex(1);

  auto* label = new QLabel(QStringLiteral("Output file:"), &window);
  label->setGeometry(10, 282, 90, 24);
  auto* edit = new orb::TOrbFileNameEdit(&window);
  edit->setGeometry(100, 282, 330, 24);
  edit->SetText(QStringLiteral("C:\\Videos\\clip.flv"));

  auto* links = new orb::TOrbColorLinks(&window);
  links->move(450, 290);
  links->SetRegistryPath("SOFTWARE\\Orb\\Wavecraft\\Colors");

  auto* folderBox = new orb::TOrbDirectoryComboBox(&window);
  folderBox->setGeometry(160, 322, 270, 24);
  folderBox->SetRegistryKey(QStringLiteral("Software\\Corvana\\Clipwave\\DemoFolders"));
  folderBox->Add(QStringLiteral("Temporary files"), QDir::tempPath());
  folderBox->SetItemIndex(0);

  // A bar of four buttons drawn in code: circles that are bigger when selected.
  // Held on the heap so that the demo can free them while they are shown (the button below).
  auto* smallImages = new vcl::TImageList(32, 32);
  // The select pictures are 44 pixels against 32 for the other two lists; this difference is what
  // makes a button grow under the mouse.
  auto* selectImages = new vcl::TImageList(44, 44);
  auto* downImages = new vcl::TImageList(32, 32);
  auto circle = [](int size, QColor colour) {
    QImage img(size, size, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so it is cleared before the circle is drawn; the corners
    // must be transparent for the control's background to show through.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(colour);
    p.setPen(Qt::NoPen);
    // One pixel is left free on each side, so the smoothed edge is not cut off: size 32 gives a
    // circle 30 pixels wide.
    p.drawEllipse(1, 1, size - 2, size - 2);
    return img;
  };
  const QColor hues[] = {QColor(60, 120, 200), QColor(200, 90, 60), QColor(70, 160, 90), QColor(150, 90, 180)};
  // A button takes its three looks from the same index in the three lists, so each colour adds one
  // picture to each list. A picture added to one list alone would pair the wrong looks from there
  // on.
  for (const QColor& c : hues) {
    smallImages->Add(circle(32, c));
    selectImages->Add(circle(44, c.lighter(130)));
    downImages->Add(circle(32, c.darker(150)));
  }
  auto* bar = new orb::TOrbAnimateButtons(&window);
  bar->setGeometry(10, 360, 120, 200);
  bar->SetBtnInterval(14);
  bar->SetTextOffset(17);
  bar->SetSmallImage(smallImages);
  bar->SetSelectImage(selectImages);
  bar->SetDownImage(downImages);
  const char* captions[] = {"Open", "Convert", "Publish", "Help"};
  // The buttons must exist before GetButton is used below, so they are counted here instead of
  // waiting for a paint.
  bar->UpdateButtonsCount();
  // The loop runs to the bar's count, not to the length of captions: four hues give four buttons.
  // Another hue needs another caption, or the array is read past its end.
  for (int i = 0; i < bar->ButtonsCount(); ++i) {
    bar->GetButton(i)->FCaption = QString::fromLatin1(captions[i]);
    bar->GetButton(i)->FHint = QStringLiteral("%1 a file").arg(captions[i]);
  }
  auto* clicked = new QLabel(QStringLiteral("Pick a button"), &window);
  clicked->setGeometry(140, 440, 290, 24);
  // The index counts from 0, so a click on "Open" shows "Button 0 clicked".
  bar->OnButtonClick = [clicked](orb::TOrbAnimateButtons*, int i) {
    clicked->setText(QStringLiteral("Button %1 clicked").arg(i));
  };

  // The fader covers the tree for a second with each effect in turn.
  auto* fader = new orb::TOrbFormFader(&window);
  auto* fade = new QPushButton(QStringLiteral("Fade the tree"), &window);
  fade->setGeometry(10, 320, 140, 28);
  QObject::connect(fade, &QPushButton::clicked, &window, [fader, tree] {
    static int effect = 0;
    // The counter is static, so it lasts from click to click; the remainder walks through the
    // effects 0, 1, 2 and then 0 again.
    fader->FadeEffect = static_cast<orb::FormFaderType>(effect++ % 3);
    fader->SetOwner(tree);
    fader->Show();
    // The fader is the timer's context object, so the pending call is dropped if the fader is
    // destroyed within the 1500 ms.
    QTimer::singleShot(1500, fader, [fader] { fader->Hide(); });
  });

  // The four list views: static (icon view with a frame round the icons), dynamic (report
  // view), text presets (list view) and the effects of the compose view (empty without the
  // family's catalogue).
  auto* largeIcons = new vcl::TImageList(32, 32);
  // One list serves the tree, the panel list and four of the list views (static, dynamic, text and
  // report), so a change to its pictures or its deletion concerns them all.
  auto* smallIcons = new vcl::TImageList(16, 16);
  for (const QColor& c : hues) {
    largeIcons->Add(circle(32, c));
    smallIcons->Add(circle(16, c));
  }
  tree->SetImages(smallIcons);
  list->SetImages(smallIcons);
  // GetNext also steps into children, so the walk meets both levels: folders (level 0) get picture
  // 0 and files get picture 1.
  for (auto* node = items->GetFirstNode(); node; node = node->GetNext()) node->SetImageIndex(node->GetLevel() ? 1 : 0);
  for (int i = 0; i < list->Items()->Count(); ++i) list->Items()->GetItem(i)->SetImageIndex(i % 4);
  // The tree's selected row holds an edit.
  auto* rowEdit = new QLineEdit(QStringLiteral("Embedded in the selected row"));
  rowEdit->resize(200, 24);
  // The edit is made without a parent and handed to the tree here; the button that frees it later
  // goes through a guarded pointer.
  tree->SetControl(rowEdit);
  // The node after the first is that folder's first child, "Videos file 1"; it can be seen because
  // the folder was expanded above.
  items->GetFirstNode()->GetNext()->SetSelected(true);
  auto* staticView = new orb::TStaticListView(&window);
  staticView->setGeometry(10, 570, 215, 220);
  staticView->SetLargeImages(largeIcons);
  staticView->SetSmallImages(smallIcons);
  staticView->SetIconBorder(true);
  staticView->HideSelection = false;
  const char* kinds[] = {"Movie", "Sound track", "Picture with a long caption to wrap", "Subtitles", "Menu", "Chapter"};
  // The pictures repeat after four: item 4 has picture 0 again and item 5 has picture 1.
  for (int i = 0; i < 6; ++i) {
    auto* item = staticView->Items()->Add();
    item->Caption = QString::fromLatin1(kinds[i]);
    item->ImageIndex = i % 4;
  }
  staticView->SetSelectedIndex(1);
  staticView->SetFocusedIndex(1);

  auto* dynamicView = new orb::TDynamicListView(&window);
  dynamicView->setGeometry(235, 570, 215, 220);
  dynamicView->SetSmallImages(smallIcons);
  dynamicView->SetViewStyle(orb::vsReport);
  dynamicView->RowSelect = true;
  dynamicView->HideSelection = false;
  dynamicView->SetMultiSelect(true);
  dynamicView->SetCheckboxes(true);
  // No picture index is set, because outside the icon view a dynamic item draws image 0 of the
  // small list.
  for (int i = 0; i < 8; ++i) dynamicView->Items()->Add()->Caption = QStringLiteral("Clip %1").arg(i + 1);
  dynamicView->SetSelectedIndex(0);

  auto* textView = new orb::TTextListView(&window);
  textView->setGeometry(460, 570, 215, 220);
  textView->SetSmallImages(smallIcons);
  textView->SetViewStyle(orb::vsList);
  for (const char* name : {"Title", "Credits", "Lower third", "Caption"})
    textView->AddPreset(-1, TextListView::TextPreset{QString::fromLatin1(name).toStdU16String(), {}});
  textView->Fill(-1);

  auto* composeView = new orb::TVideoComposeListView(&window);
  composeView->setGeometry(685, 570, 205, 220);
  // The compose view's list starts empty: "Add pictures" fills it while the view holds it.
  auto* composeImages = new vcl::TImageList(32, 32);
  composeView->SetLargeImages(composeImages);
  composeView->Fill(-1);
  // Created ahead of the report view, since the handlers below copy this pointer when they are
  // assigned.
  auto* status = new QLabel(QStringLiteral("Click a list item"), &window);
  status->setGeometry(460, 540, 430, 24);

  // The platform's list view as a report: columns (a click sorts by one, again the other way),
  // multi-selection with Ctrl and Shift, check boxes, grid lines and label editing (F2, or a
  // click on the selected caption); header sections dragged elsewhere reorder the columns.
  auto* clips = new skin::TspSkinCustomListView(&window);
  clips->setGeometry(900, 10, 450, 300);
  clips->SetSmallImages(smallIcons);
  clips->SetViewStyle(skin::vsReport);
  clips->SetMultiSelect(true);
  clips->SetCheckboxes(true);
  clips->SetGridLines(true);
  clips->RowSelect = true;
  clips->HideSelection = false;
  const struct {
    const char* caption;
    int width;
    skin::TAlignment alignment;
  } columns[] = {{"Name", 150, skin::TAlignment::taLeftJustify}, {"Duration", 80, skin::TAlignment::taRightJustify},
                 {"Size", 80, skin::TAlignment::taRightJustify}, {"Kind", 100, skin::TAlignment::taLeftJustify}};
  // The order of the columns is a contract with the rows and the sort below: column 0 is the
  // item's caption, and column n is SubItems[n - 1].
  for (const auto& c : columns) {
    skin::TListColumn* column = clips->Columns()->Add();
    column->SetCaption(QString::fromLatin1(c.caption));
    column->SetWidth(c.width);
    column->SetAlignment(c.alignment);
  }
  const struct {
    const char *name, *duration, *size, *kind;
  } rows[] = {{"Holiday", "0:03:12", "48 MB", "Movie"},       {"Interview", "0:25:40", "310 MB", "Movie"},
              {"Birthday", "0:01:05", "16 MB", "Movie"},      {"Soundtrack", "0:04:30", "7 MB", "Sound"},
              {"Concert", "1:12:00", "920 MB", "Movie"},      {"Voice over", "0:00:45", "1 MB", "Sound"},
              {"Trailer", "0:02:20", "35 MB", "Movie"},       {"Credits", "0:00:30", "4 MB", "Titles"},
              {"Wedding", "0:48:10", "610 MB", "Movie"},      {"Ambience", "0:10:00", "18 MB", "Sound"}};
  for (int i = 0; i < int(std::size(rows)); ++i) {
    skin::TListItem* item = clips->Items()->Add();
    item->Caption = QString::fromLatin1(rows[i].name);
    item->SubItems = QStringList{QString::fromLatin1(rows[i].duration), QString::fromLatin1(rows[i].size),
                                 QString::fromLatin1(rows[i].kind)};
    item->ImageIndex = i % 4;
    // Checks rows 0, 3, 6 and 9. OnChange is assigned further down, so filling the list does not
    // overwrite the status text.
    item->SetChecked(i % 3 == 0);
  }
  // Static, so that the comparison lambda can read sortColumn without a capture. The start value
  // -1 matches no column, which makes the first click sort ascending.
  static int sortColumn = -1, sortDirection = 1;
  clips->OnColumnClick = [clips, status](vcl::TObject*, skin::TListColumn* column) {
    // The comparison needs the previous column, so it has to run before sortColumn is updated.
    // Clicks on columns 2, 2, 0 give the directions 1, -1, 1.
    sortDirection = column->Index() == sortColumn ? -sortDirection : 1;
    sortColumn = column->Index();
    clips->CustomSort(
        [](skin::TListItem* a, skin::TListItem* b, long direction) {
          auto text = [](skin::TListItem* item) {
            // For Size (column 2) this reads SubItems[1]; value() gives an empty text for an item
            // with too few subitems.
            return sortColumn == 0 ? item->Caption : item->SubItems.value(sortColumn - 1);
          };
          // Sizes and durations sort by their numbers, names by their text.
          const QString x = text(a), y = text(b);
          // Takes the number before the space: "310 MB" against "48 MB" gives 262, although as
          // text "310" sorts before "48". The unit is not looked at, so the sizes must share one.
          // Durations are compared as text, which matches their length while the hours have one
          // digit: "0:48:10" comes before "1:12:00".
          const int byNumber = sortColumn == 2 ? x.section(' ', 0, 0).toInt() - y.section(' ', 0, 0).toInt() : 0;
          // Equal numbers fall through to the text comparison, and a direction of -1 turns the
          // sign of either result.
          return int(direction) * (byNumber ? byNumber : x.compare(y, Qt::CaseInsensitive));
        },
        sortDirection);
    // The two-argument form of arg fills both places in one pass, so a caption that itself
    // contained "%2" would stay as it is.
    status->setText(QStringLiteral("Sorted by %1, %2").arg(column->Caption(), sortDirection > 0 ? "ascending" : "descending"));
  };
  // A header section dragged elsewhere reorders the columns; the status shows the new order.
  clips->FullDrag = true;
  clips->OnColumnDragged = [clips, status](vcl::TObject*) {
    QStringList order;
    // Order gives column indexes in the order shown: with Kind dragged to the front it is 3, 0, 1,
    // 2, and the status reads "Kind, Name, Duration, Size".
    for (int k : clips->Columns()->Order()) order << clips->Columns()->Items(k)->Caption();
    status->setText(QStringLiteral("Columns: %1").arg(order.join(QStringLiteral(", "))));
  };
  clips->OnSelectItem = [clips, status](vcl::TObject*, skin::TListItem*, bool) {
    status->setText(QStringLiteral("%1 clip(s) selected").arg(clips->SelCount()));
  };
  clips->OnChange = [clips, status](vcl::TObject*, skin::TListItem* item, skin::TItemChange change) {
    if (change != skin::ctState) return;
    int checked = 0;
    // Counts afresh over the whole list instead of keeping a running total, so the figure cannot
    // drift; four rows start checked, and checking one more shows 5.
    for (int i = 0; i < clips->GetCount(); ++i) checked += clips->GetItem(i)->Checked();
    (void)item;
    status->setText(QStringLiteral("%1 clip(s) checked").arg(checked));
  };
  clips->OnEdited = [status](vcl::TObject*, skin::TListItem* item, QString& text) {
    // The message relies on the item's caption still being the old name when the handler runs; the
    // new name arrives in text.
    status->setText(QStringLiteral("Renamed %1 to %2").arg(item->Caption, text));
  };
  clips->OnInfoTip = [](vcl::TObject*, skin::TListItem* item, QString& tip) {
    tip = QStringLiteral("%1, %2").arg(item->Caption, item->SubItems.value(0));
  };
  // The casts give the braced list a single element type, which the loop needs to deduce it.
  for (orb::TStaticListView* v : {staticView, static_cast<orb::TStaticListView*>(dynamicView),
                                  static_cast<orb::TStaticListView*>(textView)}) {
    v->OnSelectItem = [status](vcl::TObject*, orb::TListItem* item, bool on) {
      // A deselection is ignored, so an item that loses the selection does not replace the name of
      // the one that gained it.
      if (on) status->setText(QStringLiteral("Selected: %1").arg(item->Caption));
    };
  }

  // The audio player with its two visualisations.
  auto* player = new orb::TOrbAudioPlayer(&window);
  // An unset variable leaves the edit empty, and the file can then be typed in by hand.
  auto* audioName = new QLineEdit(QString::fromLocal8Bit(qgetenv("CLIPWAVE_DEMO_AUDIO")), &window);
  audioName->setGeometry(10, 800, 330, 24);
  auto* wave = new orb::TAudioVisualization3Type2(&window);
  wave->setGeometry(460, 800, 280, 80);
  auto* levels = new orb::TAudioVisualization(&window);
  levels->setGeometry(750, 800, 140, 80);
  player->SetVisualization(wave);
  player->SetVisualization1(levels);
  auto* audioState = new QLabel(QStringLiteral("Stopped"), &window);
  audioState->setGeometry(10, 858, 440, 24);
  const char* audioButtons[] = {"Play", "Pause", "Stop", "Seek 50%"};
  for (int i = 0; i < 4; ++i) {
    auto* b = new QPushButton(QString::fromLatin1(audioButtons[i]), &window);
    b->setGeometry(10 + 84 * i, 828, 80, 26);
    // The capture is by value, so each button keeps its own i after the loop has moved on.
    QObject::connect(b, &QPushButton::clicked, &window, [=] {
      // The name is passed on at each click, for all four buttons, so the player follows what the
      // edit holds at that moment. Positions are in thousandths of the whole, hence Seek(500) for
      // "Seek 50%".
      player->SetFileName(audioName->text().toStdString());
      if (i == 0) player->Play(0);
      else if (i == 1) player->Pause();
      else if (i == 2) player->Stop();
      else player->Seek(500);
    });
  }
  player->OnChangePlayPos = [=](IUnknown*, long pos) {
    audioState->setText(QStringLiteral("Status %1, position %2 / 1000, %3 of %4 ms")
                            .arg(player->GetStatus()).arg(pos).arg(player->GetCurTime()).arg(player->GetCountMSec()));
  };
  player->OnNotLoad = [=](orb::TOrbAudioPlayer*, const std::string& name) {
    audioState->setText(QStringLiteral("Cannot read %1").arg(QString::fromStdString(name)));
  };

  // Freeing what the controls show: every holder lets go and paints on without it.
  auto* freeLists = new QPushButton(QStringLiteral("Free the image lists"), &window);
  freeLists->setGeometry(140, 475, 180, 28);
  // The lambda owns copies of the five pointers, and mutable lets it set them to null; a second
  // click then deletes null pointers, which does nothing. The variables in main keep the old
  // addresses and must not be used after a click. composeImages is left out, because "Add
  // pictures" goes on using it.
  QObject::connect(freeLists, &QPushButton::clicked, &window, [=]() mutable {
    for (vcl::TImageList** held : {&smallImages, &selectImages, &downImages, &largeIcons, &smallIcons}) {
      delete *held;
      *held = nullptr;
    }
    status->setText(QStringLiteral("Image lists freed"));
  });
  auto* freeControl = new QPushButton(QStringLiteral("Free the tree's edit"), &window);
  freeControl->setGeometry(140, 508, 180, 28);
  // The guarded pointer turns null when the edit is destroyed, whoever destroys it, so another
  // click deletes nothing.
  QPointer<QLineEdit> guardedEdit(rowEdit);
  QObject::connect(freeControl, &QPushButton::clicked, &window, [=] {
    delete guardedEdit.data();
    status->setText(QStringLiteral("The tree's edit freed"));
  });
  auto* addPictures = new QPushButton(QStringLiteral("Add pictures"), &window);
  addPictures->setGeometry(330, 475, 110, 28);
  QObject::connect(addPictures, &QPushButton::clicked, &window, [=] {
    // Count is read before the picture is added: the first picture takes hue 0, the fourth hue 3
    // and the fifth hue 0 again. The colours and the drawing lambda are captured as copies.
    composeImages->Add(circle(32, hues[composeImages->Count() % 4]));
    status->setText(QStringLiteral("Compose pictures: %1, sources %2")
                        .arg(composeImages->Count())
                        .arg(composeView->SourceA() ? QStringLiteral("built") : QStringLiteral("none")));
  });

  // The skin is applied after the controls have their data and image lists. The labels, push
  // buttons, plain edits, fader and audio controls are not given it.
  if (skinned) {
    staticView->SetSkinData(&skinData);
    clips->SetSkinData(&skinData);
    dynamicView->SetSkinData(&skinData);
    textView->SetSkinData(&skinData);
    composeView->SetSkinData(&skinData);
    tree->SetUseSkinRootFont(true);
    tree->SetSkinData(&skinData);
    list->SetSkinData(&skinData);
    edit->SetSkinData(&skinData);
    links->SetSkinData(&skinData);
    folderBox->SetSkinData(&skinData);
    bar->SetSkinData(&skinData);
  }
  window.show();
  return app.exec();
}
