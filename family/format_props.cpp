/*
 * Reads and writes properties of an automation object by name. Each access first resolves the name
 * to a dispatch id and then invokes a property get or put with it. The typed readers share one
 * path that converts the result, and they touch the caller's variable only after the conversion
 * succeeded, so on false it keeps its old value.
 */
#include "format_props.h"

namespace family {

namespace {

// A null object counts as one without the property, so callers need no check of their own.
bool Find(IUnknown* object, const char16_t* name, qxcom::ComPtr<IDispatch>* dispatch, DISPID* id) {
  if (!object) return false;
  if (FAILED(object->QueryInterface(IID_IDispatch, dispatch->put_void())) || !*dispatch) return false;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  return SUCCEEDED((*dispatch)->GetIDsOfNames(GUID_NULL, names, 1, LOCALE_USER_DEFAULT, id));
}

bool GetAs(IUnknown* object, const char16_t* name, VARTYPE vt, qxcom::Variant* out) {
  qxcom::ComPtr<IDispatch> dispatch;
  DISPID id = 0;
  if (!Find(object, name, &dispatch, &id)) return false;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  qxcom::Variant result;
  if (FAILED(dispatch->Invoke(id, GUID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &result, nullptr,
                              nullptr)))
    return false;
  // The property's own type may differ: text "25" read as VT_I4 gives 25.
  return SUCCEEDED(VariantChangeType(out, &result, 0, vt));
}

}  // namespace

bool GetNamedLong(IUnknown* object, const char16_t* name, LONG* value) {
  qxcom::Variant v;
  if (!GetAs(object, name, VT_I4, &v)) return false;
  *value = v.lVal;
  return true;
}

bool GetNamedDouble(IUnknown* object, const char16_t* name, double* value) {
  qxcom::Variant v;
  if (!GetAs(object, name, VT_R8, &v)) return false;
  *value = v.dblVal;
  return true;
}

bool GetNamedText(IUnknown* object, const char16_t* name, std::string* value) {
  qxcom::Variant v;
  if (!GetAs(object, name, VT_BSTR, &v)) return false;
  *value = qxcom::ToUtf8(v.bstrVal);
  return true;
}

// A property that reads as 0 gives 0; the fallback stands in only for a failed read.
LONG NamedLongOr(IUnknown* object, const char16_t* name, LONG fallback) {
  LONG v = 0;
  return GetNamedLong(object, name, &v) ? v : fallback;
}

bool PutNamed(IUnknown* object, const char16_t* name, const VARIANT& value) {
  qxcom::ComPtr<IDispatch> dispatch;
  DISPID id = 0;
  if (!Find(object, name, &dispatch, &id)) return false;
  // A plain bitwise copy that is never cleared here: a string or object inside still belongs to
  // the caller.
  VARIANT arg = value;
  // IDispatch wants the new value of a property put as an argument named DISPID_PROPERTYPUT.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{&arg, &named, 1, 1};
  return SUCCEEDED(
      dispatch->Invoke(id, GUID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr));
}

bool PutNamedLong(IUnknown* object, const char16_t* name, LONG value) { return PutNamed(object, name, qxcom::Variant(value)); }

}  // namespace family
