#include "orb/profiles.h"

#include <cstdlib>

#include "orb/orb_com_report.h"
#include "qx/family.h"

using qxcom::ComPtr;

namespace {

// The reader's library is loaded by the first creation, after the informer itself was made,
// so its own static objects would be gone by the time the informer's destructor runs at exit.
// A handler registered after that load releases the reader first.
void ReleaseReaderAtExit() { AVProfile::Informer().Reset(); }

}  // namespace

AVProfile::MediaFormatInformer::MediaFormatInformer() = default;
AVProfile::MediaFormatInformer::~MediaFormatInformer() = default;

void AVProfile::MediaFormatInformer::Reset() { reader_.Reset(); }

bool AVProfile::MediaFormatInformer::SelectFileType(int type) {
  if (!reader_) {
    // A reader that cannot be created leaves the pointer empty; the next request tries again.
    ComPtr<IUnknown> object;
    if (FAILED(CoCreateInstance(CLSID_CVideoFile3, nullptr, CLSCTX_ALL, IID_IUnknown, object.put_void())) || !object)
      return false;
    ComPtr<IVideoFile3> reader;
    if (FAILED(object->QueryInterface(IID_IVideoFile3, reader.put_void())) || !reader) return false;
    reader_ = reader;
    static const bool releaseAtExit = std::atexit(&ReleaseReaderAtExit) == 0;
    (void)releaseAtExit;
  }
  LONG current = 0;
  if (SUCCEEDED(reader_->get_VideoFileType(&current)) && current == type) return true;
  // A reader that takes the value without switching (S_FALSE) does not describe the type.
  if (FAILED(reader_->put_VideoFileType(type))) return false;
  current = 0;
  return SUCCEEDED(reader_->get_VideoFileType(&current)) && current == type;
}

int AVProfile::MediaFormatInformer::GetVideoFormatCount(int type) {
  LONG count = 0;
  if (!SelectFileType(type) || FAILED(ORB_CHECKED(reader_->get_availableVideoFormatsCount(&count))) || count < 0)
    return 0;
  return count;
}

int AVProfile::MediaFormatInformer::GetAudioFormatCount(int type) {
  LONG count = 0;
  if (!SelectFileType(type) || FAILED(ORB_CHECKED(reader_->get_availableAudioFormatsCount(&count))) || count < 0)
    return 0;
  return count;
}

namespace {

// A private copy of the reader's object as I; the reader's own object is released.
template <class I>
HRESULT DuplicateAs(IUnknown* object, ComPtr<I>* out) {
  if (!object) return E_FAIL;
  ComPtr<I> format;
  if (FAILED(object->QueryInterface(qxcom::IidOf<I>(), format.put_void())) || !format) return E_FAIL;
  ComPtr<IQXMediaFormat> copy;
  if (FAILED(format->CreateDuplicate(copy.put())) || !copy) return E_FAIL;
  return copy->QueryInterface(qxcom::IidOf<I>(), out->put_void());
}

}  // namespace

HRESULT AVProfile::MediaFormatInformer::GetVideoFormat(int type, int index, ComPtr<IQXVideoFormat>* out) {
  if (!out) return E_POINTER;
  if (!SelectFileType(type)) return E_FAIL;
  out->Reset();
  ComPtr<IUnknown> object;
  if (FAILED(reader_->get_availableVideoFormat(index, object.put()))) return E_FAIL;
  return DuplicateAs(object.get(), out);
}

HRESULT AVProfile::MediaFormatInformer::GetAudioFormat(int type, int index, ComPtr<IQXAudioFormat>* out) {
  if (!out) return E_POINTER;
  if (!SelectFileType(type)) return E_FAIL;
  out->Reset();
  ComPtr<IUnknown> object;
  if (FAILED(reader_->get_availableAudioFormat(index, object.put()))) return E_FAIL;
  return DuplicateAs(object.get(), out);
}
