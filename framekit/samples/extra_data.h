/*
 * Holds a file's descriptive tags behind a COM dual interface. Each text tag is a Text, a
 * move-only owner of one BSTR, and its accessors only forward to Get and Set, so string ownership
 * is settled in one place. Pairs and markers lie in vectors and are addressed by index through the
 * interface. The Text members free themselves; the picture is a bare COM pointer and does not.
 */
#pragma once
// CQXExtraData: descriptive metadata of a media file (text tags, year, track, cover picture,
// name/value pairs and markers). Not a sample.
#include <vector>

#include "qx/framekit.h"

namespace framekit {

// An owned BSTR that may be none (null) or empty, as the metadata keeps them.
class Text {
 public:
  Text() = default;
  // Takes over b without copying it: b must come from the SysAllocString family, and the caller
  // must not free it afterwards.
  explicit Text(BSTR b) : b_(b) {}
  // Copying is deleted because two owners of one BSTR would both free it.
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  // The source is left null, so its destructor frees nothing.
  Text(Text&& o) noexcept : b_(o.b_) { o.b_ = nullptr; }
  // The swap hands the old string to o, whose destructor frees it later; moving an object onto
  // itself changes nothing.
  Text& operator=(Text&& o) noexcept {
    std::swap(b_, o.b_);
    return *this;
  }
  ~Text() { SysFreeString(b_); }
  // A zero-length BSTR, distinct from null. If its allocation fails, the Text holds none instead.
  static Text Empty() { return Text(SysAllocStringLen(u"", 0)); }

  // A copy of the argument up to its first zero character; none for a null argument.
  HRESULT Set(BSTR value);
  // A new copy of the stored string (none when none is stored).
  HRESULT Get(BSTR* value) const;

 private:
  BSTR b_ = nullptr;
};

class CQXExtraData : public qxcom::ComClass<CQXExtraData, qxcom::Dual<IQXExtraData>> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXExtraData;
  static constexpr const char16_t* kName = u"CQXExtraData";

  CQXExtraData();
  ~CQXExtraData() override;

  HRESULT get_Album(BSTR* v) override { return album_.Get(v); }
  HRESULT put_Album(BSTR v) override { return album_.Set(v); }
  HRESULT get_Artist(BSTR* v) override { return artist_.Get(v); }
  HRESULT put_Artist(BSTR v) override { return artist_.Set(v); }
  HRESULT get_Comments(BSTR* v) override { return comments_.Get(v); }
  HRESULT put_Comments(BSTR v) override { return comments_.Set(v); }
  HRESULT get_Copyright(BSTR* v) override { return copyright_.Get(v); }
  HRESULT put_Copyright(BSTR v) override { return copyright_.Set(v); }
  HRESULT get_Title(BSTR* v) override { return title_.Get(v); }
  HRESULT put_Title(BSTR v) override { return title_.Set(v); }
  HRESULT get_Year(LONG* v) override;
  HRESULT put_Year(LONG v) override;
  HRESULT get_URL(BSTR* v) override { return url_.Get(v); }
  HRESULT put_URL(BSTR v) override { return url_.Set(v); }
  HRESULT get_Track(LONG* v) override;
  HRESULT put_Track(LONG v) override;
  HRESULT get_EncodedBy(BSTR* v) override { return encodedBy_.Get(v); }
  HRESULT put_EncodedBy(BSTR v) override { return encodedBy_.Set(v); }
  HRESULT get_Composer(BSTR* v) override { return composer_.Get(v); }
  HRESULT put_Composer(BSTR v) override { return composer_.Set(v); }
  HRESULT get_Genre(BSTR* v) override { return genre_.Get(v); }
  HRESULT put_Genre(BSTR v) override { return genre_.Set(v); }
  HRESULT get_OriginalArtist(BSTR* v) override { return originalArtist_.Get(v); }
  HRESULT put_OriginalArtist(BSTR v) override { return originalArtist_.Set(v); }
  HRESULT get_Picture(IPictureDisp** v) override;
  HRESULT put_Picture(IPictureDisp* v) override;
  HRESULT get_AdditionalCount(LONG* v) override;
  HRESULT GetAddParam(LONG index, BSTR* name, BSTR* value) override;
  HRESULT SetAddParam(LONG index, BSTR name, BSTR value) override;
  HRESULT DeleteAdditional(LONG index) override;
  HRESULT get_MarkerCount(LONG* v) override;
  HRESULT GetMarker(LONG index, double* position, double* length, BSTR* label, BSTR* note) override;
  HRESULT SetMarker(LONG index, double position, double length, BSTR label, BSTR note) override;
  HRESULT DeleteMarker(LONG index) override;
  HRESULT CreateDuplicate(IQXExtraData** v) override;

 private:
  // The Text members make a Pair movable but not copyable, so a vector of pairs cannot be copied
  // whole: a duplicate has to copy string by string. The same holds for Marker.
  struct Pair {
    Text name = Text::Empty();
    Text value = Text::Empty();
  };
  struct Marker {
    double position = 0.0;
    double length = 0.0;
    Text label = Text::Empty();
    Text note = Text::Empty();
  };
  void Clear();

  // The tags of a new object are zero-length strings, not null.
  Text album_ = Text::Empty(), artist_ = Text::Empty(), comments_ = Text::Empty(), copyright_ = Text::Empty(),
       title_ = Text::Empty(), url_ = Text::Empty(), encodedBy_ = Text::Empty(), composer_ = Text::Empty(),
       genre_ = Text::Empty(), originalArtist_ = Text::Empty();
  LONG year_ = 0;
  LONG track_ = 0;
  // No smart pointer guards this, so a reference held here has to be released by hand.
  IPictureDisp* picture_ = nullptr;
  std::vector<Pair> additional_;
  std::vector<Marker> markers_;
};

}  // namespace framekit
