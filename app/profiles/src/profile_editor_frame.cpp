// The profile editor's frame: its controls, the lists it fills, the profile it shows and the
// handlers through which every change goes to the custom profile.
#include <QApplication>
#include <QDir>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QFileInfo>
#include <QSpinBox>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "orb/profile_editor.h"

namespace orb {

namespace {

// A preset item does not carry its numbers: they are parsed from its text. These values only tell
// the kinds of item apart, so they must stay different from each other.
constexpr int kPresetValue = -20;  // the attached value of a preset item
constexpr int kCustomValue = -10;  // of the Custom frame-size item
constexpr int kOriginalValue = 0;  // of the Original items (the source's size or rate)

// GetFrameSizeOfItem parses these texts, so each needs the form width, x, height. It takes four
// characters after the x, the space included, which leaves room for a height of three digits.
const char* const kFrameSizes[] = {"80 x 60",   "96 x 72",   "128 x 96",  "160 x 120", "176 x 120",
                                   "176 x 144", "192 x 144", "240 x 180", "320 x 200", "320 x 240",
                                   "352 x 240", "352 x 288", "720 x 480", "720 x 576"};
// GetFrameRateOfItem reads the part before the first space and accepts a comma or a point as the
// decimal sign.
const char* const kFrameRates[] = {"1 fps",  "2 fps",  "3 fps",     "5 fps",  "10 fps",    "12 fps", "15 fps",
                                   "20 fps", "23,976 fps", "24 fps", "25 fps", "29,97 fps", "30 fps"};
constexpr int kSampleRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
constexpr int kSampleSizes[] = {8, 16, 24, 32};
// In kbps for one channel; FillAudioBitrates multiplies them by the profile's channel count. They
// must stay in rising order, because its fallback to the last item is meant to land on the highest
// rate.
constexpr int kBitratesPerChannel[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};

// Runs a spin box's exit handler when its Enter key ends the editing or the focus moves from it
// to another control of the same active window (Tab, a click). Qt also ends the editing when the
// window loses the focus or is closed (a switch of window, Esc): that leaves the field untouched.
class FieldExitWatcher : public QObject {
 public:
  // The spin box is the watcher's parent and deletes it, so OnFieldExit can create one without
  // keeping a pointer.
  FieldExitWatcher(QAbstractSpinBox* spin, std::function<void()> exit) : QObject(spin), spin_(spin), exit_(std::move(exit)) {
    spin->installEventFilter(this);
    QObject::connect(spin, &QAbstractSpinBox::editingFinished, this, [this] {
      const bool run = entered_ || leaving_;
      // Both marks are cleared before the handler runs, so an editingFinished raised from within
      // the handler does not run it a second time.
      entered_ = leaving_ = false;
      if (run) exit_();
    });
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != spin_) return false;
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      // The filter sees the key before the spin box does, so the mark is already set when Enter
      // makes the box emit editingFinished. Any other key takes the mark back.
      entered_ = key == Qt::Key_Return || key == Qt::Key_Enter;
    } else if (event->type() == QEvent::FocusOut) {
      const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
      // Qt has already switched focusWidget to the new control when it sends the focus-out, so
      // this is where the focus is going; it is null when no widget of the program receives it.
      const QWidget* now = QApplication::focusWidget();
      const QWidget* window = spin_->window();
      entered_ = false;
      leaving_ = reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && now && now != spin_ &&
                 now->window() == window && window->isVisible() && window->isActiveWindow();
    }
    // The event is only observed: returning true would keep keys and focus changes from the spin
    // box.
    return false;
  }

 private:
  QAbstractSpinBox* spin_;
  std::function<void()> exit_;
  bool entered_ = false;  // set by the Enter key
  bool leaving_ = false;  // set by a focus-out that goes to another control of the window
};

void OnFieldExit(QAbstractSpinBox* spin, std::function<void()> exit) { new FieldExitWatcher(spin, std::move(exit)); }

// The IDS_ entries are read by LoadProfileEditorTexts. The other keys are bound to controls in the
// frame's constructor and have to match the names in its captions table.
const std::map<QString, QString>& BuiltInTexts() {
  static const std::map<QString, QString> texts = {
      {"IDS_0", "Are you sure you want to delete the profile?"},
      {"IDS_1", "Custom"},
      {"IDS_2", "Original"},
      {"IDS_3", "Mono"},
      {"IDS_4", "Strereo"},
      {"lblProfile", "Profile"},
      {"btnSave", "Save As Profile..."},
      {"btnDelete", "Delete"},
      {"lblVideoCodec", "Video Codec"},
      {"lblFrameSize", "Frame Size"},
      {"lblWidth", "Width"},
      {"lblHeight", "Height"},
      {"lblFrameRate", "Frame Rate"},
      {"lblVideoBitrate", "Bitrate"},
      {"btnAdvanced", "Advanced..."},
      {"lblAudioCodec", "Audio Codec"},
      {"lblSampleRate", "Sample Rate"},
      {"lblChannels", "Channels"},
      {"lblSampleSize", "Sample Size"},
      {"lblAudioBitrate", "Bitrate"},
  };
  return texts;
}

// The value travels as the item's user data and is read back by GetItemValue and HandlerOfItem,
// independently of the text shown.
void AddItem(skin::TspSkinComboBox* list, const QString& text, int value) { list->Combo()->addItem(text, value); }

// A fixed list: the user picks, the code fills.
skin::TspSkinComboBox* MakeList(QWidget* parent, int x, int y, int w) {
  auto* list = new skin::TspSkinComboBox(parent);
  list->SetBounds(x, y, w, 21);
  list->Combo()->setEditable(false);
  return list;
}

skin::TspSkinStdLabel* MakeLabel(QWidget* parent, int x, int y, int w) {
  auto* label = new skin::TspSkinStdLabel(parent);
  label->SetBounds(x, y, w, 21);
  return label;
}

skin::TspSkinSpinEdit* MakeSpin(QWidget* parent, int x, int y, int w, int max) {
  auto* spin = new skin::TspSkinSpinEdit(parent);
  spin->SetBounds(x, y, w, 21);
  // Zero has to stay allowed in the size fields, because 0 x 0 stands for the source's own frame
  // size.
  spin->SetMinValue(0);
  spin->SetMaxValue(max);
  spin->SetIncrement(1);
  return spin;
}

}  // namespace

TProfileEditorFrame::TProfileEditorFrame(QWidget* parent) : QWidget(parent) {
  resize(550, 196);
  lang_ = std::make_unique<lang::TsiLang>(ProfileEditorSettings().Language, QStringLiteral("SWFProfileFrame"),
                                          BuiltInTexts());
  // The profile row.
  lblProfile = MakeLabel(this, 8, 10, 70);
  cmbProfiles = MakeList(this, 80, 10, 236);
  btnSave = new skin::TspSkinButton(this);
  btnSave->SetBounds(326, 8, 126, 25);
  btnDelete = new skin::TspSkinButton(this);
  btnDelete->SetBounds(460, 8, 82, 25);
  btnSave->setEnabled(false);
  btnDelete->setEnabled(false);
  // Video on the left.
  const int lx = 8, cx = 94, cw = 176;
  lblVideoCodec = MakeLabel(this, lx, 48, 84);
  cmbVideoCodec = MakeList(this, cx, 48, cw);
  lblFrameSize = MakeLabel(this, lx, 76, 84);
  cmbFrameSize = MakeList(this, cx, 76, cw);
  lblWidth = MakeLabel(this, lx, 104, 84);
  spWidth = MakeSpin(this, cx, 104, 64, 1920);
  lblHeight = MakeLabel(this, cx + 70, 104, 46);
  spHeight = MakeSpin(this, cx + cw - 60, 104, 60, 1080);
  lblFrameRate = MakeLabel(this, lx, 132, 84);
  cmbFrameRate = MakeList(this, cx, 132, cw);
  lblVideoBitrate = MakeLabel(this, lx, 160, 84);
  spVideoBitrate = MakeSpin(this, cx, 160, 80, 16000);
  spVideoBitrate->SetValue(32);
  btnAdvanced = new skin::TspSkinButton(this);
  btnAdvanced->SetBounds(cx + 88, 158, cw - 88, 25);
  btnAdvanced->setEnabled(false);
  // Audio on the right.
  const int ax = 284, acx = 374, acw = 168;
  lblAudioCodec = MakeLabel(this, ax, 48, 88);
  cmbAudioCodec = MakeList(this, acx, 48, acw);
  lblSampleRate = MakeLabel(this, ax, 76, 88);
  cmbSampleRate = MakeList(this, acx, 76, acw);
  lblChannels = MakeLabel(this, ax, 104, 88);
  cmbChannels = MakeList(this, acx, 104, acw);
  lblSampleSize = MakeLabel(this, ax, 132, 88);
  cmbSampleSize = MakeList(this, acx, 132, acw);
  lblAudioBitrate = MakeLabel(this, ax, 160, 88);
  cmbAudioBitrate = MakeList(this, acx, 160, acw);

  const std::pair<const char*, vcl::TCustomControl*> captions[] = {
      {"lblProfile", lblProfile},       {"btnSave", btnSave},           {"btnDelete", btnDelete},
      {"lblVideoCodec", lblVideoCodec}, {"lblFrameSize", lblFrameSize}, {"lblWidth", lblWidth},
      {"lblHeight", lblHeight},         {"lblFrameRate", lblFrameRate}, {"lblVideoBitrate", lblVideoBitrate},
      {"btnAdvanced", btnAdvanced},     {"lblAudioCodec", lblAudioCodec}, {"lblSampleRate", lblSampleRate},
      {"lblChannels", lblChannels},     {"lblSampleSize", lblSampleSize}, {"lblAudioBitrate", lblAudioBitrate},
  };
  // The key serves both as the object name and as the key of the text. The lambda copies the
  // pointer, since the loop variable is gone when a text is delivered later.
  for (const auto& [key, control] : captions) {
    control->setObjectName(key);
    lang_->Bind(key, [control = control](const QString& text) { control->SetCaption(text); });
  }

  // The user's picks: a list's activation is its click, a spin edit's change and leaving it.
  const std::pair<skin::TspSkinComboBox*, void (TProfileEditorFrame::*)()> clicks[] = {
      {cmbProfiles, &TProfileEditorFrame::cmbProfilesClick},     {cmbVideoCodec, &TProfileEditorFrame::cmbVideoCodecClick},
      {cmbAudioCodec, &TProfileEditorFrame::cmbAudioCodecClick}, {cmbFrameRate, &TProfileEditorFrame::cmbFrameRateClick},
      {cmbChannels, &TProfileEditorFrame::cmbChannelsClick},     {cmbSampleSize, &TProfileEditorFrame::cmbSampleSizeClick},
      {cmbSampleRate, &TProfileEditorFrame::cmbSampleRateClick}, {cmbAudioBitrate, &TProfileEditorFrame::cmbAudioBitrateClick},
      {cmbFrameSize, &TProfileEditorFrame::cmbFrameSizeClick},
  };
  // QComboBox emits activated for a choice made by the user and not for an index set by code, so
  // filling a list and selecting in it does not start these handlers.
  for (const auto& [list, handler] : clicks)
    QObject::connect(list->Combo(), &QComboBox::activated, list, [this, handler = handler] { (this->*handler)(); });
  // Attached after the initial bitrate was set above, so that this first value is not taken for an
  // edit.
  spVideoBitrate->OnChange = [this](vcl::TObject*) { spVideoBitrateChange(); };
  spWidth->OnChange = [this](vcl::TObject*) { spWidthChange(); };
  // Height shares the width's change handler, which reads both fields; only the exit handlers
  // differ.
  spHeight->OnChange = [this](vcl::TObject*) { spWidthChange(); };
  // Its Enter key and leaving it for another control of the editor end a size field's editing.
  OnFieldExit(spWidth->Spin(), [this] { spWidthExit(); });
  OnFieldExit(spHeight->Spin(), [this] { spHeightExit(); });
  btnSave->OnClick = [this](vcl::TObject*) { btnSaveClick(); };
  btnDelete->OnClick = [this](vcl::TObject*) { btnDeleteClick(); };
}

TProfileEditorFrame::~TProfileEditorFrame() = default;

// The texts are copied into the frame and from there into list items, so a list filled earlier
// keeps its old words until it is filled again.
void LoadProfileEditorTexts(TProfileEditorFrame& frame) {
  lang::TsiLang& l = *frame.Language();
  frame.TextDeleteQuestion = l.GetTextOrDefault("IDS_0");
  frame.TextCustom = l.GetTextOrDefault("IDS_1");
  frame.TextOriginal = l.GetTextOrDefault("IDS_2");
  frame.TextMono = l.GetTextOrDefault("IDS_3");
  frame.TextStereo = l.GetTextOrDefault("IDS_4");
}

// ---- The list --------------------------------------------------------------------------------------
void TProfileEditorFrame::SetProfileList(XMLProfileList* list) {
  Snapshot.clear();
  // Kept apart from Snapshot because an empty string alone would be ambiguous: after a failed
  // SaveToXML this stays false and RestoreProfiles leaves the list alone instead of clearing it.
  snapshotTaken_ = false;
  ProfileList = list;
  if (list) {
    // An empty list has nothing to write: its snapshot is empty and restores to an empty list.
    if (list->Count() == 0)
      snapshotTaken_ = true;
    else
      snapshotTaken_ = list->SaveToXML(&Snapshot);
    // Must follow the snapshot: FillProfileList adds a custom profile to an empty list, and the
    // snapshot has to hold the list as the caller passed it.
    FillProfileList();
    FillFrameSizes();
    FillFrameRates();
    FillSampleSizes();
  }
}

void TProfileEditorFrame::RestoreProfiles() {
  if (!ProfileList || !snapshotTaken_) return;
  if (Snapshot.empty())
    ProfileList->Clear();
  else
    ProfileList->LoadFromXML(Snapshot);
}

bool TProfileEditorFrame::SaveProfiles(const std::string& path) {
  if (!ProfileList) return false;
  // The folder of the target may not exist yet. The result of mkpath is not used; the caller
  // learns the outcome from SaveToFile alone.
  QDir().mkpath(QFileInfo(QString::fromStdString(path)).absolutePath());
  return ProfileList->SaveToFile(path);
}

// Null without a list and for an entry that is not an AVProfile, so a caller has to test the
// result before using it.
AVProfile* TProfileEditorFrame::ProfileAt(int index) const {
  return ProfileList ? dynamic_cast<AVProfile*>(ProfileList->Get(index)) : nullptr;
}

void TProfileEditorFrame::FillProfileList() {
  cmbProfiles->ClearItems();
  if (!ProfileList) return;
  // The editor relies on a profile at index 0, the custom one that takes the edits, so an empty
  // list gets one here. With the built-in texts it is named [Custom].
  if (ProfileList->Count() == 0)
    if (XMLProfile* p = ProfileList->Add()) p->SetName(("[" + TextCustom + "]").toStdString());
  // Items are added in list order, so an item's index is also the profile's index; saving and
  // deleting have to keep the two in step.
  for (int i = 0; i < ProfileList->Count(); ++i) cmbProfiles->AddItem(QString::fromStdString(ProfileList->Get(i)->Name));
}

namespace {

// The codecs a profile's file type offers: one item per handler, the item's value its place
// among the handlers.
template <class Handler>
void FillCodecList(skin::TspSkinComboBox* list, std::vector<std::unique_ptr<Handler>>& handlers, int count,
                   const std::function<HRESULT(int, std::unique_ptr<Handler>*)>& get) {
  list->ClearItems();
  // This destroys the handlers of the previous fill, so a pointer obtained from HandlerOfItem must
  // not be kept across a refill.
  handlers.clear();
  for (int i = 0; i < count; ++i) {
    std::unique_ptr<Handler> handler;
    if (FAILED(get(i, &handler)) || !handler) continue;
    // The value is the place the handler is about to take in the vector, so it has to be read
    // before push_back. If the second of three formats fails, the first and third get the values 0
    // and 1 and the numbering has no gap.
    AddItem(list, QString::fromStdString(handler->GetCodecName()), static_cast<int>(handlers.size()));
    handlers.push_back(std::move(handler));
  }
}

template <class Handler>
const Handler* HandlerOfItem(const skin::TspSkinComboBox* list, const std::vector<std::unique_ptr<Handler>>& handlers,
                             int index) {
  // An index of -1, meaning no selection, gives null like any other index outside the list. The
  // pointer returned stays owned by the vector.
  if (index < 0 || index >= list->Count()) return nullptr;
  const int at = list->Combo()->itemData(index).toInt();
  return at >= 0 && at < static_cast<int>(handlers.size()) ? handlers[at].get() : nullptr;
}

template <class Handler>
int FindCodec(const skin::TspSkinComboBox* list, const std::vector<std::unique_ptr<Handler>>& handlers,
              const Handler* handler, int def) {
  // The profile's handler and those of the list are separate objects, so they are matched with
  // IsSameCodec rather than by address. The first match wins.
  for (int i = 0; i < list->Count(); ++i)
    if (const Handler* h = HandlerOfItem(list, handlers, i); h && h->IsSameCodec(handler)) return i;
  return def;
}

}  // namespace

void TProfileEditorFrame::FillVideoCodecs(AVProfile* profile) {
  // Without a profile the count is 0, so the callback that dereferences the profile is not called
  // and the list just ends up empty.
  FillCodecList<VideoFormatHandler>(cmbVideoCodec, videoHandlers_, profile ? profile->GetVideoFormatCount() : 0,
                                    [profile](int i, std::unique_ptr<VideoFormatHandler>* out) {
                                      return profile->GetAvailableVideoFormat(i, out);
                                    });
}

void TProfileEditorFrame::FillAudioCodecs(AVProfile* profile) {
  FillCodecList<AudioFormatHandler>(cmbAudioCodec, audioHandlers_, profile ? profile->GetAudioFormatCount() : 0,
                                    [profile](int i, std::unique_ptr<AudioFormatHandler>* out) {
                                      return profile->GetAvailableAudioFormat(i, out);
                                    });
}

void TProfileEditorFrame::FillFrameSizes() {
  cmbFrameSize->ClearItems();
  // The presets come first because FindFrameSizeItem returns the first match: when the remembered
  // custom size equals a preset, the preset is selected.
  for (const char* size : kFrameSizes) AddItem(cmbFrameSize, QString::fromLatin1(size), kPresetValue);
  AddItem(cmbFrameSize, TextOriginal, kOriginalValue);
  AddItem(cmbFrameSize, TextCustom + "...", kCustomValue);
}

void TProfileEditorFrame::FillFrameRates() {
  cmbFrameRate->ClearItems();
  AddItem(cmbFrameRate, TextOriginal, kOriginalValue);
  for (const char* rate : kFrameRates) AddItem(cmbFrameRate, QString::fromLatin1(rate), kPresetValue);
}

void TProfileEditorFrame::FillSampleSizes() {
  cmbSampleSize->ClearItems();
  // Here the value is the number itself, so SetFromList can pass it straight to the profile.
  for (int size : kSampleSizes) AddItem(cmbSampleSize, QStringLiteral("%1 bit").arg(size), size);
}

void TProfileEditorFrame::FillChannels(AVProfile* profile) {
  cmbChannels->ClearItems();
  if (!profile) return;
  AddItem(cmbChannels, TextMono, 1);
  AddItem(cmbChannels, TextStereo, 2);
  // A channel count that is not listed selects the last item: 6 channels would give index 1, the
  // stereo item.
  cmbChannels->SetItemIndex(FindItemByValue(cmbChannels, profile->GetChannels(), cmbChannels->Count() - 1));
}

void TProfileEditorFrame::FillSampleRates(AVProfile* profile) {
  cmbSampleRate->ClearItems();
  if (!profile) return;
  for (int rate : kSampleRates) AddItem(cmbSampleRate, QStringLiteral("%1 Hz").arg(rate), rate);
  cmbSampleRate->SetItemIndex(FindItemByValue(cmbSampleRate, profile->GetSampleRate(), cmbSampleRate->Count() - 1));
}

void TProfileEditorFrame::FillAudioBitrates(AVProfile* profile) {
  cmbAudioBitrate->ClearItems();
  if (!profile) return;
  // The rates are tried out on a scratch profile, because finding out what a format takes means
  // setting it, and the shown profile must not change. It is created through CreateNew and is gone
  // when the function returns.
  std::unique_ptr<XMLProfile> made = profile->CreateNew();
  auto* scratch = dynamic_cast<AVProfile*>(made.get());
  if (!scratch) return;
  scratch->Assign(profile);
  int saved = scratch->GetAudioBitrate();
  const int channels = scratch->GetChannels();
  // The rates the format takes, per channel; a format with a fixed rate shows that one.
  for (int v : kBitratesPerChannel) {
    // For two channels the table value 64 becomes 64 * 2 * 1000 = 128000 bit/s, shown as 128 kbps.
    const int rate = v * channels * 1000;
    scratch->SetAudioBitrate(rate);
    const int taken = scratch->GetAudioBitrate();
    // Requested and accepted rates are compared in whole kbps, so a format answering 128040 to
    // 128000 still counts, while 125000 does not. The item keeps the accepted number, so that a
    // look-up with the rate a profile reports can find it exactly.
    if (taken / 1000 == rate / 1000) AddItem(cmbAudioBitrate, QStringLiteral("%1 kbps").arg(rate / 1000), taken);
  }
  // None of the table's rates was accepted, so the only item is the rate the format reports after
  // the attempts.
  if (cmbAudioBitrate->Count() == 0) {
    saved = scratch->GetAudioBitrate();
    AddItem(cmbAudioBitrate, QStringLiteral("%1 kbps").arg(saved / 1000), saved);
  }
  scratch->SetAudioBitrate(saved);
  // If the profile's rate is not among the items, the last one is selected, which is the highest
  // accepted.
  cmbAudioBitrate->SetItemIndex(FindItemByValue(cmbAudioBitrate, saved, cmbAudioBitrate->Count() - 1));
}

// ---- Showing a profile --------------------------------------------------------------------------------
void TProfileEditorFrame::ShowProfile(int index) {
  if (!ProfileList) return;
  // Setting the controls below must not count as editing: with this flag set, the handlers return
  // before they reach GetEditableProfile.
  Updating = true;
  if (AVProfile* p = ProfileAt(index)) {
    // The lists depend on the profile's formats, so they are filled before the look-ups below
    // search them. Those look-ups fall back to item 0 and override the selection that the fill
    // methods made.
    FillVideoCodecs(p);
    FillAudioCodecs(p);
    FillSampleRates(p);
    FillChannels(p);
    FillAudioBitrates(p);
    cmbProfiles->SetItemIndex(index);
    cmbVideoCodec->SetItemIndex(FindVideoCodecItem(&p->GetVideoFormatHandler(), 0));
    cmbAudioCodec->SetItemIndex(FindAudioCodecItem(&p->GetAudioFormatHandler()));
    cmbFrameRate->SetItemIndex(FindFrameRateItem(p->GetFrameRate(), 0));
    cmbFrameSize->SetItemIndex(FindFrameSizeItem(p->GetWidth(), p->GetHeight(), 0));
    cmbChannels->SetItemIndex(FindItemByValue(cmbChannels, p->GetChannels(), 0));
    cmbAudioBitrate->SetItemIndex(FindItemByValue(cmbAudioBitrate, p->GetAudioBitrate(), 0));
    cmbSampleSize->SetItemIndex(FindItemByValue(cmbSampleSize, p->GetSampleSize(), 0));
    cmbSampleRate->SetItemIndex(FindItemByValue(cmbSampleRate, p->GetSampleRate(), 0));
    spWidth->SetValue(p->GetWidth());
    spHeight->SetValue(p->GetHeight());
    // The field shows whole kbps, so 32500 bit/s appears as 32. The rounded value is not written
    // back, because Updating is set.
    spVideoBitrate->SetValue(p->GetVideoBitrate() / 1000);
    // The custom profile can be saved under a new name but not deleted; for the other profiles it
    // is the reverse.
    btnSave->setEnabled(index == 0);
    btnDelete->setEnabled(!btnSave->isEnabled());
    ProfileShown(p);
  }
  Updating = false;
}

// Makes every edit land in the custom profile. If another one is selected, say number 3, its
// content is copied over profile 0 and the selection moves to item 0, while profile 3 stays as it
// was. A handler has to call this before it writes a value, and has to cope with null.
AVProfile* TProfileEditorFrame::GetEditableProfile() {
  AVProfile* custom = ProfileAt(0);
  if (cmbProfiles->ItemIndex() == 0) return custom;
  if (custom) {
    // Taken as a copy before Assign and set again afterwards, so the custom profile keeps its own
    // name whatever Assign does to it.
    const std::string name = custom->Name;
    // The copy has to precede the switch to item 0 below, which gives up the selection that names
    // the source.
    custom->Assign(ProfileAt(GetProfileIndex()));
    custom->SetName(name);
  }
  Updating = true;
  // The other controls need no refresh, since they already show the values just copied.
  cmbProfiles->SetItemIndex(0);
  btnSave->setEnabled(true);
  btnDelete->setEnabled(false);
  Updating = false;
  return custom;
}

// ---- Item look-ups ------------------------------------------------------------------------------------
int TProfileEditorFrame::GetItemValue(const skin::TspSkinComboBox* list, int index) {
  // The 0 returned for an invalid index equals kOriginalValue, so a caller that must tell them
  // apart checks the index first, as GetFrameSizeOfItem does.
  if (index < 0 || index >= list->Count()) return 0;
  return list->Combo()->itemData(index).toInt();
}

int TProfileEditorFrame::FindItemByValue(const skin::TspSkinComboBox* list, int value, int def) {
  for (int i = 0; i < list->Count(); ++i)
    if (GetItemValue(list, i) == value) return i;
  return def;
}

std::pair<int, int> TProfileEditorFrame::GetFrameSizeOfItem(int index) const {
  // The current fields are the answer for an invalid index or a text that does not parse, so such
  // an item changes nothing.
  std::pair<int, int> size{spWidth->Value(), spHeight->Value()};
  if (index < 0 || index >= cmbFrameSize->Count()) return size;
  const int value = GetItemValue(cmbFrameSize, index);
  if (value == kOriginalValue) return {0, 0};
  // The custom item brings back the size last entered by hand.
  if (value == kCustomValue) return {CustomWidth, CustomHeight};
  const QString text = cmbFrameSize->Combo()->itemText(index);
  const int x = text.indexOf('x');
  if (x < 0) return size;
  bool okWidth = false, okHeight = false;
  const int w = text.left(x).trimmed().toInt(&okWidth);
  // For "720 x 576" the x is at position 4: the left part trims to 720, and the four characters
  // after the x, a space and 576, trim to 576.
  const int h = text.mid(x + 1, 4).trimmed().toInt(&okHeight);
  return okWidth && okHeight ? std::pair<int, int>{w, h} : size;
}

double TProfileEditorFrame::GetFrameRateOfItem(int index) const {
  // A rate of 0.0 stands for the source's own rate, and is also the result for a bad index or an
  // unreadable text.
  if (index < 0 || index >= cmbFrameRate->Count() || GetItemValue(cmbFrameRate, index) == kOriginalValue) return 0.0;
  QString text = cmbFrameRate->Combo()->itemText(index);
  text = text.left(text.indexOf(' ')).trimmed();
  // "23,976" and "23.976" alike, whatever the locale.
  text.replace(',', '.');
  bool ok = false;
  const double rate = text.toDouble(&ok);
  return ok ? rate : 0.0;
}

int TProfileEditorFrame::FindFrameSizeItem(int width, int height, int def) const {
  for (int i = 0; i < cmbFrameSize->Count(); ++i)
    if (GetFrameSizeOfItem(i) == std::pair<int, int>{width, height}) return i;
  // A size outside the presets, such as 400 x 300, selects the custom item. def counts only while
  // the list has no such item, that is, before it is filled.
  return FindItemByValue(cmbFrameSize, kCustomValue, def);
}

int TProfileEditorFrame::FindFrameRateItem(double rate, int def) const {
  // The nearest; on a tie the first.
  int best = def;
  double nearest = 0;
  for (int i = 0; i < cmbFrameRate->Count(); ++i) {
    const double d = std::fabs(GetFrameRateOfItem(i) - rate);
    // The first item always becomes the candidate, so def is returned only for an empty list. A
    // rate of 23.98 selects 23,976 (0.004 away) rather than 24 (0.02 away), and 0 selects the
    // original item at distance 0.
    if (i == 0 || d < nearest) {
      best = i;
      nearest = d;
    }
  }
  return best;
}

int TProfileEditorFrame::FindVideoCodecItem(const VideoFormatHandler* handler, int def) const {
  return FindCodec(cmbVideoCodec, videoHandlers_, handler, def);
}

int TProfileEditorFrame::FindAudioCodecItem(const AudioFormatHandler* handler) const {
  return FindCodec(cmbAudioCodec, audioHandlers_, handler, 0);
}

// ---- Handlers -------------------------------------------------------------------------------------------
void TProfileEditorFrame::cmbProfilesClick() {
  if (!Updating) ShowProfile(cmbProfiles->ItemIndex());
}

void TProfileEditorFrame::cmbVideoCodecClick() {
  if (Updating) return;
  // This may move the profile selection but does not refill the codec list, so the user's pick and
  // the stored handlers still belong together below.
  AVProfile* p = GetEditableProfile();
  if (!p || cmbVideoCodec->ItemIndex() < 0) return;
  if (const VideoFormatHandler* h = HandlerOfItem(cmbVideoCodec, videoHandlers_, cmbVideoCodec->ItemIndex()))
    p->ChangeVideoFormat(h);
  VideoCodecChanged(p);
}

void TProfileEditorFrame::cmbAudioCodecClick() {
  if (Updating) return;
  AVProfile* p = GetEditableProfile();
  if (!p || cmbAudioCodec->ItemIndex() < 0) return;
  if (const AudioFormatHandler* h = HandlerOfItem(cmbAudioCodec, audioHandlers_, cmbAudioCodec->ItemIndex()))
    p->ChangeAudioFormat(h);
  // Called after ChangeAudioFormat, so that it works with the new format.
  AudioCodecChanged(p);
}

void TProfileEditorFrame::cmbFrameRateClick() {
  if (Updating) return;
  if (AVProfile* p = GetEditableProfile()) p->SetFrameRate(GetFrameRateOfItem(cmbFrameRate->ItemIndex()));
}

// The common path of the lists whose item values are the numbers themselves: obtain the editable
// profile, pass the picked value to the given setter, then call the matching notification with the
// profile already changed.
void TProfileEditorFrame::SetFromList(skin::TspSkinComboBox* list, void (AVProfile::*set)(int),
                                      void (TProfileEditorFrame::*changed)(AVProfile*)) {
  if (Updating) return;
  AVProfile* p = GetEditableProfile();
  if (!p) return;
  (p->*set)(GetItemValue(list, list->ItemIndex()));
  (this->*changed)(p);
}

void TProfileEditorFrame::cmbChannelsClick() {
  SetFromList(cmbChannels, &AVProfile::SetChannels, &TProfileEditorFrame::ChannelsChanged);
}
void TProfileEditorFrame::cmbSampleSizeClick() {
  SetFromList(cmbSampleSize, &AVProfile::SetSampleSize, &TProfileEditorFrame::SampleSizeChanged);
}
void TProfileEditorFrame::cmbSampleRateClick() {
  SetFromList(cmbSampleRate, &AVProfile::SetSampleRate, &TProfileEditorFrame::SampleRateChanged);
}
void TProfileEditorFrame::cmbAudioBitrateClick() {
  SetFromList(cmbAudioBitrate, &AVProfile::SetAudioBitrate, &TProfileEditorFrame::AudioBitrateChanged);
}

void TProfileEditorFrame::spVideoBitrateChange() {
  if (Updating) return;
  // The field is in kbps and the profile in bit/s: 32 becomes 32000. The field's maximum of 16000
  // gives 16000000, well within an int.
  if (AVProfile* p = GetEditableProfile()) p->SetVideoBitrate(static_cast<int>(spVideoBitrate->Value() * 1000.0));
}

// Runs for a change of either field, also in the middle of typing, so it takes the numbers as they
// are. Raising and rounding them here would disturb the typing; ExitSize does that once the field
// is left.
void TProfileEditorFrame::spWidthChange() {
  if (Updating) return;
  AVProfile* p = GetEditableProfile();
  if (!p) return;
  Updating = true;
  CustomWidth = spWidth->Value();
  CustomHeight = spHeight->Value();
  cmbFrameSize->SetItemIndex(FindFrameSizeItem(CustomWidth, CustomHeight, 0));
  p->SetHeight(spHeight->Value());
  p->SetWidth(spWidth->Value());
  Updating = false;
}

void TProfileEditorFrame::ExitSize(bool width) {
  if (Updating) return;
  AVProfile* p = GetEditableProfile();
  if (!p) return;
  Updating = true;
  skin::TspSkinSpinEdit* spin = width ? spWidth : spHeight;
  int v = spin->Value();
  // Zero is kept, as it means the source's size; other values are raised to at least 16 and then
  // rounded down to a multiple of 8. So 5 becomes 16 and 325 becomes 320.
  if (v < 16 && v != 0) v = 16;
  v = v / 8 * 8;
  (width ? CustomWidth : CustomHeight) = v;
  // With Updating set, the change handler ignores this correction, so the remembered size, the
  // list selection and the profile are brought up to date here.
  spin->SetValue(v);
  cmbFrameSize->SetItemIndex(FindFrameSizeItem(spWidth->Value(), spHeight->Value(), 0));
  // Only the corrected dimension is written; the other one did not change.
  if (width)
    p->SetWidth(v);
  else
    p->SetHeight(v);
  Updating = false;
}

void TProfileEditorFrame::spWidthExit() { ExitSize(true); }
void TProfileEditorFrame::spHeightExit() { ExitSize(false); }

void TProfileEditorFrame::cmbFrameSizeClick() {
  if (Updating) return;
  AVProfile* p = GetEditableProfile();
  if (!p) return;
  const int i = cmbFrameSize->ItemIndex();
  if (i < 0) return;
  // Without the flag, setting the width below would run spWidthChange with the new width and the
  // old height, and that mixed pair would be stored as the custom size and written to the profile.
  Updating = true;
  const auto [w, h] = GetFrameSizeOfItem(i);
  // If the fields already show the picked size, there is nothing to write. Picking the original
  // item puts 0 into both fields.
  if (w != spWidth->Value() || h != spHeight->Value()) {
    spWidth->SetValue(w);
    spHeight->SetValue(h);
    p->SetHeight(h);
    p->SetWidth(w);
  }
  Updating = false;
}

void TProfileEditorFrame::btnSaveClick() {
  if (!ProfileList) return;
  QString name;
  if (AskProfileName(window(), name) != vcl::mrOk) return;
  XMLProfile* created = ProfileList->Add();
  if (!created) return;
  // The source is the custom profile at index 0, for which alone the Save button is enabled. The
  // custom profile itself stays in the list.
  created->Assign(ProfileList->Get(0));
  created->SetName(name.toStdString());
  // The new profile and its item are both appended, so they share the index Count() - 1 that is
  // shown next.
  cmbProfiles->AddItem(name);
  ShowProfile(ProfileList->Count() - 1);
  Modified = true;
}

void TProfileEditorFrame::btnDeleteClick() {
  if (!ProfileList) return;
  const int index = GetProfileIndex();
  if (index < 0 || index >= ProfileList->Count()) return;
  if (vcl::MessageBox(window(), TextDeleteQuestion, QString(), vcl::MB_YESNO | vcl::MB_ICONQUESTION) != vcl::IDYES)
    return;
  // The profile and its item are removed together to keep the indexes equal. The deletion takes
  // effect at once; cancelling the editor undoes it through the snapshot.
  ProfileList->Delete(index);
  cmbProfiles->Combo()->removeItem(index);
  // The profile that moved into the gap is shown, or the new last one if the end was deleted: with
  // four profiles, deleting index 1 shows index 1 again, and deleting index 3 shows index 2.
  ShowProfile(std::min(index, ProfileList->Count() - 1));
  Modified = true;
}

}  // namespace orb
