#pragma once
// The subtitle painter: draws the subtitle of a frame's time into the frame. Qt lays the text
// out and renders it (with a dark outline) into an image that is blended into the frame's planes
// (planar 4:2:0, packed 4:2:2, B G R or B G R A).
#include <mutex>
#include <string>
#include <vector>

#include "qx/family_codecs.h"
#include "qx/framekit.h"
#include "qxcom/object.h"

namespace family {

class CQXSubtitlePainter
    : public qxcom::ComClass<CQXSubtitlePainter, qxcom::Dual<IQXSubtitlePainter>, qxcom::Dual<IQXSubtitlePainterSettings>> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXSubtitlePainter;
  static constexpr const char16_t* kName = u"CQXSubtitlePainter";

  CQXSubtitlePainter();
  ~CQXSubtitlePainter() override;

  // E_INVALIDARG for a frame that is not an uncompressed frame of a layout drawn here; S_OK
  // (nothing drawn) when no subtitle belongs to its time.
  HRESULT Draw(IUnknown* Frame) override;
  HRESULT get_Top(VARIANT_BOOL* value) override;
  HRESULT put_Top(VARIANT_BOOL value) override;
  HRESULT get_TextColor(ULONG* value) override;
  HRESULT put_TextColor(ULONG value) override;
  HRESULT get_TextAlpha(LONG* value) override;
  HRESULT put_TextAlpha(LONG value) override;
  HRESULT get_FontName(BSTR* value) override;
  HRESULT put_FontName(BSTR value) override;
  HRESULT get_FontSize(double* value) override;
  HRESULT put_FontSize(double value) override;
  HRESULT get_FontBold(VARIANT_BOOL* value) override;
  HRESULT put_FontBold(VARIANT_BOOL value) override;
  HRESULT get_FontItalic(VARIANT_BOOL* value) override;
  HRESULT put_FontItalic(VARIANT_BOOL value) override;
  HRESULT get_FontUnderline(VARIANT_BOOL* value) override;
  HRESULT put_FontUnderline(VARIANT_BOOL value) override;
  HRESULT get_FontStrikeout(VARIANT_BOOL* value) override;
  HRESULT put_FontStrikeout(VARIANT_BOOL value) override;
  HRESULT put_Settings(BSTR value) override;

  struct Item {
    double time = 0, delay = 0;
    std::u16string text;
  };
  using Style = QXSubtitleStyle;

 private:
  std::recursive_mutex lock_;  // recursive: objects handed in or out may call back while it is held
  Style style_;
  std::vector<Item> items_;
};

}  // namespace family
