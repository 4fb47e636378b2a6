// The output of a run: the FLV file under a name of its own beside the destination, the
// encoders' packets written into it, and putting it in place or removing it.
#include "conversion/job.h"

#include <algorithm>
#include <filesystem>
#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>

#include <fcntl.h>

#include <stdlib.h>
#include <unistd.h>

namespace family::convert {

namespace {

namespace fs = std::filesystem;

// Creates a new empty file named `prefix`, six random characters and `suffix`, with the mode
// any file a program saves gets (0666 less the user's umask; mkstemp would make it private,
// and the file becomes the user's output). The descriptor, or -1 when no name was free.
int CreateOutputFile(const std::string& prefix, const std::string& suffix, std::string* path) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device device;
  std::mt19937 random(device());
  std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix;
    for (int i = 0; i < 6; ++i) name += kLetters[pick(random)];
    name += suffix;
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      *path = std::move(name);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

}  // namespace

LONG Job::MakeStatsFolder() {
  std::error_code ec;
  std::string base = s_.temporaryFolder;
  while (base.size() > 1 && (base.back() == '/' || base.back() == '\\')) base.pop_back();
  if (base.empty()) base = fs::temp_directory_path(ec).string();
  if (base.empty() || !fs::is_directory(base, ec)) return QX_CONVERT_TEMPORARY_FOLDER;
  std::string pattern = base;
  pattern.append("/cwvconv-XXXXXX");
  if (!mkdtemp(pattern.data())) return QX_CONVERT_TEMPORARY_FOLDER;
  statsFolder_ = pattern;
  statsFile_ = statsFolder_ + "/x264.stats";
  return QX_CONVERT_OK;
}

LONG Job::OpenOutput() {
  const fs::path dest(s_.destination);
  std::error_code ec;
  if (s_.destination.empty() || dest.filename().empty())
    return Fail(QX_CONVERT_OUTPUT_NOT_WRITABLE, "No output file is named.");
  fs::path folder = dest.parent_path();
  if (folder.empty()) folder = ".";
  if (!fs::is_directory(folder, ec)) {
    const bool exists = fs::exists(folder, ec);
    return Fail(QX_CONVERT_OUTPUT_NOT_WRITABLE,
                folder.string() + "\n" + std::strerror(exists ? ENOTDIR : ENOENT) + ".");
  }
  // A name longer than the folder's file system holds is refused before any work.
  long nameMax = pathconf(folder.c_str(), _PC_NAME_MAX);
  if (nameMax <= 0) nameMax = 255;
  const std::string fileName = dest.filename().string();
  if (fileName.size() > static_cast<size_t>(nameMax))
    return Fail(QX_CONVERT_OUTPUT_NOT_WRITABLE, s_.destination + "\n" + std::strerror(ENAMETOOLONG) + ".");
  // A name of its own beside the destination; it becomes the destination at the very end. Its
  // part taken from the destination's name is cut so that the whole fits where that name fits.
  static constexpr size_t kTempAdded = 1 + 1 + 6 + 5;  // ".", ".", six letters, ".part"
  std::string name(".");
  name.append(fileName, 0, std::min(fileName.size(), static_cast<size_t>(std::max<long>(nameMax - kTempAdded, 1))))
      .append(".");
  const int fd = CreateOutputFile((folder / name).string(), ".part", &tempPath_);
  if (fd < 0) return Fail(QX_CONVERT_OUTPUT_NOT_WRITABLE, folder.string() + "\n" + std::strerror(errno) + ".");
  close(fd);
  if (avformat_alloc_output_context2(&out_, nullptr, "flv", nullptr) < 0 || !out_) return QX_CONVERT_INTERNAL;
  if (const int r = avio_open(&out_->pb, FileUrl(tempPath_).c_str(), AVIO_FLAG_WRITE); r < 0)
    return Fail(QX_CONVERT_OUTPUT_NOT_WRITABLE, tempPath_ + "\n" + ErrorText(r) + ".");
  return QX_CONVERT_OK;
}

LONG Job::Encode(AVCodecContext* enc, AVStream* stream, const AVFrame* frame) {
  if (avcodec_send_frame(enc, frame) < 0) return QX_CONVERT_ENCODER_UNAVAILABLE;
  PacketPtr packet = NewPacket();
  if (!packet) return QX_CONVERT_INTERNAL;
  while (true) {
    // Draining the encoder's delayed pictures ends on a stop as well.
    if (!frame && Stopped()) return kConversionStopped;
    const int got = avcodec_receive_packet(enc, packet.get());
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return QX_CONVERT_OK;
    if (got < 0) return QX_CONVERT_ENCODER_UNAVAILABLE;
    if (!stream) {  // the first pass keeps only the encoder's statistics
      av_packet_unref(packet.get());
      continue;
    }
    av_packet_rescale_ts(packet.get(), enc->time_base, stream->time_base);
    packet->stream_index = stream->index;
    if (av_interleaved_write_frame(out_, packet.get()) < 0) return QX_CONVERT_OUTPUT_WRITE_FAILED;
  }
}

LONG Job::Finish() {
  Status(QX_CONVERTER_FINISHING);
  if (const int r = av_write_trailer(out_); r < 0)
    return Fail(QX_CONVERT_OUTPUT_WRITE_FAILED, s_.destination + "\n" + ErrorText(r) + ".");
  if (const int r = avio_closep(&out_->pb); r < 0)
    return Fail(QX_CONVERT_OUTPUT_WRITE_FAILED, s_.destination + "\n" + ErrorText(r) + ".");
  std::error_code ec;
  fs::rename(tempPath_, s_.destination, ec);
  if (ec) return Fail(QX_CONVERT_OUTPUT_WRITE_FAILED, s_.destination + "\n" + ec.message() + ".");
  done_ = true;
  return QX_CONVERT_OK;
}

void Job::Cleanup() {
  if (out_) {
    if (out_->pb) avio_closep(&out_->pb);
    avformat_free_context(out_);
    out_ = nullptr;
  }
  std::error_code ec;
  if (!tempPath_.empty() && !done_) fs::remove(tempPath_, ec);
  tempPath_.clear();
  if (!statsFolder_.empty()) fs::remove_all(statsFolder_, ec);
  statsFolder_.clear();
}


}  // namespace family::convert
