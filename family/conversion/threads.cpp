// The threads of a run: the whole run in order, each pass with reading and encoding on one
// thread or handed over to a second one, and the entry point.
#include "conversion/job.h"

#include <system_error>
#include <thread>

#include "conversion/hand_over.h"

namespace family::convert {

// Runs a conversion from opening the source to finishing the output, and carries pictures and
// sound from Produce to the encoders. RunConversion builds a Job and turns two kinds of exception
// into a result code; Run prepares the work, sets up encoders and streams, writes the header and
// calls ConvertPass once, or twice for two-pass H.264. ConvertPass gives Produce a sink that
// encodes on the spot or queues for a second thread. The first pass has its own encoder and no
// stream, since Run creates the streams only afterwards.
LONG Job::ConvertPass(bool firstPass) {
  CodecPtr firstEncoder;
  AVCodecContext* venc = videoEnc_.get();
  if (firstPass) {
    const LONG r = OpenVideoEncoder(true, &firstEncoder);
    if (r != QX_CONVERT_OK) return r;
    venc = firstEncoder.get();
  }
  AVStream* vstream = firstPass ? nullptr : videoStream_;
  LONG encodeError = QX_CONVERT_OK;
  auto encodeItem = [&](const Item& item) -> LONG {
    if (item.video) return Encode(venc, vstream, item.frame.get());
    return Encode(audioEnc_.get(), audioStream_, item.frame.get());
  };

  LONG result = QX_CONVERT_OK;
  if (s_.oneThread) {
    // A stop ends the run between two items, as the hand-over does on two threads.
    result = Produce(firstPass, [&](Item item) {
      if (Stopped()) return false;
      encodeError = encodeItem(item);
      return encodeError == QX_CONVERT_OK;
    });
  } else {
    // Reading, decoding and the picture work here; encoding and writing on a second thread.
    HandOver<Item> queue(kHandOverCapacity, h_.stop);
    std::thread encoder([&] {
      try {
        Item item;
        while (queue.Pop(&item)) {
          const LONG r = encodeItem(item);
          item.frame.reset();
          if (r != QX_CONVERT_OK) {
            encodeError = r;
            queue.Abort();
            return;
          }
        }
      } catch (...) {
        // An exception leaving a thread function ends the process, and the handlers in
        // RunConversion cannot catch it from this thread, so it becomes a result code here.
        encodeError = QX_CONVERT_INTERNAL;
        queue.Abort();
      }
    });
    // The encoding thread is joined whatever way the reading side ends.
    struct Joiner {
      HandOver<Item>& queue;
      std::thread& thread;
      // Declared last, so it is destroyed before the thread and the queue. If Produce throws,
      // destroying a thread that is still joinable would terminate the process.
      ~Joiner() {
        queue.Abort();
        if (thread.joinable()) thread.join();
      }
    } joiner{queue, encoder};
    result = Produce(firstPass, [&](Item item) { return queue.Push(std::move(item)); });
    if (result == QX_CONVERT_OK) queue.Close();
    else queue.Abort();
    // The encoding thread writes encodeError without a lock, so it may be read only after this
    // join.
    encoder.join();
  }
  // Looked at before result: a refused item makes EmitVideo return kConversionStopped, so result
  // alone would show a failed encode as a stop.
  if (encodeError != QX_CONVERT_OK) return Stopped() ? kConversionStopped : encodeError;
  if (Stopped()) return kConversionStopped;
  if (result != QX_CONVERT_OK) return result;
  // The encoders' delayed output.
  LONG r = Encode(venc, vstream, nullptr);
  if (r == QX_CONVERT_OK && !firstPass && audioEnc_) r = Encode(audioEnc_.get(), audioStream_, nullptr);
  return r;
}


LONG Job::Run() {
  QuietLog();
  Status(QX_CONVERTER_PREPARING);
  LONG r = OpenSource();
  if (r == QX_CONVERT_OK) r = ChooseGeometry();
  if (r == QX_CONVERT_OK && !s_.haveAudioFormat && !src_->AudioStreams().empty()) r = QX_CONVERT_BAD_AUDIO_FORMAT;
  if (r == QX_CONVERT_OK) r = PreparePictureWork();
  // Keep this in step with OpenVideoEncoder, which sets its pass flags from the same two settings.
  // A value of 3 still gives two passes.
  const bool twoPass = s_.videoEncoder == VideoEncoderKind::H264 && s_.passes >= 2;
  if (r == QX_CONVERT_OK && twoPass) r = MakeStatsFolder();
  if (r != QX_CONVERT_OK) return r;
  if (Stopped()) return kConversionStopped;
  // Comes before the final video encoder is opened, because OpenVideoEncoder reads the container's
  // flags from out_.
  r = OpenOutput();
  if (r == QX_CONVERT_OK) {
    if (h_.fileSave) h_.fileSave();
    Status(QX_CONVERTER_CONVERTING);
  }
  if (r == QX_CONVERT_OK && twoPass) {
    progressBase_ = 0;
    progressSpan_ = 5000;
    r = ConvertPass(true);
    progressBase_ = 5000;
    lastProgress_ = 4990;
  }
  // Waits for the first pass, whose encoder is released when ConvertPass returns: this one works
  // from the same statistics file.
  if (r == QX_CONVERT_OK) r = OpenVideoEncoder(false, &videoEnc_);
  if (r == QX_CONVERT_OK) r = OpenAudioEncoder();
  if (r == QX_CONVERT_OK) {
    videoStream_ = avformat_new_stream(out_, nullptr);
    if (!videoStream_ || avcodec_parameters_from_context(videoStream_->codecpar, videoEnc_.get()) < 0)
      r = QX_CONVERT_INTERNAL;
    else {
      // Only a proposal to the muxer: avformat_write_header may replace it with another time base.
      videoStream_->time_base = videoEnc_->time_base;
      videoStream_->avg_frame_rate = fps_;
      videoStream_->sample_aspect_ratio = videoEnc_->sample_aspect_ratio;
    }
  }
  if (r == QX_CONVERT_OK && audioEnc_) {
    audioStream_ = avformat_new_stream(out_, nullptr);
    if (!audioStream_ || avcodec_parameters_from_context(audioStream_->codecpar, audioEnc_.get()) < 0)
      r = QX_CONVERT_INTERNAL;
    else
      audioStream_->time_base = audioEnc_->time_base;
  }
  if (r == QX_CONVERT_OK) {
    if (avformat_write_header(out_, nullptr) < 0) r = QX_CONVERT_ENCODER_UNAVAILABLE;
    else headerWritten_ = true;
  }
  if (r == QX_CONVERT_OK) {
    if (!twoPass) progressSpan_ = 10000;
    else progressSpan_ = 5000;
    r = ConvertPass(false);
  }
  // Catches a stop that arrives while ConvertPass drains the encoders, after its own last check.
  if (r == QX_CONVERT_OK && Stopped()) r = kConversionStopped;
  if (r == QX_CONVERT_OK) r = Finish();
  if (r == QX_CONVERT_OK) Progress(1.0);
  return r;
}

}  // namespace family::convert

namespace family {

LONG RunConversion(const ConversionSettings& settings, const ConversionHooks& hooks) {
  convert::Job job(settings, hooks);
  LONG result = QX_CONVERT_INTERNAL;
  try {
    result = job.Run();
  } catch (const std::bad_alloc&) {
    result = QX_CONVERT_INTERNAL;
  } catch (const std::system_error&) {
    result = QX_CONVERT_INTERNAL;  // a thread that cannot start
  }
  return result;
}

}  // namespace family
