// The runtime seen from a client: registration, creation, identity, aggregation, late binding
// and type information, all against the test server library.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <thread>
#include <unordered_map>
#include <vector>

#include "qxcom/com.h"
#include "qxcom/errorinfo.h"
#include "qxcom/picture.h"
#include "qxreg/registry.h"
#include "qxtest/temp_registry.h"
#include "test_interfaces.h"

using qxcom::ComPtr;

namespace {

// GoogleTest builds a new fixture for each test, so every test that uses this one starts from its
// own registration of the server library. Tests that need no registered class use plain TEST
// instead.
class Runtime : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the bodies can take the registered
  // classes for granted.
  void SetUp() override { ASSERT_EQ(qxcom::RegisterLibrary(QXCOM_TESTSERVER_PATH), S_OK); }
  // Uses EXPECT because the ASSERT macros return without a value and so cannot stand in a function
  // that returns one. A failed creation is therefore recorded while the caller still goes on with
  // the pointer it gets.
  ComPtr<ITestWidget> NewWidget() {
    ComPtr<ITestWidget> w;
    EXPECT_EQ(qxcom::CreateInstance(CLSID_TestWidget, &w), S_OK);
    return w;
  }
  // As a member it is constructed before SetUp registers the library and destroyed only after the
  // test body has finished, so registration and lookups both happen during its lifetime.
  qxtest::TempRegistry registry_;
};

// Calls Invoke with positional arguments given first-to-last.
HRESULT Call(IDispatch* d, DISPID id, WORD flags, std::vector<VARIANT> args, VARIANT* result,
             UINT* argErr = nullptr, EXCEPINFO* excep = nullptr) {
  // DISPPARAMS wants the last argument first: Add("40", 2) is passed as {2, "40"}. The vector
  // copies the VARIANT structures only, not the strings or arrays they point to, so the caller
  // keeps ownership and must free them after the call.
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPID putId = DISPID_PROPERTYPUT;
  DISPPARAMS p{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  // A property put has to name its new value with DISPID_PROPERTYPUT. The one named argument
  // describes rgvarg[0], which after the reversal is the last argument given, so indexes of the
  // property would come before the value. putId is a local because the structure holds its address
  // during Invoke.
  if (flags & DISPATCH_PROPERTYPUT) {
    p.rgdispidNamedArgs = &putId;
    p.cNamedArgs = 1;
  }
  return d->Invoke(id, GUID_NULL, 0, flags, &p, result, excep, argErr);
}

// Builds a VARIANT that owns nothing, so copies of it can be dropped without VariantClear.
VARIANT I4(LONG v) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_I4;
  x.lVal = v;
  return x;
}

// Looks up a single name and records a failure without stopping the test; the returned id then is
// whatever the lookup left there. The cast is needed because the interface takes non-const
// strings.
DISPID IdOf(IDispatch* d, const char16_t* name) {
  DISPID id = 0;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  EXPECT_EQ(d->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK) << qxcom::Utf16ToUtf8(name);
  return id;
}

// Reads back one value from each group of keys the registration writes, then unregisters and
// checks what is gone, what stays, and that creation no longer finds the class.
TEST_F(Runtime, RegistrationWritesTheClassKeys) {
  qxreg::Key key;
  ASSERT_EQ(qxreg::Key::Open(HKEY_CLASSES_ROOT, "CLSID\\{5B0C5E3A-1D2F-4C61-9A7E-3B6F0E0C1A01}\\InprocServer32", &key),
            ERROR_SUCCESS);
  std::string text;
  ASSERT_EQ(key.GetString("ThreadingModel", &text), ERROR_SUCCESS);
  EXPECT_EQ(text, "apartment");
  ASSERT_EQ(qxreg::Key::Open(HKEY_CLASSES_ROOT, "QxTest.Widget\\CurVer", &key), ERROR_SUCCESS);
  ASSERT_EQ(key.GetString("", &text), ERROR_SUCCESS);
  EXPECT_EQ(text, "QxTest.Widget.1");
  ASSERT_EQ(qxreg::Key::Open(HKEY_CLASSES_ROOT, "AppID\\QxTest.DLL", &key), ERROR_SUCCESS);
  ASSERT_EQ(key.GetString("AppID", &text), ERROR_SUCCESS);
  EXPECT_EQ(text, "{5B0C5E3A-1D2F-4C61-9A7E-3B6F0E0C1A00}");

  // Has to follow the reads above, since it removes the class key they depend on. The last check
  // below then shows that creation really goes through the registry.
  ASSERT_EQ(qxcom::UnregisterLibrary(QXCOM_TESTSERVER_PATH), S_OK);
  EXPECT_EQ(qxreg::Key::Open(HKEY_CLASSES_ROOT, "CLSID\\{5B0C5E3A-1D2F-4C61-9A7E-3B6F0E0C1A01}", &key),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(qxreg::Key::Open(HKEY_CLASSES_ROOT, "AppID", &key), ERROR_SUCCESS);  // the AppID key stays
  ComPtr<ITestWidget> w;
  EXPECT_EQ(qxcom::CreateInstance(CLSID_TestWidget, &w), REGDB_E_CLASSNOTREG);
}

TEST_F(Runtime, CreatesByClsidAndProgId) {
  ComPtr<ITestWidget> w;
  EXPECT_EQ(qxcom::CreateInstance(CLSID_TestUnregistered, &w), REGDB_E_CLASSNOTREG);
  EXPECT_FALSE(w);

  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(u"QxTest.Widget.1", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_TestWidget);
  // CLSIDFromString takes a ProgID as well as the braced form. This is the name without a version,
  // and it must lead to the same class as the versioned one.
  ASSERT_EQ(CLSIDFromString(u"QxTest.Widget", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_TestWidget);
  EXPECT_EQ(CLSIDFromProgID(u"QxTest.Nothing", &clsid), CO_E_CLASSSTRING);
  LPOLESTR progId = nullptr;
  ASSERT_EQ(ProgIDFromCLSID(CLSID_TestWidget, &progId), S_OK);
  EXPECT_EQ(std::u16string(progId), u"QxTest.Widget.1");
  // ProgIDFromCLSID allocates the string with the task allocator and hands it to the caller, so it
  // is freed with CoTaskMemFree and not with delete.
  CoTaskMemFree(progId);

  // The failed lookup of QxTest.Nothing was given this same variable, so the creation also depends
  // on that lookup leaving the widget's id in place.
  ASSERT_EQ(qxcom::CreateInstance(clsid, &w), S_OK);
  LONG n = 0;
  w->put_Count(7);
  w->get_Count(&n);
  EXPECT_EQ(n, 7);
}

// COM lets clients compare objects by their IUnknown pointer. The test therefore reaches IUnknown
// by two routes, from the widget and from its plain interface, and expects one address; it also
// expects that the way back from the plain interface ends at the original pointer.
TEST_F(Runtime, QueryInterfaceKeepsIdentity) {
  auto w = NewWidget();
  auto unknown1 = w.As<IUnknown>();
  auto plain = w.As<ITestPlain>();
  ASSERT_TRUE(plain);
  auto unknown2 = plain.As<IUnknown>();
  EXPECT_EQ(unknown1.get(), unknown2.get());
  EXPECT_TRUE(w.As<ITestBase>());
  EXPECT_TRUE(w.As<IDispatch>());
  EXPECT_TRUE(w.As<IProvideClassInfo>());
  EXPECT_FALSE(w.As<IClassFactory>());
  // Back from the plain interface to the dual one.
  EXPECT_EQ(plain.As<ITestWidget>().get(), w.get());
}

// An outer object that aggregates a widget and exposes its interfaces as its own.
class Outer final : public IUnknown {
 public:
  // Passes this object as the controlling unknown and asks for IUnknown, the one interface an
  // aggregated creation may request. What comes back is the inner object's own IUnknown, with a
  // count separate from refs_. Init must succeed before another interface is asked for, because
  // inner_ is null until then.
  HRESULT Init() {
    return CoCreateInstance(CLSID_TestWidget, this, CLSCTX_INPROC_SERVER, IID_IUnknown,
                            reinterpret_cast<void**>(&inner_));
  }
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    // IUnknown has to be answered here: handing out the inner one would give the aggregate two
    // identities. Other requests go to the inner object, whose interfaces count on the outer one,
    // so that path must not call AddRef again.
    if (iid == IID_IUnknown) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    return inner_->QueryInterface(iid, ppv);
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG n = --refs_;
    // The inner object's own reference is given up first, while the outer object still exists, and
    // then the outer object deletes itself. The count is kept in a local because refs_ cannot be
    // read after the delete.
    if (n == 0) {
      inner_->Release();
      delete this;
    }
    return n;
  }

  IUnknown* inner_ = nullptr;
  // Starts at 1 for the reference held by whoever calls new. It is a plain counter without
  // locking, which suits a test that uses the object on one thread and reads the count directly.
  ULONG refs_ = 1;
};

// The count goes from 1 to 2 when w is filled, to 3 while identity is held, and back to 1 after
// both resets. The final Release then takes it to 0 and frees both objects.
TEST_F(Runtime, AggregationDelegatesToTheOuterObject) {
  auto* outer = new Outer();
  ASSERT_EQ(outer->Init(), S_OK);
  ComPtr<ITestWidget> w;
  ASSERT_EQ(outer->QueryInterface(IID_ITestWidget, w.put_void()), S_OK);
  EXPECT_EQ(outer->refs_, 2u);  // the inner object's interfaces count on the outer one
  auto identity = w.As<IUnknown>();
  EXPECT_EQ(identity.get(), static_cast<IUnknown*>(outer));
  identity.Reset();
  w.Reset();
  EXPECT_EQ(outer->refs_, 1u);

  // Aggregation is only for IUnknown.
  void* p = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_TestWidget, outer, CLSCTX_INPROC_SERVER, IID_ITestWidget, &p),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(p, nullptr);
  outer->Release();
}

TEST_F(Runtime, InvokeConvertsArgumentsAndReportsErrors) {
  auto w = NewWidget();
  IDispatch* d = w.get();

  EXPECT_EQ(IdOf(d, u"count"), 1);  // names ignore case
  EXPECT_EQ(IdOf(d, u"ADD"), 7);
  // The first name is the member and the following ones are its parameters, whose ids are
  // zero-based positions: "b" is the second parameter of Add and gives 1. One unknown name makes
  // the call fail, yet the ids already found stay filled in and only the unknown entry becomes
  // DISPID_UNKNOWN.
  DISPID ids[3];
  LPOLESTR names[] = {const_cast<LPOLESTR>(u"Add"), const_cast<LPOLESTR>(u"b"), const_cast<LPOLESTR>(u"nope")};
  EXPECT_EQ(d->GetIDsOfNames(GUID_NULL, names, 3, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], 7);
  EXPECT_EQ(ids[1], 1);
  EXPECT_EQ(ids[2], DISPID_UNKNOWN);
  LPOLESTR missing[] = {const_cast<LPOLESTR>(u"Missing")};
  EXPECT_EQ(d->GetIDsOfNames(GUID_NULL, missing, 1, 0, ids), DISP_E_UNKNOWNNAME);
  // The methods of IUnknown appear in the type information but cannot be reached by name through
  // IDispatch.
  LPOLESTR hidden[] = {const_cast<LPOLESTR>(u"Release")};
  EXPECT_EQ(d->GetIDsOfNames(GUID_NULL, hidden, 1, 0, ids), DISP_E_UNKNOWNNAME);

  qxcom::Variant result;
  // A string argument converts to the declared numbers.
  VARIANT text;
  VariantInit(&text);
  text.vt = VT_BSTR;
  text.bstrVal = SysAllocString(u"40");
  ASSERT_EQ(Call(d, 7, DISPATCH_METHOD, {text, I4(2)}, &result), S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 42);
  // Call passed a shallow copy, so this string still belongs to the test and is freed exactly
  // once, here.
  SysFreeString(text.bstrVal);

  struct Bad {
    const char* what;
    DISPID id;
    WORD flags;
    std::vector<VARIANT> args;
    HRESULT expected;
  };
  VARIANT word;
  VariantInit(&word);
  word.vt = VT_BSTR;
  word.bstrVal = SysAllocString(u"forty");
  // The value 70000 fits the VT_I4 that carries it but not the second parameter of member 7, and
  // is refused with the same code as text that is no number. The two rows for id 6 differ by
  // flags: a put finds no matching member, while a get finds one whose type a VARIANT cannot
  // carry.
  const Bad cases[] = {
      {"too few arguments", 7, DISPATCH_METHOD, {I4(1)}, DISP_E_BADPARAMCOUNT},
      {"too many arguments", 7, DISPATCH_METHOD, {I4(1), I4(2), I4(3)}, DISP_E_BADPARAMCOUNT},
      {"unconvertible argument", 7, DISPATCH_METHOD, {I4(1), word}, DISP_E_TYPEMISMATCH},
      {"overflowing argument", 7, DISPATCH_METHOD, {I4(1), I4(70000)}, DISP_E_TYPEMISMATCH},
      {"unknown member", 99, DISPATCH_METHOD, {}, DISP_E_MEMBERNOTFOUND},
      {"put of a read-only property", 6, DISPATCH_PROPERTYPUT, {I4(1)}, DISP_E_MEMBERNOTFOUND},
      {"raw pointer property", 6, DISPATCH_PROPERTYGET, {}, DISP_E_BADVARTYPE},
  };
  for (const Bad& c : cases) {
    UINT argErr = 99;
    // Clearing before each call makes the VT_EMPTY check meaningful: a value left from an earlier
    // call could otherwise hide a result written by a failing one.
    result.Clear();
    EXPECT_EQ(Call(d, c.id, c.flags, c.args, &result, &argErr), c.expected) << c.what;
    EXPECT_EQ(result.vt, VT_EMPTY) << c.what;
  }
  UINT argErr = 99;
  EXPECT_EQ(Call(d, 7, DISPATCH_METHOD, {I4(1), word}, &result, &argErr), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(argErr, 0u);  // the second argument is rgvarg[0]
  // Freed only now because the table rows and the separate call above all share this one string.
  SysFreeString(word.bstrVal);

  // A failing member comes back as an exception with its code.
  EXCEPINFO excep{};
  // Member 8 returns the status it is given. The code travels as a signed LONG since VT_I4 holds
  // one; Invoke itself reports DISP_E_EXCEPTION, and the member's own status is found in scode.
  EXPECT_EQ(Call(d, 8, DISPATCH_METHOD, {I4(static_cast<LONG>(E_ACCESSDENIED))}, &result, nullptr, &excep),
            DISP_E_EXCEPTION);
  EXPECT_EQ(excep.scode, E_ACCESSDENIED);
}

// Puts each value through Invoke and reads it back through Invoke or the vtable, so a conversion
// that loses the type or the value shows up on the way back.
TEST_F(Runtime, InvokeGetsAndPutsProperties) {
  auto w = NewWidget();
  IDispatch* d = w.get();
  qxcom::Variant result;

  VARIANT yes;
  VariantInit(&yes);
  yes.vt = VT_I4;
  yes.lVal = 5;  // any non-zero number is true
  // The number 5 is stored as a boolean, so the get returns VARIANT_TRUE with type VT_BOOL and not
  // the 5 that was put.
  ASSERT_EQ(Call(d, 3, DISPATCH_PROPERTYPUT, {yes}, nullptr), S_OK);
  ASSERT_EQ(Call(d, 3, DISPATCH_PROPERTYGET, {}, &result), S_OK);
  EXPECT_EQ(result.vt, VT_BOOL);
  EXPECT_EQ(result.boolVal, VARIANT_TRUE);

  ASSERT_EQ(Call(d, 1, DISPATCH_PROPERTYPUT, {I4(12)}, nullptr), S_OK);  // inherited member
  LONG n = 0;
  // Read through the vtable on purpose, to show that late-bound and direct calls work on the same
  // property.
  w->get_Count(&n);
  EXPECT_EQ(n, 12);

  qxcom::Variant name(u"clip");
  ASSERT_EQ(Call(d, 2, DISPATCH_PROPERTYPUT, {name}, nullptr), S_OK);
  result.Clear();
  // Script callers often cannot tell a property read from a call without arguments and set both
  // flags, so the combination has to reach the getter.
  ASSERT_EQ(Call(d, 2, DISPATCH_PROPERTYGET | DISPATCH_METHOD, {}, &result), S_OK);
  ASSERT_EQ(result.vt, VT_BSTR);
  EXPECT_EQ(qxcom::View(result.bstrVal), u"clip");

  // Byte arrays travel as VT_ARRAY|VT_UI1.
  VARIANT bytes;
  VariantInit(&bytes);
  bytes.vt = VT_ARRAY | VT_UI1;
  bytes.parray = SafeArrayCreateVector(VT_UI1, 0, 3);
  void* data = nullptr;
  SafeArrayAccessData(bytes.parray, &data);
  std::memcpy(data, "\x01\x02\x03", 3);
  // SafeArrayAccessData locks the array and a locked array cannot be destroyed, so this must come
  // before VariantClear.
  SafeArrayUnaccessData(bytes.parray);
  ASSERT_EQ(Call(d, 5, DISPATCH_PROPERTYPUT, {bytes}, nullptr), S_OK);
  // The caller's array is gone before the property is read, so the value returned has to come from
  // what the object kept for itself.
  VariantClear(&bytes);
  result.Clear();
  ASSERT_EQ(Call(d, 5, DISPATCH_PROPERTYGET, {}, &result), S_OK);
  ASSERT_EQ(result.vt, VT_ARRAY | VT_UI1);
  LONG ub = 0;
  SafeArrayGetUBound(result.parray, 1, &ub);
  // The upper bound is inclusive: three elements starting at 0 end at index 2.
  EXPECT_EQ(ub, 2);

  // An [out] parameter before the retval takes a by-reference variant.
  LONG high = 0;
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_I4;
  ref.plVal = &high;
  result.Clear();
  // The member splits its first argument: 0x00050006 puts the upper half, 5, into high through the
  // reference and returns the lower half, 6, as the result. A plain VT_I4 in the second place,
  // tried below, gives the member nowhere to write and is a type mismatch.
  ASSERT_EQ(Call(d, 10, DISPATCH_METHOD, {I4(0x00050006), ref}, &result), S_OK);
  EXPECT_EQ(high, 5);
  EXPECT_EQ(result.lVal, 6);
  EXPECT_EQ(Call(d, 10, DISPATCH_METHOD, {I4(1), I4(2)}, &result), DISP_E_TYPEMISMATCH);

  // Interface results come back as VT_DISPATCH.
  result.Clear();
  ASSERT_EQ(Call(d, 11, DISPATCH_METHOD, {}, &result), S_OK);
  EXPECT_EQ(result.vt, VT_DISPATCH);
  EXPECT_NE(result.pdispVal, nullptr);
}

// Walks the type information as a client would, first the interface description and then the class
// description. Each TYPEATTR and FUNCDESC belongs to the ITypeInfo that returned it and is handed
// back to that same object.
TEST_F(Runtime, TypeInfoListsBaseMembersFirst) {
  auto w = NewWidget();
  UINT count = 0;
  ASSERT_EQ(w->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  ITypeInfo* info = nullptr;
  // There is one type information, so 0 is the only valid index and 1 is already out of range.
  EXPECT_EQ(w->GetTypeInfo(1, 0, &info), DISP_E_BADINDEX);
  ASSERT_EQ(w->GetTypeInfo(0, LOCALE_SYSTEM_DEFAULT, &info), S_OK);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, IID_ITestWidget);
  EXPECT_EQ(attr->typekind, TKIND_DISPATCH);

  // The readable properties without parameters, in order, as a settings writer would see them.
  std::vector<std::u16string> readable;
  for (UINT i = 0; i < attr->cFuncs; ++i) {
    FUNCDESC* f = nullptr;
    ASSERT_EQ(info->GetFuncDesc(i, &f), S_OK);
    if (i == 0) {
      EXPECT_EQ(f->cParams, 2);  // QueryInterface comes first
    }
    // The result of a getter is described as the return type and not as a parameter, so a count of
    // zero means a property that can be read without arguments.
    if (f->invkind == INVOKE_PROPERTYGET && f->cParams == 0) {
      BSTR name = nullptr;
      UINT got = 0;
      // With room for one name, GetNames returns the member's own name and leaves out its
      // parameters. The caller owns the returned BSTR and frees it.
      ASSERT_EQ(info->GetNames(f->memid, &name, 1, &got), S_OK);
      readable.emplace_back(qxcom::View(name));
      SysFreeString(name);
    }
    info->ReleaseFuncDesc(f);
  }
  // The sum is 7 functions from IUnknown and IDispatch, 2 inherited from the base interface and 14
  // of the widget's own. It must change whenever a member is added to one of the tables.
  EXPECT_EQ(attr->cFuncs, 7u + 2u + 14u);
  info->ReleaseTypeAttr(attr);
  info->Release();
  const std::vector<std::u16string> expected = {u"Count", u"Name", u"Enabled", u"Ratio", u"Bytes", u"Buffer"};
  EXPECT_EQ(readable, expected);

  // The class information names the default interface first.
  auto provide = w.As<IProvideClassInfo>();
  ASSERT_EQ(provide->GetClassInfo(&info), S_OK);
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->typekind, TKIND_COCLASS);
  EXPECT_EQ(attr->guid, CLSID_TestWidget);
  info->ReleaseTypeAttr(attr);
  ITypeInfo* first = nullptr;
  // Uses 0 directly as the reference handle, which must resolve to the default interface. The loop
  // below takes the regular route and asks for the handle of each implemented type first.
  ASSERT_EQ(info->GetRefTypeInfo(0, &first), S_OK);
  ASSERT_EQ(first->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, IID_ITestWidget);
  first->ReleaseTypeAttr(attr);

  // Then every interface the default one derives from, then the other dual interfaces.
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->cImplTypes, 3u);
  info->ReleaseTypeAttr(attr);
  std::vector<IID> listed;
  for (UINT i = 0; i < 3; ++i) {
    HREFTYPE ref = 0;
    ITypeInfo* each = nullptr;
    ASSERT_EQ(info->GetRefTypeOfImplType(i, &ref), S_OK);
    ASSERT_EQ(info->GetRefTypeInfo(ref, &each), S_OK);
    ASSERT_EQ(each->GetTypeAttr(&attr), S_OK);
    listed.push_back(attr->guid);
    each->ReleaseTypeAttr(attr);
  }
  // ITestPlain is missing from the list although the widget answers it, because only dual
  // interfaces are named after the default one.
  EXPECT_EQ(listed, (std::vector<IID>{IID_ITestWidget, IID_ITestBase, IID_ITestTicker}));
  info->Release();
}

// An object whose destruction calls back into itself, as a held object's last Release does
// when it reaches its holder: the calls count from a bias and the object is deleted once.
class CSelfCalling final : public qxcom::ComClass<CSelfCalling, ITestPlain> {
 public:
  static constexpr const CLSID& kClsid = CLSID_TestWidget;
  static constexpr const char16_t* kName = u"CSelfCalling";
  // The count has already reached zero when this body runs. Without the bias, the closing Release
  // would bring it to zero once more and start a second delete inside the first. QueryInterface
  // adds a further nested reference, so a pointer taken and dropped during destruction is covered
  // too.
  ~CSelfCalling() override {
    ++destroyed;
    AddRef();
    ComPtr<ITestPlain> again;
    QueryInterface(qxcom::IidOf<ITestPlain>(), again.put_void());
    again.Reset();
    Release();
  }
  HRESULT Value(LONG* v) override { return *v = 1, S_OK; }
  // Static so that it can still be read after the object is gone. It also outlives a single test,
  // which is why the test sets it to zero first.
  static inline int destroyed = 0;
};

TEST(ObjectRoot, CallsDuringDestructionDoNotDeleteAgain) {
  CSelfCalling::destroyed = 0;
  auto object = qxcom::MakeObject<CSelfCalling>();
  ASSERT_TRUE(object);
  auto plain = object.As<ITestPlain>();
  object.Reset();
  // After object is reset, plain holds the sole reference. Detach hands that reference to the
  // caller, which makes the return value of the final Release visible; Reset would hide it.
  EXPECT_EQ(plain.Detach()->Release(), 0u);
  EXPECT_EQ(CSelfCalling::destroyed, 1);
}

// IProvideClassInfo2 beside IProvideClassInfo, one object: the default source is the event
// interface of a class that raises events; a class without events, or another kind, has none.
TEST_F(Runtime, ClassInfo2NamesTheDefaultSource) {
  auto w = NewWidget();
  auto info2 = w.As<IProvideClassInfo2>();
  ASSERT_TRUE(info2);
  // IProvideClassInfo2 derives from IProvideClassInfo, so both requests should lead to one address
  // and not to two separate implementations.
  EXPECT_EQ(static_cast<IProvideClassInfo*>(info2.get()), w.As<IProvideClassInfo>().get());
  GUID guid = GUID_NULL;
  EXPECT_EQ(info2->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &guid), S_OK);
  EXPECT_EQ(guid, DIID_ITestWidgetEvents);
  // At this point guid still holds the event interface from the call above, so finding GUID_NULL
  // afterwards proves that a failing call overwrites its output.
  EXPECT_EQ(info2->GetGUID(2, &guid), E_FAIL);
  EXPECT_EQ(guid, GUID_NULL);
  EXPECT_EQ(info2->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, nullptr), E_POINTER);
  ITypeInfo* info = nullptr;
  ASSERT_EQ(info2->GetClassInfo(&info), S_OK);
  info->Release();

  ComPtr<ITestRules> rules;
  ASSERT_EQ(qxcom::CreateInstance(CLSID_TestRules, &rules), S_OK);
  auto plain = rules.As<IProvideClassInfo2>();
  ASSERT_TRUE(plain);
  // Filled with a real id first, so that the GUID_NULL expected below can only have been written
  // by the failing call.
  guid = DIID_ITestWidgetEvents;
  EXPECT_EQ(plain->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &guid), E_FAIL);
  EXPECT_EQ(guid, GUID_NULL);
}

// Removes the things that keep the library in use one at a time, an object, a factory and a lock,
// and asks after each step whether it could be unloaded.
TEST_F(Runtime, LibraryUnloadsWhenTheLastObjectGoes) {
  using CanUnload = HRESULT (*)();
  // Opening the same path again returns the module that is already loaded, so canUnload reads the
  // very counters that the runtime's objects and factories change.
  void* handle = dlopen(QXCOM_TESTSERVER_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr);
  auto canUnload = reinterpret_cast<CanUnload>(dlsym(handle, "DllCanUnloadNow"));
  ASSERT_NE(canUnload, nullptr);
  {
    auto w = NewWidget();
    EXPECT_EQ(canUnload(), S_FALSE);
    IClassFactory* factory = nullptr;
    ASSERT_EQ(CoGetClassObject(CLSID_TestWidget, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    w.Reset();
    EXPECT_EQ(canUnload(), S_FALSE);  // a held factory counts
    // The lock is taken before the factory is released, so there is no moment at which nothing
    // holds the library.
    factory->LockServer(1);
    factory->Release();
    EXPECT_EQ(canUnload(), S_FALSE);  // so does a lock
    CoGetClassObject(CLSID_TestWidget, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                     reinterpret_cast<void**>(&factory));
    // LockServer counts for the library and not for one factory, so a newly fetched factory can
    // undo the lock taken through the earlier one.
    factory->LockServer(0);
    factory->Release();
  }
  EXPECT_EQ(canUnload(), S_OK);
  // Gives up the test's own hold on the module, which would otherwise keep it loaded whatever
  // CoFreeUnusedLibraries does. canUnload must not be called after this line.
  dlclose(handle);
  CoFreeUnusedLibraries();
  // Creation loads the library again.
  EXPECT_TRUE(NewWidget());
}

TEST_F(Runtime, EventsFromWorkersArriveOnTheCreatingThread) {
  auto w = NewWidget();
  auto ticker = w.As<ITestTicker>();
  ASSERT_TRUE(ticker);
  std::vector<LONG> steps;
  const std::thread::id home = std::this_thread::get_id();
  bool onHome = true;
  // The handler captures locals of this test by reference, so the sink has to be disconnected
  // before they go out of scope. A failing ASSERT in here leaves the handler only, not the test.
  auto* sink = new qxcom::EventSink(DIID_ITestWidgetEvents, [&](DISPID id, const std::vector<VARIANT*>& args) {
    EXPECT_EQ(id, kEventTicked);
    ASSERT_EQ(args.size(), 1u);
    steps.push_back(args[0]->lVal);
    // Once one event arrives on another thread the flag stays false, whatever the later events do.
    onHome = onHome && std::this_thread::get_id() == home;
  });
  ASSERT_EQ(sink->Connect(w.get()), S_OK);
  ticker->TickNow(9);
  // TickNow raises its event before it returns, so the step can be checked without draining the
  // dispatcher.
  EXPECT_EQ(steps, std::vector<LONG>{9});

  ticker->TickFromWorker(3);
  auto dispatcher = qxcom::Dispatcher::ForCurrentThread();
  // Events raised by the worker wait until this thread drains its dispatcher. The loop ends at 4
  // steps, one from TickNow and three from the worker, and gives up after 100 rounds of at most 50
  // ms waiting each, so a lost event fails the test instead of hanging it.
  for (int i = 0; i < 100 && steps.size() < 4; ++i) dispatcher->WaitAndDrain(50);
  EXPECT_EQ(steps, (std::vector<LONG>{9, 1, 2, 3}));
  EXPECT_TRUE(onHome);

  sink->Disconnect();
  // Raised after Disconnect, so the handler must not run and the count stays at 4.
  ticker->TickNow(5);
  EXPECT_EQ(steps.size(), 4u);
  sink->Release();

  ComPtr<IConnectionPointContainer> container = w.As<IConnectionPointContainer>();
  ComPtr<IConnectionPoint> point;
  // ITestWidget is an interface the object implements, not one it raises events on, so there is no
  // connection point for it.
  EXPECT_EQ(container->FindConnectionPoint(IID_ITestWidget, point.put()), CONNECT_E_NOCONNECTION);
}

// ---- dispatch rules, error information, parameter forms ---------------------------------------
VARIANT Object(IUnknown* object, VARTYPE vt) {
  VARIANT x;
  VariantInit(&x);
  x.vt = vt;
  // Stores the pointer without AddRef, so the caller's reference must outlive the VARIANT and
  // VariantClear must not be called on it. punkVal shares its storage with pdispVal; with
  // VT_DISPATCH the pointer therefore has to come from an IDispatch.
  x.punkVal = object;
  return x;
}

// Leaves an error description for the thread, as a failing member would.
void LeaveError(const char16_t* source, const char16_t* description, const char16_t* helpFile, ULONG context) {
  ComPtr<ICreateErrorInfo> create;
  ASSERT_EQ(CreateErrorInfo(create.put()), S_OK);
  create->SetSource(const_cast<LPOLESTR>(source));
  create->SetDescription(const_cast<LPOLESTR>(description));
  create->SetHelpFile(const_cast<LPOLESTR>(helpFile));
  create->SetHelpContext(context);
  // SetErrorInfo takes its own reference, so the description stays with the thread after the local
  // pointers are released.
  ASSERT_EQ(SetErrorInfo(0, create.As<IErrorInfo>().get()), S_OK);
}

// Checks what an exception record carries, then frees and clears it.
void ExpectException(EXCEPINFO* e, HRESULT scode, const char16_t* source, const char16_t* description,
                     const char16_t* helpFile, ULONG context) {
  EXPECT_EQ(e->scode, scode);
  // The callers hand in records that Invoke has filled. A callback left here would mean that the
  // strings are still to be supplied later, so it must be null.
  EXPECT_EQ(e->pfnDeferredFillIn, nullptr);
  EXPECT_EQ(qxcom::View(e->bstrSource), source);
  EXPECT_EQ(qxcom::View(e->bstrDescription), description);
  EXPECT_EQ(qxcom::View(e->bstrHelpFile), helpFile);
  EXPECT_EQ(e->dwHelpContext, context);
  // The receiver of an EXCEPINFO owns its strings. SysFreeString accepts null, so records without
  // texts take the same path, and clearing the record lets the test use it for its next call.
  SysFreeString(e->bstrSource);
  SysFreeString(e->bstrDescription);
  SysFreeString(e->bstrHelpFile);
  *e = EXCEPINFO{};
}

TEST(ErrorInfo, BelongsToTheThreadAndIsTakenOnce) {
  // Starts as a pointer that is not null, so the check below shows that GetErrorInfo clears its
  // output even when there is nothing to return.
  IErrorInfo* none = reinterpret_cast<IErrorInfo*>(1);
  EXPECT_EQ(GetErrorInfo(0, &none), S_FALSE);
  EXPECT_EQ(none, nullptr);

  LeaveError(u"Source", u"It broke", u"help.chm", 7);
  // Joined at once, so the other thread has looked before this one takes the information;
  // otherwise an empty answer there could simply mean that it came too late.
  std::thread([] {
    IErrorInfo* other = nullptr;
    EXPECT_EQ(GetErrorInfo(0, &other), S_FALSE);  // another thread has its own
  }).join();
  ComPtr<IErrorInfo> info;
  ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
  qxcom::Bstr description, helpFile;
  ULONG context = 0;
  EXPECT_EQ(info->GetDescription(description.out()), S_OK);
  EXPECT_EQ(info->GetHelpFile(helpFile.out()), S_OK);
  EXPECT_EQ(info->GetHelpContext(&context), S_OK);
  EXPECT_EQ(description.view(), u"It broke");
  EXPECT_EQ(helpFile.view(), u"help.chm");
  EXPECT_EQ(context, 7u);
  EXPECT_EQ(GetErrorInfo(0, info.put()), S_FALSE);  // taken

  LeaveError(u"Source", u"again", u"", 0);
  EXPECT_EQ(SetErrorInfo(0, nullptr), S_OK);  // cleared
  EXPECT_EQ(GetErrorInfo(0, info.put()), S_FALSE);
}

TEST_F(Runtime, StandardDispatchFillsTheExceptionFromTheErrorInformation) {
  auto w = NewWidget();
  qxcom::Variant result;
  EXCEPINFO excep{};
  // Put there so that the null check in ExpectException proves that the dispatch overwrites the
  // field and does not merely leave it alone.
  excep.pfnDeferredFillIn = [](EXCEPINFO*) { return S_OK; };
  // Member 8 just returns its argument, so the description is left on the thread beforehand and
  // the dispatch picks it up when the call fails.
  LeaveError(u"Widget", u"Access refused", u"widget.chm", 12);
  EXPECT_EQ(Call(w.get(), 8, DISPATCH_METHOD, {I4(static_cast<LONG>(E_ACCESSDENIED))}, &result, nullptr, &excep),
            DISP_E_EXCEPTION);
  ExpectException(&excep, E_ACCESSDENIED, u"Widget", u"Access refused", u"widget.chm", 12);
  IErrorInfo* left = nullptr;
  EXPECT_EQ(GetErrorInfo(0, &left), S_FALSE);  // the dispatch took it

  // Without error information the record carries the status alone.
  EXPECT_EQ(Call(w.get(), 8, DISPATCH_METHOD, {I4(static_cast<LONG>(E_FAIL))}, &result, nullptr, &excep),
            DISP_E_EXCEPTION);
  ExpectException(&excep, E_FAIL, u"", u"", u"", 0);
}

class Rules : public Runtime {
 protected:
  void SetUp() override {
    // Must come first, because the class created next is known only after the library is
    // registered.
    Runtime::SetUp();
    ASSERT_EQ(qxcom::CreateInstance(CLSID_TestRules, &rules_), S_OK);
  }
  // Members of the derived fixture are destroyed before those of its base, so this object is
  // released while registry_ still exists.
  ComPtr<ITestRules> rules_;
};

TEST_F(Rules, NameTableComesFromTheMemberTable) {
  // Members, get_/put_ names and parameter positions (results included), in table order.
  const std::vector<std::pair<std::u16string, DISPID>> expected = {
      {u"Mask", 1},   {u"pVal", 0},        {u"get_Mask", 1}, {u"put_Mask", 1}, {u"status", 0},
      {u"description", 1}, {u"Report", 2}, {u"widget", 0},   {u"count", 1},    {u"CountOf", 3}};
  std::vector<std::pair<std::u16string, DISPID>> derived;
  for (const auto& e : qxcom::InterfaceTraits<ITestRules>::Table().names) derived.emplace_back(e.name, e.id);
  EXPECT_EQ(derived, expected);
  // Report has the most arguments, a status and a description. Calls with more than this are
  // refused before their member is looked up.
  EXPECT_EQ(qxcom::InterfaceTraits<ITestRules>::Table().largestArgumentCount, 2u);

  IDispatch* d = rules_.get();
  for (const auto& [name, id] : expected) {
    std::u16string lower = name;
    for (char16_t& c : lower)
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    EXPECT_EQ(IdOf(d, lower.c_str()), id) << qxcom::Utf16ToUtf8(name);
  }
  // Every name stands on its own; the first unknown one ends the call.
  DISPID ids[3] = {5, 5, 5};
  LPOLESTR names[] = {const_cast<LPOLESTR>(u"count"), const_cast<LPOLESTR>(u"nope"), const_cast<LPOLESTR>(u"Mask")};
  // Mask is a known name with id 1, yet its entry becomes DISPID_UNKNOWN because the lookup stops
  // at the second name. The starting value 5 shows that the entry was written and not skipped.
  EXPECT_EQ(d->GetIDsOfNames(GUID_NULL, names, 3, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], 1);
  EXPECT_EQ(ids[1], DISPID_UNKNOWN);
  EXPECT_EQ(ids[2], DISPID_UNKNOWN);
}

TEST_F(Rules, CallsAreCheckedFirstAndStatusesPassThrough) {
  IDispatch* d = rules_.get();
  qxcom::Variant result;
  EXPECT_EQ(d->Invoke(2, GUID_NULL, 0, DISPATCH_METHOD, nullptr, &result, nullptr, nullptr), DISP_E_BADVARTYPE);
  // More arguments than the largest member takes, before the member is looked up.
  EXPECT_EQ(Call(d, 99, DISPATCH_METHOD, {I4(1), I4(2), I4(3)}, &result), DISP_E_BADPARAMCOUNT);
  // One argument is within the limit of two, so this call gets as far as the member lookup and
  // fails there instead.
  EXPECT_EQ(Call(d, 99, DISPATCH_METHOD, {I4(1)}, &result), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(Call(d, 1, DISPATCH_PROPERTYGET, {I4(1)}, &result), DISP_E_BADPARAMCOUNT);
  // A named position at the argument count.
  VARIANT arg = I4(1);
  // With one argument the only valid position is 0, so 1 lies just outside. The id 99 does not
  // exist either, and the answer shows that named positions are checked before the member is
  // looked up.
  DISPID named = 1;
  DISPPARAMS wrong{&arg, &named, 1, 1};
  UINT argErr = 99;
  EXPECT_EQ(d->Invoke(99, GUID_NULL, 0, DISPATCH_METHOD, &wrong, nullptr, nullptr, &argErr), DISP_E_PARAMNOTFOUND);
  EXPECT_EQ(argErr, 0u);

  // A positive refusal comes back unchanged; a method is called whatever the flags.
  qxcom::Variant empty(u"");
  EXPECT_EQ(Call(d, 2, DISPATCH_METHOD, {I4(7), empty}, &result), 7);
  EXPECT_EQ(Call(d, 2, DISPATCH_PROPERTYGET, {I4(1), empty}, &result), S_FALSE);
  // A failure comes back as itself, the exception record filled from the error information.
  EXCEPINFO excep{};
  qxcom::Variant why(u"no frame");
  // Unlike the widget's dispatch, which answers DISP_E_EXCEPTION, these rules return the member's
  // own failure code and fill the exception record as well.
  EXPECT_EQ(Call(d, 2, DISPATCH_METHOD, {I4(static_cast<LONG>(E_INVALIDARG)), why}, &result, nullptr, &excep),
            E_INVALIDARG);
  ExpectException(&excep, E_INVALIDARG, u"CTestRules", u"no frame", u"rules.chm", 42);

  auto support = rules_.As<ISupportErrorInfo>();
  ASSERT_TRUE(support);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_ITestRules), S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_ITestParams), S_FALSE);
}

// The property-put marker (-3) names the value of a property put. In a method call it is a
// named position outside the arguments, wherever it stands, unless the rules take it as the
// first named argument of any call (as the frame processing objects do).
TEST_F(Rules, ThePutMarkerBelongsToPropertyPuts) {
  auto checked = rules_.As<ITestChecked>();
  ASSERT_TRUE(checked);
  IDispatch* d = checked.get();
  struct Case {
    const char* name;
    DISPID id;
    WORD flags;
    // Entry i names rgvarg[i]; variants beyond the end of this list are positional.
    std::vector<DISPID> named;  // for the first variants of rgvarg
    HRESULT expected;
    UINT argErr;         // for DISP_E_PARAMNOTFOUND
    const char* joined;  // for S_OK
  };
  const Case cases[] = {
      {"marker first in a method call", 2, DISPATCH_METHOD, {DISPID_PROPERTYPUT}, DISP_E_PARAMNOTFOUND, 0, nullptr},
      {"marker second in a method call", 2, DISPATCH_METHOD, {0, DISPID_PROPERTYPUT}, DISP_E_PARAMNOTFOUND, 1, nullptr},
      {"marker in a method called with put flags", 2, DISPATCH_PROPERTYPUT, {DISPID_PROPERTYPUT}, DISP_E_PARAMNOTFOUND,
       0, nullptr},
      {"marker for an unknown member", 9, DISPATCH_METHOD, {DISPID_PROPERTYPUT}, DISP_E_PARAMNOTFOUND, 0, nullptr},
      {"named positions", 2, DISPATCH_METHOD, {0, 1}, S_OK, 0, "10 20"},
      {"positional, last first", 2, DISPATCH_METHOD, {}, S_OK, 0, "20 10"},
  };
  // The arguments are always 10 and 20 in rgvarg order. Named 0 and 1 they keep that order and
  // give "10 20"; as positional arguments the last comes first, so 20 is the first parameter and
  // the result is "20 10".
  for (const Case& c : cases) {
    VARIANT args[2] = {I4(10), I4(20)};
    std::vector<DISPID> named = c.named;
    DISPPARAMS p{args, named.empty() ? nullptr : named.data(), 2, static_cast<UINT>(named.size())};
    qxcom::Variant result;
    UINT argErr = 99;
    EXPECT_EQ(d->Invoke(c.id, GUID_NULL, 0, c.flags, &p, &result, nullptr, &argErr), c.expected) << c.name;
    if (c.expected == DISP_E_PARAMNOTFOUND) {
      EXPECT_EQ(argErr, c.argErr) << c.name;
    }
    if (c.joined) {
      ASSERT_EQ(result.vt, VT_BSTR) << c.name;
      EXPECT_EQ(qxcom::ToUtf8(result.bstrVal), c.joined) << c.name;
    }
  }

  // Rules that read the marker first in any call place its value in the last parameter:
  // Report(20, "") returns its status.
  qxcom::Variant description(u"");
  // The marker names report[0], the empty description, which goes to the last parameter. The
  // remaining variant, 20, fills the first one as the status.
  VARIANT report[2] = {description, I4(20)};
  DISPID marker = DISPID_PROPERTYPUT;
  DISPPARAMS p{report, &marker, 2, 1};
  EXPECT_EQ(rules_->Invoke(2, GUID_NULL, 0, DISPATCH_METHOD, &p, nullptr, nullptr, nullptr), 20);

  // A real property put still takes its value from the marker, under both.
  for (IDispatch* object : {d, static_cast<IDispatch*>(rules_.get())}) {
    ASSERT_EQ(Call(object, 1, DISPATCH_PROPERTYPUT, {I4(33)}, nullptr), S_OK);
    qxcom::Variant value;
    ASSERT_EQ(Call(object, 1, DISPATCH_PROPERTYGET, {}, &value), S_OK);
    EXPECT_EQ(value.vt, VT_I4);
    EXPECT_EQ(value.lVal, 33);
  }
}

// A ULONG property is read back as VT_I4 with its bits unchanged: -2 is stored as 0xFFFFFFFE and
// returns as -2. The vtable getter is used to see the unsigned value between the two conversions.
TEST_F(Rules, UlongsTravelAsFourByteIntegers) {
  IDispatch* d = rules_.get();
  qxcom::Variant result;
  ASSERT_EQ(Call(d, 1, DISPATCH_PROPERTYPUT, {I4(-2)}, nullptr), S_OK);
  ULONG mask = 0;
  rules_->get_Mask(&mask);
  EXPECT_EQ(mask, 0xFFFFFFFEu);
  ASSERT_EQ(Call(d, 1, DISPATCH_PROPERTYGET, {}, &result), S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, -2);
  VARIANT big;
  VariantInit(&big);
  big.vt = VT_UI4;
  big.ulVal = 0x80000001u;  // an unsigned value is taken as it is
  ASSERT_EQ(Call(d, 1, DISPATCH_PROPERTYPUT, {big}, nullptr), S_OK);
  rules_->get_Mask(&mask);
  EXPECT_EQ(mask, 0x80000001u);
}

TEST_F(Rules, InterfaceArgumentsMustAnswerTheirInterface) {
  IDispatch* d = rules_.get();
  auto w = NewWidget();
  // A count other than zero shows that the member received this very widget, since the same 5 has
  // to come back as the result.
  w->put_Count(5);
  qxcom::Variant result;
  ASSERT_EQ(Call(d, 3, DISPATCH_METHOD, {Object(w.get(), VT_DISPATCH)}, &result), S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 5);

  ComPtr<IPictureDisp> picture;
  ASSERT_EQ(qxcom::CreatePicture(nullptr, 0, 1, 1, picture.put()), S_OK);
  // Three ways to miss the parameter's interface: no object, an object with IDispatch that is not
  // a widget, and a number. Each must be refused and leave the result empty.
  for (VARIANT bad : {Object(nullptr, VT_DISPATCH), Object(picture.get(), VT_DISPATCH), I4(3)}) {
    UINT argErr = 99;
    result.Clear();
    EXPECT_EQ(Call(d, 3, DISPATCH_METHOD, {bad}, &result, &argErr), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argErr, 0u);
    EXPECT_EQ(result.vt, VT_EMPTY);
  }
}

TEST_F(Rules, OptionalArgumentsArriveAsMissing) {
  auto params = rules_.As<ITestParams>();
  ASSERT_TRUE(params);
  IDispatch* d = params.get();
  qxcom::Variant result;
  struct Case {
    std::vector<VARIANT> args;
    const char16_t* seen;
  };
  const Case cases[] = {
      {{I4(1)}, u"x=1 y=error:80020004 z=error:80020004"},
      {{I4(1), I4(5)}, u"x=1 y=i4:5 z=error:80020004"},
      {{I4(1), I4(5), I4(6)}, u"x=1 y=i4:5 z=i4:6"},
  };
  // The member writes out what it received. An omitted argument arrives as a VT_ERROR variant with
  // 80020004, DISP_E_PARAMNOTFOUND, the usual mark for a parameter that was not supplied.
  for (const Case& c : cases) {
    result.Clear();
    ASSERT_EQ(Call(d, 1, DISPATCH_METHOD, c.args, &result), S_OK);
    EXPECT_EQ(qxcom::View(result.bstrVal), c.seen);
  }
  // By name: z given, y left out.
  VARIANT byName[2] = {I4(6), I4(1)};  // z, x
  // Position i belongs to byName[i], so 6 goes to parameter 2 and 1 to parameter 0. Parameter 1 is
  // named by neither and arrives as missing.
  DISPID positions[2] = {2, 0};
  DISPPARAMS named{byName, positions, 2, 2};
  result.Clear();
  ASSERT_EQ(d->Invoke(1, GUID_NULL, 0, DISPATCH_METHOD, &named, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(qxcom::View(result.bstrVal), u"x=1 y=error:80020004 z=i4:6");
  // The required one cannot be left out.
  result.Clear();
  // Uses just the first entry of both arrays, z alone. One argument is an acceptable count, so the
  // call fails on the missing x and not on the number of arguments, as the empty call below does.
  DISPPARAMS onlyZ{byName, positions, 1, 1};
  EXPECT_EQ(d->Invoke(1, GUID_NULL, 0, DISPATCH_METHOD, &onlyZ, &result, nullptr, nullptr), DISP_E_PARAMNOTOPTIONAL);
  EXPECT_EQ(Call(d, 1, DISPATCH_METHOD, {}, &result), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(Call(d, 1, DISPATCH_METHOD, {I4(1), I4(2), I4(3), I4(4)}, &result), DISP_E_BADPARAMCOUNT);

  // The type information marks them.
  ITypeInfo* info = nullptr;
  ASSERT_EQ(d->GetTypeInfo(0, 0, &info), S_OK);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  FUNCDESC* f = nullptr;
  ASSERT_EQ(info->GetFuncDesc(7, &f), S_OK);  // after the seven of IUnknown and IDispatch
  EXPECT_EQ(f->memid, 1);
  EXPECT_EQ(f->cParams, 3);
  EXPECT_EQ(f->cParamsOpt, 2);
  EXPECT_EQ(f->lprgelemdescParam[0].paramdesc.wParamFlags, PARAMFLAG_FIN);
  EXPECT_EQ(f->lprgelemdescParam[1].paramdesc.wParamFlags, PARAMFLAG_FIN | PARAMFLAG_FOPT);
  EXPECT_EQ(f->lprgelemdescParam[2].paramdesc.wParamFlags, PARAMFLAG_FIN | PARAMFLAG_FOPT);
  EXPECT_EQ(f->elemdescFunc.tdesc.vt, VT_BSTR);
  info->ReleaseFuncDesc(f);
  info->ReleaseTypeAttr(attr);
}

TEST_F(Rules, PutsByPointerAndRawPointers) {
  auto params = rules_.As<ITestParams>();
  IDispatch* d = params.get();
  qxcom::Variant result;
  VARIANT bytes;
  VariantInit(&bytes);
  bytes.vt = VT_ARRAY | VT_UI1;
  bytes.parray = SafeArrayCreateVector(VT_UI1, 0, 3);
  ASSERT_EQ(Call(d, 2, DISPATCH_PROPERTYPUT, {bytes}, nullptr), S_OK);
  LONG size = 0;
  params->get_BlockSize(&size);
  EXPECT_EQ(size, 3);
  // A by-reference array variant points to the variable that holds the array pointer, so that
  // variable must stay alive during the call. It only aliases the array, which bytes still owns.
  SAFEARRAY* array = bytes.parray;
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_ARRAY | VT_UI1;
  ref.pparray = &array;
  // Removes the block stored by the first put, so the size of 3 read afterwards can only come from
  // the by-reference put.
  params->put_Block(nullptr);
  ASSERT_EQ(Call(d, 2, DISPATCH_PROPERTYPUT, {ref}, nullptr), S_OK);
  params->get_BlockSize(&size);
  EXPECT_EQ(size, 3);
  VariantClear(&bytes);
  VARIANT nothing;
  VariantInit(&nothing);
  ASSERT_EQ(Call(d, 2, DISPATCH_PROPERTYPUT, {nothing}, nullptr), S_OK);  // a null array
  params->get_BlockSize(&size);
  // A size of -1 stands for no array at all, which keeps it apart from an array without elements.
  EXPECT_EQ(size, -1);
  EXPECT_EQ(Call(d, 2, DISPATCH_PROPERTYPUT, {I4(1)}, nullptr), DISP_E_TYPEMISMATCH);

  // A raw pointer is listed as such and never called late-bound.
  VARIANT byte;
  VariantInit(&byte);
  BYTE b = 1;
  byte.vt = VT_BYREF | VT_UI1;
  byte.pbVal = &b;
  EXPECT_EQ(Call(d, 4, DISPATCH_PROPERTYPUT, {byte}, nullptr), DISP_E_BADVARTYPE);
}

TEST(Guids, TextFormsBothWays) {
  OLECHAR buffer[39];
  // The text has 38 characters, and the returned count includes the terminating null, so 39 is the
  // smallest buffer that works. One less gives 0.
  ASSERT_EQ(StringFromGUID2(CLSID_TestWidget, buffer, 39), 39);
  EXPECT_EQ(std::u16string(buffer), u"{5B0C5E3A-1D2F-4C61-9A7E-3B6F0E0C1A01}");
  EXPECT_EQ(StringFromGUID2(CLSID_TestWidget, buffer, 38), 0);
  CLSID back{};
  // The buffer was also given to the call that failed for lack of room, so this depends on that
  // call leaving the earlier text in place.
  ASSERT_EQ(CLSIDFromString(buffer, &back), S_OK);
  EXPECT_EQ(back, CLSID_TestWidget);
  // One digit short in the last group, so the text is neither a valid GUID nor a registered
  // ProgID.
  EXPECT_EQ(CLSIDFromString(u"{5B0C5E3A-1D2F-4C61-9A7E-3B6F0E0C1A0}", &back), CO_E_CLASSSTRING);
  // Using GUID as a map key needs both a hash and an equality for it, so this line also checks
  // that they are supplied.
  std::unordered_map<GUID, int> byId{{CLSID_TestWidget, 1}};
  EXPECT_EQ(byId.count(CLSID_TestUnregistered), 0u);
}

}  // namespace
