// The property list: a format object's readable properties through its type information, and
// the way back through late-bound puts.
#include "settings/settings_xml.h"

namespace formatdesk::XmlUtils {

void CDispatchPropertyList::Add(std::u16string name, const VARIANT& value) {
  entries_.push_back(SDispatchProperty{std::move(name), qxcom::Variant(value)});
}

// Entries are appended to those already in the list, so a second call adds to the first one's
// result.
bool CDispatchPropertyList::CollectProperties(IDispatch* object, INVOKEKIND kind) {
  if (!object) return false;
  ITypeInfo* info = nullptr;
  if (FAILED(object->GetTypeInfo(0, LOCALE_SYSTEM_DEFAULT, &info)) || !info) return false;
  TYPEATTR* attr = nullptr;
  if (FAILED(info->GetTypeAttr(&attr)) || !attr) {
    info->Release();
    return false;
  }
  for (UINT index = 0; index < attr->cFuncs; ++index) {
    FUNCDESC* desc = nullptr;
    if (FAILED(info->GetFuncDesc(index, &desc)) || !desc) continue;
    // A property with an index parameter is left out, since the call below passes no arguments;
    // kind separates a property's get from its put, which share one name.
    if (desc->cParams == 0 && desc->invkind == kind) {
      BSTR name = nullptr;
      UINT count = 0;
      if (SUCCEEDED(info->GetNames(desc->memid, &name, 1, &count)) && count == 1) {
        // Takes over the string GetNames allocated, so it is freed at the end of this block.
        qxcom::Bstr owned = qxcom::Bstr::Adopt(name);
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        qxcom::Variant value;
        if (FAILED(object->Invoke(desc->memid, GUID_NULL, LOCALE_SYSTEM_DEFAULT, static_cast<WORD>(kind), &none,
                                  &value, nullptr, nullptr)))
          value.Clear();
        entries_.push_back(SDispatchProperty{std::u16string(owned.view()), std::move(value)});
      }
    }
    info->ReleaseFuncDesc(desc);
  }
  // The attributes belong to info, so they go back before info itself is released.
  info->ReleaseTypeAttr(attr);
  info->Release();
  return true;
}

bool CDispatchPropertyList::ApplyProperties(IDispatch* object) const {
  if (!object) return false;
  for (const SDispatchProperty& entry : entries_) {
    // GetIDsOfNames wants a writable string, while entry is const here.
    std::u16string name = entry.name;
    LPOLESTR names[] = {name.data()};
    DISPID id = DISPID_UNKNOWN;
    if (FAILED(object->GetIDsOfNames(GUID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &id))) continue;
    // Invoke takes the arguments as non-const; it reads them and leaves them as they are.
    VARIANT argument = entry.value;
    // Automation requires the new value of a property put to be named DISPID_PROPERTYPUT.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{&argument, &named, 1, 1};
    // Puts run in list order, so a setter that alters other properties can be overridden by later
    // entries.
    object->Invoke(id, GUID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr);
  }
  return true;
}

}  // namespace formatdesk::XmlUtils
