#include "late_bound.h"

namespace orb_profiles {
namespace {

bool Lookup(IDispatch* object, const char16_t* name, DISPID* id) {
  if (!object) return false;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  return object->GetIDsOfNames(GUID_NULL, names, 1, LOCALE_USER_DEFAULT, id) == S_OK;
}

}  // namespace

bool GetProperty(IDispatch* object, const char16_t* name, VARIANT* value) {
  DISPID id = DISPID_UNKNOWN;
  if (!value || !Lookup(object, name, &id)) return false;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  qxcom::Variant result;
  if (FAILED(object->Invoke(id, GUID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &result, nullptr,
                            nullptr)))
    return false;
  VariantClear(value);
  result.Detach(value);
  return true;
}

bool PutProperty(IDispatch* object, const char16_t* name, const VARIANT& value) {
  DISPID id = DISPID_UNKNOWN;
  if (!Lookup(object, name, &id)) return false;
  qxcom::Variant argument(value);
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{&argument, &named, 1, 1};
  return SUCCEEDED(
      object->Invoke(id, GUID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr));
}

LONG GetLong(IDispatch* object, const char16_t* name) {
  qxcom::Variant value;
  if (!GetProperty(object, name, &value) || FAILED(VariantChangeType(&value, &value, 0, VT_I4))) return 0;
  return value.lVal;
}

std::string GetText(IDispatch* object, const char16_t* name) {
  qxcom::Variant value;
  if (!GetProperty(object, name, &value) || value.vt != VT_BSTR) return {};
  return qxcom::ToUtf8(value.bstrVal);
}

bool PutLong(IDispatch* object, const char16_t* name, LONG value) {
  return PutProperty(object, name, qxcom::Variant(static_cast<int32_t>(value)));
}

}  // namespace orb_profiles
