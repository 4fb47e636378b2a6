#pragma once
// CQTTextTrack: a 'text' or 'tx3g' track, whose samples are timed texts. Its texts serve as the
// chapters of the track that names it in a 'chap' reference and as subtitles that the family's
// subtitle painter draws into the video frames read.
#include <string>
#include <vector>

#include "qx/family_codecs.h"
#include "reader/track.h"

namespace QTReader {

using CQTTextSettings = QXSubtitleStyle;

class CQTTextTrack final : public CQTTrack {
 public:
  explicit CQTTextTrack(const TrackContext& context) : CQTTrack(context, nullptr) {}
  ~CQTTextTrack() override;

  int Kind() const override { return kKindText; }
  qxcom::ComPtr<IQXMediaFormat> GetFormat() override { return {}; }
  CQTTextTrack* Text() override { return this; }

  // The timed texts of the samples, read from the file the first time.
  const std::vector<CQTTimedText>& Items();
  const CQTTextSettings& Settings() const { return settings_; }
  // Changes a setting and hands it to the painter when there is one.
  void SetTop(bool v);
  void SetColor(ULONG v);
  void SetAlpha(LONG v);
  void SetFontName(std::u16string_view v);
  void SetFontSize(double v);
  void SetBold(bool v);
  void SetItalic(bool v);
  void SetUnderline(bool v);
  void SetStrikeout(bool v);

  // Draws the subtitle of the frame's time into it; nothing when no painter can be made.
  void Draw(IUnknown* frame);
  // The settings text the painter takes.
  std::u16string SettingsText();

  // The text of one sample: a 16-bit length, then that many bytes (at most what the sample
  // holds) of UTF-8, or of UTF-16 when they start with a byte-order mark; a zero ends it early.
  static std::u16string DecodeSample(const uint8_t* bytes, size_t size);

 private:
  void BuildItems();

  CQTTextSettings settings_;
  std::vector<CQTTimedText> items_;
  bool built_ = false;
  qxcom::ComPtr<IQXSubtitlePainter> painter_;
};

}  // namespace QTReader
