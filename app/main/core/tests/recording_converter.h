/*
 * Stands in for a converter behind IQXSimpleConverter: property writes and the Start, Stop and
 * SetAddParam calls each become one string in a list and answer S_OK. Code under test is driven
 * through the COM interface, and the list is then compared with the expected calls. Nothing is
 * converted, and reads answer E_NOTIMPL except Status and FileSaveBegined, which give fixed
 * values.
 */
#pragma once
// A converter that only writes down what it is told, in order: "DestinationFileType=10",
// "SetAddParam TestPicture I4 0" and so on, for tests of the order and the VARIANT types.
#include <cstdio>
#include <string>
#include <vector>

#include "qx/family.h"
#include "qxcom/object.h"

namespace maincoretest {

class CRecordingConverter : public qxcom::ComClass<CRecordingConverter, qxcom::Dual<IQXSimpleConverter>> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXSimpleConverter;
  static constexpr const char16_t* kName = u"RecordingConverter";

  // Nothing in the class empties the list, so a test that reuses the object sees the earlier calls
  // in front of the new ones.
  std::vector<std::string> calls;

  HRESULT get_SourceFile(BSTR*) override { return E_NOTIMPL; }
  HRESULT put_SourceFile(BSTR v) override { return Note("SourceFile=" + qxcom::ToUtf8(v)); }
  HRESULT get_DestinationFile(BSTR*) override { return E_NOTIMPL; }
  HRESULT put_DestinationFile(BSTR v) override { return Note("DestinationFile=" + qxcom::ToUtf8(v)); }
  HRESULT get_DestinationFileType(LONG*) override { return E_NOTIMPL; }
  HRESULT put_DestinationFileType(LONG v) override { return Note("DestinationFileType=" + std::to_string(v)); }
  HRESULT get_TemporaryFolder(BSTR*) override { return E_NOTIMPL; }
  HRESULT put_TemporaryFolder(BSTR v) override { return Note("TemporaryFolder=" + qxcom::ToUtf8(v)); }
  HRESULT get_VideoFormat(IUnknown**) override { return E_NOTIMPL; }
  // Only whether an object was passed is noted, not its address, so the text is the same in every
  // run.
  HRESULT put_VideoFormat(IUnknown* v) override { return Note(std::string("VideoFormat=") + (v ? "object" : "null")); }
  HRESULT get_AudioFormat(IUnknown**) override { return E_NOTIMPL; }
  HRESULT put_AudioFormat(IUnknown* v) override { return Note(std::string("AudioFormat=") + (v ? "object" : "null")); }
  HRESULT get_SourceFileAudioStream(LONG*) override { return E_NOTIMPL; }
  HRESULT put_SourceFileAudioStream(LONG v) override { return Note("SourceFileAudioStream=" + std::to_string(v)); }
  HRESULT get_SourceFileBeginTime(double*) override { return E_NOTIMPL; }
  HRESULT put_SourceFileBeginTime(double v) override { return Note("SourceFileBeginTime=" + Number(v)); }
  HRESULT get_SourceFileEndTime(double*) override { return E_NOTIMPL; }
  HRESULT put_SourceFileEndTime(double v) override { return Note("SourceFileEndTime=" + Number(v)); }
  HRESULT get_OneThread(VARIANT_BOOL*) override { return E_NOTIMPL; }
  // VARIANT_TRUE is -1, so a true value is noted as "OneThread=-1", not "OneThread=1".
  HRESULT put_OneThread(VARIANT_BOOL v) override { return Note("OneThread=" + std::to_string(v)); }
  HRESULT SetAddParam(BSTR name, VARIANT v) override {
    std::string value;
    // The type goes in front of the value, so the same number in another VARIANT type gives
    // another string: 0 is "I4 0" as VT_I4 and "I2 0" as VT_I2.
    switch (v.vt) {
      case VT_I4: value = "I4 " + std::to_string(v.lVal); break;
      case VT_I2: value = "I2 " + std::to_string(v.iVal); break;
      case VT_UNKNOWN: value = std::string("UNKNOWN ") + (v.punkVal ? "object" : "null"); break;
      // Other types leave only their type number; the value itself is not noted.
      default: value = "type " + std::to_string(v.vt);
    }
    return Note("SetAddParam " + qxcom::ToUtf8(name) + " " + value);
  }
  HRESULT GetAddParam(BSTR, VARIANT*) override { return E_NOTIMPL; }
  // The out parameter is not written, so the caller's flag keeps the value it had before the call.
  HRESULT Start(VARIANT_BOOL*) override { return Note("Start"); }
  HRESULT Stop() override { return Note("Stop"); }
  // The comma stores the value first and then yields S_OK. The status stays idle even after a
  // noted Start.
  HRESULT get_Status(LONG* v) override { return v ? (*v = QX_CONVERTER_IDLE, S_OK) : E_POINTER; }
  HRESULT get_FileSaveBegined(VARIANT_BOOL* v) override { return v ? (*v = VARIANT_FALSE, S_OK) : E_POINTER; }

 private:
  HRESULT Note(std::string call) {
    calls.push_back(std::move(call));
    return S_OK;
  }
  // Up to ten significant digits without trailing zeros: 1.5 gives "1.5", where std::to_string
  // would give "1.500000". Even a negative number with a three-digit exponent fits into the 32
  // bytes.
  static std::string Number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
  }
};

}  // namespace maincoretest
