// The re-entrancy harness: every member of the four libraries' classes that takes an interface
// (a property put, a method's parameter, an interface carried in a VARIANT) is handed hostile
// objects that call back into their holder at random points of their own life: in their
// QueryInterface, AddRef and Release, and in their final Release. A call back is an AddRef and
// Release of the holder, one of its gets, a put of one of its interface properties (the same
// object, another, null) or one of its methods without arguments (Clear, CreateDuplicate and
// the like). The holder is reached late-bound through its type information, so every member is
// found without a list of them here. After each step that called nobody back, the holder's
// interface properties answer as a model says (a put of X reads back X, a put of null reads back
// null); after every step each object they hand out is alive. Under ASan with leak checks a
// double release, a use after free or a leak ends the run. At the end every hostile object
// must have been destroyed.
//
// CI runs a fixed slice of seeds; CLIPWAVE_LONG=1 (scripts/long) runs the whole range.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "qx/family.h"
#include "qx/family_codecs.h"
#include "qx/family_components.h"
#include "qx/formatdesk.h"
#include "qx/framekit.h"
#include "qx/moviedock.h"
#include "qx/packetyard.h"
#include "qxcom/object.h"
#include "qxcom/picture.h"
#include "qxtest/long_run.h"
#include "qxtest/registered_libraries.h"
#include "qxtest/temp_registry.h"

namespace {

using qxcom::ComPtr;

struct ClassEntry {
  const char* name;
  CLSID clsid;
};

#define QX_CLASS(N) ClassEntry{#N, CLSID_##N}
const std::vector<ClassEntry>& Classes() {
  static const std::vector<ClassEntry> classes = {
      QX_CLASS(CQXMediaData), QX_CLASS(CQXAudioData), QX_CLASS(CQXAudioDataEx), QX_CLASS(CQXPacketsAudioData),
      QX_CLASS(CQXAudioBuffer), QX_CLASS(CQXUncompressedVideoFrame), QX_CLASS(CQXCompressedVideoFrame),
      QX_CLASS(CQXSubtitleData), QX_CLASS(CQXDVDSubpictureFrame), QX_CLASS(CQXExtraData),
      QX_CLASS(CQXVideoFrameTransform), QX_CLASS(CQXVideoFramePainter), QX_CLASS(CQXVideoFrameColorTransform),
      QX_CLASS(CQXAudioFormat), QX_CLASS(CQXRMAudioFormat), QX_CLASS(CQXWMAAudioFormat),
      QX_CLASS(CQXMPEG4AudioFormat), QX_CLASS(CQXMPEG3AudioFormat), QX_CLASS(CQXOggVorbisAudioFormat),
      QX_CLASS(CQXVideoFormat), QX_CLASS(CQXMPEG2VideoFormat), QX_CLASS(CQXH263VideoFormat),
      QX_CLASS(CQXMPEG4VideoFormat), QX_CLASS(CQXH264VideoFormat), QX_CLASS(CQXMPEGsVideoFormat),
      QX_CLASS(CQXWMVVideoFormat), QX_CLASS(CQXRMVideoFormat), QX_CLASS(CQXExternalVideoFormat),
      QX_CLASS(CQXH264ExtVideoFormat), QX_CLASS(CQXVPXVideoFormat), QX_CLASS(CQXIntelMediaVideoFormat),
      QX_CLASS(CQXSubPictureFormat), QX_CLASS(CQXMediaFormatSerialize), QX_CLASS(CQuickTimeFile3),
      QX_CLASS(CQXPSDemuxer), QX_CLASS(CQXDVDPCIPacket), QX_CLASS(CQXDVDDSIPacket), QX_CLASS(CQXDVDRDIPacket),
      QX_CLASS(CQXDVDHighlightPacket), QX_CLASS(CQXDVDButtonInfo), QX_CLASS(CQXPSMuxer), QX_CLASS(CQXDVDMuxer),
  };
  return classes;
}
// The holders of the family library that need no window or sound device: the converter, the
// source readers, the codecs and the image components.
const std::vector<ClassEntry>& FamilyClasses() {
  static const std::vector<ClassEntry> classes = {
      QX_CLASS(CQXSimpleConverter), QX_CLASS(CVideoFile3), QX_CLASS(CImageFile3), QX_CLASS(CQXAudioCodec),
      QX_CLASS(CQXVideoCodec), QX_CLASS(CQXVideoESDemuxer), QX_CLASS(CQXH264FrameFilter),
      QX_CLASS(CQXVideoFormatProbe), QX_CLASS(CQXSubtitlePainter), QX_CLASS(CQXAudioEncoder),
      QX_CLASS(ImageTransforms), QX_CLASS(ImageTransform3), QX_CLASS(AudioFile3),
  };
  return classes;
}
#undef QX_CLASS

// One member of a holder's default interface, as its type information lists it.
struct Member {
  std::u16string name;
  DISPID id = 0;
  INVOKEKIND kind = INVOKE_FUNC;
  std::vector<VARTYPE> params;  // without the retval
  VARTYPE result = VT_VOID;
  bool TakesInterface() const {
    for (VARTYPE vt : params)
      if (vt == VT_UNKNOWN || vt == VT_DISPATCH || vt == VT_VARIANT) return true;
    return false;
  }
  bool Callable() const {
    for (VARTYPE vt : params)
      if ((vt & VT_BYREF) || (vt & VT_TYPEMASK) == VT_PTR) return false;
    return (result & VT_TYPEMASK) != VT_PTR;
  }
};

std::vector<Member> MembersOf(IDispatch* d) {
  std::vector<Member> out;
  ComPtr<ITypeInfo> info;
  if (d->GetTypeInfo(0, 0, info.put()) != S_OK || !info) return out;
  TYPEATTR* attr = nullptr;
  if (info->GetTypeAttr(&attr) != S_OK) return out;
  const WORD count = attr->cFuncs;
  info->ReleaseTypeAttr(attr);
  for (UINT i = 0; i < count; ++i) {
    FUNCDESC* f = nullptr;
    if (info->GetFuncDesc(i, &f) != S_OK) continue;
    Member m;
    m.id = f->memid;
    m.kind = f->invkind;
    m.result = f->elemdescFunc.tdesc.vt;
    for (SHORT p = 0; p < f->cParams; ++p) m.params.push_back(f->lprgelemdescParam[p].tdesc.vt);
    const bool restricted = (f->wFuncFlags & FUNCFLAG_FRESTRICTED) != 0;
    info->ReleaseFuncDesc(f);
    if (restricted) continue;
    BSTR name = nullptr;
    UINT got = 0;
    if (info->GetNames(m.id, &name, 1, &got) == S_OK && got == 1) {
      m.name.assign(name, SysStringLen(name));
      SysFreeString(name);
    }
    // IDispatch's and IUnknown's own members are not the holder's.
    if (m.id >= 0x60000000 && m.id < 0x60020000) continue;
    if (m.Callable()) out.push_back(std::move(m));
  }
  return out;
}

std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

class Harness;

// A picture of our own (the holders of pictures take any IPictureDisp), aggregated like the
// libraries' objects so that the hostile outer object sees every reference its holder takes.
class TestPicture : public qxcom::ComClass<TestPicture, qxcom::Dual<IPictureDisp>> {
 public:
  static constexpr const CLSID& kClsid = CLSID_StdPicture;
  static constexpr const char16_t* kName = u"TestPicture";
  HRESULT get_Width(LONG* v) override { return v ? (*v = 2, S_OK) : E_POINTER; }
  HRESULT get_Height(LONG* v) override { return v ? (*v = 1, S_OK) : E_POINTER; }
  HRESULT get_Data(SAFEARRAY** bytes) override {
    if (!bytes) return E_POINTER;
    *bytes = SafeArrayCreateVector(VT_UI1, 0, 4);
    return *bytes ? S_OK : E_OUTOFMEMORY;
  }
};

// The hostile object: the outer unknown of an aggregated object of one of the classes (or a
// test picture). Its IUnknown calls are the points at which it may call back into its holder.
class Hostile final : public IUnknown {
 public:
  Hostile(Harness* h, size_t classIndex, int serial) : harness_(h), classIndex_(classIndex), serial_(serial) {
    ++alive;
  }
  // Creates the inner object; false when the class cannot be aggregated.
  bool Connect();
  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  size_t ClassIndex() const { return classIndex_; }
  int Serial() const { return serial_; }

  static inline std::atomic<int> alive{0};

 private:
  ~Hostile() {
    if (inner_) {
      refs_ = 1;  // the inner object's own releases of the outer during its destruction
      inner_->Release();
    }
    --alive;
  }
  Harness* harness_;
  size_t classIndex_;
  int serial_;
  std::atomic<ULONG> refs_{1};
  IUnknown* inner_ = nullptr;
  bool dying_ = false;
};

class Harness {
 public:
  Harness(uint32_t seed, const ClassEntry& holder) : rng_(seed), holder_class_(holder) {}

  // Runs `steps` steps on one holder of the class; returns a description of the first
  // inconsistency, empty when none.
  std::string Run(int steps) {
    if (!MakeHolder()) return "";
    for (int step = 0; step < steps && failure_.empty(); ++step) {
      calm_ = Chance(0.4);
      called_back_ = false;
      Step(step);
      if (failure_.empty()) Check(step);
      if (Chance(0.05) && failure_.empty()) {  // a new holder: the old one's final Release
        DropHolder();
        if (!MakeHolder()) break;
      }
    }
    calm_ = Chance(0.5);
    DropHolder();
    calm_ = true;
    return failure_;
  }

  // Called by a hostile object from one of its IUnknown calls (`final` in its final Release).
  void Provoke(Hostile* from, bool final) {
    if (calm_ || depth_ >= 2 || !holder_) return;
    if (!Chance(final ? 0.8 : 0.25)) return;
    called_back_ = true;
    ++depth_;
    if (dropping_) {
      // The holder is being destroyed: what any caller may do with an object it was handed.
      holder_->AddRef();
      ComPtr<IUnknown> unk;
      holder_->QueryInterface(IID_IUnknown, unk.put_void());
      unk.Reset();
      holder_->Release();
    } else {
      // An object in its final Release is no longer anybody's to hand over.
      CallBack(final ? nullptr : from);
    }
    --depth_;
  }

  Hostile* NewHostile() {
    const size_t n = Classes().size() + 1;  // the last is the test picture
    size_t cls = Pick(n);
    // Prefer the classes a member of this holder took before.
    if (!accepted_.empty() && Chance(0.6)) {
      auto it = accepted_.begin();
      std::advance(it, Pick(accepted_.size()));
      cls = *it;
    }
    auto* h = new Hostile(this, cls, ++serials_);
    if (!h->Connect()) {
      h->Release();
      return nullptr;
    }
    return h;
  }

  bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
  size_t Pick(size_t n) { return n ? std::uniform_int_distribution<size_t>(0, n - 1)(rng_) : 0; }
  bool Calm() const { return calm_; }
  void SetCalm(bool c) { calm_ = c; }

 private:
  bool MakeHolder() {
    ComPtr<IDispatch> d;
    if (qxcom::CreateInstance(holder_class_.clsid, &d) != S_OK || !d) {
      failure_ = std::string("cannot create ") + holder_class_.name;
      return false;
    }
    members_ = MembersOf(d.get());
    holder_ = d.Detach();
    model_.clear();
    return true;
  }

  void DropHolder() {
    if (!holder_) return;
    dropping_ = true;
    IDispatch* h = holder_;
    h->Release();  // with its nested call backs holder_ stays the object being destroyed
    holder_ = nullptr;
    dropping_ = false;
  }

  // The value of a parameter of type vt for a call; interfaces are hostile objects or null.
  void MakeArgument(VARTYPE vt, VARIANT* v, Hostile* self, std::vector<Hostile*>* handed) {
    VariantInit(v);
    auto object = [&]() -> IUnknown* {
      const size_t which = Pick(3);
      if (which == 0) return nullptr;
      if (which == 1 && self) {
        self->AddRef();
        return self;
      }
      Hostile* h = NewHostile();
      if (h) handed->push_back(h);
      if (h) h->AddRef();
      return h;
    };
    switch (vt) {
      case VT_UNKNOWN:
      case VT_DISPATCH: {
        IUnknown* o = object();
        if (vt == VT_DISPATCH && o) {
          IDispatch* d = nullptr;
          o->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d));
          o->Release();
          v->vt = VT_DISPATCH;
          v->pdispVal = d;
        } else {
          v->vt = VT_UNKNOWN;
          v->punkVal = o;
        }
        break;
      }
      case VT_VARIANT:
        if (Chance(0.8)) {
          v->vt = VT_UNKNOWN;
          v->punkVal = object();
        } else {
          v->vt = VT_I4;
          v->lVal = static_cast<LONG>(Pick(3));
        }
        break;
      case VT_BSTR:
        v->vt = VT_BSTR;
        v->bstrVal = SysAllocString(Chance(0.5) ? u"Name" : u"");
        break;
      case VT_BOOL:
        v->vt = VT_BOOL;
        v->boolVal = Chance(0.5) ? VARIANT_TRUE : VARIANT_FALSE;
        break;
      case VT_R4:
      case VT_R8:
      case VT_DATE:
        v->vt = VT_R8;
        v->dblVal = static_cast<double>(Pick(3));
        break;
      default:
        if ((vt & VT_ARRAY) || vt == VT_SAFEARRAY) {
          v->vt = VT_ARRAY | VT_UI1;
          v->parray = SafeArrayCreateVector(VT_UI1, 0, 16);
        } else {
          v->vt = VT_I4;
          v->lVal = Chance(0.2) ? -1 : static_cast<LONG>(Pick(3));
        }
        break;
    }
  }

  // Calls member m of the holder late-bound; hands back the retval in *result.
  HRESULT Call(const Member& m, Hostile* self, VARIANT* result, std::vector<Hostile*>* handed) {
    std::vector<VARIANT> args(m.params.size());
    for (size_t i = 0; i < m.params.size(); ++i)
      MakeArgument(m.params[i], &args[m.params.size() - 1 - i], self, handed);
    DISPID putId = DISPID_PROPERTYPUT;
    DISPPARAMS dp{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
    WORD flags = DISPATCH_METHOD;
    if (m.kind == INVOKE_PROPERTYGET) flags = DISPATCH_PROPERTYGET;
    if (m.kind == INVOKE_PROPERTYPUT || m.kind == INVOKE_PROPERTYPUTREF) {
      flags = m.kind == INVOKE_PROPERTYPUT ? DISPATCH_PROPERTYPUT : DISPATCH_PROPERTYPUTREF;
      dp.rgdispidNamedArgs = &putId;
      dp.cNamedArgs = 1;
    }
    VARIANT local;
    VariantInit(&local);
    if (!result) result = &local;
    VariantInit(result);
    EXCEPINFO ex{};
    UINT argErr = 0;
    IDispatch* h = holder_;
    h->AddRef();
    const HRESULT hr = h->Invoke(m.id, GUID_NULL, 0, flags, &dp, m.kind == INVOKE_PROPERTYPUT ? nullptr : result,
                                 &ex, &argErr);
    h->Release();
    SysFreeString(ex.bstrSource);
    SysFreeString(ex.bstrDescription);
    SysFreeString(ex.bstrHelpFile);
    for (VARIANT& a : args) VariantClear(&a);
    // An object handed back must be alive.
    Touch(*result);
    VariantClear(&local);
    return hr;
  }

  static void Touch(const VARIANT& v) {
    if ((v.vt == VT_UNKNOWN || v.vt == VT_DISPATCH) && v.punkVal) {
      v.punkVal->AddRef();
      v.punkVal->Release();
    }
  }

  // The interface properties: a get without parameters of an object, and its put.
  struct Slot {
    const Member* get = nullptr;
    const Member* put = nullptr;
  };
  std::vector<Slot> Slots() const {
    std::vector<Slot> out;
    for (const Member& g : members_) {
      if (g.kind != INVOKE_PROPERTYGET || !g.params.empty()) continue;
      if (g.result != VT_UNKNOWN && g.result != VT_DISPATCH) continue;
      for (const Member& p : members_)
        if (p.id == g.id && (p.kind == INVOKE_PROPERTYPUT || p.kind == INVOKE_PROPERTYPUTREF) &&
            p.params.size() == 1)
          out.push_back({&g, &p});
    }
    return out;
  }

  // One call back of a hostile object into its holder.
  void CallBack(Hostile* from) {
    std::vector<Hostile*> handed;
    switch (Pick(5)) {
      case 0:
        holder_->AddRef();
        holder_->Release();
        break;
      case 1:
      case 2: {  // a put of an interface (the calling object, another, null)
        std::vector<const Member*> takers;
        for (const Member& m : members_)
          if (m.TakesInterface()) takers.push_back(&m);
        if (!takers.empty()) Call(*takers[Pick(takers.size())], from, nullptr, &handed);
        break;
      }
      case 3: {  // a get
        std::vector<const Member*> gets;
        for (const Member& m : members_)
          if (m.kind == INVOKE_PROPERTYGET) gets.push_back(&m);
        if (!gets.empty()) Call(*gets[Pick(gets.size())], from, nullptr, &handed);
        break;
      }
      default: {  // a method without arguments: Clear, CreateDuplicate's kin, ReleaseBuffers
        std::vector<const Member*> plain;
        for (const Member& m : members_)
          if (m.kind == INVOKE_FUNC && (m.params.empty() || m.name == u"CreateDuplicate")) plain.push_back(&m);
        if (!plain.empty()) Call(*plain[Pick(plain.size())], from, nullptr, &handed);
        break;
      }
    }
    for (Hostile* h : handed) h->Release();
  }

  static IUnknown* Identity(const VARIANT& v) {
    if ((v.vt != VT_UNKNOWN && v.vt != VT_DISPATCH) || !v.punkVal) return nullptr;
    IUnknown* u = nullptr;
    v.punkVal->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&u));
    if (u) u->Release();  // the identity only; the object is held by the variant's owner
    return u;
  }

  void Step(int step) {
    std::vector<Hostile*> handed;
    const std::vector<Slot> slots = Slots();
    const size_t kind = Pick(10);
    if (kind < 4 && !slots.empty()) {
      // A put of an interface property, then its model: X for a put of X that called nobody
      // back, null for a put of null.
      const Slot& s = slots[Pick(slots.size())];
      VARIANT arg;
      Hostile* h = Chance(0.25) ? nullptr : NewHostile();
      VariantInit(&arg);
      if (h) {
        arg.vt = VT_UNKNOWN;
        arg.punkVal = h;
        h->AddRef();
        handed.push_back(h);
        if (s.put->params[0] == VT_DISPATCH) {
          IDispatch* d = nullptr;
          h->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d));
          h->Release();
          arg.vt = VT_DISPATCH;
          arg.pdispVal = d;
        }
      } else {
        arg.vt = s.put->params[0];
        arg.punkVal = nullptr;
      }
      trace_ = "step " + std::to_string(step) + ": put " + Narrow(s.put->name) + (h ? " object" : " null");
      DISPID putId = DISPID_PROPERTYPUT;
      DISPPARAMS dp{&arg, &putId, 1, 1};
      EXCEPINFO ex{};
      UINT argErr = 0;
      IDispatch* holder = holder_;
      holder->AddRef();
      const HRESULT hr = holder->Invoke(s.put->id, GUID_NULL, 0,
                                        s.put->kind == INVOKE_PROPERTYPUT ? DISPATCH_PROPERTYPUT
                                                                          : DISPATCH_PROPERTYPUTREF,
                                        &dp, nullptr, &ex, &argErr);
      holder->Release();
      SysFreeString(ex.bstrSource);
      SysFreeString(ex.bstrDescription);
      SysFreeString(ex.bstrHelpFile);
      if (hr == S_OK) {
        if (h) accepted_.insert(h->ClassIndex());
        if (!called_back_) model_[s.get->id] = h ? static_cast<IUnknown*>(h) : nullptr;
        else model_.erase(s.get->id);
      } else if (called_back_) {
        model_.erase(s.get->id);
      }
      VariantClear(&arg);
    } else if (kind < 7) {
      // Any member that takes an interface, with hostile arguments.
      std::vector<const Member*> takers;
      for (const Member& m : members_)
        if (m.TakesInterface()) takers.push_back(&m);
      if (!takers.empty()) {
        const Member& m = *takers[Pick(takers.size())];
        trace_ = "step " + std::to_string(step) + ": call " + Narrow(m.name);
        VARIANT r;
        Call(m, nullptr, &r, &handed);
        VariantClear(&r);
        model_.clear();  // a method may change what the holder holds
      }
    } else if (kind < 9) {
      // Any other member: gets, the plain methods.
      if (!members_.empty()) {
        const Member& m = members_[Pick(members_.size())];
        if (m.kind == INVOKE_PROPERTYGET || m.params.empty() || m.name == u"CreateDuplicate") {
          trace_ = "step " + std::to_string(step) + ": call " + Narrow(m.name);
          VARIANT r;
          Call(m, nullptr, &r, &handed);
          VariantClear(&r);
          if (m.kind != INVOKE_PROPERTYGET) model_.clear();
        }
      }
    } else {
      trace_ = "step " + std::to_string(step) + ": AddRef/Release";
      holder_->AddRef();
      holder_->Release();
    }
    const bool calm = calm_;
    calm_ = true;  // the harness's own releases of what it handed over call nobody back
    for (Hostile* h : handed) h->Release();
    calm_ = calm;
    if (called_back_) model_.clear();
  }

  // Every interface property hands out a live object or null; those the model knows answer
  // as it says.
  void Check(int step) {
    const bool calm = calm_;
    calm_ = true;
    for (const Slot& s : Slots()) {
      VARIANT r;
      VariantInit(&r);
      EXCEPINFO ex{};
      UINT argErr = 0;
      DISPPARAMS none{nullptr, nullptr, 0, 0};
      const HRESULT hr = holder_->Invoke(s.get->id, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &r, &ex, &argErr);
      SysFreeString(ex.bstrSource);
      SysFreeString(ex.bstrDescription);
      SysFreeString(ex.bstrHelpFile);
      Touch(r);
      auto known = model_.find(s.get->id);
      if (hr == S_OK && known != model_.end()) {
        // A put of an object the parameter's interface does not answer may store null.
        IUnknown* got = Identity(r);
        if (got != known->second && !(got == nullptr && known->second != nullptr)) {
          failure_ = std::string(holder_class_.name) + "." + Narrow(s.get->name) + " after " + trace_ +
                     ": reads back " + (got ? "an object" : "null") + ", expected " +
                     (known->second ? "the object put" : "null") + " (check at step " + std::to_string(step) + ")";
        }
      }
      VariantClear(&r);
      if (!failure_.empty()) break;
    }
    calm_ = calm;
  }

  std::mt19937 rng_;
  ClassEntry holder_class_;
  IDispatch* holder_ = nullptr;
  std::vector<Member> members_;
  std::map<DISPID, IUnknown*> model_;
  std::set<size_t> accepted_;
  bool calm_ = true;
  bool called_back_ = false;
  bool dropping_ = false;
  int depth_ = 0;
  int serials_ = 0;
  std::string failure_;
  std::string trace_;
};

bool Hostile::Connect() {
  HRESULT hr;
  if (classIndex_ == Classes().size()) {
    hr = qxcom::CreateComObject<TestPicture>(this, IID_IUnknown, reinterpret_cast<void**>(&inner_));
  } else {
    hr = CoCreateInstance(Classes()[classIndex_].clsid, this, CLSCTX_INPROC_SERVER, IID_IUnknown,
                          reinterpret_cast<void**>(&inner_));
  }
  if (hr != S_OK) inner_ = nullptr;
  return inner_ != nullptr;
}

HRESULT Hostile::QueryInterface(REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!dying_) harness_->Provoke(this, false);
  if (iid == IID_IUnknown) {
    *ppv = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
  }
  return inner_ ? inner_->QueryInterface(iid, ppv) : E_NOINTERFACE;
}

ULONG Hostile::AddRef() {
  const ULONG n = ++refs_;
  if (!dying_) harness_->Provoke(this, false);
  return n;
}

ULONG Hostile::Release() {
  if (!dying_ && refs_ > 1) harness_->Provoke(this, false);
  const ULONG n = --refs_;
  if (n == 0 && !dying_) {
    // The final Release: call back once more while still whole, then go.
    dying_ = true;
    refs_ = 1;
    harness_->Provoke(this, true);
    delete this;
    return 0;
  }
  return n;
}

// A format (or any object of the classes) whose first QueryInterface for one of its own
// interfaces runs `hook`: the plain cases of what the harness finds.
class Hooked final : public IUnknown {
 public:
  Hooked(REFCLSID clsid, std::function<void()> hook, int* alive = nullptr) : hook_(std::move(hook)), alive_(alive) {
    if (alive_) ++*alive_;
    CoCreateInstance(clsid, this, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&inner_));
  }
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (auto armed = std::exchange(armed_, nullptr)) armed();
    if (iid == IID_IUnknown) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    if (auto hook = std::exchange(hook_, nullptr)) hook();
    return inner_ ? inner_->QueryInterface(iid, ppv) : E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG n = --refs_;
    if (n == 0) {
      refs_ = 1;
      if (auto last = std::exchange(onFinal, nullptr)) last();
      if (inner_) inner_->Release();
      if (alive_) --*alive_;
      delete this;
    }
    return n;
  }
  bool Made() const { return inner_ != nullptr; }
  // Sets a hook that the next QueryInterface runs, whatever it asks for.
  void Arm(std::function<void()> hook) { armed_ = std::move(hook); }
  std::function<void()> onFinal;  // run at the start of the final Release

 private:
  std::function<void()> hook_;
  std::function<void()> armed_;
  int* alive_;
  std::atomic<ULONG> refs_{1};
  IUnknown* inner_ = nullptr;
};

class ReentryPlain : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(qxtest::RegisterLibraries({FRAMEKIT_PATH, FORMATDESK_PATH, MOVIEDOCK_PATH, PACKETYARD_PATH, FAMILY_PATH}),
              S_OK);
  }
  qxtest::TempRegistry registry_;
};

// The movie writer's track takes its format while the format's QueryInterface closes the file
// (which drops the writer's tracks): the put goes on with its track whole.
TEST_F(ReentryPlain, MovieFormatPutWhoseFormatClosesTheFile) {
  for (bool video : {false, true}) {
    ComPtr<IQuickTimeFile3> file;
    ASSERT_EQ(qxcom::CreateInstance(CLSID_CQuickTimeFile3, &file), S_OK);
    IQuickTimeFile3* f = file.get();
    auto* format = new Hooked(video ? CLSID_CQXVideoFormat : CLSID_CQXAudioFormat, [f] { f->CloseFile(); });
    ASSERT_TRUE(format->Made());
    EXPECT_EQ(video ? file->put_videoFormat(format) : file->put_audioFormat(format), S_OK);
    ComPtr<IUnknown> back;
    EXPECT_EQ(video ? file->get_videoFormat(back.put()) : file->get_audioFormat(back.put()), S_OK);
    EXPECT_TRUE(back) << (video ? "video" : "audio");
    back.Reset();
    EXPECT_EQ(file->CloseFile(), S_OK);
    format->Release();
  }
}

// A format held only by the writer's track whose QueryInterface, asked for by a get of the
// format, closes the file: the track and its reference go during the call, and the format must
// live to its end (before: used after it was freed).
TEST_F(ReentryPlain, MovieFormatGetWhoseFormatClosesTheFile) {
  for (bool video : {false, true}) {
    int alive = 0;
    ComPtr<IQuickTimeFile3> file;
    ASSERT_EQ(qxcom::CreateInstance(CLSID_CQuickTimeFile3, &file), S_OK);
    IQuickTimeFile3* f = file.get();
    auto* format = new Hooked(video ? CLSID_CQXVideoFormat : CLSID_CQXAudioFormat, nullptr, &alive);
    ASSERT_TRUE(format->Made());
    EXPECT_EQ(video ? file->put_videoFormat(format) : file->put_audioFormat(format), S_OK);
    format->Arm([f] { f->CloseFile(); });
    format->Release();  // the track's reference is the only one now
    ComPtr<IUnknown> back;
    EXPECT_EQ(video ? file->get_videoFormat(back.put()) : file->get_audioFormat(back.put()), S_OK);
    EXPECT_TRUE(back) << (video ? "video" : "audio");
    back.Reset();
    EXPECT_EQ(alive, 0) << (video ? "video" : "audio");
  }
}

// A format whose QueryInterface puts another format on the same track: the other one is the
// track's, and released with the file (before: the first call's answer overwrote it unreleased).
TEST_F(ReentryPlain, MovieFormatPutWhoseFormatPutsAnotherOne) {
  for (bool video : {false, true}) {
    int alive = 0;
    {
      ComPtr<IQuickTimeFile3> file;
      ASSERT_EQ(qxcom::CreateInstance(CLSID_CQuickTimeFile3, &file), S_OK);
      const CLSID& clsid = video ? CLSID_CQXVideoFormat : CLSID_CQXAudioFormat;
      auto* other = new Hooked(clsid, nullptr, &alive);
      IQuickTimeFile3* f = file.get();
      auto* first = new Hooked(
          clsid, [f, other, video] { video ? f->put_videoFormat(other) : f->put_audioFormat(other); }, &alive);
      EXPECT_EQ(video ? file->put_videoFormat(first) : file->put_audioFormat(first), S_OK);
      other->Release();
      first->Release();
    }
    EXPECT_EQ(alive, 0) << (video ? "video" : "audio");
  }
}

// A format whose final Release, when closing the file destroys its track, closes the file
// again (before: the writer's track list was cleared twice at once).
TEST_F(ReentryPlain, MovieFormatReleasedByCloseFileClosesTheFileAgain) {
  for (bool video : {false, true}) {
    ComPtr<IQuickTimeFile3> file;
    ASSERT_EQ(qxcom::CreateInstance(CLSID_CQuickTimeFile3, &file), S_OK);
    IQuickTimeFile3* f = file.get();
    int alive = 0;
    auto* format = new Hooked(video ? CLSID_CQXVideoFormat : CLSID_CQXAudioFormat, nullptr, &alive);
    HRESULT again = E_FAIL;
    format->onFinal = [f, &again] { again = f->CloseFile(); };
    EXPECT_EQ(video ? file->put_videoFormat(format) : file->put_audioFormat(format), S_OK);
    format->Release();
    EXPECT_EQ(file->CloseFile(), S_OK);
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(again, S_OK);
  }
}

// The family's objects under their own lock: a format released by the converter's put reads
// the converter back from its final Release, and a sample handed to the audio codec prepares
// the codec again from its QueryInterface (before: each took a plain lock twice and never
// returned).
TEST_F(ReentryPlain, FamilyObjectsCalledBackUnderTheirLock) {
  {
    ComPtr<IQXSimpleConverter> converter;
    ASSERT_EQ(qxcom::CreateInstance(CLSID_CQXSimpleConverter, &converter), S_OK);
    IQXSimpleConverter* c = converter.get();
    int alive = 0;
    BSTR seen = nullptr;
    auto* format = new Hooked(CLSID_CQXVideoFormat, nullptr, &alive);
    format->onFinal = [c, &seen] { c->get_SourceFile(&seen); };
    EXPECT_EQ(converter->put_VideoFormat(format), S_OK);
    format->Release();
    EXPECT_EQ(converter->put_VideoFormat(nullptr), S_OK);
    EXPECT_EQ(alive, 0);
    SysFreeString(seen);
  }
  {
    ComPtr<IQXAudioCodec> codec;
    ASSERT_EQ(qxcom::CreateInstance(CLSID_CQXAudioCodec, &codec), S_OK);
    ASSERT_EQ(codec->Start(QX_AUDIO_CODEC_DECODE), S_OK);
    ASSERT_EQ(codec->Prepare(8000, 1, 16, 0), S_OK);
    IQXAudioCodec* c = codec.get();
    auto* sample = new Hooked(CLSID_CQXAudioData, [c] { c->Prepare(8000, 1, 16, 0); });
    ComPtr<IUnknown> out;
    codec->Convert(sample, out.put());  // any status: the call returns
    sample->Release();
  }
}

// A format that starts the converter from its QueryInterface while Start reads the settings:
// the inner start runs, the outer one is refused (before: the second run's thread replaced the
// first's and the process ended).
TEST_F(ReentryPlain, ConverterStartedAgainByItsFormat) {
  ComPtr<IQXSimpleConverter> converter;
  ASSERT_EQ(qxcom::CreateInstance(CLSID_CQXSimpleConverter, &converter), S_OK);
  IQXSimpleConverter* c = converter.get();
  VARIANT_BOOL inner = VARIANT_FALSE;
  auto* format = new Hooked(CLSID_CQXVideoFormat, [c, &inner] { c->Start(&inner); });
  ASSERT_EQ(converter->put_VideoFormat(format), S_OK);
  format->Release();
  VARIANT_BOOL outer = VARIANT_TRUE;
  EXPECT_EQ(converter->Start(&outer), S_OK);
  EXPECT_FALSE(inner == VARIANT_TRUE && outer == VARIANT_TRUE);
}

// A sample handed to the program-stream demultiplexer asks it for its stream count from its
// QueryInterface (before: the demultiplexer's own lock was taken again, and the call never
// returned).
TEST_F(ReentryPlain, DemuxerSampleThatAsksTheDemuxerBack) {
  ComPtr<IQXDemuxerTemplate> demuxer;
  ASSERT_EQ(qxcom::CreateInstance(CLSID_CQXPSDemuxer, &demuxer), S_OK);
  IQXDemuxerTemplate* d = demuxer.get();
  LONG seen = -1;
  auto* sample = new Hooked(CLSID_CQXMediaData, [d, &seen] { d->get_StreamsCount(&seen); });
  ASSERT_TRUE(sample->Made());
  LONG added = -1;
  EXPECT_EQ(demuxer->SendData(sample, &added), S_OK);
  EXPECT_EQ(seen, 0);
  EXPECT_EQ(added, 0);
  sample->Release();
}

// The seeds CI runs (and the long run's range); CLIPWAVE_SEEDS=first-last picks others.
void SeedRange(uint32_t* first, uint32_t* last) {
  *first = 1;
  *last = qxtest::LongRun() ? 400 : 3;
  if (const char* s = std::getenv("CLIPWAVE_SEEDS")) std::sscanf(s, "%u-%u", first, last);
}

class Reentry : public ::testing::TestWithParam<size_t> {
 protected:
  void SetUp() override {
    ASSERT_EQ(qxtest::RegisterLibraries({FRAMEKIT_PATH, FORMATDESK_PATH, MOVIEDOCK_PATH, PACKETYARD_PATH, FAMILY_PATH}),
              S_OK);
  }
  qxtest::TempRegistry registry_;
};

TEST_P(Reentry, HostileObjectsCallingBackLeaveTheHolderWholeAndConsistent) {
  uint32_t first, last;
  SeedRange(&first, &last);
  const int steps = qxtest::LongRun() ? 120 : 40;
  const int aliveBefore = Hostile::alive.load();
  for (uint32_t seed = first; seed <= last; ++seed) {
    Harness harness(seed * 7919u + static_cast<uint32_t>(GetParam()), Classes()[GetParam()]);
    const std::string failure = harness.Run(steps);
    ASSERT_EQ(failure, "") << "seed " << seed;
    ASSERT_EQ(Hostile::alive.load(), aliveBefore) << "seed " << seed << ": hostile objects left alive (a lost Release)";
  }
}

INSTANTIATE_TEST_SUITE_P(EveryClass, Reentry, ::testing::Range<size_t>(0, 42),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return std::string(Classes()[info.param].name);
                         });

class ReentryFamily : public Reentry {};

TEST_P(ReentryFamily, HostileObjectsCallingBackLeaveTheHolderWholeAndConsistent) {
  uint32_t first, last;
  SeedRange(&first, &last);
  const int steps = qxtest::LongRun() ? 120 : 40;
  const int aliveBefore = Hostile::alive.load();
  for (uint32_t seed = first; seed <= last; ++seed) {
    Harness harness(seed * 7919u + 100 + static_cast<uint32_t>(GetParam()), FamilyClasses()[GetParam()]);
    const std::string failure = harness.Run(steps);
    ASSERT_EQ(failure, "") << "seed " << seed;
    ASSERT_EQ(Hostile::alive.load(), aliveBefore) << "seed " << seed << ": hostile objects left alive (a lost Release)";
  }
}

INSTANTIATE_TEST_SUITE_P(EveryFamilyClass, ReentryFamily, ::testing::Range<size_t>(0, FamilyClasses().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return std::string(FamilyClasses()[info.param].name);
                         });

}  // namespace
