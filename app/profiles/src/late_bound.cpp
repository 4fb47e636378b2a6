/*
 * Late-bound property access through IDispatch: a name is first resolved to a dispatch id, and
 * Invoke then reads or writes the property by that id. GetProperty and PutProperty return a bool
 * quietly, while the typed getters go through CheckedRead, which also reports a failed read, and
 * fall back to 0 or an empty string.
 */
#include "late_bound.h"

#include "orb/orb_com_report.h"

namespace orb_profiles {
namespace {

HRESULT Lookup(IDispatch* object, const char16_t* name, DISPID* id) {
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  return object->GetIDsOfNames(GUID_NULL, names, 1, LOCALE_USER_DEFAULT, id);
}

// The property's value; the result code of the name's look-up or of the read.
HRESULT Read(IDispatch* object, const char16_t* name, qxcom::Variant* result) {
  DISPID id = DISPID_UNKNOWN;
  const HRESULT found = Lookup(object, name, &id);
  // A success code other than S_OK becomes a failure here, so FAILED in the callers catches it and
  // Invoke does not run on an unresolved id.
  if (found != S_OK) return FAILED(found) ? found : DISP_E_UNKNOWNNAME;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  return object->Invoke(id, GUID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, result, nullptr, nullptr);
}

// A read whose failure goes to the program's report, naming the property.
bool CheckedRead(IDispatch* object, const char16_t* name, qxcom::Variant* result) {
  if (!object) return false;
  const HRESULT hr = Read(object, name, result);
  if (SUCCEEDED(hr)) return true;
  std::string call = "get ";
  for (const char16_t* c = name; *c; ++c) call += static_cast<char>(*c);  // the names are ASCII
  orb::CheckedComAccess(hr, call.c_str());
  return false;
}

}  // namespace

bool GetProperty(IDispatch* object, const char16_t* name, VARIANT* value) {
  qxcom::Variant result;
  if (!value || !object || FAILED(Read(object, name, &result))) return false;
  // The old content is cleared only after the read succeeded, which keeps value untouched on
  // failure.
  VariantClear(value);
  result.Detach(value);
  return true;
}

bool PutProperty(IDispatch* object, const char16_t* name, const VARIANT& value) {
  DISPID id = DISPID_UNKNOWN;
  if (!object || Lookup(object, name, &id) != S_OK) return false;
  qxcom::Variant argument(value);
  // Automation expects the new value of a property put as an argument named DISPID_PROPERTYPUT.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{&argument, &named, 1, 1};
  return SUCCEEDED(
      object->Invoke(id, GUID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr));
}

LONG GetLong(IDispatch* object, const char16_t* name) {
  qxcom::Variant value;
  // A value that cannot become VT_I4 also gives 0, but unreported, since only the read is checked.
  if (!CheckedRead(object, name, &value) || FAILED(VariantChangeType(&value, &value, 0, VT_I4))) return 0;
  return value.lVal;
}

std::string GetText(IDispatch* object, const char16_t* name) {
  qxcom::Variant value;
  if (!CheckedRead(object, name, &value) || value.vt != VT_BSTR) return {};
  return qxcom::ToUtf8(value.bstrVal);
}

bool PutLong(IDispatch* object, const char16_t* name, LONG value) {
  return PutProperty(object, name, qxcom::Variant(static_cast<int32_t>(value)));
}

}  // namespace orb_profiles
