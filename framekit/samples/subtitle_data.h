/*
 * Adds a text rectangle, a scroll type and three flags to the shared sample, whose block holds the
 * text bytes. The properties are independent stored values: setters check nothing, and getters
 * skip a null pointer and still answer S_OK. DuplicateFields is not overridden, which is why
 * CreateDuplicate leaves these fields at their initial values.
 */
#pragma once
// CQXSubtitleData: one subtitle's text bytes (encoding left to the producers) and placement.
#include "samples/media_data_impl.h"

namespace framekit {

// A duplicate keeps the placement of a new subtitle: only the sample part is copied.
class CQXSubtitleData : public CQXMediaDataImpl<CQXSubtitleData, IQXSubtitleData> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXSubtitleData;
  static constexpr const char16_t* kName = u"CQXSubtitleData";
  CQXSubtitleData() : CQXMediaDataImpl(QX_MEDIA_SUBTITLE) {}

  HRESULT get_TextBox(tagRECT* value) override {
    if (value) *value = textBox_;
    return S_OK;
  }
  HRESULT put_TextBox(tagRECT value) override {
    textBox_ = value;
    return S_OK;
  }
  HRESULT get_TypeScroll(LONG* value) override {
    if (value) *value = typeScroll_;
    return S_OK;
  }
  HRESULT put_TypeScroll(LONG value) override {
    typeScroll_ = value;
    return S_OK;
  }
  HRESULT get_ContinuousScroll(VARIANT_BOOL* value) override { return Get(continuousScroll_, value); }
  HRESULT put_ContinuousScroll(VARIANT_BOOL value) override { return Put(&continuousScroll_, value); }
  HRESULT get_TextOverlay(VARIANT_BOOL* value) override { return Get(textOverlay_, value); }
  HRESULT put_TextOverlay(VARIANT_BOOL value) override { return Put(&textOverlay_, value); }
  HRESULT get_AutoScale(VARIANT_BOOL* value) override { return Get(autoScale_, value); }
  HRESULT put_AutoScale(VARIANT_BOOL value) override { return Put(&autoScale_, value); }

 private:
  // Flags are kept exactly as written.
  static HRESULT Get(VARIANT_BOOL stored, VARIANT_BOOL* value) {
    if (value) *value = stored;
    return S_OK;
  }
  // Nothing is normalised: a written 1 reads back as 1, not as VARIANT_TRUE, which is -1, so
  // callers should test for nonzero.
  static HRESULT Put(VARIANT_BOOL* stored, VARIANT_BOOL value) {
    *stored = value;
    return S_OK;
  }

  // Left and top are 0, right and bottom -1, so a new rectangle has its edges reversed.
  tagRECT textBox_{0, 0, -1, -1};
  LONG typeScroll_ = 0;
  VARIANT_BOOL continuousScroll_ = VARIANT_FALSE;
  VARIANT_BOOL textOverlay_ = VARIANT_FALSE;
  VARIANT_BOOL autoScale_ = VARIANT_TRUE;
};

}  // namespace framekit
