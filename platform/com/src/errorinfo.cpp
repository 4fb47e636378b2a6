// The thread's error information and the object that carries it.
#include "qxcom/errorinfo.h"

#include <atomic>
#include <new>

#include "qxcom/comptr.h"
#include "qxcom/oleauto.h"

namespace {

// One error description; filled through ICreateErrorInfo, read through IErrorInfo.
class ErrorInfo final : public IErrorInfo, public ICreateErrorInfo {
 public:
  // Both bases derive from IUnknown, so a request for IUnknown is answered through IErrorInfo each
  // time. That gives the object one identity, whichever interface the caller holds.
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IErrorInfo) {
      *ppv = static_cast<IErrorInfo*>(this);
    } else if (iid == IID_ICreateErrorInfo) {
      *ppv = static_cast<ICreateErrorInfo*>(this);
    } else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  // The acquire-release order makes writes done by other threads visible before the last holder
  // deletes the object.
  ULONG Release() override {
    const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

  HRESULT GetGUID(GUID* guid) override {
    if (!guid) return E_INVALIDARG;
    *guid = guid_;
    return S_OK;
  }
  // Each text getter hands out a fresh string that the caller must free. A text that was never set
  // comes back as null with S_OK.
  HRESULT GetSource(BSTR* source) override { return Copy(source_, source); }
  HRESULT GetDescription(BSTR* description) override { return Copy(description_, description); }
  HRESULT GetHelpFile(BSTR* helpFile) override { return Copy(helpFile_, helpFile); }
  HRESULT GetHelpContext(ULONG* helpContext) override {
    if (!helpContext) return E_INVALIDARG;
    *helpContext = helpContext_;
    return S_OK;
  }

  HRESULT SetGUID(REFGUID guid) override {
    guid_ = guid;
    return S_OK;
  }
  HRESULT SetSource(LPOLESTR source) override { return Store(source_, source); }
  HRESULT SetDescription(LPOLESTR description) override { return Store(description_, description); }
  HRESULT SetHelpFile(LPOLESTR helpFile) override { return Store(helpFile_, helpFile); }
  HRESULT SetHelpContext(ULONG helpContext) override {
    helpContext_ = helpContext;
    return S_OK;
  }

 private:
  // Private, so the object can end only through Release.
  ~ErrorInfo() = default;
  static HRESULT Copy(const qxcom::Bstr& from, BSTR* to) {
    if (!to) return E_INVALIDARG;
    *to = from.Copy();
    // A null copy is a failure only when there was a string to copy.
    return *to || !from.get() ? S_OK : E_OUTOFMEMORY;
  }
  static HRESULT Store(qxcom::Bstr& to, LPOLESTR text) {
    // The new string is made first, so running out of memory leaves the old text in place. Null
    // text clears the field.
    qxcom::Bstr fresh(text ? qxcom::Bstr(text) : qxcom::Bstr());
    if (text && !fresh.get()) return E_OUTOFMEMORY;
    to = std::move(fresh);
    return S_OK;
  }

  // Starts at one: the creator already owns a reference.
  std::atomic<ULONG> refs_{1};
  GUID guid_{};
  qxcom::Bstr source_, description_, helpFile_;
  ULONG helpContext_ = 0;
};

// The thread's error information; released when the thread ends.
struct ThreadError {
  IErrorInfo* info = nullptr;
  ~ThreadError() {
    if (info) info->Release();
  }
};
thread_local ThreadError threadError;

}  // namespace

HRESULT SetErrorInfo(ULONG, IErrorInfo* info) {
  // The new reference is taken before the old one is dropped, so setting the object that is
  // already set cannot destroy it.
  if (info) info->AddRef();
  IErrorInfo* old = threadError.info;
  threadError.info = info;
  if (old) old->Release();
  return S_OK;
}

// Moves the information out of the thread's slot without changing the reference count. A second
// call in a row gets null and S_FALSE.
HRESULT GetErrorInfo(ULONG, IErrorInfo** info) {
  if (!info) return E_INVALIDARG;
  *info = threadError.info;
  threadError.info = nullptr;  // the caller takes the reference
  return *info ? S_OK : S_FALSE;
}

HRESULT CreateErrorInfo(ICreateErrorInfo** info) {
  if (!info) return E_INVALIDARG;
  auto* created = new (std::nothrow) ErrorInfo();
  *info = created;
  return created ? S_OK : E_OUTOFMEMORY;
}

namespace qxcom {

// Records the description for the thread and returns the given status in each case, so a caller
// can return its result directly. If no error object can be made, the thread's earlier information
// stays.
HRESULT ReportError(HRESULT status, const ErrorDescription& error) {
  ComPtr<ICreateErrorInfo> create;
  if (FAILED(CreateErrorInfo(create.put()))) return status;
  // The strings live until the function ends; the setters store their own copies.
  Bstr source(error.source), description(error.description), helpFile(error.helpFile);
  create->SetGUID(error.iid);
  create->SetSource(source.get());
  create->SetDescription(description.get());
  create->SetHelpFile(helpFile.get());
  create->SetHelpContext(error.helpContext);
  ComPtr<IErrorInfo> info = create.As<IErrorInfo>();
  // SetErrorInfo adds its own reference, which keeps the object alive once the local pointers let
  // go.
  SetErrorInfo(0, info.get());
  return status;
}

}  // namespace qxcom
