#pragma once
// CQXRMAudioFormat: the RealAudio settings (MediaType 150). Its codec name is the text set
// through the named parameter "CodecName" when there is one, else the RealAudio name of the
// format tag. The text is no property: the settings XML does not carry it.
#include <string>

#include "formats/audio_format_impl.h"
#include "formats/codec_level.h"

namespace formatdesk {

// The RealAudio settings in interface order, with their defaults.
#define QX_RMA_FIELDS(F) \
  F(Long, Flavor, 25)    \
  F(Long, Complexity, 2) \
  F(Long, AudioMode, 0)  \
  F(Long, CodecIndex, 0) \
  F(Long, FormatIndex, 0)
QX_FORMAT_FIELDS(RMAudioFields, IQXRMAudioFormat, QX_RMA_FIELDS);

// The RealAudio codec named by a format tag (the first two characters of its four-character
// code), or "Unknown".
std::u16string_view RealAudioCodecName(LONG formatTag);

// The class's own level: its properties and its named parameter. SetPropertiesByFormat does
// not copy the codec name text.
template <class Derived, class Interface>
class CQXRMAudioFormatImpl
    : public CodecLevel<CQXAudioFormatImpl<Derived, Interface>, RMAudioFields, QX_FORMAT_RM_AUDIO> {
  using Level = CodecLevel<CQXAudioFormatImpl<Derived, Interface>, RMAudioFields, QX_FORMAT_RM_AUDIO>;

 public:
  QX_FORMAT_ACCESSORS(QX_RMA_FIELDS)

  HRESULT get_CodecName(BSTR* value) override {
    if (!value) return E_POINTER;
    LONG tag = 0;
    Level::get_FormatTag(&tag);
    *value = qxcom::AllocBstr(codecName_.empty() ? RealAudioCodecName(tag) : std::u16string_view(codecName_));
    return *value ? S_OK : E_OUTOFMEMORY;
  }

  // The audio defaults, then the RealAudio ones; no codec name text.
  HRESULT SetDefaultProperties() override {
    Level::SetDefaultProperties();
    codecName_.clear();
    return S_OK;
  }
  // A new object of the class with the audio values, the RealAudio ones and the codec name text.
  HRESULT CreateDuplicate(IQXMediaFormat** result) override {
    const HRESULT hr = Level::CreateDuplicate(result);
    if (result && *result) {
      qxcom::Variant name{std::u16string_view(codecName_)};
      if (name.bstrVal) (*result)->SetAddParam(qxcom::Bstr(u"CodecName").get(), name);
    }
    return hr;
  }

  // "CodecName": a string replaces the codec name text (a null string empties it); a value of
  // another type changes nothing.
  HRESULT SetAddParam(BSTR name, VARIANT value) override {
    if (qxcom::View(name) == u"CodecName" && value.vt == VT_BSTR) {
      if (FAILED(fields::Text::Put(codecName_, value.bstrVal))) return E_OUTOFMEMORY;
    }
    return Level::SetAddParam(name, value);
  }

 private:
  std::u16string codecName_;
};

QX_FORMAT_COCLASS(CQXRMAudioFormat, CQXRMAudioFormatImpl, IQXRMAudioFormat);

}  // namespace formatdesk
