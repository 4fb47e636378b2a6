#pragma once
// The profile editor: a modal window in which the user picks an output profile, changes its
// video and audio settings through preset lists and number fields, saves the settings as a new
// named profile and deletes named profiles; and the small dialog that asks for a new profile's
// name.
//
// The editor never changes a named profile: profile 0 of the list is the custom profile, and
// every change made in the controls goes to it after the profile shown at that moment has been
// copied into it. Named profiles (index 1 and up) are only created from the custom profile and
// deleted. Cancel restores the whole list as it was when the window opened.
//
// Every text comes from the language layer (the forms "SWFProfileFrame", "frmSWFProfileEditor"
// and "ProfileNameForm", keyed by control name, and IDS_0 .. IDS_4), English when no language
// file has them. GUI thread only.
#include <memory>
#include <string>
#include <vector>

#include "lang/silang.h"
#include "orb/profile_list.h"
#include "skin/skin_controls.h"

namespace orb {

// What the editor's windows stand on: the program's language dispatcher and skin container
// (either may be null: English texts, the plain look).
struct ProfileEditorEnvironment {
  lang::TsiLangDispatcher* Language = nullptr;
  skin::TspSkinData* Skin = nullptr;
};
ProfileEditorEnvironment& ProfileEditorSettings();

// Opens the editor modally on the list with the profile at index shown, unless one is open.
// On OK index becomes the profile chosen in it, on Cancel -1 (and the list is restored);
// customChosen becomes true when profile 0 is chosen as the window closes, modified when
// profiles were saved or deleted (neither is ever set false).
void ShowProfileEditor(XMLProfileList* list, int& index, bool& customChosen, bool& modified);
// Ends an open editor as if Cancel had been pressed.
void CloseProfileEditor();

class TfrmSWFProfileEditor;
// The open editor, none when there is none.
TfrmSWFProfileEditor* OpenProfileEditor();

// A plain container (the class library's frame): the form's skin shows through it, and the
// skinned form hands its container to the controls inside.
class TProfileEditorFrame : public QWidget {
 public:
  explicit TProfileEditorFrame(QWidget* parent = nullptr);
  ~TProfileEditorFrame() override;

  // ---- State ----
  XMLProfileList* ProfileList = nullptr;  // not owned
  std::string Snapshot;                   // the list's XML when it was bound
  int CustomWidth = 320, CustomHeight = 240;
  bool Updating = false;
  bool Modified = false;
  QString TextDeleteQuestion, TextCustom, TextOriginal, TextMono, TextStereo;

  // ---- Controls ----
  skin::TspSkinStdLabel *lblProfile, *lblVideoCodec, *lblFrameSize, *lblWidth, *lblHeight, *lblFrameRate,
      *lblVideoBitrate, *lblAudioCodec, *lblSampleRate, *lblChannels, *lblSampleSize, *lblAudioBitrate;
  skin::TspSkinComboBox *cmbProfiles, *cmbVideoCodec, *cmbFrameSize, *cmbFrameRate, *cmbAudioCodec, *cmbSampleRate,
      *cmbChannels, *cmbSampleSize, *cmbAudioBitrate;
  skin::TspSkinSpinEdit *spWidth, *spHeight, *spVideoBitrate;
  skin::TspSkinButton *btnSave, *btnDelete, *btnAdvanced;
  lang::TsiLang* Language() const { return lang_.get(); }

  // ---- Operations ----
  virtual void SetProfileList(XMLProfileList* list);
  virtual void RestoreProfiles();
  virtual bool SaveProfiles(const std::string& path);
  virtual void ProfileShown(AVProfile* profile) { (void)profile; }
  virtual void FillProfileList();
  virtual void FillVideoCodecs(AVProfile* profile);
  virtual void FillAudioCodecs(AVProfile* profile);
  virtual void FillFrameSizes();
  virtual void FillFrameRates();
  virtual void FillSampleSizes();
  virtual void FillChannels(AVProfile* profile);
  virtual void FillSampleRates(AVProfile* profile);
  virtual void FillAudioBitrates(AVProfile* profile);
  virtual void VideoCodecChanged(AVProfile* profile) { (void)profile; }
  virtual void AudioCodecChanged(AVProfile* profile) { FillAudioBitrates(profile); }
  virtual void ChannelsChanged(AVProfile* profile) { FillAudioBitrates(profile); }
  virtual void AudioBitrateChanged(AVProfile* profile) { (void)profile; }
  virtual void SampleSizeChanged(AVProfile* profile) { FillAudioBitrates(profile); }
  virtual void SampleRateChanged(AVProfile* profile) { FillAudioBitrates(profile); }

  void ShowProfile(int index);
  // Profile 0, after the shown profile has been copied into it; none when it is no AVProfile.
  AVProfile* GetEditableProfile();
  int GetProfileIndex() const { return cmbProfiles->ItemIndex(); }
  // (width, height) of a frame-size item: (0, 0) for Original, the custom size for Custom.
  std::pair<int, int> GetFrameSizeOfItem(int index) const;
  double GetFrameRateOfItem(int index) const;
  int FindFrameSizeItem(int width, int height, int def) const;
  int FindFrameRateItem(double rate, int def) const;
  int FindVideoCodecItem(const VideoFormatHandler* handler, int def) const;
  int FindAudioCodecItem(const AudioFormatHandler* handler) const;
  static int FindItemByValue(const skin::TspSkinComboBox* list, int value, int def);
  static int GetItemValue(const skin::TspSkinComboBox* list, int index);

  // ---- Event handlers ----
  void cmbProfilesClick();
  void cmbVideoCodecClick();
  void cmbAudioCodecClick();
  void cmbFrameRateClick();
  void cmbChannelsClick();
  void cmbSampleSizeClick();
  void cmbSampleRateClick();
  void cmbAudioBitrateClick();
  void spVideoBitrateChange();
  void spWidthChange();
  void spWidthExit();
  void spHeightExit();
  void cmbFrameSizeClick();
  void btnSaveClick();
  void btnDeleteClick();

 private:
  AVProfile* ProfileAt(int index) const;
  void ExitSize(bool width);
  // A list's value into the custom profile through the setter, then the change hook.
  void SetFromList(skin::TspSkinComboBox* list, void (AVProfile::*set)(int),
                   void (TProfileEditorFrame::*changed)(AVProfile*));
  std::unique_ptr<lang::TsiLang> lang_;
  std::vector<std::unique_ptr<VideoFormatHandler>> videoHandlers_;
  std::vector<std::unique_ptr<AudioFormatHandler>> audioHandlers_;
  // Whether Snapshot holds the list as bound (an empty list has an empty snapshot).
  bool snapshotTaken_ = false;
};

// Reads IDS_0 .. IDS_4 of the frame's language component into its text fields.
void LoadProfileEditorTexts(TProfileEditorFrame& frame);

class TfrmSWFProfileEditor : public vcl::TForm {
 public:
  explicit TfrmSWFProfileEditor(QWidget* owner = nullptr);
  ~TfrmSWFProfileEditor() override;
  TProfileEditorFrame* SWFProfileFrame;
  skin::TspSkinButton *btnOk, *btnCancel;

 private:
  std::unique_ptr<lang::TsiLang> lang_;
  skin::TspDynamicSkinForm* skinForm_;
};

class TProfileNameForm : public vcl::TForm {
 public:
  explicit TProfileNameForm(QWidget* owner = nullptr);
  ~TProfileNameForm() override;
  skin::TspSkinStdLabel* lblName;
  skin::TspSkinEdit* edName;
  skin::TspSkinButton *btnOk, *btnCancel;

 private:
  std::unique_ptr<lang::TsiLang> lang_;
  skin::TspDynamicSkinForm* skinForm_;
};

// Asks for a profile name, starting with name; on OK name becomes the text entered. Returns
// the modal result (mrOk or mrCancel).
int AskProfileName(QWidget* owner, QString& name);

}  // namespace orb
