// The colour-scheme chooser: schemes in the registry, swatches, the preview and its dialogs.
#include "lists/orb_color_links.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPixmap>

#include "orb/orb_registry.h"

namespace orb {

using vcl::RGB;
using vcl::TColor;

// The index in this table is the key to an element: it numbers colors_, the list's rows, the
// swatches and the col(n) calls of DrawPreview, where col(4) is Background and col(12)
// RangeMarkerBackground. Rows must therefore keep their order. The second text names the registry
// value, so changing it cuts an element off from schemes already stored.
const std::array<TOrbColorLinks::Element, TOrbColorLinks::kElements>& TOrbColorLinks::Elements() {
  static const std::array<Element, kElements> table = {{
      {"DigitalWaveform", "DigWaveform", RGB(28, 240, 171)},
      {"AnalogWaveform", "AnalogWaveform", RGB(0, 126, 86)},
      {"EnvelopWaveform", "EnvWaveform", RGB(0, 0, 160)},
      {"EnvelopBorder", "EnvBorder", RGB(128, 255, 255)},
      {"Background", "Background", RGB(0, 0, 0)},
      {"CenterLine", "CenterLine", RGB(164, 38, 38)},
      {"Select", "Select", RGB(255, 255, 255)},
      {"Grid", "Grid", RGB(4, 44, 79)},
      {"Cursor", "Cursor", RGB(255, 255, 0)},
      {"Play Cursor", "PlayCursor", RGB(255, 255, 255)},
      {"Boundary", "Boundary", RGB(111, 135, 159)},
      {"FontMarker", "Marker", RGB(255, 255, 255)},
      {"RangeMarkerBackground", "RangeMarker", RGB(65, 65, 65)},
      {"Marker Border", "MarkerBorder", RGB(36, 188, 255)},
  }};
  return table;
}

TOrbColorLinks::TOrbColorLinks(QWidget* parent) : QWidget(parent) {
  resize(437, 257);
  for (int i = 0; i < kElements; ++i) colors_[i] = Elements()[i].color;
  panel_ = new skin::TspSkinPanel(this);
  panel_->setGeometry(0, 0, 437, 257);
  group_ = new QGroupBox(QStringLiteral("Color Scheme"), panel_);
  QGroupBox* group = group_;
  group->setGeometry(2, 0, 428, 58);
  schemeBox_ = new skin::TspSkinComboBox(group);
  schemeBox_->setGeometry(9, 23, 236, 22);
  // filling_ is set while the code itself changes the list, so that a half-built list loads no
  // scheme over the current colours.
  QObject::connect(schemeBox_->Combo(), &QComboBox::currentIndexChanged, this, [this] {
    if (!filling_) LoadScheme();
  });
  saveButton_ = new skin::TspSkinButton(group);
  saveButton_->SetCaption(QStringLiteral("Save As..."));
  saveButton_->setGeometry(253, 21, 80, 25);
  saveButton_->OnClick = [this](vcl::TObject*) { if (ShowSaveDialog) ShowSaveDialog(); };
  deleteButton_ = new skin::TspSkinButton(group);
  deleteButton_->SetCaption(QStringLiteral("Delete"));
  deleteButton_->setGeometry(340, 21, 80, 25);
  deleteButton_->OnClick = [this](vcl::TObject*) { DeleteScheme(); };
  list_ = new QListWidget(panel_);
  list_->setGeometry(2, 68, 176, 153);
  list_->setIconSize(QSize(16, 16));
  QObject::connect(list_, &QListWidget::itemDoubleClicked, this, [this] { ChangeColor(); });
  changeButton_ = new skin::TspSkinButton(panel_);
  changeButton_->SetCaption(QStringLiteral("Change Color..."));
  changeButton_->setGeometry(1, 229, 177, 25);
  changeButton_->OnClick = [this](vcl::TObject*) { ChangeColor(); };
  previewLabel_ = new QLabel(panel_);
  previewLabel_->setGeometry(189, 68, 241, 185);

  ShowWarning = [this](const QString& text) { QMessageBox::warning(this, QStringLiteral("Warning!"), text); };
  AskOverwrite = [this] {
    return QMessageBox::question(this, QStringLiteral("Warning!"),
                                 QStringLiteral("The preset name already exists. \nOverwrite existing preset?"),
                                 QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
  };
  ChooseColor = [this](TColor& color) {
    QColor c = QColorDialog::getColor(vcl::ToQColor(color), this);
    if (!c.isValid()) return false;
    color = vcl::FromQColor(c);
    return true;
  };
  ShowSaveDialog = [this] {
    // The save dialog stays open until a name is taken or it is cancelled.
    while (true) {
      bool ok = false;
      QString name = QInputDialog::getText(this, QStringLiteral("Save Color Scheme"),
                                           QStringLiteral("Save Color Scheme as:"), QLineEdit::Normal, QString(), &ok);
      if (!ok || SaveAsOk(name)) return;
    }
  };
  for (int i = 0; i < kElements; ++i) list_->addItem(QString::fromLatin1(Elements()[i].caption));
  UpdateSwatches();
}

// Takes just these two names; another text leaves the root as it was. Nothing is reloaded, so the
// root has to be set before SetRegistryPath.
void TOrbColorLinks::SetRootKey(const std::string& root) {
  if (root == "HKEY_CURRENT_USER") root_ = HKEY_CURRENT_USER;
  else if (root == "HKEY_LOCAL_MACHINE") root_ = HKEY_LOCAL_MACHINE;
  else return;
  rootKey_ = root;
}

void TOrbColorLinks::SetRegistryPath(const std::string& path) {
  registryPath_ = path;
  LoadSchemes();
  FillControls();
  UpdateSwatches();
}

void TOrbColorLinks::SetSkinData(skin::TspSkinData* data) {
  if (!data) return;
  // The skins go on first because the caption's colour is worked out below from a picture of the
  // skinned panel.
  panel_->SetSkinData(data);
  schemeBox_->SetSkinData(data);
  saveButton_->SetSkinData(data);
  deleteButton_->SetSkinData(data);
  changeButton_->SetSkinData(data);
  const skin::TspSkinColors& k = skin::SkinColoursOf(data);
  // The group's caption in the skin's text that reads on the panel picture behind it (the colour
  // filling most of the caption's place there).
  QStyleOptionGroupBox option;
  option.initFrom(group_);
  option.text = group_->title();
  option.subControls = QStyle::SC_GroupBoxLabel;
  const QRect label = group_->style()
                          ->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group_)
                          .translated(group_->pos());
  const QImage behind = panel_->grab(label).toImage();
  // Pixels are counted by colour without alpha. The picture can also hold the caption's own text,
  // which is why the most frequent colour is taken: 900 grey pixels beat 100 of text. An empty
  // picture leaves cBtnFace, and on a tie the lower colour value wins, as the map is sorted and
  // the test is strict.
  std::map<QRgb, int> counts;
  for (int y = 0; y < behind.height(); ++y)
    for (int x = 0; x < behind.width(); ++x) ++counts[behind.pixel(x, y) & 0xFFFFFF];
  TColor ground = k.cBtnFace;
  int most = 0;
  for (const auto& [colour, n] : counts)
    if (n > most) {
      most = n;
      ground = vcl::FromQColor(QColor(colour));
    }
  QPalette caption = group_->palette();
  caption.setColor(QPalette::WindowText, vcl::ToQColor(skin::ReadableTextColour(k, ground)));
  group_->setPalette(caption);
  // The element list in the skin's window and selection colours, its texts reading on them.
  QPalette list = list_->palette();
  list.setColor(QPalette::Base, vcl::ToQColor(k.cWindow));
  list.setColor(QPalette::Text, vcl::ToQColor(skin::ReadableTextColour(k, k.cWindow, k.cWindowText)));
  list.setColor(QPalette::Highlight, vcl::ToQColor(k.cHighLight));
  list.setColor(QPalette::HighlightedText,
                vcl::ToQColor(skin::ReadableTextColour(k, k.cHighLight, k.cHighLightText)));
  list_->setPalette(list);
}

// Adding the first item to an empty combo box makes Qt choose it, but filling_ keeps that signal
// from loading. Index 0 is then current already and would signal no change, hence the direct call
// of LoadScheme.
void TOrbColorLinks::FillControls() {
  filling_ = true;
  schemeBox_->ClearItems();
  for (const std::string& n : schemeNames_) schemeBox_->AddItem(QString::fromStdString(n));
  filling_ = false;
  if (schemeBox_->Count() > 0) {
    if (schemeBox_->ItemIndex() == 0) LoadScheme();
    else schemeBox_->SetItemIndex(0);  // loads it
  }
  DrawPreview();
}

void TOrbColorLinks::LoadSchemes() {
  OrbRegistry schemes(root_, registryPath_);
  if (!schemes.KeyExists(kDefaultScheme)) {
    // The default scheme holds the default colours, whatever scheme was shown before.
    OrbRegistry def(root_, SchemeKey(kDefaultScheme));
    for (int i = 0; i < kElements; ++i) def.WriteInteger(Elements()[i].valueName, Elements()[i].color);
  }
  schemes.ReadSubKeys(schemeNames_);
  auto it = std::find(schemeNames_.begin(), schemeNames_.end(), kDefaultScheme);
  // The default scheme is swapped to the front, where FillControls takes it as the first choice.
  // It is a swap and no sort: A, B, default becomes default, B, A.
  if (schemeNames_.size() >= 2 && it != schemeNames_.end()) std::iter_swap(schemeNames_.begin(), it);
}

void TOrbColorLinks::LoadScheme() {
  int i = schemeBox_->ItemIndex();
  if (i >= 0 && IsSchemeKeyName(schemeBox_->Combo()->itemText(i))) {
    OrbRegistry scheme(root_, SchemeKey(schemeBox_->Combo()->itemText(i).toStdString()));
    // A missing value keeps the element's current colour.
    for (int k = 0; k < kElements; ++k) colors_[k] = scheme.ReadInteger(Elements()[k].valueName, colors_[k]);
  }
  UpdateSwatches();
}

void TOrbColorLinks::UpdateSwatches() {
  swatches_.clear();
  for (int i = 0; i < kElements; ++i) {
    vcl::TBitmap s(16, 16);
    s.Canvas().Brush.Color = colors_[i];
    s.Canvas().Pen.Color = 0;
    s.Canvas().Rectangle(vcl::Rect(1, 1, 14, 14));
    swatches_.push_back(s.Image().copy());
    if (QListWidgetItem* item = list_->item(i)) item->setIcon(QIcon(QPixmap::fromImage(swatches_.back())));
  }
  DrawPreview();
}

// Works on a copy, so a cancelled dialog changes nothing. The new colour lives in colors_ alone
// until SaveScheme writes it; loading a scheme that holds this value replaces it.
void TOrbColorLinks::ChangeColor() {
  int i = list_->currentRow();
  if (i < 0 || i >= kElements || !ChooseColor) return;
  TColor c = colors_[i];
  if (!ChooseColor(c)) return;
  colors_[i] = c;
  UpdateSwatches();
  // Choosing the row that is already current would be no change for the list, so it is dropped
  // first and then chosen again.
  list_->setCurrentRow(-1);
  list_->setCurrentRow(i);
}

// False keeps the loop of ShowSaveDialog asking, true ends it. Blanks are trimmed for the empty
// test only: a name of spaces is refused, while spaces around other text are saved with it.
bool TOrbColorLinks::SaveAsOk(const QString& name) {
  if (name.trimmed().isEmpty()) {
    if (ShowWarning) ShowWarning(QStringLiteral("Preset name can't be empty"));
    return false;
  }
  if (!IsSchemeKeyName(name)) {
    if (ShowWarning) ShowWarning(QStringLiteral("A preset name cannot contain a backslash (\\)."));
    return false;
  }
  // Registry key names ignore case: a name that differs from a scheme's by case alone is that
  // scheme (the default one included).
  if (name.compare(QLatin1String(kDefaultScheme), Qt::CaseInsensitive) == 0) {
    if (ShowWarning) ShowWarning(QStringLiteral("The Default Preset cannot be overwritten."));
    return false;
  }
  // MatchFixedString ignores case, so blue finds Blue. Without an AskOverwrite the answer counts
  // as no.
  if (schemeBox_->Combo()->findText(name, Qt::MatchFixedString) >= 0) {
    if (!(AskOverwrite && AskOverwrite())) return false;
  }
  SaveScheme(name);
  return true;
}

void TOrbColorLinks::SaveScheme(const QString& name) {
  if (!IsSchemeKeyName(name)) return;
  OrbRegistry scheme(root_, SchemeKey(name.toStdString()));
  for (int i = 0; i < kElements; ++i) scheme.WriteInteger(Elements()[i].valueName, colors_[i]);
  // An overwritten scheme already has its entry, and a second one would stand for the same key. A
  // new name goes into schemeNames_ and the combo box together; filling_ stops the choice from
  // loading, as the colours on show are the ones just written.
  if (schemeBox_->Combo()->findText(name, Qt::MatchFixedString) < 0) {
    schemeNames_.push_back(name.toStdString());
    filling_ = true;
    schemeBox_->AddItem(name);
    schemeBox_->SetItemIndex(schemeBox_->Count() - 1);
    filling_ = false;
    UpdateSwatches();
  }
}

void TOrbColorLinks::DeleteScheme() {
  int i = schemeBox_->ItemIndex();
  if (i < 0) return;
  std::string name = schemeBox_->Combo()->itemText(i).toStdString();
  if (QString::fromStdString(name).compare(QLatin1String(kDefaultScheme), Qt::CaseInsensitive) == 0) {
    if (ShowWarning) ShowWarning(QStringLiteral("The default color scheme can not be deleted."));
    return;
  }
  // A name that is no single key name would delete another key (the default's among them).
  if (IsSchemeKeyName(QString::fromStdString(name))) OrbRegistry(root_, registryPath_).DeleteKey(name);
  schemeNames_.erase(std::remove(schemeNames_.begin(), schemeNames_.end(), name), schemeNames_.end());
  filling_ = true;
  schemeBox_->Combo()->removeItem(i);
  // Removing the chosen item makes Qt move the choice to a neighbour. Clearing it while filling_
  // is set makes the last line a real change of index, which signals and so loads the first
  // scheme; with entry 0 already chosen, the deleted scheme's colours would stay on show.
  schemeBox_->SetItemIndex(-1);
  filling_ = false;
  schemeBox_->SetItemIndex(0);  // loads the first scheme
}

// Mixes color into the rectangle at opacity out of 255, with right and bottom excluded. Each
// channel is cut, not rounded: 50 under 200 at opacity 100 gives 30.39 + 78.43 = 108.82, stored as
// 108. The fourth byte of a pixel is left alone, and a rectangle that is empty after clipping
// changes nothing.
void TOrbColorLinks::BlendRect(vcl::TBitmap& bitmap, int opacity, TColor color, int left, int top, int right,
                               int bottom) {
  const double a = opacity / 255.0;
  TColor c = vcl::ColorToRGB(color);
  const double cr = vcl::GetRValue(c), cg = vcl::GetGValue(c), cb = vcl::GetBValue(c);
  bitmap.Canvas().Release();
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, bitmap.Width());
  bottom = std::min(bottom, bitmap.Height());
  for (int y = top; y < bottom; ++y) {
    uint8_t* row = bitmap.ScanLine(y);
    for (int x = left; x < right; ++x) {
      uint8_t* p = row + x * 4;  // B G R A
      p[0] = uint8_t(std::trunc(p[0] * (1 - a) + a * cb));
      p[1] = uint8_t(std::trunc(p[1] * (1 - a) + a * cg));
      p[2] = uint8_t(std::trunc(p[2] * (1 - a) + a * cr));
    }
  }
}

// Paints a sample from back to front, so the order of the steps decides what covers what. Sizes
// are measured in eighths of the label: at 241 by 185 the range marker runs from e = 51 to d =
// 105, the selection from o = 120 to u = 210, and the middle is h2 = 92.
void TOrbColorLinks::DrawPreview() {
  const int w = previewLabel_->width(), h = previewLabel_->height();
  vcl::TBitmap b(w, h);
  vcl::TCanvas& c = b.Canvas();
  auto col = [this](int i) { return colors_[i]; };
  auto line = [&c](int x0, int y0, int x1, int y1) {
    c.MoveTo(x0, y0);
    c.LineTo(x1, y1);
  };
  const int h2 = h / 2;
  const double d = w * 3.5 / 8, e = w * 1.7 / 8, g = w * 1.2 / 8;
  const int o = w * 4 / 8, u = w * 7 / 8;
  // Two full sine periods over the width, with a swing of h / 3. At 241 by 185, x = 30 gives 152,
  // below the middle, as y grows downwards.
  auto wave = [&](int x) { return int(std::trunc(std::sin(x * 6.283 * 2 / w) * (h / 3) + h2)); };
  c.Brush.Style = vcl::TBrushStyle::bsSolid;
  c.Brush.Color = col(4);
  c.FillRect(vcl::Rect(0, 0, w, h));
  c.Pen.Width = 1;
  c.Pen.Style = vcl::TPenStyle::psDot;
  c.Pen.Color = col(7);
  for (int q = 1; q <= 7; ++q) {
    line(w * q / 8, 0, w * q / 8, h);
    line(0, q * h / 8, w, q * h / 8);
  }
  BlendRect(b, 245, col(12), int(e), 5, int(d + 1), h - 5);
  c.Pen.Style = vcl::TPenStyle::psSolid;
  c.Pen.Color = col(13);
  // Small triangles in the corners of the range, mirrored at top and bottom: the lines shorten
  // from 4 pixels at r = 0 to 1 at r = 3.
  for (int r = 0; r <= 3; ++r)
    for (int row : {r, h - r - 1}) {
      line(int(e), row, int(e + 4 - r), row);
      line(int(d), row, int(d - (4 - r)), row);
    }
  c.Pen.Style = vcl::TPenStyle::psDot;
  line(int(e), 5, int(e), h - 5);
  line(int(d), 5, int(d), h - 5);
  c.Pen.Style = vcl::TPenStyle::psSolid;
  c.Pen.Color = col(5);
  line(0, h2, w, h2);
  c.Pen.Color = col(1);
  c.MoveTo(0, h2);
  for (int x = 0; x < w; ++x) c.LineTo(x, wave(x));
  // Marks the wave at steps of a sixteenth of the width, which is why the sine divides by 16. For
  // s = 4 at 241 by 185 the centre is (60, 92) and the rectangle (58, 90, 63, 95).
  auto squares = [&](int from, int to) {
    c.Brush.Style = vcl::TBrushStyle::bsSolid;
    c.Brush.Color = col(0);
    for (int s = from; s <= to; ++s) {
      int cx = (w * s / 8) / 2;
      double v = std::sin(s * 6.283 * 2 / 16) * (h / 3) + h2;
      c.FillRect(vcl::Rect(cx - 2, int(std::trunc(v - 2)), cx + 3, int(std::trunc(v + 3))));
    }
  };
  squares(0, 15);
  // This stretch of the centre line runs over the wave and squares already drawn, so both are
  // drawn again for the selection. Steps 8 to 14 are the squares from o to u: 120 and 210 at a
  // width of 241.
  c.Pen.Color = col(5);
  line(o, h2, u + 1, h2);
  c.Pen.Color = col(10);
  line(0, h / 16, w, h / 16);
  line(0, h * 15 / 16, w, h * 15 / 16);
  c.Pen.Color = col(1);
  c.MoveTo(o, wave(o));
  for (int x = o; x <= u; ++x) c.LineTo(x, wave(x));
  squares(8, 14);
  c.Pen.Color = col(8);
  for (int n = 0; n <= 3; ++n)
    for (int row : {n, h - n - 1}) {
      line(o, row, o - n + 4, row);
      line(u, row, u + n - 4, row);
    }
  // The background colour clears the grid between the two triangles in the outer three rows, at
  // top and bottom.
  c.Pen.Color = col(4);
  for (int n = 0; n <= 2; ++n)
    for (int row : {n, h - n - 1}) line(o - n + 4, row, u + n - 3, row);
  c.Pen.Color = col(8);
  for (int n = 0; n <= 3; ++n)
    for (int row : {n, h - n - 1}) line(int(std::trunc(g - (3 - n))), row, int(std::trunc(g + (4 - n))), row);
  for (int y = 3; y < h - 3; y += 3) line(int(g), y, int(g), y + 1);
  // Blended after the waves so that they show through at opacity 100; u + 1 takes in column u, as
  // the right edge is excluded.
  BlendRect(b, 100, col(6), o, 5, u + 1, h - 5);
  c.Pen.Color = col(9);
  line(int(w * 0.5 / 8), 1, int(w * 0.5 / 8), h - 1);
  c.Font.Color = col(11);
  c.Font.Height = 8;
  c.Brush.Style = vcl::TBrushStyle::bsClear;
  c.TextOut(int(e + 1), 6, QStringLiteral("Marker"));
  preview_ = b.Image().copy();
  previewLabel_->setPixmap(QPixmap::fromImage(preview_));
}

}  // namespace orb
