#pragma once
// What the BSTR, VARIANT and SAFEARRAY parts of the runtime share beyond the public functions.
#include "qxcom/oleauto.h"

namespace qxcom::detail {

// A copy of src that keeps its exact byte length (odd lengths included); null stays null.
HRESULT CopyBstr(BSTR src, BSTR* out);
// Size and feature flags of the SAFEARRAY element types; false for any other type.
bool ArrayElementInfo(VARTYPE vt, ULONG* size, USHORT* features);

}  // namespace qxcom::detail
