#pragma once
// CQXSimpleConverter: converts a part of a source into a Flash video file on worker threads and
// reports on the thread that created it.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "conversion.h"
#include "qx/family.h"
#include "qxcom/object.h"

namespace family {

class CQXSimpleConverter
    : public qxcom::ComClass<CQXSimpleConverter, qxcom::Dual<IQXSimpleConverter>, IConnectionPointContainer>,
      public qxcom::ConnectionPoints {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXSimpleConverter;
  static constexpr const char16_t* kName = u"CQXSimpleConverter";

  CQXSimpleConverter();
  ~CQXSimpleConverter() override;

  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override { return FindPoint(iid, point); }
  IUnknown* EventOwner() override { return ControllingUnknown(); }

  HRESULT get_SourceFile(BSTR* value) override;
  HRESULT put_SourceFile(BSTR value) override;
  HRESULT get_DestinationFile(BSTR* value) override;
  HRESULT put_DestinationFile(BSTR value) override;
  HRESULT get_DestinationFileType(LONG* value) override;
  HRESULT put_DestinationFileType(LONG value) override;
  HRESULT get_TemporaryFolder(BSTR* value) override;
  HRESULT put_TemporaryFolder(BSTR value) override;
  HRESULT get_VideoFormat(IUnknown** value) override;
  HRESULT put_VideoFormat(IUnknown* value) override;
  HRESULT get_AudioFormat(IUnknown** value) override;
  HRESULT put_AudioFormat(IUnknown* value) override;
  HRESULT get_SourceFileAudioStream(LONG* value) override;
  HRESULT put_SourceFileAudioStream(LONG value) override;
  HRESULT get_SourceFileBeginTime(double* value) override;
  HRESULT put_SourceFileBeginTime(double value) override;
  HRESULT get_SourceFileEndTime(double* value) override;
  HRESULT put_SourceFileEndTime(double value) override;
  HRESULT get_OneThread(VARIANT_BOOL* value) override;
  HRESULT put_OneThread(VARIANT_BOOL value) override;
  HRESULT SetAddParam(BSTR ParamName, VARIANT ParamValue) override;
  HRESULT GetAddParam(BSTR ParamName, VARIANT* ParamValue) override;
  HRESULT Start(VARIANT_BOOL* started) override;
  HRESULT Stop() override;
  HRESULT get_Status(LONG* value) override;
  HRESULT get_FileSaveBegined(VARIANT_BOOL* value) override;

 private:
  // Events go through this gate: it outlives the object, and a queued event whose run was
  // stopped or replaced is dropped on the home thread.
  struct Gate {
    std::mutex mutex;
    CQXSimpleConverter* owner = nullptr;
  };
  void Post(uint64_t run, DISPID id, LONG value);
  // A named value of the run's outcome, read through GetAddParam: "ErrorText" (why the run
  // failed), "SourceEndedAt" (where the media of a short source ended, in milliseconds).
  void SetOutcome(const char16_t* name, const qxcom::Variant& value);
  bool Snapshot(ConversionSettings* s);
  void JoinWorker();

  // The settings. Recursive: a format held here may call back from its QueryInterface, AddRef
  // or Release while a method holds the lock.
  std::recursive_mutex lock_;
  std::string source_, destination_, temporaryFolder_;
  LONG destinationType_ = QX_FILE_FLASH_VIDEO;
  qxcom::ComPtr<IUnknown> videoFormat_, audioFormat_;
  LONG audioStream_ = 0;
  double beginMs_ = 0, endMs_ = 0;
  bool oneThread_ = false;
  std::map<std::u16string, qxcom::Variant> params_;

  qxcom::EventSource events_{this, DIID__IQXSimpleConverterEvents};
  std::shared_ptr<Gate> gate_;
  std::thread worker_;
  std::atomic<LONG> status_{QX_CONVERTER_IDLE};
  std::atomic<bool> fileSaveBegun_{false};
  std::stop_source stop_;  // the latest run's; a stop wakes every wait of that run
  std::atomic<uint64_t> run_{0};         // the latest run
  std::atomic<uint64_t> stoppedRun_{0};  // the latest run stopped through Stop
};

}  // namespace family
