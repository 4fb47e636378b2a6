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

// How much text the text tracks of a movie may read and keep. Every byte read is a byte of a
// sample in the file, so a movie reads no more than its file holds unless many samples name
// the same bytes; the fixed caps bound the reads and the memory, and chapter lists copied to
// other tracks have caps of their own. Texts past the caps are left out; the movie still opens.
constexpr uint64_t kMaxTextBytes = uint64_t{16} << 20;
constexpr uint64_t kMaxTextItems = uint64_t{1} << 18;

struct TextBudget {
  uint64_t items = kMaxTextItems;
  uint64_t bytes = kMaxTextBytes;
  uint64_t copiedItems = kMaxTextItems;
  uint64_t copiedUnits = kMaxTextBytes / 2;

  static TextBudget ForFile(uint64_t fileSize) {
    TextBudget b;
    if (fileSize < b.bytes) b.bytes = fileSize;
    return b;
  }
  // One item made of `read` bytes of the file; false (nothing taken) when it does not fit.
  bool TakeRead(uint64_t read) {
    if (items == 0 || read > bytes) return false;
    --items;
    bytes -= read;
    return true;
  }
  // A copy of a list of `n` items holding `units` text characters.
  bool TakeCopy(uint64_t n, uint64_t units) {
    if (n > copiedItems || units > copiedUnits) return false;
    copiedItems -= n;
    copiedUnits -= units;
    return true;
  }
};

class CQTTextTrack final : public CQTTrack {
 public:
  explicit CQTTextTrack(const TrackContext& context) : CQTTrack(context, nullptr) {}
  ~CQTTextTrack() override;

  int Kind() const override { return kKindText; }
  qxcom::ComPtr<IQXMediaFormat> GetFormat() override { return {}; }
  CQTTextTrack* Text() override { return this; }

  // The timed texts of the samples, read from the file the first time (within a budget of its
  // own when BuildItems was not called).
  const std::vector<CQTTimedText>& Items();
  // Reads the timed texts of the samples while the budget lasts; the texts past it are left
  // out and counted (false when any were).
  bool BuildItems(TextBudget* budget);
  // The texts BuildItems left out for want of budget.
  uint64_t DroppedItems() const { return dropped_; }
  // The characters of all texts of the items.
  uint64_t TextUnits() const { return units_; }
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
  CQTTextSettings settings_;
  std::vector<CQTTimedText> items_;
  uint64_t units_ = 0;
  uint64_t dropped_ = 0;
  bool built_ = false;
  qxcom::ComPtr<IQXSubtitlePainter> painter_;
};

}  // namespace QTReader
