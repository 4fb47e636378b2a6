#pragma once
// A movie's descriptive metadata: the item list ('ilst') of a 'meta' atom with the handler
// 'mdir', read into items, and the metadata record made from them (shared with the writer).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "qxcom/comptr.h"
#include "qxcom/picture.h"
#include "reader/stream_reader.h"

namespace QTReader {

enum MetaValueKind : int { kMetaNone = 0, kMetaNumber = 1, kMetaInteger = 2, kMetaText = 3, kMetaPicture = 4 };

// One child of an item list as read.
struct CQTMetaItem {
  double number = 0.0;
  int64_t integer = 0;
  std::u16string text;
  // The encoded image of a picture item (JPEG, PNG or BMP), kept as read: only the cover that
  // wins is ever decoded, and only when asked for.
  std::vector<uint8_t> image;
  int kind = kMetaNone;
  uint32_t tag = 0;
  uint32_t locale = 0;
};

using CQTMetaList = std::vector<CQTMetaItem>;

struct CQTMarker {
  double position = 0, length = 0;
  std::u16string label, note;
};

// The metadata record of a movie.
struct CQTMetadata {
  std::u16string copyright, title, artist, album, comments, composer, url, encodedBy, genre, originalArtist;
  LONG year = 0;
  LONG track = 0;
  std::vector<std::pair<std::u16string, std::u16string>> additional;  // written only
  std::vector<CQTMarker> markers;                                      // written only
  qxcom::ComPtr<IPictureDisp> picture;                                 // written only
  std::vector<uint8_t> cover;  // the encoded image of the last 'covr' item as read
};

// The cover of a record as read, decoded now: a bitmap picture, or null when it has none or it
// does not decode.
qxcom::ComPtr<IPictureDisp> CoverPicture(const CQTMetadata& m);

// Reads a 'meta' payload into items. False when an atom header inside cannot be read: the scan
// ends there and `items` keeps what was read before it.
bool ReadMeta(StreamReader::IStreamReader* payload, CQTMetaList* items);
// Reads a 'udta' payload: each 'meta' child replaces `items` (and sets *found). False when an
// atom header inside cannot be read: the scan ends there, keeping what was read before it.
bool ReadUserData(StreamReader::IStreamReader* payload, CQTMetaList* items, bool* found);

// One item from a child of an item list; false when the child gives no item.
bool ReadItem(uint32_t tag, const uint8_t* payload, size_t size, CQTMetaItem* item);

// The record from the items: for each tag of the table the last item with it wins.
CQTMetadata MetadataFrom(const CQTMetaList& items);

// The year at the start of a '©day' text ("2008-05-01" gives 2008, no leading number 0).
LONG YearOf(std::u16string_view text);

}  // namespace QTReader
