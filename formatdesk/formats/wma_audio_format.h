#pragma once
// CQXWMAAudioFormat: the Windows Media audio settings (MediaType 151).
#include "formats/audio_format_impl.h"

namespace formatdesk {

// The class's own level: its properties, their defaults, copies and named parameters.
template <class Derived, class Interface>
class CQXWMAAudioFormatImpl : public CQXAudioFormatImpl<Derived, Interface> {
  using Base = CQXAudioFormatImpl<Derived, Interface>;

 public:
  HRESULT SetDefaultProperties() override { return Base::SetDefaultProperties(); }
  HRESULT CreateDuplicate(IQXMediaFormat** result) override { return Base::CreateDuplicate(result); }
  HRESULT SetPropertiesByFormat(IQXMediaFormat* source) override { return Base::SetPropertiesByFormat(source); }

 protected:
  CQXWMAAudioFormatImpl() {
    this->SetMediaType(QX_FORMAT_WMA_AUDIO);
    CQXWMAAudioFormatImpl::SetDefaultProperties();
  }
};

class CQXWMAAudioFormat : public CQXWMAAudioFormatImpl<CQXWMAAudioFormat, IQXWMAAudioFormat> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXWMAAudioFormat;
  static constexpr const char16_t* kName = u"CQXWMAAudioFormat";
};

}  // namespace formatdesk
