#pragma once
// Error information of the thread: a member that fails may leave a description of the failure
// (source, text, help file and context) for its caller, who takes it with GetErrorInfo. Late-bound
// calls copy it into the caller's EXCEPINFO. The declarations up to the C++ part are valid C
// and have C linkage, as on the platform.
#include "qxcom/types.h"

QXCOM_BEGIN_C

// Makes info (null for none) the thread's error information, replacing what was there.
QXCOM_API HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info);
// Hands the thread's error information to the caller and clears it; S_FALSE and null when
// there is none.
QXCOM_API HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info);
// A new, empty error information object to fill; it also answers IErrorInfo.
QXCOM_API HRESULT CreateErrorInfo(ICreateErrorInfo** info);

QXCOM_END_C

#ifdef __cplusplus
#include <string_view>

#include "qxcom/unknown.h"

QX_INTERFACE(IErrorInfo, IUnknown, "1CF2B120-547D-101B-8E65-08002B2BD119");
struct IErrorInfo : IUnknown {
  virtual HRESULT GetGUID(GUID* guid) = 0;  // the interface that reported the error
  virtual HRESULT GetSource(BSTR* source) = 0;
  virtual HRESULT GetDescription(BSTR* description) = 0;
  virtual HRESULT GetHelpFile(BSTR* helpFile) = 0;
  virtual HRESULT GetHelpContext(ULONG* helpContext) = 0;
};

QX_INTERFACE(ICreateErrorInfo, IUnknown, "22F03340-547D-101B-8E65-08002B2BD119");
struct ICreateErrorInfo : IUnknown {
  virtual HRESULT SetGUID(REFGUID guid) = 0;
  virtual HRESULT SetSource(LPOLESTR source) = 0;
  virtual HRESULT SetDescription(LPOLESTR description) = 0;
  virtual HRESULT SetHelpFile(LPOLESTR helpFile) = 0;
  virtual HRESULT SetHelpContext(ULONG helpContext) = 0;
};

// Answered by objects that leave error information for the interfaces it names.
QX_INTERFACE(ISupportErrorInfo, IUnknown, "DF0B3D60-548F-101B-8E65-08002B2BD119");
struct ISupportErrorInfo : IUnknown {
  virtual HRESULT InterfaceSupportsErrorInfo(REFIID iid) = 0;  // S_OK or S_FALSE
};

namespace qxcom {

struct ErrorDescription {
  GUID iid = GUID{};  // the interface whose member fails
  std::u16string_view source;
  std::u16string_view description;
  std::u16string_view helpFile = {};
  ULONG helpContext = 0;
};

// Leaves the description as the thread's error information and returns status, so that a
// member can end with `return ReportError(E_FAIL, {IID_IThing, u"Thing", u"what failed"});`.
QXCOM_API HRESULT ReportError(HRESULT status, const ErrorDescription& error);

// ISupportErrorInfo for the interfaces I...: list it among a ComClass's bases.
template <class... I>
class SupportErrorInfo : public ISupportErrorInfo {
 public:
  using Interface = ISupportErrorInfo;
  HRESULT InterfaceSupportsErrorInfo(REFIID iid) override {
    return ((iid == IidOf<I>()) || ...) ? S_OK : S_FALSE;
  }
};

}  // namespace qxcom
#endif  // __cplusplus
