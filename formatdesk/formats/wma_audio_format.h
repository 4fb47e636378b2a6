#pragma once
// CQXWMAAudioFormat: the Windows Media audio settings (MediaType 151). An encoding is picked
// from the codec format list rather than set value by value: the shared audio values act as
// filters (0: any) over the list, the entries that pass form the profile list, and ProfileNum
// selects one of them, which then supplies the values the gets report, the header and the
// extra data. Kept on purpose: CodecName names the stored tag, not the selected entry's, so a
// new object (tag 0, no filter) reports "Unknown name".
#include <array>
#include <cstring>
#include <functional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "formats/audio_format_impl.h"
#include "formats/wma_audio_codecs.h"

namespace formatdesk {

template <class Derived, class Interface>
class CQXWMAAudioFormatImpl : public CQXAudioFormatImpl<Derived, Interface> {
  using Base = CQXAudioFormatImpl<Derived, Interface>;
  using Media = CQXMediaFormatImpl<Derived, Interface>;

 public:
  // The selected entry's values; the stored filters when nothing is selected.
  HRESULT get_SampleRate(LONG* v) override {
    const CodecFormatEntry* e = Selected();
    return Base::Get(v, e ? static_cast<LONG>(e->sampleRate) : this->audio_.sampleRate);
  }
  HRESULT get_Bitrate(LONG* v) override {
    const CodecFormatEntry* e = Selected();
    return Base::Get(v, e ? static_cast<LONG>(e->bitrate) : this->audio_.bitrate);
  }
  HRESULT get_Channels(LONG* v) override {
    const CodecFormatEntry* e = Selected();
    return Base::Get(v, e ? static_cast<LONG>(e->channels) : this->audio_.channels);
  }
  HRESULT get_SampleSize(LONG* v) override {
    const CodecFormatEntry* e = Selected();
    return Base::Get(v, e ? static_cast<LONG>(e->bits) : this->audio_.sampleSize);
  }
  HRESULT get_ChannelsMask(LONG* v) override {
    const CodecFormatEntry* e = Selected();
    return Base::Get(v, e ? static_cast<LONG>(e->mask) : this->audio_.channelsMask);
  }

  // The filtering puts rebuild the profile list.
  HRESULT put_FormatTag(LONG v) override { return Rebuilt(Base::put_FormatTag(v)); }
  HRESULT put_SampleRate(LONG v) override { return Rebuilt(Base::put_SampleRate(v)); }
  HRESULT put_Channels(LONG v) override { return Rebuilt(Base::put_Channels(v)); }
  HRESULT put_SampleSize(LONG v) override { return Rebuilt(Base::put_SampleSize(v)); }
  HRESULT put_Bitrate(LONG v) override { return Rebuilt(Base::put_Bitrate(v)); }

  HRESULT get_ProfileCount(LONG* v) override { return Base::Get(v, static_cast<LONG>(profiles_.size())); }
  // The selected entry's codec name and format description; empty when nothing is selected.
  HRESULT get_ProfileName(BSTR* v) override {
    if (!v) return E_POINTER;
    *v = nullptr;
    const CodecFormatEntry* e = Selected();
    try {
      *v = qxcom::AllocBstr(e ? e->name + u" " + e->description : std::u16string());
    } catch (const std::bad_alloc&) {
    }
    return *v ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT get_ProfileNum(LONG* v) override { return Base::Get(v, profileNum_); }
  // Clamped into the list (-1 for an empty list). A new selection brings its extra data; the
  // present one keeps what ExtraData holds.
  HRESULT put_ProfileNum(LONG v) override { return Select(v, false); }
  // The selected entry's stream configuration; null when nothing is selected or none can be made.
  HRESULT get_ProfileData(IUnknown** v) override {
    if (!v) return E_POINTER;
    *v = nullptr;
    if (!Selected()) return S_OK;
    qxcom::ComPtr<IWMStreamConfig> config = codecs_.StreamConfig(profiles_[static_cast<size_t>(profileNum_)]);
    if (config) config->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(v));
    return S_OK;
  }

  // The selected entry's header; S_FALSE when nothing is selected. The speaker mask of the
  // stored values is filled in as for the other audio classes.
  HRESULT GetFormatHeader(BYTE** data, LONG* size) override {
    HRESULT hr = Base::BeginHeader(data, size);
    if (hr != S_OK) return hr;
    const CodecFormatEntry* e = Selected();
    if (!e) return S_FALSE;
    this->LayoutOrDefaultMask();
    return HandOutHeader(e->header, data, size);
  }

  // The audio defaults, then every filter off: the list holds every usable entry and the first
  // is selected. "QueryEnabled" stays as it is.
  HRESULT SetDefaultProperties() override {
    Base::SetDefaultProperties();
    this->audio_ = AudioSettings{0, 0, 0, 0, 0, 0, 0};
    RebuildProfileList();
    return S_OK;
  }

  // A new object with the same filters and the same selection: its list is rebuilt once, after
  // all the filters are in, and its extra data is that of the selected entry.
  HRESULT CreateDuplicate(IQXMediaFormat** result) override {
    if (!result) return S_OK;
    Media::CreateDuplicate(result);
    if (!*result) return S_OK;
    qxcom::ComPtr<IQXWMAAudioFormat> wma = Base::template FormatAs<IQXWMAAudioFormat>(*result);
    if (!wma) {
      (*result)->Release();
      *result = nullptr;
      return S_OK;
    }
    qxcom::Bstr name(u"QueryEnabled");
    wma->SetAddParam(name.get(), Flag(false));
    const AudioSettings& a = this->audio_;
    wma->put_FormatTag(a.formatTag);
    wma->put_SampleRate(a.sampleRate);
    wma->put_Bitrate(a.bitrate);
    wma->put_Channels(a.channels);
    wma->put_SampleSize(a.sampleSize);
    wma->put_BlockAlign(a.blockAlign);
    wma->put_ChannelsMask(a.channelsMask);
    wma->SetAddParam(name.get(), Flag(true));
    wma->put_ProfileNum(profileNum_);
    return S_OK;
  }

  // The shared values as the source reports them; from another Windows Media format also its
  // tag (which rebuilds the list) and its selection.
  HRESULT CopyPropertiesFrom(IQXMediaFormat* source) override {
    Base::CopyPropertiesFrom(source);
    qxcom::ComPtr<IQXWMAAudioFormat> wma = Base::template FormatAs<IQXWMAAudioFormat>(source);
    if (!wma) return S_OK;
    LONG tag = 0, profile = -1;
    wma->get_FormatTag(&tag);
    put_FormatTag(tag);
    wma->get_ProfileNum(&profile);
    put_ProfileNum(profile);
    return S_OK;
  }

  // The filters as stored (the gets report the selected entry instead) and the selection, so
  // that loading rebuilds the same list and selects the same entry. The standard part alone,
  // which older settings texts hold, narrows the list to entries like the selected one.
  //   <ExtendedSetting><ProfileFilters><FormatTag>..</FormatTag>...</ProfileFilters>
  //     <ProfileNum>..</ProfileNum></ExtendedSetting>
  HRESULT WriteExtendedSetting(std::u16string* text) override {
    if (!text) return E_POINTER;
    const AudioSettings& a = this->audio_;
    CXmlTextWriter writer;
    writer.OpenElement(u"ExtendedSetting");
    writer.OpenElement(u"ProfileFilters");
    for (const auto& [name, value] : FilterFields(a)) writer.WriteIntElement(name, value);
    writer.CloseElement(u"ProfileFilters");
    writer.WriteIntElement(u"ProfileNum", profileNum_);
    writer.CloseElement(u"ExtendedSetting");
    text->append(writer.GetText());
    return S_OK;
  }
  // Puts the stored filters back as they were saved, rebuilds the list from them and selects the
  // saved entry. A part without "ProfileFilters" changes nothing.
  HRESULT ReadExtendedSetting(std::u16string_view text) override {
    CXmlDomReader reader;
    reader.LoadXML(text);
    const qxxmldom::Node part = reader.Current();
    const qxxmldom::Node filters = part ? part.SelectSingleNode("ProfileFilters") : qxxmldom::Node();
    if (!filters) return S_OK;
    AudioSettings stored = this->audio_;
    for (auto& [name, value] : FilterFields(stored)) {
      const qxxmldom::Node element = filters.SelectSingleNode(qxcom::Utf16ToUtf8(name));
      if (element) value.get() = ReadDecimalInt(element.Text());
    }
    const qxxmldom::Node num = part.SelectSingleNode("ProfileNum");
    const LONG selection = num ? ReadDecimalInt(num.Text()) : profileNum_;
    this->audio_ = stored;
    if (!queryEnabled_) return S_OK;
    // The extra data stays as the standard part left it: the saved bytes (or, for an empty
    // array, which is not stored, the selected entry's).
    try {
      std::optional<std::vector<BYTE>> kept = this->extraData_;
      RebuildProfileList();
      Select(selection, true);
      this->extraData_ = std::move(kept);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  // "QueryEnabled": on when the low 16 bits of the value's data are nonzero, whatever its type;
  // the list is rebuilt when it is on.
  HRESULT SetAddParam(BSTR name, VARIANT value) override {
    if (qxcom::View(name) == u"QueryEnabled") {
      uint16_t low = 0;
      std::memcpy(&low, &value.llVal, sizeof low);
      queryEnabled_ = low != 0;
      RebuildProfileList();
    }
    return Base::SetAddParam(name, value);
  }

 protected:
  CQXWMAAudioFormatImpl() {
    this->SetMediaType(QX_FORMAT_WMA_AUDIO);
    CQXWMAAudioFormatImpl::SetDefaultProperties();
  }

 private:
  const CodecFormatEntry* Selected() const {
    if (profileNum_ < 0 || static_cast<size_t>(profileNum_) >= profiles_.size()) return nullptr;
    return &codecs_.Entries()[profiles_[static_cast<size_t>(profileNum_)]];
  }

  // The seven stored values by their property names, in interface order.
  template <class Settings>
  static auto FilterFields(Settings& a) {
    using Value = std::conditional_t<std::is_const_v<Settings>, const LONG, LONG>;
    return std::array<std::pair<std::u16string_view, std::reference_wrapper<Value>>, 7>{{
        {u"FormatTag", a.formatTag},
        {u"SampleRate", a.sampleRate},
        {u"Bitrate", a.bitrate},
        {u"Channels", a.channels},
        {u"SampleSize", a.sampleSize},
        {u"BlockAlign", a.blockAlign},
        {u"ChannelsMask", a.channelsMask},
    }};
  }

  // Selects entry v of the profile list, clamped into it (-1 for an empty list). The extra data
  // becomes the selected entry's extension bytes when the selection changes, or always with
  // refresh (after a rebuild, where the same number may stand for another entry).
  HRESULT Select(LONG v, bool refresh) {
    const LONG count = static_cast<LONG>(profiles_.size());
    if (v < 0) v = 0;
    if (v >= count) v = count - 1;
    if (v == profileNum_ && !refresh) return S_OK;
    profileNum_ = v;
    this->extraData_.reset();
    if (const CodecFormatEntry* e = Selected()) {
      try {
        this->extraData_ = e->Extension();
      } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
      }
    }
    return S_OK;
  }

  HRESULT Rebuilt(HRESULT hr) {
    RebuildProfileList();
    return hr;
  }

  static VARIANT Flag(bool on) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BOOL;
    v.boolVal = on ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
  }

  // The entries that pass the filters, in list order; then the first is selected.
  void RebuildProfileList() {
    if (!queryEnabled_) return;
    profiles_.clear();
    const AudioSettings& a = this->audio_;
    const std::vector<CodecFormatEntry>& entries = codecs_.Entries();
    for (size_t i = 0; i < entries.size(); ++i) {
      const CodecFormatEntry& e = entries[i];
      if (e.sampleRate == 0 || e.bitrate < 1000 || e.channels == 0) continue;
      if (a.sampleRate != 0 && static_cast<uint32_t>(a.sampleRate) != e.sampleRate) continue;
      if (a.channels != 0 && a.channels != e.channels) continue;
      if (a.sampleSize != 0 && a.sampleSize != e.bits) continue;
      if (a.bitrate / 1000 != 0 && static_cast<int64_t>(a.bitrate / 1000) != e.bitrate / 1000) continue;
      if (a.formatTag != 0 && a.formatTag != e.formatTag) continue;
      try {
        profiles_.push_back(static_cast<uint32_t>(i));
      } catch (const std::bad_alloc&) {
        break;  // the list keeps the entries it has
      }
    }
    Select(0, true);
  }

  bool queryEnabled_ = true;
  LONG profileNum_ = -1;
  CWMACodecsManager codecs_;  // built before the defaults run
  std::vector<uint32_t> profiles_;
};

QX_FORMAT_COCLASS(CQXWMAAudioFormat, CQXWMAAudioFormatImpl, IQXWMAAudioFormat);

}  // namespace formatdesk
