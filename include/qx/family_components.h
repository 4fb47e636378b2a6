#pragma once
// Family components the list views call: the image transforms, which run a short XML script of
// transform and paint operations over source frames, and the effect catalogue of the image
// composer. Both are created by class identifier; frames cross as VT_UNKNOWN VARIANTs holding
// BGRA media-data frames.
#include "qxcom/com.h"

inline constexpr CLSID CLSID_ImageTransforms = qxcom::MakeGuid("{CE604C1F-F1CE-4B61-8A27-37D07292ACE5}");
inline constexpr CLSID CLSID_ImageCompose3 = qxcom::MakeGuid("{97CAAE4C-9C23-48D9-B648-80E01A188F1F}");

QX_INTERFACE(IImageTransforms, IUnknown, "649900A9-E7E5-4E30-A75B-52DCEA4A847F");
struct IImageTransforms : IUnknown {
  // The time of the script's timelines, 0 to 100 over an element's course.
  virtual HRESULT SetTime(double time) = 0;
  // Parses the script; *ok false (and S_OK) for a script it cannot read.
  virtual HRESULT SetXml(BSTR script, VARIANT_BOOL* ok) = 0;
  virtual HRESULT SetSource(LONG index, VARIANT source) = 0;
  virtual HRESULT Transform(VARIANT_BOOL* ok) = 0;
  // The result frame of the last Transform (VT_UNKNOWN, one reference for the caller).
  virtual HRESULT GetResult(LONG index, VARIANT* result) = 0;
};

QX_INTERFACE(IImageCompose3, IUnknown, "550EB430-9A0A-4197-8D68-0B7D7500127B");
struct IImageCompose3 : IUnknown {
  virtual HRESULT SetParam(BSTR name, VARIANT value) = 0;
  virtual HRESULT get_TilesWidth(LONG* value) = 0;
  virtual HRESULT get_TilesHeight(LONG* value) = 0;
  virtual HRESULT GetCategoriesCount(LONG* count) = 0;
  virtual HRESULT GetCategoryName(LONG category, BSTR* name) = 0;
  virtual HRESULT GetEffectsCount(LONG category, LONG* count) = 0;
  virtual HRESULT GetEffectName(LONG category, LONG effect, BSTR* name) = 0;
  virtual HRESULT GetEffectAt(LONG category, LONG effect, LONG* id) = 0;
};
