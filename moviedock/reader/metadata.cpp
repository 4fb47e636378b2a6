/*
 * Turns the raw bytes of 'meta' and 'udta' atoms into typed items, and folds those items into one
 * metadata record. Control runs from ReadUserData through ReadMeta and ReadItemList down to
 * ReadItem, which decodes a single child from memory. MetadataFrom then picks record fields by
 * tag, with YearOf parsing the date text, and CoverPicture decodes the stored image as a separate,
 * later step. No state is kept between calls: results live in the caller's list, and damage is
 * reported by a false return beside whatever was already stored there.
 */
#include "reader/metadata.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>

#include "qxbytes/bytes.h"
#include "qxcom/oleauto.h"
#include "reader/atoms.h"

namespace QTReader {

using StreamReader::IStreamReader;

namespace {

// The item types read into the list: those the record takes, and others accepted and unused.
constexpr uint32_t kItemTypes[] = {
    CopyrightAtom("nam"), CopyrightAtom("ART"), CopyrightAtom("alb"), CopyrightAtom("cmt"), Atom("cprt"),
    CopyrightAtom("wrt"), CopyrightAtom("too"), Atom("aArt"),         Atom("aART"),         CopyrightAtom("gen"),
    Atom("purl"),
    CopyrightAtom("day"), Atom("trkn"),         Atom("covr"),         Atom("catg"),         Atom("desc"),
    Atom("disk"),         Atom("egid"),         Atom("gnre"),         Atom("keyw"),         Atom("pcst"),
    Atom("pgap"),         Atom("purd"),         Atom("rtng"),         Atom("stik"),         Atom("tmpo"),
    Atom("tven"),         Atom("tves"),         Atom("tvnn"),         Atom("tvsh"),         Atom("tvsn"),
    CopyrightAtom("grp"), CopyrightAtom("lyr"),
};

bool Accepted(uint32_t type) { return std::find(std::begin(kItemTypes), std::end(kItemTypes), type) != std::end(kItemTypes); }

// Well-known data types of the 'data' atom.
enum DataType : uint32_t {
  kImplicit = 0,
  kUtf8 = 1,
  kUtf16 = 2,
  kUtf8Sort = 4,
  kUtf16Sort = 5,
  kJpeg = 13,
  kPng = 14,
  kSignedInt = 21,
  kUnsignedInt = 22,
  kFloat32 = 23,
  kFloat64 = 24,
  kBmp = 27,
};

// A big-endian integer of 1, 2, 4 or 8 bytes.
bool IntegerOf(const qxbytes::BeReader& v, bool isSigned, int64_t* out) {
  // The length must match exactly, so 3 bytes give no integer. The byte FF gives -1 when signed
  // and 255 when unsigned.
  switch (v.size()) {
    case 1: *out = isSigned ? int64_t{static_cast<int8_t>(v.U8(0))} : int64_t{v.U8(0)}; return true;
    case 2: *out = isSigned ? int64_t{static_cast<int16_t>(v.U16(0))} : int64_t{v.U16(0)}; return true;
    case 4: *out = isSigned ? int64_t{static_cast<int32_t>(v.U32(0))} : int64_t{v.U32(0)}; return true;
    // An unsigned value above the int64_t maximum comes out negative here, whatever isSigned says.
    case 8: *out = static_cast<int64_t>(v.U64(0)); return true;
    default: return false;
  }
}

// Reads an 'ilst' payload; false when a child header cannot be read.
bool ReadItemList(IStreamReader* list, CQTMetaList* items) {
  list->Seek(0);
  // Fewer than 8 bytes at the end cannot hold a header and are ignored, not treated as damage.
  while (list->Position() + 8 <= list->Size()) {
    AtomHeader h;
    if (!ReadAtomHeader(list, &h)) return false;
    if (Accepted(h.type)) {
      auto child = PayloadWindow(list, h);
      std::vector<uint8_t> bytes;
      // A child that cannot be read whole or gives no item is skipped alone; only a bad header
      // ends the scan with false.
      if (ReadAll(child.get(), &bytes, kMaxTableBytes)) {
        CQTMetaItem item;
        if (ReadItem(h.type, bytes.data(), bytes.size(), &item)) items->push_back(std::move(item));
      }
    }
    // Compared by subtraction, so that a huge declared payload cannot overflow the sum in the seek
    // below.
    if (h.payload >= list->Size() - h.start) break;
    list->Seek(h.start + h.payload);
  }
  return true;
}

}  // namespace

bool ReadItem(uint32_t tag, const uint8_t* payload, size_t size, CQTMetaItem* item) {
  const qxbytes::BeReader r(payload, size);
  // The first child must be a 'data' atom.
  uint64_t atomSize = r.U32(0);
  if (!r.Has(0, 8) || r.U32(4) != Atom("data")) return false;
  size_t header = 8;
  // A size of 1 means that the real size follows as 64 bits, which makes the header 16 bytes long;
  // 0 means that the atom runs to the end of the payload.
  if (atomSize == 1) {
    atomSize = r.U64(8);
    header = 16;
  } else if (atomSize == 0) {
    atomSize = size;
  }
  // A size smaller than its own header would make the subtraction below wrap around.
  if (atomSize < header) return false;
  // The declared size is cut to the bytes present: 100 declared in a payload of 40 leaves 32 after
  // the 8-byte header.
  const qxbytes::BeReader data = r.Sub(header, static_cast<size_t>(std::min<uint64_t>(atomSize, size) - header));
  if (data.size() < 8) return false;
  const uint32_t typeWord = data.U32(0);
  if (typeWord >> 24) return false;  // a version other than 0
  uint32_t type = typeWord & 0xFFFFFF;
  // From here on a false return leaves the item partly filled, so callers must drop it, as
  // ReadItemList does.
  item->tag = tag;
  item->locale = data.U32(4);
  const qxbytes::BeReader value = data.Sub(8, data.size() - 8);
  static constexpr uint32_t kTypes[] = {kImplicit, kUtf8, kUtf16, kUtf8Sort, kUtf16Sort, kJpeg,
                                        kPng,      kSignedInt, kUnsignedInt, kFloat32, kFloat64, kBmp};
  if (std::find(std::begin(kTypes), std::end(kTypes), type) == std::end(kTypes) || value.size() == 0) return false;
  // An implicit value of 4 or more bytes is read as an unsigned integer, which also leads it to
  // the 'trkn' and 'disk' case below.
  if (type == kImplicit && value.size() >= 4) type = kUnsignedInt;

  switch (type) {
    case kUtf8: {
      item->text = qxcom::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(value.data()), value.size()));
      if (!item->text.empty()) item->kind = kMetaText;
      break;
    }
    // The units are appended, so the item must come in fresh. An odd last byte is dropped: 5 bytes
    // give two units.
    case kUtf16: {
      // Big-endian 16-bit code units, as the data type defines them.
      for (size_t i = 0; i + 2 <= value.size(); i += 2) item->text += static_cast<char16_t>(value.U16(i));
      if (!item->text.empty()) item->kind = kMetaText;
      break;
    }
    case kJpeg:
    case kPng:
    case kBmp:
      // Which of the three formats it was is not recorded; CoverPicture passes on the bytes alone.
      item->image.assign(value.data(), value.data() + value.size());
      item->kind = kMetaPicture;
      break;
    case kSignedInt:
    case kUnsignedInt: {
      if (tag == Atom("trkn") || tag == Atom("disk")) {
        // 0, the number (16 bits), the count (16 bits) and padding.
        if (value.size() >= 4) {
          // The bytes 00 00 00 03 00 0C give 3; the count of 12 is not kept.
          item->integer = value.U16(2);
          item->kind = kMetaInteger;
        }
      } else if (IntegerOf(value, type == kSignedInt, &item->integer)) {
        item->kind = kMetaInteger;
      }
      break;
    }
    case kFloat32:
      if (value.size() == 4) {
        item->number = std::bit_cast<float>(value.U32(0));
        item->kind = kMetaNumber;
      }
      break;
    case kFloat64:
      if (value.size() == 8) {
        item->number = std::bit_cast<double>(value.U64(0));
        item->kind = kMetaNumber;
      }
      break;
    default:
      break;  // sort texts and short implicit values: an item without value
  }
  // True also for an item whose kind stayed kMetaNone. It still joins the list, where MetadataFrom
  // lets it reset an earlier value of the same tag.
  return true;
}

bool ReadMeta(IStreamReader* payload, CQTMetaList* items) {
  items->clear();
  payload->Seek(0);
  // The ISO form starts with a version and flags word of 0, the QuickTime form with a child.
  while (payload->Remaining() >= 4) {
    // Zero words are skipped however many there are. The first other word is the size of a child,
    // so the position goes back to it.
    const uint64_t at = payload->Position();
    if (payload->ReadBE32() != 0) {
      payload->Seek(at);
      break;
    }
  }
  uint32_t handler = 0;
  // An 'ilst' counts only after an 'hdlr' naming 'mdir'. A list before it is passed over, and a
  // later 'hdlr' of another type shuts out the lists that follow.
  bool haveHandler = false;
  while (payload->Position() + 8 <= payload->Size()) {
    AtomHeader h;
    if (!ReadAtomHeader(payload, &h)) return false;
    auto child = PayloadWindow(payload, h);
    if (h.type == Atom("hdlr")) {
      // The handler type comes after the version and flags word and one more 32-bit field.
      child->Seek(8);
      handler = child->ReadBE32();
      haveHandler = true;
    } else if (h.type == Atom("ilst") && haveHandler && handler == Atom("mdir")) {
      CQTMetaList list;
      const bool whole = ReadItemList(child.get(), &list);
      *items = std::move(list);  // the last qualifying list is used
      // Checked only after the move, so the items read before the damage reach the caller.
      if (!whole) return false;
    }
    if (h.payload >= payload->Size() - h.start) break;
    // The seek is absolute, so it does not matter how much of the child was read.
    payload->Seek(h.start + h.payload);
  }
  return true;
}

bool ReadUserData(IStreamReader* payload, CQTMetaList* items, bool* found) {
  payload->Seek(0);
  while (payload->Position() + 8 <= payload->Size()) {
    AtomHeader h;
    if (!ReadAtomHeader(payload, &h)) return false;
    if (h.type == Atom("meta")) {
      auto child = PayloadWindow(payload, h);
      *found = true;
      // *found is already set when this fails, so CQTMovie still makes a record from the items
      // kept.
      if (!ReadMeta(child.get(), items)) return false;
    }
    if (h.payload >= payload->Size() - h.start) break;
    payload->Seek(h.start + h.payload);
  }
  return true;
}

LONG YearOf(std::u16string_view text) {
  std::string ascii;
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  // Copying stops at the first character outside ASCII, since from_chars takes plain chars.
  for (; i < text.size() && text[i] < 0x80; ++i) ascii += static_cast<char>(text[i]);
  double value = 0;
  const char* begin = ascii.c_str();
  // from_chars accepts a leading minus but not a plus.
  if (*begin == '+') ++begin;
  const auto r = std::from_chars(begin, ascii.c_str() + ascii.size(), value);
  // from_chars also parses "inf" and "nan", which have no year. A number too large for a double is
  // an error and gives 0 as well.
  if (r.ec != std::errc() || !std::isfinite(value)) return 0;
  const double t = std::trunc(value);
  // Clamped before the cast, because converting a double outside the range of LONG is undefined:
  // "99999999999" gives the maximum.
  if (t >= static_cast<double>(std::numeric_limits<LONG>::max())) return std::numeric_limits<LONG>::max();
  if (t <= static_cast<double>(std::numeric_limits<LONG>::min())) return std::numeric_limits<LONG>::min();
  return static_cast<LONG>(t);
}

CQTMetadata MetadataFrom(const CQTMetaList& items) {
  CQTMetadata m;
  struct TextRow {
    uint32_t tag;
    std::u16string CQTMetadata::*field;
  };
  // Two tags fill originalArtist, so between them the later item in the list decides, not the row
  // order here.
  static const TextRow kTexts[] = {
      {CopyrightAtom("nam"), &CQTMetadata::title},    {CopyrightAtom("ART"), &CQTMetadata::artist},
      {CopyrightAtom("alb"), &CQTMetadata::album},    {CopyrightAtom("cmt"), &CQTMetadata::comments},
      {Atom("cprt"), &CQTMetadata::copyright},        {CopyrightAtom("wrt"), &CQTMetadata::composer},
      {CopyrightAtom("too"), &CQTMetadata::encodedBy}, {Atom("aArt"), &CQTMetadata::originalArtist},
      // The album artist as other programs write it (and this one now does); 'aArt' is what
      // its earlier files hold.
      {Atom("aART"), &CQTMetadata::originalArtist},
      {CopyrightAtom("gen"), &CQTMetadata::genre},    {Atom("purl"), &CQTMetadata::url},
  };
  for (const CQTMetaItem& item : items) {
    for (const TextRow& row : kTexts)
      if (item.tag == row.tag) m.*row.field = item.kind == kMetaText ? item.text : std::u16string();
    // A later item that is not text sets the year back to 0, just as it empties a text field
    // above.
    if (item.tag == CopyrightAtom("day")) m.year = item.kind == kMetaText ? YearOf(item.text) : 0;
    // The kind needs no check: the integer stays 0 unless ReadItem stored a 16-bit track number.
    if (item.tag == Atom("trkn")) m.track = static_cast<LONG>(item.integer);
    if (item.tag == Atom("covr")) m.cover = item.kind == kMetaPicture ? item.image : std::vector<uint8_t>();
  }
  return m;
}

qxcom::ComPtr<IPictureDisp> CoverPicture(const CQTMetadata& m) {
  qxcom::ComPtr<IPictureDisp> picture;
  if (m.cover.empty() || FAILED(qxcom::CreateBitmapPicture(m.cover.data(), m.cover.size(), picture.put())))
    return nullptr;
  return picture;
}

}  // namespace QTReader
