// A small thumbnail browser over the item-view framework: a folder shown by a stack view with
// thumbnails loaded in the background, or a plain list of generated entries, also in groups.
//
//   tessel_demo [folder]             browse the folder (default: the current one)
//   tessel_demo --generate DIR N     first write N coloured pictures into DIR, then browse it
//   --skin SKINDIR (before the rest) takes a program skin: its bars, colours and item pieces
//
// Ctrl+Q closes the window.
#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "orb/orb_skin_data.h"
#include "skin/skin_controls.h"
#include "skin/skin_data.h"
#include "tessel/tesselcommonsubcontrols.h"
#include "tessel/tesselcontainer.h"
#include "tessel/tesselfilecollection.h"
#include "tessel/tesselitemview.h"
#include "tessel/tesselstackview.h"
#include "tessel/tesselstandardgroups.h"
#include "tessel/tesselstandardlistcollection.h"

namespace {

// The stack view with a "Top" button of its own in the lower right corner of the window, over the
// rows: a click scrolls back to the first row.
class TopButtonView : public TesselStackView {
 public:
  TopButtonView() {
    auto* button = new TesselScButton;
    button->Caption = QStringLiteral("Top");
    button->Anchors = akRight | akBottom;
    button->RightOffset = button->BottomOffset = 8;
    button->Width = 48;
    button->Height = 22;
    auto* layout = new TesselScLayout;
    layout->Add(button);
    ScLayouts()->Add(layout);
  }
  int SubControlsGetActiveLayoutAt(vcl::TPoint, vcl::TRect& rect) override {
    rect = BackgroundRect();
    return 0;
  }
  void SubControlsOnEvent(TesselScEventDescription* d) override {
    auto* m = dynamic_cast<TesselScMouseEventDescription*>(d);
    if (m && m->Kind == TesselScMouseEventDescription::ekClick) ScrollTo(0, true);
  }
  void DrawAfterItems(TesselDrawDescriptor* d) override {
    TesselStackView::DrawAfterItems(d);
    d->PushState();
    *d->GetDrawRect() = BackgroundRect();
    ScLayouts()->GetLayout(0)->Draw(d);
    d->PopState();
  }
};

// Draws a row: the thumbnail (asked for when missing), a folder or file mark, the caption. With
// a skin the row is the skin's thumbnail piece and the text its colour.
class ThumbnailItemView : public TesselItemView {
 public:
  void ChangeSkinData() override {
    TesselItemView::ChangeSkinData();
    piece_.SetSkinData(SkinData());
    piece_.SetSkinDataName(SkinDataName());
  }
  void DrawItem(TesselItem* item, TesselDrawDescriptor* d, TesselItemStateFlags state) override {
    const vcl::TRect r = *d->GetDrawRect();
    piece_.SetRectName((state & isfSelected) ? QStringLiteral("Thumbnail.Selected.Background")
                                             : QStringLiteral("Thumbnail.Background"));
    const bool skinned = piece_.SkinObject() && piece_.DrawSkinRect(d, nullptr);
    const QRect picture(r.Left + 4, r.Top + 2, r.Height() - 4, r.Height() - 4);
    // The skin's text colour where it reads on the piece under the caption (read before the
    // painter starts: reading a pixel ends it).
    const vcl::TColor ground = skinned ? d->Bitmap->Canvas().Pixel(picture.right() + 12, r.Top + r.Height() / 2) : 0;
    QPainter& p = d->Bitmap->Canvas().Painter();
    p.save();
    const QRect row(r.Left, r.Top, r.Width(), r.Height());
    QColor back = (state & isfSelected) ? QColor(51, 102, 204) : QColor(250, 250, 250);
    if (!skinned) p.fillRect(row, back);
    if (state & isfFocused) {
      p.setPen(QPen(QColor(255, 170, 0), 2));
      p.setBrush(Qt::NoBrush);
      p.drawRect(row.adjusted(1, 1, -1, -1));
    }
    auto* standard = dynamic_cast<TesselStandardListItem*>(item);
    if (auto* image = dynamic_cast<TesselImageFileItem*>(item)) {
      if (!image->GraphicContainer() && !image->SkipLoadingThumbnail())
        image->LoadThumbnail(picture.width(), picture.height(), Container());
    }
    const TGraphic* graphic = standard && standard->GraphicContainer() ? standard->GraphicContainer()->GetGraphic() : nullptr;
    if (graphic && !graphic->GetEmpty()) {
      const QImage g = graphic->GetImage();
      // A picture of extreme proportions keeps at least one pixel across.
      QSize s = g.size().scaled(picture.size(), Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
      p.drawImage(QRect(QPoint(picture.x() + (picture.width() - s.width()) / 2,
                               picture.y() + (picture.height() - s.height()) / 2),
                        s),
                  g);
    } else {
      auto* file = dynamic_cast<TesselFileItem*>(item);
      const bool folder = file && file->IsFolder();
      p.fillRect(picture.adjusted(8, 8, -8, -8), folder ? QColor(230, 190, 80) : QColor(180, 180, 190));
    }
    QColor text = (state & isfSelected) ? Qt::white : Qt::black;
    if (skinned)
      text = vcl::ToQColor(
          skin::ReadableTextColour(skin::SkinColoursOf(SkinData()), ground, piece_.SkinObject()->FontColor));
    p.setPen(text);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(14);
    p.setFont(font);
    auto* stack = Container() ? dynamic_cast<TesselStackView*>(Container()->View()) : nullptr;
    if (stack && stack->UseColumns() && stack->GetColumns()->GetCount() > 1) {
      // Details: the caption in the first column, the texts of the others beside it.
      TesselColumns* columns = stack->GetColumns();
      for (int i = 0; i < columns->GetCount(); ++i) {
        if (!columns->GetItem(i)->Visible()) continue;
        const int left = i == 0 ? picture.right() + 10 : stack->GetColumnOffset(i) + 6;
        const int right = stack->GetColumnOffset(i) + columns->GetItem(i)->Width() - 4;
        const QString text = i == 0 ? (standard ? standard->Caption() : QString())
                             : standard && i - 1 < standard->SubItems().size() ? standard->SubItems()[i - 1]
                                                                               : QString();
        const TesselAlignment a = columns->GetItem(i)->Alignment();
        const Qt::Alignment h = a == taRightJustify ? Qt::AlignRight : a == taCenter ? Qt::AlignHCenter : Qt::AlignLeft;
        p.drawText(QRect(left, r.Top, std::max(0, right - left), r.Height()), Qt::AlignVCenter | h, text);
      }
    } else {
      p.drawText(QRect(picture.right() + 10, r.Top, r.Width() - picture.width() - 14, r.Height()),
                 Qt::AlignVCenter | Qt::AlignLeft, standard ? standard->Caption() : QString());
    }
    p.restore();
  }
  void MouseDblClick(vcl::TMouseButton, vcl::TShiftState, int x, int y) override {
    if (Container() && Container()->View() && OnOpen)
      if (TesselItem* item = Container()->View()->GetItemAt(x, y, nullptr)) OnOpen(item);
  }
  // The drag window: the dragged row's caption on a translucent plate, green over a target that
  // takes the drop, red elsewhere.
  QSize GetDraggedItemsWindowSize(int) override { return {220, 40}; }
  void DrawDragInfo(TesselDrawDescriptor* d, bool accepted, int index, const vcl::TRect&, int& alpha) override {
    QPainter& p = d->Bitmap->Canvas().Painter();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(accepted ? QColor(40, 160, 60, 200) : QColor(190, 40, 40, 200));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(1, 1, 218, 38), 8, 8);
    p.setPen(Qt::white);
    auto* item = Container() && Container()->Collection() ? Container()->Collection()->GetItem(index) : nullptr;
    auto* standard = dynamic_cast<TesselStandardListItem*>(item);
    const int n = Container() && Container()->View() ? Container()->View()->GetSelectedItems()->GetCount() : 0;
    p.drawText(QRect(10, 0, 200, 40), Qt::AlignVCenter,
               QString("%1%2").arg(standard ? standard->Caption() : QString()).arg(n > 1 ? QString(" and %1 more").arg(n - 1) : QString()));
    p.restore();
    alpha = 230;
  }
  std::function<void(TesselItem*)> OnOpen;

 private:
  TesselSkinPainter piece_;
};

void Generate(const QString& dir, int count) {
  QDir().mkpath(dir);
  for (int i = 0; i < count; ++i) {
    QImage img(320 + (i % 3) * 80, 240, QImage::Format_RGB32);
    img.fill(QColor::fromHsv((i * 37) % 360, 180, 230));
    QPainter p(&img);
    p.setPen(Qt::black);
    QFont f;
    f.setPixelSize(90);
    p.setFont(f);
    p.drawText(img.rect(), Qt::AlignCenter, QString::number(i));
    p.end();
    img.save(QString("%1/picture%2.png").arg(dir).arg(i, 2, 10, QChar('0')));
  }
  QDir(dir).mkdir("subfolder");
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  QString skinFolder;
  if (args.size() >= 2 && args[0] == "--skin") {
    skinFolder = args[1];
    args = args.mid(2);
  }
  orb::RegisterOrbSkinControls();
  skin::TspSkinData skinData;
  const bool skinned = !skinFolder.isEmpty() && skinData.LoadFromFile(skinFolder);
  QString folder = QDir::currentPath();
  if (args.size() >= 3 && args[0] == "--generate") {
    Generate(args[1], args[2].toInt());
    folder = QDir(args[1]).absolutePath();
  } else if (!args.isEmpty()) {
    folder = QDir(args[0]).absolutePath();
  }

  QWidget window;
  window.setWindowTitle(QStringLiteral("Tessel browser"));
  auto* layout = new QVBoxLayout(&window);
  auto* bar = new QHBoxLayout;
  auto* up = new QPushButton(QStringLiteral("Up"));
  auto* path = new QLineEdit(folder);
  auto* list = new QPushButton(QStringLiteral("List"));
  auto* files = new QPushButton(QStringLiteral("Files"));
  auto* grouped = new QPushButton(QStringLiteral("Groups"));
  grouped->setCheckable(true);
  auto* details = new QPushButton(QStringLiteral("Details"));
  details->setCheckable(true);
  bar->addWidget(up);
  bar->addWidget(path, 1);
  bar->addWidget(list);
  bar->addWidget(files);
  bar->addWidget(grouped);
  bar->addWidget(details);
  layout->addLayout(bar);
  auto* container = new TesselContainer;
  // The browser is driven from the keyboard too: Tab reaches it.
  container->SetTabStop(true);
  layout->addWidget(container, 1);
  auto* status = new QLabel;
  layout->addWidget(status);
  // Ctrl+Q closes the window, as its close button does.
  auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), &window);
  QObject::connect(quit, &QShortcut::activated, &window, &QWidget::close);

  // The views come before the collections and outlive them: the collections' handlers set
  // below read the view.
  TesselStandardGroupHeaderView groupHeader;
  TopButtonView view;
  ThumbnailItemView itemView;
  TesselFileCollection fileCollection;
  TesselStandardListCollection listCollection;
  listCollection.AllowItemsDestroying = true;
  for (int i = 0; i < 200; ++i) {
    auto* entry = new TesselStandardListItem(QString("Entry %1").arg(i));
    entry->SetSubItems({QString::number(i * i), i % 2 ? QStringLiteral("odd") : QStringLiteral("even")});
    listCollection.Add(entry);
  }
  // Groups of 25 entries, and one more that lists every tenth entry again.
  std::vector<std::unique_ptr<TesselStandardGroup>> groups;
  auto addGroup = [&](const QString& caption) {
    groups.push_back(std::make_unique<TesselStandardGroup>(listCollection.GetGroups()));
    groups.back()->SetCaption(caption);
    listCollection.StandardGroups()->Add(groups.back().get());
    return groups.back().get();
  };
  TesselStandardGroup* tenth = addGroup(QStringLiteral("Every tenth entry"));
  for (int i = 0; i < 200; i += 10) tenth->Add(listCollection.GetItem(i));
  for (int k = 0; k < 8; ++k) {
    TesselStandardGroup* g = addGroup(QString("Entries %1 to %2").arg(k * 25).arg(k * 25 + 24));
    for (int i = k * 25; i < k * 25 + 25; ++i) g->Add(listCollection.GetItem(i));
  }
  view.SetItemHeight(64);
  view.SetLineSpacing(4);
  view.ItemsOffsets.Left = view.ItemsOffsets.Top = 4;
  view.SetIdleInterval(200);
  view.GetSelectedItems()->SetMultiSelect(true);
  view.SetOption(voShowDragInfo, true);
  // Drops are taken over the upper half of the window, refused below it.
  container->OnDragOver = [](TesselContainer* c, TesselDragControlObject*, int, int y, TesselDragState, bool& accept) {
    accept = y < c->height() / 2;
  };
  container->SetView(&view);
  container->SetItemView(&itemView);
  view.SetGroupHeaderView(&groupHeader);
  if (skinned) {
    // The program skins' item-view object.
    const QString object = QStringLiteral("PeCollections");
    container->SetSkinData(&skinData);
    view.SetSkinDataName(object);
    itemView.SetSkinDataName(object);
    groupHeader.SetSkinDataName(object);
    skin::ApplySkinPopupColours(&window, &skinData);
  }
  TesselColumn nameColumn("Name"), squareColumn("Square"), parityColumn("Parity");
  nameColumn.SetWidth(200);
  squareColumn.SetWidth(90);
  squareColumn.SetAlignment(taRightJustify);
  squareColumn.SetMargin(6);
  parityColumn.SetWidth(90);
  parityColumn.SetAlignment(taCenter);
  nameColumn.Hint = QStringLiteral("The entry's name");
  squareColumn.Hint = QStringLiteral("The square of the entry's number");
  parityColumn.Hint = QStringLiteral("Whether the number is odd or even");
  for (TesselColumn* c : {&nameColumn, &squareColumn, &parityColumn}) view.GetColumns()->Add(c);

  std::function<void()> updateStatus;
  // Shows the file collection after `open` has set its folder.
  auto show = [&](const std::function<void()>& open) {
    grouped->setChecked(false);
    details->setChecked(false);
    view.SetShowInGroups(false);
    container->SetCollection(&fileCollection);
    open();
    fileCollection.Sort();
    path->setText(fileCollection.Directory());
    updateStatus();
  };
  auto showFolder = [&](const QString& dir) { show([&] { fileCollection.SetDirectory(dir); }); };
  updateStatus = [&] {
    TesselCollection* c = container->Collection();
    QString text = QString("%1 items, %2 selected, focus %3")
                       .arg(c ? c->GetCount() : 0)
                       .arg(view.GetSelectedItems()->GetCount())
                       .arg(view.GetSelectedItems()->FocusedItemIndex());
    if (TesselSelectedItemsGrouped* g = view.GroupedSelection(); g && view.ShowInGroups())
      text += QString(", %1 positions, focus (%2, %3)")
                  .arg(g->GetCountGrouped())
                  .arg(g->FocusedItemGrouped().ItemIndex)
                  .arg(g->FocusedItemGrouped().GroupIndex);
    status->setText(text);
  };
  view.OnSelectionChange = [&](TesselView*, TesselEventDescription*) { updateStatus(); };
  container->OnDragDrop = [&](TesselContainer*, TesselDragControlObject*, int x, int y) {
    status->setText(QString("dropped at %1, %2").arg(x).arg(y));
  };
  fileCollection.OnCollectionChange = [&](void*, TesselEventDescription*) { updateStatus(); };
  itemView.OnOpen = [&](TesselItem* item) {
    auto* file = dynamic_cast<TesselFileItem*>(item);
    // By its id list, which names a folder whose name is not UTF-8 as well.
    if (file && file->IsFolder()) show([&] { fileCollection.SetDirectory(file->Pidl()); });
  };
  QObject::connect(up, &QPushButton::clicked, [&] {
    if (!fileCollection.FolderPidl() || !fileCollection.CanLevelUp()) return;
    PItemIDList parent = TesselFileCollection::GetParentPidl(fileCollection.FolderPidl());
    show([&] { fileCollection.SetDirectory(parent); });
    OrbUTILS::DisposePIDL(parent);
  });
  QObject::connect(path, &QLineEdit::returnPressed, [&] { showFolder(path->text()); });
  QObject::connect(list, &QPushButton::clicked, [&] {
    container->SetCollection(&listCollection);
    updateStatus();
  });
  QObject::connect(files, &QPushButton::clicked, [&] { showFolder(path->text()); });
  view.GetColumns()->OnClick = [&](TesselStackView*, int index) {
    status->setText(QString("column %1 clicked").arg(index));
  };
  QObject::connect(details, &QPushButton::toggled, [&](bool on) {
    if (on) container->SetCollection(&listCollection);
    view.SetUseColumns(on);
    view.SetShowColumnHeader(on);
    updateStatus();
    container->setFocus();
  });
  QObject::connect(grouped, &QPushButton::toggled, [&](bool on) {
    if (on) container->SetCollection(&listCollection);
    view.SetShowInGroups(on);
    updateStatus();
    container->setFocus();
  });

  showFolder(folder);
  updateStatus();
  window.resize(620, 480);
  window.show();
  container->setFocus();
  const int rc = app.exec();
  view.SetGroupHeaderView(nullptr);
  view.GetColumns()->Clear();
  container->SetView(nullptr);
  container->SetItemView(nullptr);
  container->SetCollection(nullptr);
  return rc;
}
