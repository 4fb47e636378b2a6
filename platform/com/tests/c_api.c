/* The runtime's platform functions called from C, as a C caller or a late-bound tool calls
 * them: BSTR, VARIANT, SAFEARRAY, class identifiers as text, task memory and the thread's error
 * information. */
#include <string.h>

#include "qxcom/errorinfo.h"
#include "qxcom/runtime.h"

/* Ends the check with the line that failed. */
#define CHECK(x)             \
  do {                       \
    if (!(x)) return __LINE__; \
  } while (0)

/* 0 when every call behaves, else the line of the first check that fails. */
int QxcomCallFromC(void) {
  BSTR text = SysAllocString(u"hello");
  CHECK(text && SysStringLen(text) == 5 && SysStringByteLen(text) == 10 && text[5] == 0);
  SysFreeString(text);

  VARIANT number, converted;
  VariantInit(&number);
  VariantInit(&converted);
  number.vt = VT_BSTR;
  number.bstrVal = SysAllocString(u"42");
  CHECK(VariantChangeType(&converted, &number, 0, VT_I4) == S_OK);
  CHECK(converted.vt == VT_I4 && converted.lVal == 42);
  CHECK(VariantClear(&number) == S_OK && number.vt == VT_EMPTY);

  SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, 4);
  void* data = NULL;
  LONG upper = 0;
  CHECK(bytes && SafeArrayAccessData(bytes, &data) == S_OK);
  memset(data, 7, 4);
  CHECK(SafeArrayUnaccessData(bytes) == S_OK);
  CHECK(SafeArrayGetUBound(bytes, 1, &upper) == S_OK && upper == 3);
  CHECK(SafeArrayDestroy(bytes) == S_OK);

  CLSID clsid;
  OLECHAR braced[39];
  CHECK(CLSIDFromString(u"{5B0C5E3A-1D2F-4C61-9A7E-3B6F0E0C1A01}", &clsid) == S_OK);
  CHECK(clsid.Data1 == 0x5B0C5E3Au && clsid.Data4[7] == 0x01);
  CHECK(StringFromGUID2(&clsid, braced, 39) == 39 && braced[0] == u'{' && braced[37] == u'}');
  CHECK(CLSIDFromString(u"{5B0C5E3A-1D2F}", &clsid) == CO_E_CLASSSTRING);

  void* block = CoTaskMemAlloc(16);
  CHECK(block != NULL);
  CoTaskMemFree(block);

  IErrorInfo* info = (IErrorInfo*)&block;
  CHECK(SetErrorInfo(0, NULL) == S_OK);
  CHECK(GetErrorInfo(0, &info) == S_FALSE && info == NULL);
  return 0;
}
