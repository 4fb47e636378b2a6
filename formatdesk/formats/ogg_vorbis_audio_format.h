#pragma once
// CQXOggVorbisAudioFormat: the Ogg Vorbis encoder settings (MediaType 154).
#include "formats/audio_format_impl.h"

namespace formatdesk {

// The class's own level: its properties, their defaults, copies and named parameters.
template <class Derived, class Interface>
class CQXOggVorbisAudioFormatImpl : public CQXAudioFormatImpl<Derived, Interface> {
  using Base = CQXAudioFormatImpl<Derived, Interface>;

 public:
  HRESULT SetDefaultProperties() override { return Base::SetDefaultProperties(); }
  HRESULT CreateDuplicate(IQXMediaFormat** result) override { return Base::CreateDuplicate(result); }
  HRESULT SetPropertiesByFormat(IQXMediaFormat* source) override { return Base::SetPropertiesByFormat(source); }

 protected:
  CQXOggVorbisAudioFormatImpl() {
    this->SetMediaType(QX_FORMAT_OGG_VORBIS_AUDIO);
    CQXOggVorbisAudioFormatImpl::SetDefaultProperties();
  }
};

class CQXOggVorbisAudioFormat : public CQXOggVorbisAudioFormatImpl<CQXOggVorbisAudioFormat, IQXOggVorbisAudioFormat> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXOggVorbisAudioFormat;
  static constexpr const char16_t* kName = u"CQXOggVorbisAudioFormat";
};

}  // namespace formatdesk
