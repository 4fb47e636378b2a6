// A small in-process server for the runtime's tests.
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "qxcom/errorinfo.h"
#include "qxcom/events.h"
#include "qxcom/server.h"
#include "test_interfaces.h"

namespace {

// Two dual interfaces, one plain interface and an event source share a single object, so tests can
// query from any one to the others and see the same state. Properties only store and return
// fields. Ticks reach the sinks through events_, either directly from TickNow or by way of a
// worker thread.
class CTestWidget : public qxcom::ComClass<CTestWidget, qxcom::Dual<ITestWidget>, qxcom::Dual<ITestTicker>,
                                           ITestPlain, IConnectionPointContainer>,
                    public qxcom::ConnectionPoints {
 public:
  // The worker's lambda holds a bare this pointer and uses events_, so it has to finish before the
  // members go. Destroying a joinable std::thread would also end the process.
  ~CTestWidget() override {
    if (worker_.joinable()) worker_.join();
  }
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override { return FindPoint(iid, point); }
  IUnknown* EventOwner() override { return ControllingUnknown(); }
  HRESULT TickFromWorker(LONG count) override {
    // Waits until the previous batch is posted. Assigning to a std::thread that is still joinable
    // calls std::terminate.
    if (worker_.joinable()) worker_.join();
    worker_ = std::thread([this, count] {
      // A count of 3 posts steps 1, 2 and 3; zero or a negative count posts nothing. Post is used
      // here because this runs off the creating thread, whereas TickNow calls Fire directly.
      for (LONG i = 1; i <= count; ++i) events_.Post(kEventTicked, {Long(i)});
    });
    return S_OK;
  }
  HRESULT TickNow(LONG step) override {
    events_.Fire(kEventTicked, {Long(step)});
    return S_OK;
  }
  static VARIANT Long(LONG v) {
    VARIANT x;
    VariantInit(&x);
    // The tag must name the union member that is written: VT_I4 goes with lVal.
    x.vt = VT_I4;
    x.lVal = v;
    return x;
  }

  static constexpr const CLSID& kClsid = CLSID_TestWidget;
  static constexpr const char16_t* kName = u"CTestWidget";

  // Assignment binds tighter than the comma, so the accessors written this way store first and
  // then return S_OK.
  HRESULT get_Count(LONG* v) override { return *v = count_, S_OK; }
  HRESULT put_Count(LONG v) override { return count_ = v, S_OK; }
  HRESULT get_Name(BSTR* v) override { return *v = name_.Copy(), S_OK; }
  // Builds a string of its own from the argument, because an incoming BSTR stays the caller's.
  HRESULT put_Name(BSTR v) override { return name_ = qxcom::Bstr(qxcom::View(v)), S_OK; }
  HRESULT get_Enabled(VARIANT_BOOL* v) override { return *v = enabled_, S_OK; }
  HRESULT put_Enabled(VARIANT_BOOL v) override { return enabled_ = v, S_OK; }
  HRESULT get_Ratio(double* v) override { return *v = ratio_, S_OK; }
  HRESULT put_Ratio(double v) override { return ratio_ = v, S_OK; }
  HRESULT get_Bytes(SAFEARRAY** v) override {
    *v = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes_.size()));
    // An empty bytes_ still yields an array, with zero elements; a null result therefore means
    // that allocation failed.
    if (!*v) return E_OUTOFMEMORY;
    void* data = nullptr;
    SafeArrayAccessData(*v, &data);
    // An empty vector's data() may be null, which memcpy does not allow even for zero bytes.
    if (!bytes_.empty()) std::memcpy(data, bytes_.data(), bytes_.size());
    SafeArrayUnaccessData(*v);
    return S_OK;
  }
  HRESULT put_Bytes(SAFEARRAY* v) override {
    bytes_.clear();
    if (!v) return S_OK;
    // These starting bounds describe an empty array: 0 to -1 gives a length of 0.
    LONG lo = 0, hi = -1;
    SafeArrayGetLBound(v, 1, &lo);
    SafeArrayGetUBound(v, 1, &hi);
    void* data = nullptr;
    SafeArrayAccessData(v, &data);
    auto* p = static_cast<BYTE*>(data);
    // Both bounds are inclusive, hence the + 1: bounds 0 and 3 copy four bytes.
    bytes_.assign(p, p + (hi - lo + 1));
    SafeArrayUnaccessData(v);
    return S_OK;
  }
  // Lends a pointer into bytes_ that the caller must not free. The next put_Bytes or the widget's
  // destruction invalidates it.
  HRESULT get_Buffer(BYTE** v) override { return *v = bytes_.data(), S_OK; }
  HRESULT Add(LONG a, SHORT b, LONG* sum) override { return *sum = a + b, S_OK; }
  // The code becomes the call's own result, so only negative values count as failures; 1 arrives
  // as S_FALSE.
  HRESULT Fail(LONG code) override { return static_cast<HRESULT>(code); }
  HRESULT Echo(VARIANT in, VARIANT* out) override { return VariantCopy(out, &in); }
  // The high half keeps the sign and the low half does not: 0x00010002 gives 1 and 2, while -1
  // gives -1 and 65535.
  HRESULT Split(LONG value, LONG* high, LONG* low) override {
    *high = value >> 16;
    *low = value & 0xFFFF;
    return S_OK;
  }
  // Makes a fresh widget with default state, not a copy of this one: its Count starts at 0.
  HRESULT Twin(ITestWidget** twin) override {
    return qxcom::CreateComObject<CTestWidget>(nullptr, IID_ITestWidget, reinterpret_cast<void**>(twin));
  }
  HRESULT Value(LONG* v) override { return *v = 42, S_OK; }

 private:
  LONG count_ = 0;
  qxcom::Bstr name_;
  VARIANT_BOOL enabled_ = VARIANT_FALSE;
  double ratio_ = 0.0;
  std::vector<BYTE> bytes_;
  qxcom::EventSource events_{this, DIID_ITestWidgetEvents};
  std::thread worker_;
};

// Serves ITestRules and ITestChecked by their own rules and ITestParams by the standard ones.
class CTestRules : public qxcom::ComClass<CTestRules, qxcom::Dual<ITestRules>, qxcom::Dual<ITestParams>,
                                          qxcom::Dual<ITestChecked>, qxcom::SupportErrorInfo<ITestRules>> {
 public:
  static constexpr const CLSID& kClsid = CLSID_TestRules;
  static constexpr const char16_t* kName = u"CTestRules";

  HRESULT get_Mask(ULONG* v) override { return *v = mask_, S_OK; }
  HRESULT put_Mask(ULONG v) override { return mask_ = v, S_OK; }
  HRESULT Report(LONG status, BSTR description) override {
    // A null BSTR has length 0 too, so it takes the same path as an empty one.
    if (SysStringLen(description) == 0) return status;
    return qxcom::ReportError(status, {IID_ITestRules, u"CTestRules", qxcom::View(description), u"rules.chm", 42});
  }
  HRESULT CountOf(ITestWidget* widget, LONG* count) override { return widget->get_Count(count); }

  HRESULT Place(LONG x, VARIANT y, VARIANT z, BSTR* seen) override {
    const std::string text = "x=" + std::to_string(x) + " y=" + Describe(y) + " z=" + Describe(z);
    *seen = qxcom::AllocBstrUtf8(text);
    return S_OK;
  }
  HRESULT put_Block(SAFEARRAY** value) override {
    // A null argument fails and keeps the old size; a valid pointer to a null array succeeds and
    // records -1.
    if (!value) return E_POINTER;
    blockSize_ = *value ? static_cast<LONG>((*value)->rgsabound[0].cElements) : -1;
    return S_OK;
  }
  HRESULT get_BlockSize(LONG* size) override { return *size = blockSize_, S_OK; }
  // Fails on purpose, so a call that does get through is noticed.
  HRESULT put_Raw(BYTE*) override { return E_UNEXPECTED; }

  HRESULT get_Level(LONG* v) override { return *v = level_, S_OK; }
  HRESULT put_Level(LONG v) override { return level_ = v, S_OK; }
  HRESULT Join(LONG first, LONG second, BSTR* joined) override {
    *joined = qxcom::AllocBstrUtf8(std::to_string(first) + " " + std::to_string(second));
    return S_OK;
  }

 private:
  // Renders the type tag along with the value, so a test can tell an integer from an error code.
  // Other types show only their tag number.
  static std::string Describe(const VARIANT& v) {
    char text[32];
    // The cast to unsigned prints the status as plain hex digits. The longest text, such as
    // "i4:-2147483648", fits well within the buffer.
    if (v.vt == VT_ERROR) std::snprintf(text, sizeof text, "error:%08X", static_cast<unsigned>(v.scode));
    else if (v.vt == VT_I4) std::snprintf(text, sizeof text, "i4:%d", static_cast<int>(v.lVal));
    else std::snprintf(text, sizeof text, "vt:%u", static_cast<unsigned>(v.vt));
    return text;
  }
  ULONG mask_ = 0;
  LONG blockSize_ = 0;
  LONG level_ = 0;
};

// CLSID_TestUnregistered has no entry here. A new test class needs one to be part of kServer.
const qxcom::ClassEntry kClasses[] = {
    qxcom::Entry<CTestWidget>("CTestWidget", "QxTest.Widget.1", "QxTest.Widget"),
    qxcom::Entry<CTestRules>("CTestRules", "QxTest.Rules.1", "QxTest.Rules"),
};
const qxcom::ServerInfo kServer{"QxTest", "QxTest 1.0 Type Library", LIBID_TestServer, LIBID_TestServer, 1, 0, 1033,
                                kClasses};

}  // namespace

QX_COM_SERVER(kServer)
