#pragma once
// The shell every codec class shares: the codec's own level of stored values (one field table,
// formats/format_fields.h) on top of the level below it (the video or audio level, or another
// codec level). A class is then its field list plus its own rules:
//
//   #define QX_FOO_FIELDS(F) F(Long, Quality, 100) ...
//   QX_FORMAT_FIELDS(FooFields, IQXFooVideoFormat, QX_FOO_FIELDS);
//
//   template <class Derived, class Interface>
//   class CQXFooVideoFormatImpl
//       : public CodecLevel<CQXVideoFormatImpl<Derived, Interface>, FooFields, QX_FORMAT_FOO_VIDEO> {
//    public:
//     QX_FORMAT_ACCESSORS(QX_FOO_FIELDS)
//     // ...overrides for the class's own rules only
//   };
//   QX_FORMAT_COCLASS(CQXFooVideoFormat, CQXFooVideoFormatImpl, IQXFooVideoFormat);
//
// A class whose defaults have rules of its own overrides SetDefaultProperties (calling this
// level's first or last, as its rule needs) and runs its own version again in its constructor.
#include "formats/format_fields.h"
#include "formats/media_format_impl.h"

namespace formatdesk {

template <class Below, class Fields, LONG kMediaType>
class CodecLevel : public Below {
 public:
  using Iface = typename Fields::Iface;

  // The defaults of the level below, then the table's.
  HRESULT SetDefaultProperties() override {
    Below::SetDefaultProperties();
    values_.SetDefaults();
    return S_OK;
  }
  // A new object of the class with the values of every level below, then the table's values
  // through the new object's own interface.
  HRESULT CreateDuplicate(IQXMediaFormat** result) override {
    const HRESULT hr = Below::CreateDuplicate(result);
    if (FAILED(hr)) return hr;
    return fields::ContinueDuplicate<Iface>(result, values_);
  }
  // The values of the levels below from any format they know; the table's from a source with
  // the table's interface.
  HRESULT CopyPropertiesFrom(IQXMediaFormat* source) override {
    Below::CopyPropertiesFrom(source);
    fields::CopyFrom<Iface>(source, values_);
    return S_OK;
  }

 protected:
  CodecLevel() {
    this->SetMediaType(kMediaType);
    CodecLevel::SetDefaultProperties();
  }

  Fields values_;
};

}  // namespace formatdesk

