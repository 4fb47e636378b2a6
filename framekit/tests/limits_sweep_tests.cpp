// The limits sweep: numeric arguments at INT_MIN, -1, 0, 1, INT_MAX and their type's own limits.
//  - Every numeric put of every format class (found through its type information): the value
//    reads back as put, and the same after CreateDuplicate and after a round trip through the
//    settings XML, or the put is refused.
//  - Every member of the Framekit classes that takes numbers (frames, samples, the FIFO, the
//    metadata, the frame transform, painter and colour transform, late-bound with small frames
//    for their frame arguments), each number at each limit in turn: under the sanitizers
//    nothing overruns, overflows or crashes.
//  - The resampler's mirrors on every processor type, at size limits and over images whose
//    byte span passes 2^31 and 2^32 (address space reserved with mmap, MAP_NORESERVE): the result
//    is the plain reference's or the call refuses before it writes (guard bytes around rows).
//
// CI runs a slice (every class and member, a few values each); CLIPWAVE_LONG=1 runs every value.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cfloat>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <cstdlib>
#include <string>
#include <vector>

#include "qx/formatdesk.h"
#include "qx/framekit.h"
#include "qxcom/object.h"
#include "qxtest/long_run.h"
#include "qxtest/registered_libraries.h"
#include "qxtest/temp_registry.h"
#include "resampler/resampler.h"

// Under AddressSanitizer a request for more than 256 MiB fails as it would on a full machine
// (the members' out-of-memory paths), instead of mapping gigabytes for each size at the limit.
extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=256:allocator_may_return_null=1"; }

namespace {

using qxcom::ComPtr;

struct Member {
  std::u16string name;
  DISPID id = 0;
  INVOKEKIND kind = INVOKE_FUNC;
  std::vector<VARTYPE> params;
  VARTYPE result = VT_VOID;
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
    if (restricted || (m.id >= 0x60000000 && m.id < 0x60020000)) continue;
    BSTR name = nullptr;
    UINT got = 0;
    if (info->GetNames(m.id, &name, 1, &got) == S_OK && got == 1) {
      m.name.assign(name, SysStringLen(name));
      SysFreeString(name);
    }
    out.push_back(std::move(m));
  }
  return out;
}

std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

bool Numeric(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4: case VT_INT: case VT_UINT:
    case VT_I8: case VT_UI8: case VT_R4: case VT_R8: case VT_BOOL:
      return true;
    default:
      return false;
  }
}

// The values a number of type vt is tried at, as variants of that type.
std::vector<VARIANT> LimitsOf(VARTYPE vt) {
  std::vector<VARIANT> out;
  auto add = [&](auto setter) {
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    setter(v);
    out.push_back(v);
  };
  switch (vt) {
    case VT_I1:
      for (int x : {CHAR_MIN, -1, 0, 1, CHAR_MAX}) add([&](VARIANT& v) { v.cVal = static_cast<char>(x); });
      break;
    case VT_UI1:
      for (int x : {0, 1, 127, 128, 255}) add([&](VARIANT& v) { v.bVal = static_cast<BYTE>(x); });
      break;
    case VT_I2:
      for (int x : {SHRT_MIN, -1, 0, 1, SHRT_MAX}) add([&](VARIANT& v) { v.iVal = static_cast<SHORT>(x); });
      break;
    case VT_UI2:
      for (int x : {0, 1, 0x7FFF, 0x8000, 0xFFFF}) add([&](VARIANT& v) { v.uiVal = static_cast<USHORT>(x); });
      break;
    case VT_I4:
    case VT_INT:
      for (LONG x : {INT_MIN, -1, 0, 1, INT_MAX}) add([&](VARIANT& v) { v.lVal = x; });
      break;
    case VT_UI4:
    case VT_UINT:
      for (ULONG x : {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) add([&](VARIANT& v) { v.ulVal = x; });
      break;
    case VT_I8:
      for (int64_t x : {INT64_MIN, int64_t{-1}, int64_t{0}, int64_t{1}, INT64_MAX})
        add([&](VARIANT& v) { v.llVal = x; });
      break;
    case VT_UI8:
      for (uint64_t x : {uint64_t{0}, uint64_t{1}, UINT64_MAX}) add([&](VARIANT& v) { v.ullVal = x; });
      break;
    case VT_R4:
      for (float x : {-FLT_MAX, -1.0f, 0.0f, FLT_MIN, 1.0f, FLT_MAX}) add([&](VARIANT& v) { v.fltVal = x; });
      break;
    case VT_R8:
      for (double x : {-DBL_MAX, double(INT_MIN), -1.0, 0.0, DBL_MIN, 0.5, 1.0, double(INT_MAX), DBL_MAX})
        add([&](VARIANT& v) { v.dblVal = x; });
      break;
    case VT_BOOL:
      for (VARIANT_BOOL x : {VARIANT_FALSE, VARIANT_TRUE}) add([&](VARIANT& v) { v.boolVal = x; });
      break;
    default:
      break;
  }
  return out;
}

// In CI every value of the first few and the ends of the rest; whole in the long run.
std::vector<VARIANT> Slice(std::vector<VARIANT> all, size_t memberIndex) {
  if (qxtest::LongRun() || all.size() <= 3) return all;
  // Each member gets the type's two ends and one more value, in turn, so that the whole slice
  // over the members covers every value.
  std::vector<VARIANT> out{all.front(), all.back(), all[1 + memberIndex % (all.size() - 2)]};
  return out;
}

std::string Show(const VARIANT& v) {
  VARIANT s;
  VariantInit(&s);
  if (VariantChangeType(&s, &v, 0, VT_BSTR) != S_OK) return "(vt " + std::to_string(v.vt) + ")";
  std::u16string t(s.bstrVal, SysStringLen(s.bstrVal));
  VariantClear(&s);
  return Narrow(t) + " (vt " + std::to_string(v.vt) + ")";
}

bool Same(const VARIANT& a, const VARIANT& b) {
  if (a.vt != b.vt) {
    // A ULONG result may come back as a 4-byte integer.
    VARIANT c;
    VariantInit(&c);
    if (VariantChangeType(&c, &b, 0, a.vt) != S_OK) return false;
    const bool same = Same(a, c);
    VariantClear(&c);
    return same;
  }
  switch (a.vt) {
    case VT_I1: case VT_UI1: return a.bVal == b.bVal;
    case VT_I2: case VT_UI2: return a.uiVal == b.uiVal;
    case VT_BOOL: return a.boolVal == b.boolVal;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: return a.ulVal == b.ulVal;
    case VT_I8: case VT_UI8: return a.ullVal == b.ullVal;
    case VT_R4: return std::memcmp(&a.fltVal, &b.fltVal, 4) == 0;
    case VT_R8: return std::memcmp(&a.dblVal, &b.dblVal, 8) == 0;
    default: return false;
  }
}

HRESULT Invoke(IDispatch* d, DISPID id, WORD flags, std::vector<VARIANT> argsInOrder, VARIANT* result) {
  std::vector<VARIANT> args(argsInOrder.rbegin(), argsInOrder.rend());
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS dp{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    dp.rgdispidNamedArgs = &put;
    dp.cNamedArgs = 1;
  }
  if (result) VariantInit(result);
  EXCEPINFO ex{};
  UINT argErr = 0;
  const HRESULT hr = d->Invoke(id, GUID_NULL, 0, flags, &dp, result, &ex, &argErr);
  SysFreeString(ex.bstrSource);
  SysFreeString(ex.bstrDescription);
  SysFreeString(ex.bstrHelpFile);
  return hr;
}

struct FormatClass {
  const char* name;
  CLSID clsid;
};
#define QX_FORMAT(N) FormatClass{#N, CLSID_##N}
const std::vector<FormatClass>& FormatClasses() {
  static const std::vector<FormatClass> classes = {
      QX_FORMAT(CQXAudioFormat), QX_FORMAT(CQXRMAudioFormat), QX_FORMAT(CQXWMAAudioFormat),
      QX_FORMAT(CQXMPEG4AudioFormat), QX_FORMAT(CQXMPEG3AudioFormat), QX_FORMAT(CQXOggVorbisAudioFormat),
      QX_FORMAT(CQXVideoFormat), QX_FORMAT(CQXMPEG2VideoFormat), QX_FORMAT(CQXH263VideoFormat),
      QX_FORMAT(CQXMPEG4VideoFormat), QX_FORMAT(CQXH264VideoFormat), QX_FORMAT(CQXMPEGsVideoFormat),
      QX_FORMAT(CQXWMVVideoFormat), QX_FORMAT(CQXRMVideoFormat), QX_FORMAT(CQXExternalVideoFormat),
      QX_FORMAT(CQXH264ExtVideoFormat), QX_FORMAT(CQXVPXVideoFormat), QX_FORMAT(CQXIntelMediaVideoFormat),
      QX_FORMAT(CQXSubPictureFormat),
  };
  return classes;
}
#undef QX_FORMAT

class Sweep : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(qxtest::RegisterLibraries({FRAMEKIT_PATH, FORMATDESK_PATH}), S_OK); }
  qxtest::TempRegistry registry_;
};

// The value of property `get` (no index) of object d.
HRESULT Get(IDispatch* d, const Member& get, VARIANT* out) { return Invoke(d, get.id, DISPATCH_PROPERTYGET, {}, out); }

ComPtr<IDispatch> Duplicate(IDispatch* d, const std::vector<Member>& members) {
  for (const Member& m : members) {
    if (m.name != u"CreateDuplicate") continue;
    VARIANT r;
    if (Invoke(d, m.id, DISPATCH_METHOD, {}, &r) != S_OK) return {};
    ComPtr<IDispatch> out;
    if ((r.vt == VT_DISPATCH || r.vt == VT_UNKNOWN) && r.punkVal) r.punkVal->QueryInterface(IID_IDispatch, out.put_void());
    VariantClear(&r);
    return out;
  }
  return {};
}

ComPtr<IDispatch> ThroughXml(IDispatch* d) {
  ComPtr<IQXMediaFormatSerialize> serializer;
  if (qxcom::CreateInstance(CLSID_CQXMediaFormatSerialize, &serializer) != S_OK) return {};
  BSTR node = SysAllocString(u"Format");
  BSTR xml = nullptr;
  const HRESULT saved = serializer->SaveToXML(d, node, &xml);
  SysFreeString(node);
  if (saved != S_OK || !xml) {
    SysFreeString(xml);
    return {};
  }
  ComPtr<IUnknown> loaded;
  serializer->LoadFromXML(xml, loaded.put());
  SysFreeString(xml);
  ComPtr<IDispatch> out;
  if (loaded) loaded->QueryInterface(IID_IDispatch, out.put_void());
  return out;
}

// The value the settings XML gives back: real numbers are stored as "%f" (six decimals), so
// they come back as that text reads; the other numbers whole.
VARIANT AsStored(const VARIANT& v) {
  if (v.vt != VT_R8 && v.vt != VT_R4) return v;
  char text[400];
  std::snprintf(text, sizeof text, "%f", v.vt == VT_R8 ? v.dblVal : static_cast<double>(v.fltVal));
  VARIANT out = v;
  if (v.vt == VT_R8) out.dblVal = std::strtod(text, nullptr);
  else out.fltVal = static_cast<float>(std::strtod(text, nullptr));
  return out;
}

// Rules of a class that a round trip does not keep, on purpose: loading the settings XML leaves
// the MPEG-4 video format at least one zone.
bool Exempt(const char* cls, const std::u16string& member, const VARIANT& value) {
  return std::string(cls) == "CQXMPEG4VideoFormat" && member == u"ZonesCount" && value.lVal == 0;
}

TEST_F(Sweep, EveryNumericFormatPutReadsBackTheSameAfterDuplicateAndXml) {
  std::vector<std::string> wrong;
  size_t tried = 0;
  for (const FormatClass& cls : FormatClasses()) {
    ComPtr<IDispatch> probe;
    ASSERT_EQ(qxcom::CreateInstance(cls.clsid, &probe), S_OK) << cls.name;
    const std::vector<Member> members = MembersOf(probe.get());
    size_t index = 0;
    for (const Member& put : members) {
      if (put.kind != INVOKE_PROPERTYPUT || put.params.size() != 1 || !Numeric(put.params[0])) continue;
      const Member* get = nullptr;
      for (const Member& g : members)
        if (g.id == put.id && g.kind == INVOKE_PROPERTYGET && g.params.empty()) get = &g;
      if (!get) continue;
      for (VARIANT value : Slice(LimitsOf(put.params[0]), index++)) {
        ComPtr<IDispatch> f;
        ASSERT_EQ(qxcom::CreateInstance(cls.clsid, &f), S_OK);
        ++tried;
        const std::string what = std::string(cls.name) + "." + Narrow(put.name) + " put " + Show(value);
        if (Invoke(f.get(), put.id, DISPATCH_PROPERTYPUT, {value}, nullptr) != S_OK) continue;  // refused
        VARIANT direct, dup, xml;
        ASSERT_EQ(Get(f.get(), *get, &direct), S_OK) << what;
        // What the put itself reads back follows each class's rules (derived bit rates, clamped
        // counts and profiles); the copies must read back that.
        ComPtr<IDispatch> copy = Duplicate(f.get(), members);
        if (!copy) {
          wrong.push_back(what + ": no duplicate");
        } else if (Get(copy.get(), *get, &dup) != S_OK || !Same(direct, dup)) {
          wrong.push_back(what + ": reads back " + Show(dup) + " after CreateDuplicate");
        }
        ComPtr<IDispatch> loaded = ThroughXml(f.get());
        if (!loaded) {
          wrong.push_back(what + ": no XML round trip");
        } else if (Get(loaded.get(), *get, &xml) != S_OK || !Same(AsStored(direct), xml)) {
          if (Exempt(cls.name, put.name, value)) continue;
          wrong.push_back(what + ": reads back " + Show(xml) + " after the settings XML");
        }
      }
    }
  }
  EXPECT_GT(tried, 500u);
  std::string all;
  for (const std::string& w : wrong) all += w + "\n";
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " puts:\n" << all;
}

// ---- Framekit's members at their limits ----------------------------------------------------------
struct FramekitClass {
  const char* name;
  CLSID clsid;
};
#define QX_FRAMEKIT(N) FramekitClass{#N, CLSID_##N}
const std::vector<FramekitClass>& FramekitClasses() {
  static const std::vector<FramekitClass> classes = {
      QX_FRAMEKIT(CQXMediaData), QX_FRAMEKIT(CQXAudioData), QX_FRAMEKIT(CQXAudioDataEx),
      QX_FRAMEKIT(CQXPacketsAudioData), QX_FRAMEKIT(CQXAudioBuffer), QX_FRAMEKIT(CQXUncompressedVideoFrame),
      QX_FRAMEKIT(CQXCompressedVideoFrame), QX_FRAMEKIT(CQXSubtitleData), QX_FRAMEKIT(CQXDVDSubpictureFrame),
      QX_FRAMEKIT(CQXExtraData), QX_FRAMEKIT(CQXVideoFrameTransform), QX_FRAMEKIT(CQXVideoFramePainter),
      QX_FRAMEKIT(CQXVideoFrameColorTransform),
  };
  return classes;
}
#undef QX_FRAMEKIT

// A small frame of colour space cs laid out by the frame itself.
ComPtr<IQXUncompressedVideoFrame> SmallFrame(LONG cs, LONG width = 8, LONG height = 4) {
  ComPtr<IQXUncompressedVideoFrame> f;
  if (qxcom::CreateInstance(CLSID_CQXUncompressedVideoFrame, &f) != S_OK) return {};
  f->put_ColorSpace(cs);
  f->put_Width(width);
  f->put_Height(height);
  f->SetDefaultStrides();
  f->AllocateBuffer(-1);
  return f;
}

// A fresh object of the class in a usable state: samples with a block, frames laid out.
ComPtr<IDispatch> Prepared(const FramekitClass& cls, size_t variant) {
  ComPtr<IDispatch> d;
  if (qxcom::CreateInstance(cls.clsid, &d) != S_OK) return {};
  if (ComPtr<IQXUncompressedVideoFrame> f = d.As<IQXUncompressedVideoFrame>()) {
    const LONG spaces[] = {QX_CS_PLANAR420, QX_CS_BGRX32, QX_CS_BGR24, QX_CS_YUYV422};
    f->put_ColorSpace(spaces[variant % 4]);
    f->put_Width(8);
    f->put_Height(4);
    f->SetDefaultStrides();
    f->AllocateBuffer(-1);
  } else if (ComPtr<IQXMediaData> m = d.As<IQXMediaData>()) {
    m->AllocateBuffer(64);
    m->put_DataSize(64);
  }
  return d;
}

// An argument of type vt that is not the one swept: small and usable.
// A video format of a small frame size (the frame transform's target).
ComPtr<IUnknown> SmallFormat(size_t variant) {
  ComPtr<IQXVideoFormat> f;
  if (qxcom::CreateInstance(CLSID_CQXVideoFormat, &f) != S_OK) return {};
  const LONG spaces[] = {QX_CS_PLANAR420, QX_CS_BGRX32, QX_CS_BGR24, QX_CS_YUYV422};
  f->put_Width(variant % 2 ? 12 : 6);
  f->put_Height(variant % 3 ? 6 : 10);
  f->put_ColorSpace(spaces[(variant / 2) % 4]);
  f->put_AspectRatioX(variant % 2 ? 4 : 0);
  f->put_AspectRatioY(variant % 2 ? 3 : 0);
  return f.As<IUnknown>();
}

void Typical(VARTYPE vt, VARIANT* v, size_t variant, std::vector<ComPtr<IUnknown>>* keep,
             const std::u16string& member = u"") {
  VariantInit(v);
  if ((vt == VT_UNKNOWN || vt == VT_DISPATCH) && member == u"SetVideoFormat") {
    ComPtr<IUnknown> f = SmallFormat(variant);
    keep->push_back(f);
    v->vt = VT_UNKNOWN;
    v->punkVal = f.get();
    f->AddRef();
    return;
  }
  switch (vt & VT_TYPEMASK) {
    case VT_BSTR:
      v->vt = VT_BSTR;
      v->bstrVal = SysAllocString(u"Name");
      return;
    case VT_VARIANT:
      v->vt = VT_I4;
      v->lVal = 1;
      return;
    case VT_UNKNOWN:
    case VT_DISPATCH: {
      const LONG spaces[] = {QX_CS_PLANAR420, QX_CS_BGRX32, QX_CS_BGR24, QX_CS_YUYV422};
      ComPtr<IQXUncompressedVideoFrame> f = SmallFrame(spaces[variant % 4], variant % 2 ? 8 : 4, variant % 2 ? 4 : 2);
      ComPtr<IUnknown> u = f.As<IUnknown>();
      keep->push_back(u);
      v->vt = VT_DISPATCH;
      f->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&v->pdispVal));
      return;
    }
    default:
      break;
  }
  if (vt == VT_SAFEARRAY || (vt & VT_ARRAY)) {
    v->vt = VT_ARRAY | VT_UI1;
    v->parray = SafeArrayCreateVector(VT_UI1, 0, 16);
    return;
  }
  std::vector<VARIANT> limits = LimitsOf(vt);
  if (!limits.empty()) {
    *v = limits.size() > 3 ? limits[3] : limits.back();  // 1 for the whole numbers
    if (vt == VT_R8) v->dblVal = 1.0;
  }
}

TEST_F(Sweep, EveryFramekitMemberTakesEachNumberAtItsLimits) {
  size_t calls = 0;
  for (const FramekitClass& cls : FramekitClasses()) {
    ComPtr<IDispatch> probe;
    ASSERT_EQ(qxcom::CreateInstance(cls.clsid, &probe), S_OK) << cls.name;
    const std::vector<Member> members = MembersOf(probe.get());
    size_t memberIndex = 0;
    for (const Member& m : members) {
      bool callable = (m.result & VT_TYPEMASK) != VT_PTR;
      for (VARTYPE vt : m.params)
        if ((vt & VT_BYREF) || (vt & VT_TYPEMASK) == VT_PTR) callable = false;
      if (!callable) continue;
      for (size_t p = 0; p < m.params.size(); ++p) {
        if (!Numeric(m.params[p])) continue;
        const std::vector<VARIANT> values = Slice(LimitsOf(m.params[p]), memberIndex++);
        for (size_t k = 0; k < values.size(); ++k) {
          const size_t variant = k + memberIndex;
          ComPtr<IDispatch> d = Prepared(cls, variant);
          ASSERT_TRUE(d);
          std::vector<ComPtr<IUnknown>> keep;
          std::vector<VARIANT> args(m.params.size());
          for (size_t i = 0; i < m.params.size(); ++i) {
            if (i == p) args[i] = values[k];
            else Typical(m.params[i], &args[i], variant, &keep, m.name);
          }
          SCOPED_TRACE(std::string(cls.name) + "." + Narrow(m.name) + " argument " + std::to_string(p) + " = " +
                       Show(values[k]));
          WORD flags = m.kind == INVOKE_PROPERTYGET   ? DISPATCH_PROPERTYGET
                       : m.kind == INVOKE_FUNC        ? DISPATCH_METHOD
                       : m.kind == INVOKE_PROPERTYPUT ? DISPATCH_PROPERTYPUT
                                                      : DISPATCH_PROPERTYPUTREF;
          VARIANT r;
          const auto t0 = std::chrono::steady_clock::now();
          Invoke(d.get(), m.id, flags, args, flags & DISPATCH_PROPERTYPUT ? nullptr : &r);
          if (std::getenv("CLIPWAVE_TRACE"))
            std::fprintf(stderr, "%s.%s arg %zu = %s: %lld ms\n", cls.name, Narrow(m.name).c_str(), p,
                         Show(values[k]).c_str(),
                         static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                    std::chrono::steady_clock::now() - t0).count()));
          if (!(flags & DISPATCH_PROPERTYPUT)) VariantClear(&r);
          for (size_t i = 0; i < args.size(); ++i)
            if (i != p) VariantClear(&args[i]);
          ++calls;
          // Then the object's work on what the call left: every member but the puts, with
          // usable arguments (the frame transform's format first, so that it transforms).
          std::vector<const Member*> work;
          for (const Member& w : members)
            if (w.name == u"SetVideoFormat") work.insert(work.begin(), &w);
            else if (w.kind != INVOKE_PROPERTYPUT && w.kind != INVOKE_PROPERTYPUTREF) work.push_back(&w);
          for (const Member* w : work) {
            bool usable = (w->result & VT_TYPEMASK) != VT_PTR;
            for (VARTYPE vt : w->params)
              if ((vt & VT_BYREF) || (vt & VT_TYPEMASK) == VT_PTR) usable = false;
            if (!usable) continue;
            std::vector<VARIANT> wargs(w->params.size());
            for (size_t i = 0; i < wargs.size(); ++i) Typical(w->params[i], &wargs[i], variant, &keep, w->name);
            VARIANT wr;
            Invoke(d.get(), w->id, w->kind == INVOKE_PROPERTYGET ? DISPATCH_PROPERTYGET : DISPATCH_METHOD, wargs, &wr);
            VariantClear(&wr);
            for (VARIANT& a : wargs) VariantClear(&a);
          }
        }
      }
    }
  }
  EXPECT_GT(calls, 100u);
}

// ---- the resampler's mirrors ----------------------------------------------------------------------
// Address space reserved without memory behind it; pages are paid for only where written.
class Reserved {
 public:
  explicit Reserved(size_t bytes) : size_(bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    base_ = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
  }
  ~Reserved() {
    if (base_) munmap(base_, size_);
  }
  uint8_t* get() const { return base_; }

 private:
  size_t size_;
  uint8_t* base_;
};

// The plain mirror: pixel (x, y) of the destination is the source's mirrored pixel.
void ReferenceMirror(const uint8_t* src, int64_t srcStep, uint8_t* dst, int64_t dstStep, int64_t width,
                     int64_t height, int bpp, int axis) {
  for (int64_t y = 0; y < height; ++y)
    for (int64_t x = 0; x < width; ++x) {
      const int64_t sx = axis == kMirrorRows ? x : width - 1 - x;
      const int64_t sy = axis == kMirrorColumns ? y : height - 1 - y;
      std::memcpy(dst + y * dstStep + x * bpp, src + sy * srcStep + sx * bpp, bpp);
    }
}

// Every processor type the build has (0 to 5), through the codes that choose them.
std::vector<int32_t> ProcessorCodes() {
  std::vector<int32_t> codes;
  std::vector<int32_t> seen;
  for (int32_t code = -1; code <= 96; ++code) {
    if (ResamplerSetProcessorType(code) != kResamplerOk) continue;
    const int32_t type = ResamplerCurrentProcessorType();
    if (std::find(seen.begin(), seen.end(), type) == seen.end()) {
      seen.push_back(type);
      codes.push_back(code);
    }
  }
  return codes;
}

// Small images at the mirrors' argument limits, with guard bytes around every row: the
// result is the reference's, or a refusal leaves every byte as it was.
TEST(MirrorLimits, ArgumentsAtTheirLimitsMirrorExactlyOrRefuseUntouched) {
  const std::vector<int32_t> codes = ProcessorCodes();
  ASSERT_FALSE(codes.empty());
  const int32_t limits[] = {INT_MIN, -1, 0, 1, 2, 3, 17, INT_MAX};
  for (int32_t code : codes) {
    ASSERT_EQ(ResamplerSetProcessorType(code), kResamplerOk);
    for (int bpp : {3, 4}) {
      auto op = bpp == 3 ? MirrorImage3ch : MirrorImage4b;
      for (int32_t axis : {INT_MIN, -1, 0, 1, 2, 3, INT_MAX})
        for (int32_t width : limits)
          for (int32_t height : limits) {
            // Sizes that fit a small buffer; the others must be refused by their sign.
            const bool small = width <= 17 && height <= 17;
            if (!small && width > 0 && height > 0) continue;
            const int64_t w = std::clamp<int32_t>(width, 0, 17), h = std::clamp<int32_t>(height, 0, 17);
            const int32_t step = static_cast<int32_t>(w * bpp + 16);
            const int64_t bytes = step * (h + 2);
            std::vector<uint8_t> src(bytes), dst(bytes, 0xA5), want(bytes, 0xA5);
            for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 7 + 3);
            const ResamplerStatus st = op(src.data() + step, step, dst.data() + step, step, width, height, axis);
            SCOPED_TRACE("code " + std::to_string(code) + " bpp " + std::to_string(bpp) + " axis " +
                         std::to_string(axis) + " size " + std::to_string(width) + "x" + std::to_string(height));
            if (st == kResamplerOk) {
              ReferenceMirror(src.data() + step, step, want.data() + step, step, w, h, bpp, axis);
            }
            ASSERT_TRUE(st == kResamplerOk || st < 0) << st;
            ASSERT_EQ(dst, want);
          }
    }
  }
  ResamplerSetProcessorType(0);
}

// Images whose byte span passes 2^31 and 2^32: a few rows far apart (steps near the 32-bit
// limit, either direction). Only the rows are touched.
TEST(MirrorLimits, ImagesSpanningMoreThanFourGigabytesMirrorExactly) {
  if (sizeof(void*) < 8) GTEST_SKIP() << "needs a 64-bit address space";
  const std::vector<int32_t> codes = ProcessorCodes();
  const int32_t steps[] = {INT_MAX - 15, -(INT_MAX - 15), 1 << 30, -(1 << 30) - 64};
  const int32_t height = 3;
  const int32_t width = 40;
  for (int32_t step : steps) {
    const int64_t span = int64_t{std::abs(step)} * (height - 1) + 8192;
    Reserved src(span), dst(span);
    ASSERT_TRUE(src.get() && dst.get());
    // Row 0 at the low end for a positive step, at the high end for a negative one.
    const int64_t first = 4096 + (step > 0 ? 0 : int64_t{-step} * (height - 1));
    uint8_t* s0 = src.get() + first;
    uint8_t* d0 = dst.get() + first;
    for (int32_t code : qxtest::LongRun() ? codes : std::vector<int32_t>{codes.front(), codes.back()}) {
      ASSERT_EQ(ResamplerSetProcessorType(code), kResamplerOk);
      for (int bpp : {3, 4})
        for (int32_t axis : {0, 1, 2}) {
          SCOPED_TRACE("code " + std::to_string(code) + " step " + std::to_string(step) + " bpp " +
                       std::to_string(bpp) + " axis " + std::to_string(axis));
          for (int32_t r = 0; r < height; ++r) {
            uint8_t* row = s0 + int64_t{r} * step;
            for (int32_t i = 0; i < width * bpp; ++i) row[i] = static_cast<uint8_t>(r * 31 + i);
            std::memset(d0 + int64_t{r} * step - 16, 0xA5, width * bpp + 32);
          }
          auto op = bpp == 3 ? MirrorImage3ch : MirrorImage4b;
          ASSERT_EQ(op(s0, step, d0, step, width, height, axis), kResamplerOk);
          for (int32_t r = 0; r < height; ++r) {
            const int32_t sr = axis == kMirrorColumns ? r : height - 1 - r;
            const uint8_t* srow = s0 + int64_t{sr} * step;
            const uint8_t* drow = d0 + int64_t{r} * step;
            for (int32_t x = 0; x < width; ++x) {
              const int32_t sx = axis == kMirrorRows ? x : width - 1 - x;
              ASSERT_EQ(std::memcmp(drow + x * bpp, srow + sx * bpp, bpp), 0) << "row " << r << " pixel " << x;
            }
            ASSERT_EQ(drow[-1], 0xA5) << "row " << r;
            ASSERT_EQ(drow[width * bpp], 0xA5) << "row " << r;
          }
        }
    }
  }
  ResamplerSetProcessorType(0);
}

}  // namespace
