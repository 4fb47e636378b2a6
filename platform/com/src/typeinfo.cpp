// ITypeInfo over the interface tables and the coclass descriptions.
#include <map>
#include <mutex>
#include <new>

#include "qxcom/dispatch.h"

namespace qxcom {
namespace {

// Type information objects live as long as the process; reference counts are not kept.
class TypeInfoBase : public ITypeInfo {
 public:
  // Hands out the object without AddRef, since the counts are fixed.
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_ITypeInfo) {
      *ppv = static_cast<ITypeInfo*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // Constant, nonzero answers: a caller may pair AddRef and Release as usual, and the object is
  // not deleted.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }

  // No variables are described, so ReleaseVarDesc has nothing to free.
  HRESULT GetVarDesc(UINT, VARDESC** desc) override {
    if (desc) *desc = nullptr;
    return TYPE_E_ELEMENTNOTFOUND;
  }
  void ReleaseTypeAttr(TYPEATTR* attr) override { delete attr; }
  // Undoes InterfaceTypeInfo::GetFuncDesc: first the parameter array, then the descriptor. The
  // array is null for a member without parameters, which delete[] accepts.
  void ReleaseFuncDesc(FUNCDESC* desc) override {
    if (!desc) return;
    delete[] desc->lprgelemdescParam;
    delete desc;
  }
  void ReleaseVarDesc(VARDESC*) override {}

 protected:
  // Protected and not virtual, so code outside cannot delete an object through this base.
  ~TypeInfoBase() = default;
  // Fills the attributes both kinds of type share. The caller gives the block back through
  // ReleaseTypeAttr.
  static HRESULT NewAttr(TYPEATTR** attr, const GUID& guid, TYPEKIND kind, WORD funcs, WORD impl, WORD flags) {
    if (!attr) return E_POINTER;
    *attr = new (std::nothrow) TYPEATTR{};
    if (!*attr) return E_OUTOFMEMORY;
    (*attr)->guid = guid;
    (*attr)->lcid = 0;
    (*attr)->memidConstructor = -1;
    (*attr)->memidDestructor = -1;
    (*attr)->typekind = kind;
    (*attr)->cFuncs = funcs;
    (*attr)->cImplTypes = impl;
    (*attr)->cbSizeVft = static_cast<WORD>(7 * sizeof(void*));
    (*attr)->cbAlignment = static_cast<WORD>(sizeof(void*));
    (*attr)->wTypeFlags = flags;
    (*attr)->wMajorVerNum = 0;
    (*attr)->wMinorVerNum = 0;
    return S_OK;
  }
  // GetDocumentation's answer: the name alone, no documentation, help context or help file.
  static HRESULT Documentation(const char16_t* found, BSTR* name, BSTR* doc, ULONG* helpContext, BSTR* helpFile) {
    // Each output is optional. The name is a new string that the caller frees.
    if (name) *name = SysAllocString(found);
    if (doc) *doc = nullptr;
    if (helpContext) *helpContext = 0;
    if (helpFile) *helpFile = nullptr;
    return S_OK;
  }
};

// Answers from an interface description. A function index is a position in desc_.all, while a
// member id is searched for there, and the first match wins. The base interface, if there is one,
// is the single implemented type.
class InterfaceTypeInfo final : public TypeInfoBase {
 public:
  explicit InterfaceTypeInfo(const InterfaceDesc& d) : desc_(d) {}

  HRESULT GetTypeAttr(TYPEATTR** attr) override {
    // Deriving from IDispatch decides both the reported kind and the dual and dispatchable flags.
    const bool dispatch = desc_.DerivesFrom(IID_IDispatch);
    return NewAttr(attr, desc_.iid, dispatch ? TKIND_DISPATCH : TKIND_INTERFACE,
                   static_cast<WORD>(desc_.all.size()), desc_.base ? 1 : 0,
                   dispatch ? static_cast<WORD>(TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE) : 0);
  }

  HRESULT GetFuncDesc(UINT index, FUNCDESC** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (index >= desc_.all.size()) return TYPE_E_ELEMENTNOTFOUND;
    const MemberDesc& m = *desc_.all[index];
    auto* f = new (std::nothrow) FUNCDESC{};
    if (!f) return E_OUTOFMEMORY;
    f->memid = m.id;
    f->funckind = FUNC_DISPATCH;
    f->invkind = static_cast<INVOKEKIND>(m.kind);
    f->cParams = static_cast<SHORT>(m.params.size());
    f->cParamsOpt = static_cast<SHORT>(m.OptionalCount());
    // The offset follows from the position in the list: index 8 gives 64 with 8-byte pointers.
    f->oVft = static_cast<SHORT>(index * sizeof(void*));
    f->wFuncFlags = m.flags;
    f->elemdescFunc.tdesc.vt = m.result;
    // Without parameters the pointer keeps the null from the value initialization above.
    if (!m.params.empty()) {
      f->lprgelemdescParam = new (std::nothrow) ELEMDESC[m.params.size()];
      if (!f->lprgelemdescParam) {
        // The parameter array was not allocated, so the descriptor is all there is to free.
        delete f;
        return E_OUTOFMEMORY;
      }
      for (size_t i = 0; i < m.params.size(); ++i) {
        f->lprgelemdescParam[i].tdesc.vt = m.params[i].vt;
        f->lprgelemdescParam[i].paramdesc.wParamFlags = m.params[i].flags;
      }
    }
    *out = f;
    return S_OK;
  }

  HRESULT GetNames(MEMBERID id, BSTR* names, UINT max, UINT* count) override {
    if (!names || !count) return E_POINTER;
    *count = 0;
    for (const MemberDesc* m : desc_.all) {
      if (m->id != id) continue;
      // With no room for a name the call still succeeds, and the count stays 0.
      if (max == 0) return S_OK;
      names[(*count)++] = SysAllocString(m->name);
      for (const ParamDesc& p : m->params) {
        // Stops when the output is full or at the first unnamed parameter. A member with two named
        // parameters and max 2 yields its own name and the first parameter's.
        if (*count >= max || !p.name) break;
        names[(*count)++] = SysAllocString(p.name);
      }
      return S_OK;
    }
    return TYPE_E_ELEMENTNOTFOUND;
  }

  HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* ref) override {
    if (!ref) return E_POINTER;
    // Index 0 stands for the base interface and gets handle 0, the one value GetRefTypeInfo
    // accepts.
    if (index != 0 || !desc_.base) return TYPE_E_ELEMENTNOTFOUND;
    *ref = 0;
    return S_OK;
  }
  HRESULT GetImplTypeFlags(UINT index, int32_t* flags) override {
    if (!flags) return E_POINTER;
    if (index != 0 || !desc_.base) return TYPE_E_ELEMENTNOTFOUND;
    *flags = 0;
    return S_OK;
  }
  HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) override {
    if (!info) return E_POINTER;
    *info = nullptr;
    if (ref != 0 || !desc_.base) return TYPE_E_ELEMENTNOTFOUND;
    *info = TypeInfoFor(*desc_.base);
    return S_OK;
  }
  HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override {
    return DispGetIDsOfNames(desc_, names, count, ids);
  }
  HRESULT Invoke(void* instance, MEMBERID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excep, UINT* argErr) override {
    if (!instance) return E_INVALIDARG;
    // The cast from void* adjusts nothing, so instance must have been an IDispatch pointer when it
    // was passed in.
    return DispInvoke(static_cast<IDispatch*>(instance), desc_, id, flags, params, result, excep, argErr);
  }
  HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, ULONG* helpContext, BSTR* helpFile) override {
    const char16_t* found = nullptr;
    // The id -1 asks for the interface's own name and not a member's.
    if (id == -1) {
      found = desc_.name;
    } else {
      for (const MemberDesc* m : desc_.all)
        if (m->id == id) {
          found = m->name;
          break;
        }
    }
    if (!found) return TYPE_E_ELEMENTNOTFOUND;
    return Documentation(found, name, doc, helpContext, helpFile);
  }

 private:
  // Refers to the description without owning it. The description must last as long as this object,
  // which is kept for the process.
  const InterfaceDesc& desc_;
};

// Answers from a coclass description. It has interfaces but no members of its own, so member
// lookups and Invoke fail, and callers reach the members through the interfaces' type information.
class CoClassTypeInfo final : public TypeInfoBase {
 public:
  explicit CoClassTypeInfo(const CoClassDesc& d) : desc_(d) {}

  HRESULT GetTypeAttr(TYPEATTR** attr) override {
    return NewAttr(attr, desc_.clsid, TKIND_COCLASS, 0, static_cast<WORD>(desc_.interfaces.size()), 0);
  }
  HRESULT GetFuncDesc(UINT, FUNCDESC** out) override {
    if (out) *out = nullptr;
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT GetNames(MEMBERID, BSTR*, UINT, UINT* count) override {
    if (count) *count = 0;
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* ref) override {
    if (!ref) return E_POINTER;
    // The handle is simply the position in the interface list, which GetRefTypeInfo uses to find
    // the description again.
    if (index >= desc_.interfaces.size()) return TYPE_E_ELEMENTNOTFOUND;
    *ref = index;
    return S_OK;
  }
  HRESULT GetImplTypeFlags(UINT index, int32_t* flags) override {
    if (!flags) return E_POINTER;
    // The first interface listed is the default one, so the order in the description matters.
    if (index >= desc_.interfaces.size()) return TYPE_E_ELEMENTNOTFOUND;
    *flags = index == 0 ? IMPLTYPEFLAG_FDEFAULT : 0;
    return S_OK;
  }
  HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) override {
    if (!info) return E_POINTER;
    *info = nullptr;
    if (ref >= desc_.interfaces.size()) return TYPE_E_ELEMENTNOTFOUND;
    *info = TypeInfoFor(*desc_.interfaces[ref]);
    return S_OK;
  }
  HRESULT GetIDsOfNames(LPOLESTR*, UINT, MEMBERID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(void*, MEMBERID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }
  HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, ULONG* helpContext, BSTR* helpFile) override {
    if (id != -1) return TYPE_E_ELEMENTNOTFOUND;
    return Documentation(desc_.name, name, doc, helpContext, helpFile);
  }

 private:
  const CoClassDesc& desc_;
};

// One lock serves both caches, because it is not part of the template.
std::mutex& CacheLock() {
  static std::mutex m;
  return m;
}

// Returns one object per description, made on first request. The key is the address, not the
// content: equal descriptions at two addresses get two objects, and an address must not be reused
// for another description.
template <class Impl, class Desc>
ITypeInfo* Cached(const Desc& desc) {
  // Each pair of template types has its own static, so interfaces and coclasses are cached apart.
  static auto* cache = new std::map<const Desc*, Impl*>();
  std::lock_guard<std::mutex> guard(CacheLock());
  // The lookup inserts a null slot for a new address. The reference lets the new object go
  // straight into the map.
  Impl*& slot = (*cache)[&desc];
  if (!slot) slot = new Impl(desc);
  return slot;
}

}  // namespace

ITypeInfo* TypeInfoFor(const InterfaceDesc& desc) { return Cached<InterfaceTypeInfo>(desc); }
ITypeInfo* TypeInfoFor(const CoClassDesc& desc) { return Cached<CoClassTypeInfo>(desc); }

}  // namespace qxcom
