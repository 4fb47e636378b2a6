/*
 * Turns the shared sample implementation into a concrete class that adds no state and reports
 * QX_MEDIA_DATA as its type.
 */
#pragma once
// CQXMediaData: the generic data sample.
#include "samples/media_data_impl.h"

namespace framekit {

class CQXMediaData : public CQXMediaDataImpl<CQXMediaData, IQXMediaData> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXMediaData;
  static constexpr const char16_t* kName = u"CQXMediaData";
  CQXMediaData() : CQXMediaDataImpl(QX_MEDIA_DATA) {}
};

}  // namespace framekit
