// Late-bound calls over the interface tables: name lookup and Invoke, by the rules of a table.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "qxcom/comptr.h"
#include "qxcom/dispatch.h"
#include "qxcom/errorinfo.h"

namespace qxcom {
namespace {

// Turns names into DISPIDs and carries out late-bound calls, both driven by interface tables. An
// InterfaceDesc joins its base's members and its own into one list, which the lookups by name and
// by DISPID search in order. A call goes through Resolve, which picks the member, then through
// argument checks and a reordering into declaration order, and ends in the member's thunk, whose
// status is translated for the caller. The rules held in the table choose between two ways of
// looking up names and two orders of checking a call.
char16_t Fold(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// Only the letters A to Z are folded, so "Value" matches "VALUE", while accented letters must
// match exactly.
bool SameName(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) { return Fold(x) == Fold(y); });
}

// A null name becomes an empty view, so the comparisons that follow need no null check of their
// own.
std::u16string_view NameView(LPOLESTR s) {
  return s ? std::u16string_view(s) : std::u16string_view();
}

// Builds a member with the restricted flag and without setting a thunk. It still takes its place
// in the member list, but name lookup skips it and DispInvoke answers DISP_E_MEMBERNOTFOUND for
// it.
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

// Used when a table works out its largest argument count, so members that a call cannot reach do
// not raise that limit.
bool Callable(const MemberDesc& m) { return m.thunk && !(m.flags & FUNCFLAG_FRESTRICTED); }

// Returns null for a method. NameTableOf therefore asks for a prefix only in its property branch,
// since a string cannot be built from null.
const char16_t* Prefix(MemberKind kind) {
  switch (kind) {
    case MemberKind::PropertyGet: return u"get_";
    case MemberKind::PropertyPut: return u"put_";
    case MemberKind::PropertyPutRef: return u"putref_";
    default: return nullptr;
  }
}

// The name table of an interface: for a method its parameters, then its name; for a property
// its name, its parameters, then its name with the accessor's prefix. Each name once, the
// first entry counting.
std::vector<InterfaceDesc::NamedId> NameTableOf(const std::vector<const MemberDesc*>& members) {
  std::vector<InterfaceDesc::NamedId> table;
  // The scan before the insert keeps the first DISPID given to a name. Because of this, the order
  // in which the callers add names decides which meaning wins.
  auto add = [&](std::u16string name, DISPID id) {
    for (const InterfaceDesc::NamedId& e : table)
      if (SameName(e.name, name)) return;
    table.push_back({std::move(name), id});
  };
  // A parameter's id is its zero-based position. The result's name gets the position after the
  // last parameter, so with two parameters it is 2.
  auto addParams = [&](const MemberDesc& m) {
    for (size_t p = 0; p < m.params.size(); ++p)
      if (m.params[p].name) add(m.params[p].name, static_cast<DISPID>(p));
    if (m.resultName) add(m.resultName, static_cast<DISPID>(m.params.size()));
  };
  for (const MemberDesc* m : members) {
    if (m->flags & FUNCFLAG_FRESTRICTED) continue;
    if (m->kind == MemberKind::Method) {
      addParams(*m);
      add(m->name, m->id);
    } else {
      add(m->name, m->id);
      addParams(*m);
      add(std::u16string(Prefix(m->kind)) + m->name, m->id);
    }
  }
  return table;
}

// The member a call names. Properties are served by the flags, the get tested first.
const MemberDesc* Resolve(const InterfaceDesc& desc, DISPID id, WORD flags) {
  const MemberDesc* member = nullptr;
  // With checkCallFirst a method is found whatever the flags say; otherwise the caller must have
  // asked for DISPATCH_METHOD.
  if ((flags & DISPATCH_METHOD) || desc.rules.checkCallFirst) member = desc.Find(id, MemberKind::Method);
  if (!member && (flags & DISPATCH_PROPERTYGET)) member = desc.Find(id, MemberKind::PropertyGet);
  // A plain put prefers the put accessor and falls back to the by-reference one. A call with
  // DISPATCH_PROPERTYPUTREF alone never reaches the plain put.
  if (!member && (flags & DISPATCH_PROPERTYPUT)) member = desc.Find(id, MemberKind::PropertyPut);
  if (!member && (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)))
    member = desc.Find(id, MemberKind::PropertyPutRef);
  return member;
}

// Fills the caller's exception record for a member's failure: the status, and what the
// thread's error information says when there is some.
void FillException(EXCEPINFO* excep, HRESULT status) {
  *excep = EXCEPINFO{};
  excep->pfnDeferredFillIn = nullptr;
  excep->scode = status;
  // GetErrorInfo takes the information away from the thread, so it is reported once. Without any,
  // the record keeps just the status.
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.put()) != S_OK || !info) return;
  info->GetSource(&excep->bstrSource);
  info->GetDescription(&excep->bstrDescription);
  info->GetHelpFile(&excep->bstrHelpFile);
  info->GetHelpContext(&excep->dwHelpContext);
}

}  // namespace

// Counts the unbroken run of optional parameters at the end. Flags of required, optional, optional
// give 2, while optional, required gives 0, because the scan stops at the first required one from
// the right.
size_t MemberDesc::OptionalCount() const {
  size_t n = 0;
  for (size_t p = params.size(); p-- > 0 && (params[p].flags & PARAMFLAG_FOPT);) ++n;
  return n;
}

// Sets the optional flag from a list of names that runs parallel to the parameters. A table that
// breaks the rules ends the process with a message, since it is a mistake in the program and not
// in a call.
void MarkOptionalParams(MemberDesc& m, std::initializer_list<ParamName> names) {
  bool optional = false;
  size_t p = 0;
  for (const ParamName& n : names) {
    if (p >= m.params.size()) break;  // the retval's name
    // An omitted argument is passed as a VARIANT holding an error code, so a parameter of another
    // type could not receive it.
    if (n.optional && m.params[p].vt != VT_VARIANT) {
      std::fprintf(stderr, "qxcom: optional parameter %zu of a member of DISPID %d is no VARIANT\n", p, m.id);
      std::abort();
    }
    // Optional parameters must form the tail of the list, which is what OptionalCount measures.
    if (optional && !n.optional) {
      std::fprintf(stderr, "qxcom: parameter %zu of a member of DISPID %d follows an optional one\n", p, m.id);
      std::abort();
    }
    optional = n.optional;
    if (optional) m.params[p].flags |= PARAMFLAG_FOPT;
    ++p;
  }
}

// One shared VARIANT stands for each omitted argument, by the Automation convention of VT_ERROR
// with DISP_E_PARAMNOTFOUND. Callers get a pointer to the shared object, so it must not be changed
// or cleared.
VARIANT* MissingArgument() {
  static VARIANT missing = [] {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ERROR;
    v.scode = DISP_E_PARAMNOTFOUND;
    return v;
  }();
  return &missing;
}

InterfaceDesc::InterfaceDesc(const char16_t* n, const IID& i, const InterfaceDesc* b, const DispatchRules& r,
                             std::initializer_list<MemberDesc> members)
    : name(n), iid(i), base(b), rules(r), own(members) {
  // Base members come first, so Find and FindName prefer them over own members with the same key.
  // The list holds pointers into this table and its bases, so those must outlive it and keep their
  // member storage in place.
  if (base) all = base->all;
  for (const MemberDesc& m : own) all.push_back(&m);
  for (const MemberDesc* m : all)
    if (Callable(*m)) largestArgumentCount = std::max(largestArgumentCount, static_cast<UINT>(m->ArgumentCount()));
  // Must come after the full list is built, as the name table covers inherited members too.
  if (rules.nameTable) names = NameTableOf(all);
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

// An interface counts as deriving from itself, because the walk starts at this table.
bool InterfaceDesc::DerivesFrom(const IID& other) const {
  for (const InterfaceDesc* d = this; d; d = d->base)
    if (d->iid == other) return true;
  return false;
}

// Resolves names in one of two ways. With a name table each name is looked up on its own; without
// one the first name must be a member and the later ones are its parameters.
HRESULT DispGetIDsOfNames(const InterfaceDesc& desc, LPOLESTR* names, UINT count, DISPID* ids) {
  if (desc.rules.nameTable) {
    // In this mode a count of zero succeeds even with null pointers, whereas the other mode
    // rejects it.
    if (count && (!names || !ids)) return E_POINTER;
    for (UINT i = 0; i < count; ++i) {
      const auto found = std::find_if(desc.names.begin(), desc.names.end(), [&](const InterfaceDesc::NamedId& e) {
        return SameName(e.name, NameView(names[i]));
      });
      if (found == desc.names.end()) {
        // The first unknown name ends the lookup. Ids found before it stay, and it and the rest
        // become DISPID_UNKNOWN.
        std::fill(ids + i, ids + count, DISPID_UNKNOWN);
        return DISP_E_UNKNOWNNAME;
      }
      ids[i] = found->id;
    }
    return S_OK;
  }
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
    // An unknown parameter name does not stop the loop, so the names after it are still resolved
    // and only the status records the miss.
    if (!found) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

// Checks a call, lines its arguments up with the member's parameters and runs the thunk. The order
// of the checks decides which error a call with several mistakes gets, so moving one changes what
// callers see.
HRESULT DispInvoke(IDispatch* self, const InterfaceDesc& desc, DISPID id, WORD flags,
                   DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep, UINT* argErr) {
  const DispatchRules& rules = desc.rules;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  if (!params) {
    if (rules.checkCallFirst) return DISP_E_BADVARTYPE;
    params = &none;
  }
  const UINT n = params->cArgs;
  const UINT named = params->cNamedArgs;
  // Compared with the largest count of any callable member, before the DISPID is even looked up.
  if (rules.checkCallFirst && n > desc.largestArgumentCount) return DISP_E_BADPARAMCOUNT;
  if (named > n) return E_INVALIDARG;
  if (n && !params->rgvarg) return E_INVALIDARG;
  if (named && !params->rgdispidNamedArgs) return E_INVALIDARG;
  // The result is overwritten without being cleared, so a value the caller left in it is not
  // released here.
  if (result) VariantInit(result);
  const MemberDesc* member = Resolve(desc, id, flags);
  const bool propertyPut =
      member && (member->kind == MemberKind::PropertyPut || member->kind == MemberKind::PropertyPutRef);
  // The property-put marker names the value of a property put; in any other call it is a named
  // argument like the others (and outside the parameters), unless the table's rules take it as
  // the first named argument of any call.
  auto isPutMarker = [&](UINT i) {
    return params->rgdispidNamedArgs[i] == DISPID_PROPERTYPUT &&
           (propertyPut || (rules.checkCallFirst && rules.putMarkerOnAnyCall && i == 0));
  };
  if (rules.checkCallFirst) {
    for (UINT i = 0; i < named; ++i) {
      const DISPID d = params->rgdispidNamedArgs[i];
      // Here a named position is measured against the number of arguments passed, not the member's
      // parameter count, since the member may not exist.
      if (!isPutMarker(i) && (d < 0 || static_cast<UINT>(d) >= n)) {
        if (argErr) *argErr = i;
        return DISP_E_PARAMNOTFOUND;
      }
    }
  }

  if (!member || (member->flags & FUNCFLAG_FRESTRICTED)) return DISP_E_MEMBERNOTFOUND;
  if (!member->thunk) return DISP_E_BADVARTYPE;
  const size_t count = member->params.size();
  // With three parameters, the last one optional, a call must bring two or three arguments.
  if (n > count || n < count - member->OptionalCount()) return DISP_E_BADPARAMCOUNT;

  // Arguments in declaration order: named ones by their positions, the positional ones (which
  // rgvarg holds last-first, after the named ones) from the first parameter on.
  std::vector<VARIANT*> ordered(count, nullptr);
  std::vector<UINT> origin(count, 0);  // position in rgvarg of each parameter
  for (UINT i = 0; i < named; ++i) {
    const DISPID pid = params->rgdispidNamedArgs[i];
    size_t slot;
    // The put marker stands for the value, which is the last parameter. An id outside the
    // parameters is mapped to count, which the next check rejects.
    if (isPutMarker(i) && count > 0) slot = count - 1;
    else if (pid >= 0 && static_cast<size_t>(pid) < count) slot = static_cast<size_t>(pid);
    else slot = count;
    // A slot already filled means that two named arguments address the same parameter.
    if (slot >= count || ordered[slot]) {
      if (argErr) *argErr = i;
      return DISP_E_PARAMNOTFOUND;
    }
    ordered[slot] = &params->rgvarg[i];
    origin[slot] = i;
  }
  const UINT positional = n - named;
  const bool put = flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
  for (UINT k = 0; k < positional; ++k) {
    // Positional arguments are read from the back. With n = 3 and one named argument, rgvarg[2]
    // goes to parameter 0 and rgvarg[1] to parameter 1.
    const UINT index = n - 1 - k;
    size_t slot = k;
    // A put given without the marker still takes its last argument as the value.
    if (put && member->kind != MemberKind::Method && named == 0 && k == positional - 1) slot = count - 1;
    // A positional argument that lands on a slot taken by a named one is reported as a wrong
    // count.
    if (slot >= count || ordered[slot]) return DISP_E_BADPARAMCOUNT;
    ordered[slot] = &params->rgvarg[index];
    origin[slot] = index;
  }
  const size_t required = count - member->OptionalCount();
  // The count check alone is not enough: named arguments can fill optional parameters and leave a
  // required one empty.
  for (size_t p = 0; p < count; ++p) {
    if (ordered[p]) continue;
    if (p < required) return DISP_E_PARAMNOTOPTIONAL;
    ordered[p] = MissingArgument();
  }

  // Receives the result when the caller wants none, so the thunk has somewhere to write and the
  // value is released afterwards.
  VARIANT local;
  VariantInit(&local);
  // UINT_MAX means that no argument failed. The thunk sets a parameter position instead, which
  // origin maps back to the caller's rgvarg index.
  UINT bad = UINT_MAX;
  HRESULT hr = member->thunk(self, rules, ordered.data(), result ? result : &local, &bad);
  VariantClear(&local);
  if (bad != UINT_MAX) {
    // An argument did not convert.
    if (bad < count && argErr) *argErr = origin[bad];
    if (result) VariantInit(result);
    return hr;
  }
  if (FAILED(hr)) {
    if (excep) FillException(excep, hr);
    // With memberStatus the caller sees the member's own code; otherwise it sees DISP_E_EXCEPTION
    // and finds that code in the exception record.
    return rules.memberStatus ? hr : DISP_E_EXCEPTION;
  }
  return rules.memberStatus ? hr : S_OK;
}

}  // namespace qxcom

using qxcom::InterfaceDesc;

// The table is built on first use and then shared. Its members are restricted, so they describe
// the interface without being open to late-bound calls.
const InterfaceDesc& qxcom::InterfaceTraits<IUnknown>::Table() {
  static const InterfaceDesc desc(
      u"IUnknown", IID_IUnknown, nullptr, qxcom::DispatchRules{},
      {qxcom::Restricted(u"QueryInterface", 0x60000000,
                         {{qxcom::kPtr, PARAMFLAG_FIN, u"riid"}, {qxcom::kPtr, PARAMFLAG_FOUT, u"ppvObj"}}, VT_VOID),
       qxcom::Restricted(u"AddRef", 0x60000001, {}, VT_UI4),
       qxcom::Restricted(u"Release", 0x60000002, {}, VT_UI4)});
  return desc;
}

// Asking for the IUnknown table here makes sure that the base is complete before its member list
// is copied.
const InterfaceDesc& qxcom::InterfaceTraits<IDispatch>::Table() {
  static const InterfaceDesc desc(
      u"IDispatch", IID_IDispatch, &qxcom::InterfaceTraits<IUnknown>::Table(), qxcom::DispatchRules{},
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
