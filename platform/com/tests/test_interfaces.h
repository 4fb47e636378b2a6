#pragma once
// Interfaces of the runtime's test server.
#include "qxcom/com.h"

inline constexpr CLSID CLSID_TestWidget = qxcom::MakeGuid("{5B0C5E3A-1D2F-4C61-9A7E-3B6F0E0C1A01}");
inline constexpr CLSID CLSID_TestRules = qxcom::MakeGuid("{5B0C5E3A-1D2F-4C61-9A7E-3B6F0E0C1A02}");
inline constexpr CLSID CLSID_TestUnregistered = qxcom::MakeGuid("{5B0C5E3A-1D2F-4C61-9A7E-3B6F0E0C1AFF}");
inline constexpr GUID LIBID_TestServer = qxcom::MakeGuid("{5B0C5E3A-1D2F-4C61-9A7E-3B6F0E0C1A00}");

QX_INTERFACE(ITestBase, IDispatch, "5B0C5E3A-1D2F-4C61-9A7E-3B6F0E0C1A10");
struct ITestBase : IDispatch {
  virtual HRESULT get_Count(LONG* value) = 0;
  virtual HRESULT put_Count(LONG value) = 0;
};
QX_DISPATCH_TABLE(ITestBase, QX_PROP(Count, 1, u"value"));

QX_INTERFACE(ITestWidget, ITestBase, "5B0C5E3A-1D2F-4C61-9A7E-3B6F0E0C1A11");
struct ITestWidget : ITestBase {
  virtual HRESULT get_Name(BSTR* value) = 0;
  virtual HRESULT put_Name(BSTR value) = 0;
  virtual HRESULT get_Enabled(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_Enabled(VARIANT_BOOL value) = 0;
  virtual HRESULT get_Ratio(double* value) = 0;
  virtual HRESULT put_Ratio(double value) = 0;
  virtual HRESULT get_Bytes(SAFEARRAY** value) = 0;
  virtual HRESULT put_Bytes(SAFEARRAY* value) = 0;
  virtual HRESULT get_Buffer(BYTE** value) = 0;
  virtual HRESULT Add(LONG a, SHORT b, LONG* sum) = 0;
  virtual HRESULT Fail(LONG code) = 0;
  virtual HRESULT Echo(VARIANT in, VARIANT* out) = 0;
  virtual HRESULT Split(LONG value, LONG* high, LONG* low) = 0;
  virtual HRESULT Twin(ITestWidget** twin) = 0;
};
QX_DISPATCH_TABLE(ITestWidget,
                  QX_PROP(Name, 2),
                  QX_PROP(Enabled, 3),
                  QX_PROP(Ratio, 4),
                  QX_PROP(Bytes, 5),
                  QX_GET(Buffer, 6),
                  QX_METHOD(Add, 7, u"a", u"b", u"sum"),
                  QX_METHOD(Fail, 8, u"code"),
                  QX_METHOD(Echo, 9, u"in", u"out"),
                  QX_METHOD(Split, 10, u"value", u"high", u"low"),
                  QX_METHOD(Twin, 11, u"twin"));

// Events of the widget (a dispinterface: only its DISPIDs matter).
inline constexpr IID DIID_ITestWidgetEvents = qxcom::MakeGuid("5B0C5E3A-1D2F-4C61-9A7E-3B6F0E0C1A13");
constexpr DISPID kEventTicked = 1;  // (LONG step)

QX_INTERFACE(ITestTicker, IDispatch, "5B0C5E3A-1D2F-4C61-9A7E-3B6F0E0C1A14");
struct ITestTicker : IDispatch {
  // Raises `count` Ticked events from a worker thread; they arrive on the creating thread.
  virtual HRESULT TickFromWorker(LONG count) = 0;
  virtual HRESULT TickNow(LONG step) = 0;
};
QX_DISPATCH_TABLE(ITestTicker, QX_METHOD(TickFromWorker, 1, u"count"), QX_METHOD(TickNow, 2, u"step"));

// A second, plain interface of the same object.
QX_INTERFACE(ITestPlain, IUnknown, "5B0C5E3A-1D2F-4C61-9A7E-3B6F0E0C1A12");
struct ITestPlain : IUnknown {
  virtual HRESULT Value(LONG* value) = 0;
};

// An interface served by rules of its own, as the frame processing objects serve theirs.
inline constexpr qxcom::DispatchRules kTestOwnRules{
    .nameTable = true,
    .checkCallFirst = true,
    .putMarkerOnAnyCall = true,
    .memberStatus = true,
    .requireInterfaces = true,
    .ulongAsLong = true,
};
QX_INTERFACE(ITestRules, IDispatch, "5B0C5E3A-1D2F-4C61-9A7E-3B6F0E0C1A15");
struct ITestRules : IDispatch {
  virtual HRESULT get_Mask(ULONG* pVal) = 0;
  virtual HRESULT put_Mask(ULONG pVal) = 0;
  // Returns status; a non-empty description is left as the thread's error information first.
  virtual HRESULT Report(LONG status, BSTR description) = 0;
  // The widget's Count.
  virtual HRESULT CountOf(ITestWidget* widget, LONG* count) = 0;
};
QX_DISPATCH_TABLE_RULES(ITestRules, kTestOwnRules,
                        QX_PROP(Mask, 1, u"pVal"),
                        QX_METHOD(Report, 2, u"status", u"description"),
                        QX_METHOD(CountOf, 3, u"widget", u"count"));

// An interface checked first, without the frame objects' reading of the property-put marker,
// as the format serialiser serves its own: the marker belongs to property puts.
inline constexpr qxcom::DispatchRules kTestCheckedRules{
    .nameTable = true,
    .checkCallFirst = true,
    .memberStatus = true,
};
QX_INTERFACE(ITestChecked, IDispatch, "5B0C5E3A-1D2F-4C61-9A7E-3B6F0E0C1A17");
struct ITestChecked : IDispatch {
  virtual HRESULT get_Level(LONG* pVal) = 0;
  virtual HRESULT put_Level(LONG pVal) = 0;
  // "first second" of the two values as they arrived.
  virtual HRESULT Join(LONG first, LONG second, BSTR* joined) = 0;
};
QX_DISPATCH_TABLE_RULES(ITestChecked, kTestCheckedRules,
                        QX_PROP(Level, 1, u"pVal"),
                        QX_METHOD(Join, 2, u"first", u"second", u"joined"));

// Parameter forms of the standard dispatch: optional arguments, a put by pointer, a raw pointer.
QX_INTERFACE(ITestParams, IDispatch, "5B0C5E3A-1D2F-4C61-9A7E-3B6F0E0C1A16");
struct ITestParams : IDispatch {
  // The arguments as they arrived, e.g. "x=1 y=i4:5 z=error:80020004".
  virtual HRESULT Place(LONG x, VARIANT y, VARIANT z, BSTR* seen) = 0;
  // Takes a pointer to the caller's array pointer; BlockSize tells the elements it saw (-1 for a
  // null array).
  virtual HRESULT put_Block(SAFEARRAY** value) = 0;
  virtual HRESULT get_BlockSize(LONG* size) = 0;
  // A raw pointer: listed, never called late-bound.
  virtual HRESULT put_Raw(BYTE* value) = 0;
};
QX_DISPATCH_TABLE(ITestParams,
                  QX_METHOD(Place, 1, u"x", QX_OPTIONAL(u"y"), QX_OPTIONAL(u"z"), u"seen"),
                  QX_PUT(Block, 2),
                  QX_GET(BlockSize, 3),
                  QX_PUT(Raw, 4));
