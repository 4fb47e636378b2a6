// Late-bound calls over the interface tables: name lookup and Invoke.
#include <algorithm>
#include <vector>

#include "qxcom/dispatch.h"

namespace qxcom {
namespace {

char16_t Fold(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool SameName(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) { return Fold(x) == Fold(y); });
}

std::u16string_view NameView(LPOLESTR s) {
  return s ? std::u16string_view(s) : std::u16string_view();
}

MemberDesc Restricted(const char16_t* name, DISPID id, std::initializer_list<ParamDesc> params, VARTYPE result) {
  MemberDesc m;
  m.name = name;
  m.id = id;
  m.kind = MemberKind::Method;
  m.params = params;
  m.result = result;
  m.flags = FUNCFLAG_FRESTRICTED;
  return m;
}

constexpr VARTYPE kPtr = VT_PTR;

}  // namespace

InterfaceDesc::InterfaceDesc(const char16_t* n, const IID& i, const InterfaceDesc* b,
                             std::initializer_list<MemberDesc> members)
    : name(n), iid(i), base(b), own(members) {
  if (base) all = base->all;
  for (const MemberDesc& m : own) all.push_back(&m);
}

const MemberDesc* InterfaceDesc::Find(DISPID id, MemberKind kind) const {
  for (const MemberDesc* m : all)
    if (m->id == id && m->kind == kind) return m;
  return nullptr;
}

const MemberDesc* InterfaceDesc::FindName(std::u16string_view n) const {
  for (const MemberDesc* m : all)
    if (!(m->flags & FUNCFLAG_FRESTRICTED) && SameName(m->name, n)) return m;
  return nullptr;
}

bool InterfaceDesc::DerivesFrom(const IID& other) const {
  for (const InterfaceDesc* d = this; d; d = d->base)
    if (d->iid == other) return true;
  return false;
}

HRESULT DispGetIDsOfNames(const InterfaceDesc& desc, LPOLESTR* names, UINT count, DISPID* ids) {
  if (!names || !ids) return E_POINTER;
  if (count == 0) return E_INVALIDARG;
  for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  const MemberDesc* member = desc.FindName(NameView(names[0]));
  if (!member) return DISP_E_UNKNOWNNAME;
  ids[0] = member->id;
  HRESULT hr = S_OK;
  // Further names are parameter names: their DISPIDs are the parameters' positions. Gets and
  // puts share one DISPID; look across every member of that DISPID for the names.
  for (UINT i = 1; i < count; ++i) {
    bool found = false;
    for (const MemberDesc* m : desc.all) {
      if (m->id != member->id) continue;
      for (size_t p = 0; p < m->params.size() && !found; ++p) {
        if (m->params[p].name && SameName(m->params[p].name, NameView(names[i]))) {
          ids[i] = static_cast<DISPID>(p);
          found = true;
        }
      }
      if (found) break;
    }
    if (!found) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT DispInvoke(IDispatch* self, const InterfaceDesc& desc, DISPID id, WORD flags,
                   DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep, UINT* argErr) {
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  if (!params) params = &none;
  if (params->cNamedArgs > params->cArgs) return E_INVALIDARG;
  if (params->cArgs && !params->rgvarg) return E_INVALIDARG;
  if (params->cNamedArgs && !params->rgdispidNamedArgs) return E_INVALIDARG;

  const MemberDesc* member = nullptr;
  const bool put = flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
  if (flags & DISPATCH_PROPERTYPUT) member = desc.Find(id, MemberKind::PropertyPut);
  if (!member && (flags & DISPATCH_PROPERTYPUTREF)) member = desc.Find(id, MemberKind::PropertyPutRef);
  if (!member && (flags & DISPATCH_PROPERTYPUT)) member = desc.Find(id, MemberKind::PropertyPutRef);
  if (!member && (flags & DISPATCH_METHOD)) member = desc.Find(id, MemberKind::Method);
  if (!member && (flags & DISPATCH_PROPERTYGET)) member = desc.Find(id, MemberKind::PropertyGet);
  if (!member || (member->flags & FUNCFLAG_FRESTRICTED)) return DISP_E_MEMBERNOTFOUND;
  if (!member->thunk) return DISP_E_BADVARTYPE;

  const size_t count = member->params.size();
  std::vector<VARIANT*> ordered(count, nullptr);
  std::vector<UINT> origin(count, 0);  // position in rgvarg of each parameter
  const UINT named = params->cNamedArgs;
  const UINT positional = params->cArgs - named;
  if (params->cArgs > count) return DISP_E_BADPARAMCOUNT;
  for (UINT i = 0; i < named; ++i) {
    DISPID pid = params->rgdispidNamedArgs[i];
    size_t slot;
    if (pid == DISPID_PROPERTYPUT && put && count > 0) slot = count - 1;
    else if (pid >= 0 && static_cast<size_t>(pid) < count) slot = static_cast<size_t>(pid);
    else {
      if (argErr) *argErr = i;
      return DISP_E_PARAMNOTFOUND;
    }
    if (ordered[slot]) return DISP_E_PARAMNOTFOUND;
    ordered[slot] = &params->rgvarg[i];
    origin[slot] = i;
  }
  // Positional arguments: rgvarg holds them last-first, after the named ones. A put given
  // without the named value still takes its last argument as the value.
  for (UINT k = 0; k < positional; ++k) {
    UINT index = params->cArgs - 1 - k;
    size_t slot = k;
    if (put && named == 0 && k == positional - 1) slot = count - 1;
    if (slot >= count || ordered[slot]) return DISP_E_BADPARAMCOUNT;
    ordered[slot] = &params->rgvarg[index];
    origin[slot] = index;
  }
  for (size_t p = 0; p < count; ++p)
    if (!ordered[p]) return DISP_E_BADPARAMCOUNT;

  VARIANT local;
  VariantInit(&local);
  VARIANT* out = result ? result : &local;
  if (result) VariantInit(result);
  UINT bad = 0;
  HRESULT hr = member->thunk(self, ordered.data(), out, &bad);
  VariantClear(&local);
  if (hr == DISP_E_TYPEMISMATCH || hr == DISP_E_BADVARTYPE) {
    if (bad < count && argErr) *argErr = origin[bad];
    if (result) VariantInit(result);
    return hr;
  }
  if (FAILED(hr)) {
    if (excep) {
      std::memset(excep, 0, sizeof(*excep));
      excep->scode = hr;
    }
    return DISP_E_EXCEPTION;
  }
  return S_OK;
}

}  // namespace qxcom

using qxcom::InterfaceDesc;

const InterfaceDesc& qxcom::InterfaceTraits<IUnknown>::Table() {
  static const InterfaceDesc desc(
      u"IUnknown", IID_IUnknown, nullptr,
      {qxcom::Restricted(u"QueryInterface", 0x60000000,
                         {{qxcom::kPtr, PARAMFLAG_FIN, u"riid"}, {qxcom::kPtr, PARAMFLAG_FOUT, u"ppvObj"}}, VT_VOID),
       qxcom::Restricted(u"AddRef", 0x60000001, {}, VT_UI4),
       qxcom::Restricted(u"Release", 0x60000002, {}, VT_UI4)});
  return desc;
}

const InterfaceDesc& qxcom::InterfaceTraits<IDispatch>::Table() {
  static const InterfaceDesc desc(
      u"IDispatch", IID_IDispatch, &qxcom::InterfaceTraits<IUnknown>::Table(),
      {qxcom::Restricted(u"GetTypeInfoCount", 0x60010000, {{qxcom::kPtr, PARAMFLAG_FOUT, u"pctinfo"}}, VT_VOID),
       qxcom::Restricted(u"GetTypeInfo", 0x60010001,
                         {{VT_UINT, PARAMFLAG_FIN, u"itinfo"},
                          {VT_UI4, PARAMFLAG_FIN, u"lcid"},
                          {qxcom::kPtr, PARAMFLAG_FOUT, u"pptinfo"}},
                         VT_VOID),
       qxcom::Restricted(u"GetIDsOfNames", 0x60010002,
                         {{qxcom::kPtr, PARAMFLAG_FIN, u"riid"},
                          {qxcom::kPtr, PARAMFLAG_FIN, u"rgszNames"},
                          {VT_UINT, PARAMFLAG_FIN, u"cNames"},
                          {VT_UI4, PARAMFLAG_FIN, u"lcid"},
                          {qxcom::kPtr, PARAMFLAG_FOUT, u"rgdispid"}},
                         VT_VOID),
       qxcom::Restricted(u"Invoke", 0x60010003,
                         {{VT_I4, PARAMFLAG_FIN, u"dispidMember"},
                          {qxcom::kPtr, PARAMFLAG_FIN, u"riid"},
                          {VT_UI4, PARAMFLAG_FIN, u"lcid"},
                          {VT_UI2, PARAMFLAG_FIN, u"wFlags"},
                          {qxcom::kPtr, PARAMFLAG_FIN, u"pdispparams"},
                          {qxcom::kPtr, PARAMFLAG_FOUT, u"pvarResult"},
                          {qxcom::kPtr, PARAMFLAG_FOUT, u"pexcepinfo"},
                          {qxcom::kPtr, PARAMFLAG_FOUT, u"puArgErr"}},
                         VT_VOID)});
  return desc;
}
