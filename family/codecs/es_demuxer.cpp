/*
 * Collects pushed bytes, lets the parser find the picture boundaries and queues a copy of each
 * complete picture. SendData feeds Parse, which fills `frames_`; ReceiveData hands the front
 * picture out as a media object, one per call. The parser also records size and frame rate in
 * `context_`, from which StreamSettingByID builds its answer. A null SendData ends the input, and
 * later data is ignored until one of the clearing calls resets the state.
 */
#include "codecs/es_demuxer.h"

#include <cstring>

#include "qx/formatdesk.h"

namespace family {

using qxcom::ComPtr;

CQXVideoESDemuxer::CQXVideoESDemuxer() { ResetParser(); }

CQXVideoESDemuxer::~CQXVideoESDemuxer() {
  if (parser_) av_parser_close(parser_);
}

// Besides dropping a half-collected picture, the new context forgets the size and frame rate, so
// StreamSettingByID has no answer again until the parser meets them in the stream. If either
// object cannot be made, Parse does nothing.
bool CQXVideoESDemuxer::ResetParser() {
  QuietLog();
  if (parser_) av_parser_close(parser_);
  parser_ = av_parser_init(AV_CODEC_ID_MPEG2VIDEO);
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
  context_.reset(codec ? avcodec_alloc_context3(codec) : nullptr);
  return parser_ && context_;
}

// Leaves `present_` and `enabled_` alone; Restart alone also forgets that the stream was
// announced. The caller holds the lock.
void CQXVideoESDemuxer::ClearData() {
  frames_.clear();
  ended_ = false;
  discontinuity_ = true;
  ResetParser();
}

void CQXVideoESDemuxer::Parse(const uint8_t* data, int size) {
  if (!parser_ || !context_) return;
  // A null buffer of size 0 asks the parser for the frame it still holds.
  do {
    uint8_t* out = nullptr;
    int outSize = 0;
    // The parser takes `used` bytes and sets `outSize` only when a picture is complete. If a
    // picture ends 1200 bytes into a 5000-byte piece, it is queued and the loop goes on with the
    // other 3800.
    const int used = av_parser_parse2(parser_, context_.get(), &out, &outSize, data, size, AV_NOPTS_VALUE,
                                      AV_NOPTS_VALUE, 0);
    // No bytes taken and no picture given means no progress; without this exit the loop would
    // never end.
    if (used < 0 || (used == 0 && size > 0 && outSize == 0)) return;
    // Copied, because `out` points into memory that is valid only until the parser's next call or
    // the end of the caller's buffer.
    if (outSize > 0) frames_.emplace_back(out, out + outSize);
    if (size == 0) {
      if (outSize == 0) return;
      // Jumps to the loop condition, which holds because `data` is null, so the parser is asked
      // again until it returns nothing.
      continue;  // flushing gives at most the held frame
    }
    data += used;
    size -= used;
  } while (size > 0 || !data);
}

HRESULT CQXVideoESDemuxer::Restart() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  ClearData();
  present_ = false;
  return S_OK;
}

HRESULT CQXVideoESDemuxer::Clear() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  ClearData();
  return S_OK;
}

HRESULT CQXVideoESDemuxer::ClearStream(USHORT StreamID) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (StreamID == kStreamID) ClearData();
  return S_OK;
}

HRESULT CQXVideoESDemuxer::SendData(IUnknown* pData, LONG* pNewStreamsCount) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (ended_) return S_OK;
  if (pNewStreamsCount) *pNewStreamsCount = 0;
  if (!pData) {
    // A picture is known to be complete only when the next one begins, so the last one has to be
    // flushed out.
    Parse(nullptr, 0);
    ended_ = true;
    return S_OK;
  }
  ComPtr<IQXMediaData> media;
  if (FAILED(pData->QueryInterface(media.put())) || !media) return E_INVALIDARG;
  BYTE* data = nullptr;
  LONG size = 0, buffer = 0;
  media->get_Buffer(&data);
  media->get_DataSize(&size);
  media->get_BufferSize(&buffer);
  if (!data || size <= 0 || size > buffer) return S_OK;
  // The stream is announced once, at the first non-empty piece, and again only after Restart. This
  // happens even while the stream is disabled, when the bytes themselves are dropped unparsed.
  if (!present_ && pNewStreamsCount) *pNewStreamsCount = 1;
  present_ = true;
  if (enabled_) Parse(data, size);
  return S_OK;
}

HRESULT CQXVideoESDemuxer::ReceiveData(USHORT StreamID, IUnknown** pData) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!pData) return E_POINTER;
  *pData = nullptr;
  // An unknown stream, a disabled one and an empty queue all give S_OK with a null pointer, which
  // tells the caller there is no frame now.
  if (StreamID != kStreamID || !enabled_ || frames_.empty()) return S_OK;
  if (!maker_ && !maker_.Init(CLSID_CQXCompressedVideoFrame)) return S_OK;
  ComPtr<IQXCompressedVideoFrame> frame = maker_.Make<IQXCompressedVideoFrame>();
  const std::vector<uint8_t>& bytes = frames_.front();
  if (!frame || bytes.size() > 0x7FFFFFFF || FAILED(frame->AllocateBuffer(static_cast<LONG>(bytes.size())))) return S_OK;
  BYTE* to = nullptr;
  frame->get_Buffer(&to);
  if (!to) return S_OK;
  std::memcpy(to, bytes.data(), bytes.size());
  // Marks the first picture after creation, a clear or a disable, where it does not follow on from
  // the one delivered before.
  frame->put_IsDiscontinuity(discontinuity_ ? VARIANT_TRUE : VARIANT_FALSE);
  discontinuity_ = false;
  // Removed only once its bytes are copied, so a failed allocation above leaves the picture first
  // in line.
  frames_.pop_front();
  *pData = static_cast<IUnknown*>(static_cast<IQXMediaData*>(frame.Detach()));
  return S_OK;
}

HRESULT CQXVideoESDemuxer::get_StreamsCount(LONG* pStreamsCount) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!pStreamsCount) return E_POINTER;
  *pStreamsCount = present_ ? 1 : 0;
  return S_OK;
}

// The index is ignored, as there is just one stream.
HRESULT CQXVideoESDemuxer::StreamIDGetAt(LONG, USHORT* pStreamID) {
  if (!pStreamID) return E_POINTER;
  *pStreamID = kStreamID;
  return S_OK;
}

HRESULT CQXVideoESDemuxer::StreamPresent(USHORT StreamID, VARIANT_BOOL* pPresent) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!pPresent) return E_POINTER;
  *pPresent = present_ && StreamID == kStreamID ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT CQXVideoESDemuxer::StreamMediaTypeByID(USHORT StreamID, LONG* pMediaType) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!pMediaType) return E_POINTER;
  *pMediaType = present_ && StreamID == kStreamID ? QX_STREAM_VIDEO : 0;
  return S_OK;
}

HRESULT CQXVideoESDemuxer::StreamSettingByID(USHORT StreamID, IUnknown** pSetting) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!pSetting) return E_POINTER;
  *pSetting = nullptr;
  // The size stays 0 until the parser has read it from the stream. Until then the answer is S_OK
  // with a null setting, and the caller can ask again after sending more.
  if (StreamID != kStreamID || !present_ || !context_ || context_->width <= 0 || context_->height <= 0) return S_OK;
  ComPtr<IQXMPEG2VideoFormat> format;
  if (FAILED(qxcom::CreateInstance(CLSID_CQXMPEG2VideoFormat, &format)) || !format) return QX_E_CANNOT_CREATE_OBJECT;
  format->put_Width(context_->width);
  format->put_Height(context_->height);
  // The rate is a fraction, such as 30000/1001 for about 29.97, and is left unset while either
  // part is not positive.
  if (context_->framerate.num > 0 && context_->framerate.den > 0) format->put_FrameRate(av_q2d(context_->framerate));
  *pSetting = static_cast<IUnknown*>(static_cast<IQXVideoFormat*>(format.Detach()));
  return S_OK;
}

HRESULT CQXVideoESDemuxer::get_StreamEnabled(USHORT StreamID, VARIANT_BOOL* pVal) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!pVal) return E_POINTER;
  if (StreamID == kStreamID) *pVal = enabled_ ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT CQXVideoESDemuxer::put_StreamEnabled(USHORT StreamID, VARIANT_BOOL value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (StreamID != kStreamID) return S_OK;
  enabled_ = value != VARIANT_FALSE;
  // Disabling drops the pictures already queued, so the next one delivered after enabling is
  // flagged as a discontinuity.
  if (!enabled_) {
    frames_.clear();
    discontinuity_ = true;
  }
  return S_OK;
}

}  // namespace family
