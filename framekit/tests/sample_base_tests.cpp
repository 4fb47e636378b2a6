// The sample base seen by a client that knows only the interface headers.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>

#include "qx/framekit.h"
#include "qxreg/registry.h"
#include "qxtest/registered_libraries.h"
#include "qxtest/temp_registry.h"

using qxcom::ComPtr;

namespace {

class SampleBase : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(qxtest::RegisterLibraries({FRAMEKIT_PATH}), S_OK); }
  ComPtr<IQXMediaData> NewSample() {
    ComPtr<IQXMediaData> s;
    EXPECT_EQ(qxcom::CreateInstance(CLSID_CQXMediaData, &s), S_OK);
    return s;
  }
  qxtest::TempRegistry registry_;
};

struct Block {
  BYTE* data;
  LONG size;
  LONG dataSize;
};
Block Look(IQXMediaData* s) {
  Block b{};
  s->get_Buffer(&b.data);
  s->get_BufferSize(&b.size);
  s->get_DataSize(&b.dataSize);
  return b;
}

TEST_F(SampleBase, RegistrationFollowsTheClassTable) {
  qxreg::Key key;
  std::string text;
  ASSERT_EQ(qxreg::Key::Open(HKEY_CLASSES_ROOT, "CLSID\\{A42B5713-0AA8-4D89-87CC-0AE636F381E9}", &key), ERROR_SUCCESS);
  ASSERT_EQ(key.GetString("", &text), ERROR_SUCCESS);
  EXPECT_EQ(text, "CQXMediaData Object");
  ASSERT_EQ(key.GetString("AppID", &text), ERROR_SUCCESS);
  EXPECT_EQ(text, "{A0A0AAE5-06FE-4ABC-A9F1-26BFFEE2A11F}");
  ASSERT_EQ(qxreg::Key::Open(HKEY_CLASSES_ROOT, "CLSID\\{A42B5713-0AA8-4D89-87CC-0AE636F381E9}\\TypeLib", &key),
            ERROR_SUCCESS);
  ASSERT_EQ(key.GetString("", &text), ERROR_SUCCESS);
  EXPECT_EQ(text, "{A0A0AAE5-06FE-4ABC-A9F1-26BFFEE2A11F}");
  ASSERT_EQ(qxreg::Key::Open(HKEY_CLASSES_ROOT, "AppID\\{A0A0AAE5-06FE-4ABC-A9F1-26BFFEE2A11F}", &key), ERROR_SUCCESS);
  ASSERT_EQ(key.GetString("", &text), ERROR_SUCCESS);
  EXPECT_EQ(text, "Framekit");
  ASSERT_EQ(qxreg::Key::Open(HKEY_CLASSES_ROOT, "Framekit.QXMediaData\\CurVer", &key), ERROR_SUCCESS);
  ASSERT_EQ(key.GetString("", &text), ERROR_SUCCESS);
  EXPECT_EQ(text, "Framekit.QXMediaData.1");

  CLSID byProgId{};
  ASSERT_EQ(CLSIDFromProgID(u"Framekit.QXMediaData.1", &byProgId), S_OK);
  ComPtr<IQXMediaData> s;
  ASSERT_EQ(qxcom::CreateInstance(byProgId, &s), S_OK);
  LONG type = -1;
  s->get_MediaType(&type);
  EXPECT_EQ(type, 0);
}

// Unregistration takes away the classes, their ProgIDs and the two application entries, and
// leaves the AppID and CLSID keys that other servers share.
TEST_F(SampleBase, UnregistrationRemovesOnlyWhatRegistrationWrote) {
  ASSERT_EQ(qxcom::UnregisterLibrary(FRAMEKIT_PATH), S_OK);
  qxreg::Key key;
  for (const char* gone :
       {"CLSID\\{A42B5713-0AA8-4D89-87CC-0AE636F381E9}", "CLSID\\{A97B1CB0-AEB6-41BB-8CFB-74AEC476ECC5}",
        "Framekit.QXMediaData.1", "Framekit.QXMediaData", "QXDVDSubpicture.QXDVDSubpictureFrame",
        "Framekit.QXDVDSubpictureFram.1", "AppID\\Framekit.DLL", "AppID\\{A0A0AAE5-06FE-4ABC-A9F1-26BFFEE2A11F}"})
    EXPECT_NE(qxreg::Key::Open(HKEY_CLASSES_ROOT, gone, &key), ERROR_SUCCESS) << gone;
  for (const char* kept : {"AppID", "CLSID"})
    EXPECT_EQ(qxreg::Key::Open(HKEY_CLASSES_ROOT, kept, &key), ERROR_SUCCESS) << kept;
  ComPtr<IQXMediaData> none;
  EXPECT_NE(qxcom::CreateInstance(CLSID_CQXMediaData, &none), S_OK);
}

// An outer object that aggregates a sample answers the sample's interfaces through it; the
// sample's duplicates are objects of their own.
TEST_F(SampleBase, SamplesCanBeAggregated) {
  struct Outer : IUnknown {
    IUnknown* inner = nullptr;
    HRESULT QueryInterface(REFIID iid, void** p) override {
      if (iid != IID_IUnknown) return inner->QueryInterface(iid, p);
      *p = this;
      return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
  } outer;
  ComPtr<IUnknown> inner;
  ASSERT_EQ(qxcom::CreateInstance(CLSID_CQXMediaData, &inner, &outer), S_OK);
  outer.inner = inner.get();
  ComPtr<IQXMediaData> sample;
  ASSERT_EQ(outer.QueryInterface(IID_IQXMediaData, sample.put_void()), S_OK);
  ComPtr<IUnknown> back;
  ASSERT_EQ(sample->QueryInterface(IID_IUnknown, back.put_void()), S_OK);
  EXPECT_EQ(back.get(), static_cast<IUnknown*>(&outer));  // the outer object speaks for it
  sample->AllocateBuffer(10);
  ComPtr<IQXMediaData> dup;
  ASSERT_EQ(sample->CreateDuplicate(1, dup.put()), S_OK);
  ASSERT_TRUE(dup);
  EXPECT_EQ(Look(dup.get()).data, Look(sample.get()).data);
  sample.Reset();
  back.Reset();
  outer.inner = nullptr;
}

TEST_F(SampleBase, AllocationRoundsAndFillsTheTail) {
  auto s = NewSample();
  struct Case {
    LONG size;
    LONG tail;  // bytes of 0xFF behind the data: capacity - size
  };
  for (Case c : {Case{0, 64}, Case{1, 127}, Case{100, 92}, Case{128, 64}, Case{129, 127}}) {
    ASSERT_EQ(s->AllocateBuffer(c.size), S_OK);
    Block b = Look(s.get());
    ASSERT_NE(b.data, nullptr) << c.size;
    EXPECT_EQ(b.size, c.size);
    EXPECT_EQ(b.dataSize, c.size);
    for (LONG i = 0; i < c.tail; ++i) ASSERT_EQ(b.data[c.size + i], 0xFF) << c.size << " at " << i;
    std::memset(b.data, 0, static_cast<size_t>(c.size));  // the first bytes are ours to write
  }
}

// A sample filled again and again, larger and smaller, with its whole capacity written over each
// time: every allocation has its own size and a fresh 0xFF tail up to the rounded capacity.
TEST_F(SampleBase, ReallocationGivesAFreshTailEveryTime) {
  auto s = NewSample();
  for (LONG size : {5000, 100, 0, 4000, 4032, 70000, 3, 600000, 64}) {
    ASSERT_EQ(s->AllocateBuffer(size), S_OK);
    Block b = Look(s.get());
    ASSERT_NE(b.data, nullptr) << size;
    EXPECT_EQ(b.size, size);
    EXPECT_EQ(b.dataSize, size);
    const LONG capacity = ((size + 63) & ~63) + 64;
    for (LONG i = size; i < capacity; ++i) ASSERT_EQ(b.data[i], 0xFF) << size << " at " << i;
    std::memset(b.data, 0, static_cast<size_t>(capacity));
  }
}

TEST_F(SampleBase, DataSizeIsClampedToTheBlock) {
  auto s = NewSample();
  s->AllocateBuffer(100);
  struct Case {
    LONG put, stored;
  };
  for (Case c : {Case{50, 50}, Case{100, 100}, Case{101, 100}, Case{-5, -5}, Case{0, 0}}) {
    s->put_DataSize(c.put);
    EXPECT_EQ(Look(s.get()).dataSize, c.stored) << c.put;
  }
  EXPECT_EQ(s->AllocateBuffer(-1), E_INVALIDARG);
  EXPECT_EQ(Look(s.get()).size, 100);  // a refused size changes nothing
}

// Each holder of a shared block keeps its own DataSize; when the other holder reallocates the
// block smaller, the size read never promises more bytes than the block now has, and comes back
// once the block is large enough again.
TEST_F(SampleBase, SharedBlockShrunkByTheOtherHolderKeepsDataSizeInside) {
  auto a = NewSample();
  ComPtr<IQXMediaData> b;
  a->AllocateBuffer(1000);
  ASSERT_EQ(a->CreateDuplicate(1, b.put()), S_OK);
  struct Case {
    LONG reallocate;  // on a
    LONG bSize, bDataSize;
  };
  for (Case c : {Case{0, 0, 0}, Case{300, 300, 300}, Case{1000, 1000, 1000}, Case{2000, 2000, 1000}}) {
    a->AllocateBuffer(c.reallocate);
    Block seen = Look(b.get());
    EXPECT_EQ(seen.size, c.bSize) << c.reallocate;
    EXPECT_EQ(seen.dataSize, c.bDataSize) << c.reallocate;
    EXPECT_EQ(Look(a.get()).dataSize, c.reallocate);
    // Every byte DataSize counts can be read (the sanitizer build catches a read past the block).
    volatile BYTE sum = 0;
    for (LONG i = 0; i < seen.dataSize; ++i) sum = static_cast<BYTE>(sum + seen.data[i]);
    // A copy made from the shrunk holder carries no more than the block either.
    a->AllocateBuffer(0);
    ComPtr<IQXMediaData> copy;
    ASSERT_EQ(b->CreateDuplicate(2, copy.put()), S_OK);
    EXPECT_EQ(Look(copy.get()).dataSize, 0);
  }
  // Late-bound readers see the same.
  a->AllocateBuffer(10);
  auto d = b.As<IDispatch>();
  ASSERT_TRUE(d);
  qxcom::Variant result;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  ASSERT_EQ(d->Invoke(0x30d46, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.lVal, 10);
}

TEST_F(SampleBase, TimingFlagsAreSetOnlyByWrites) {
  auto s = NewSample();
  VARIANT_BOOL ts = VARIANT_TRUE, du = VARIANT_TRUE, disc = VARIANT_TRUE;
  s->get_IsTimeStampExist(&ts);
  s->get_IsDurationExist(&du);
  s->get_IsDiscontinuity(&disc);
  EXPECT_EQ(ts, VARIANT_FALSE);
  EXPECT_EQ(du, VARIANT_FALSE);
  EXPECT_EQ(disc, VARIANT_FALSE);
  s->put_TimeStamp(0.0);
  s->get_IsTimeStampExist(&ts);
  EXPECT_EQ(ts, VARIANT_TRUE);
  s->get_IsDurationExist(&du);
  EXPECT_EQ(du, VARIANT_FALSE);
  s->put_IsDiscontinuity(static_cast<VARIANT_BOOL>(7));  // any 16-bit value is kept
  s->get_IsDiscontinuity(&disc);
  EXPECT_EQ(disc, 7);
}

TEST_F(SampleBase, DuplicatesShareCopyOrDropTheBlock) {
  auto source = NewSample();
  source->AllocateBuffer(100);
  source->put_DataSize(60);
  source->put_Duration(40.0);
  BYTE* data = Look(source.get()).data;
  for (int i = 0; i < 100; ++i) data[i] = static_cast<BYTE>(i);

  ComPtr<IQXMediaData> shared, copied, bare;
  ASSERT_EQ(source->CreateDuplicate(1, shared.put()), S_OK);
  ASSERT_EQ(source->CreateDuplicate(2, copied.put()), S_OK);
  ASSERT_EQ(source->CreateDuplicate(0, bare.put()), S_OK);
  EXPECT_EQ(source->CreateDuplicate(1, nullptr), S_OK);

  Block s = Look(shared.get()), c = Look(copied.get()), b = Look(bare.get());
  EXPECT_EQ(s.data, data);
  EXPECT_EQ(s.dataSize, 60);
  ASSERT_NE(c.data, data);
  EXPECT_EQ(c.size, 100);
  EXPECT_EQ(c.dataSize, 60);
  EXPECT_EQ(std::memcmp(c.data, data, 100), 0);
  for (int i = 100; i < 192; ++i) EXPECT_EQ(c.data[i], 0xFF);
  EXPECT_EQ(b.data, nullptr);
  EXPECT_EQ(b.size, 0);
  EXPECT_EQ(b.dataSize, 0);

  for (IQXMediaData* d : {shared.get(), copied.get(), bare.get()}) {
    VARIANT_BOOL ts = VARIANT_TRUE, du = VARIANT_FALSE;
    double duration = 0;
    d->get_IsTimeStampExist(&ts);
    d->get_IsDurationExist(&du);
    d->get_Duration(&duration);
    EXPECT_EQ(ts, VARIANT_FALSE);
    EXPECT_EQ(du, VARIANT_TRUE);
    EXPECT_EQ(duration, 40.0);
  }

  // Writes through one holder of a shared block show through the other, and the block
  // outlives the sample that allocated it.
  s.data[5] = 0xAB;
  source.Reset();
  EXPECT_EQ(Look(shared.get()).data[5], 0xAB);
  // A sample without a block gets one when it allocates.
  ASSERT_EQ(bare->AllocateBuffer(10), S_OK);
  EXPECT_NE(Look(bare.get()).data, nullptr);
}

TEST_F(SampleBase, NamedParametersAreIgnored) {
  auto s = NewSample();
  qxcom::Bstr name(u"Anything");
  qxcom::Variant value(int32_t{5});
  EXPECT_EQ(s->SetAddParam(name.get(), value), S_OK);
  VARIANT out;
  out.vt = VT_I2;
  out.iVal = 77;
  EXPECT_EQ(s->GetAddParam(name.get(), &out), S_OK);
  EXPECT_EQ(out.vt, VT_I2);
  EXPECT_EQ(out.iVal, 77);
}

TEST_F(SampleBase, LateBoundAccessByName) {
  auto s = NewSample();
  auto d = s.As<IDispatch>();
  ASSERT_TRUE(d);
  DISPID id = 0;
  LPOLESTR names[] = {const_cast<LPOLESTR>(u"timestamp")};
  ASSERT_EQ(d->GetIDsOfNames(GUID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &id), S_OK);
  EXPECT_EQ(id, 0x30d49);
  qxcom::Variant value(12.5);
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS params{&value, &put, 1, 1};
  ASSERT_EQ(d->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr), S_OK);
  double ts = 0;
  s->get_TimeStamp(&ts);
  EXPECT_EQ(ts, 12.5);
  qxcom::Variant result;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  ASSERT_EQ(d->Invoke(0x30d41, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 0);
}

TEST_F(SampleBase, LibraryCanUnloadWhenTheLastSampleGoes) {
  void* handle = dlopen(FRAMEKIT_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr);
  auto canUnload = reinterpret_cast<HRESULT (*)()>(dlsym(handle, "DllCanUnloadNow"));
  ASSERT_NE(canUnload, nullptr);
  {
    auto a = NewSample();
    ComPtr<IQXMediaData> dup;
    a->CreateDuplicate(1, dup.put());
    a.Reset();
    EXPECT_EQ(canUnload(), S_FALSE);
  }
  EXPECT_EQ(canUnload(), S_OK);
  dlclose(handle);
}

}  // namespace
