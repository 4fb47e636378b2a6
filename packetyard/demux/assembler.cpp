// The PES packet chain and the frame-building base of every stream assembler.
#include "demux/assembler.h"

#include <map>
#include <mutex>

namespace packetyard {

// Sorts streams by their id and keeps each stream's packets beside one continuous store of their
// payload bytes. AddPacket strips the private sub-header, appends the payload and notes where it
// begins, so that FindPacket can lead from a position in the store back to the packet and its time
// stamp. Parsers read through reader_, and DiscardBefore lets go of packets and bytes together
// once they are used. A stream without a reader holds whole packets instead and takes them from
// the front. CreateObject and ChainBytes help the parsers build their output.
StreamKind KindOfStream(uint16_t id) {
  if (id >= 0xE000 && id <= 0xEFFF) return kKindVideo;
  if (id == 0xBF00) return kKindPci;
  if (id == 0xBF01) return kKindDsi;
  if (id == 0xBF50) return kKindRdi;
  if (id >= 0xBD20 && id <= 0xBD3F) return kKindSubpicture;
  if (id >= 0xC000 && id <= 0xDFFF) return kKindMpegAudio;
  if (id >= 0xBD80 && id <= 0xBD87) return kKindAc3;
  if (id >= 0xBD88 && id <= 0xBD8F) return kKindDts;
  if (id >= 0xBDA0 && id <= 0xBDA7) return kKindLpcm;
  return kKindNone;
}

bool IsAudioKind(int32_t kind) {
  return kind == kKindMpegAudio || kind == kKindAc3 || kind == kKindDts || kind == kKindLpcm;
}

// The store's size is tested before the read, so a frame with missing bytes is refused as a whole;
// dst needs room for Size bytes.
bool FrameRecord::CopyTo(uint8_t* dst) const {
  if (Size == 0) return true;
  if (!Data) return false;
  CStreamStorage* store = Data->GetStorage();
  return store->size() >= Size && store->Read(dst, 0, static_cast<int32_t>(Size)) == kStoreOk;
}

HRESULT CreateObject(REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Never destroyed: the factories belong to libraries that may be unloaded before this one at
  // the end of the process.
  static auto* factories = new std::map<CLSID, IClassFactory*>();
  static auto* lock = new std::mutex();
  IClassFactory* factory = nullptr;
  {
    // The lock covers the lookup and the insertion, so two threads cannot both add a factory for
    // one class; CreateInstance runs after it is released.
    std::lock_guard<std::mutex> guard(*lock);
    auto it = factories->find(clsid);
    if (it != factories->end()) {
      factory = it->second;
    } else {
      const HRESULT hr = CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                          reinterpret_cast<void**>(&factory));
      if (FAILED(hr) || !factory) return FAILED(hr) ? hr : E_FAIL;
      (*factories)[clsid] = factory;
    }
  }
  return factory->CreateInstance(nullptr, iid, out);
}

// A size of zero or less gives an empty stream; a null result means that the stream or the
// chaining failed.
Ref<CBitStream> ChainBytes(CBitStream* from, int64_t start, int64_t size) {
  Ref<CBitStream> out = MakeRef<CBitStream>(nullptr);
  if (!out) return out;
  if (size > 0 && out->GetStorage()->AddStorageRange(from->GetStorage(), start, size) != kStoreOk) return {};
  return out;
}

CBitStreamPES::CBitStreamPES(bool withReader) {
  if (withReader) reader_ = MakeRef<CBitStreamFind>(nullptr);
}

void CBitStreamPES::Reset() {
  held_.clear();
  consumed_ = 0;
  if (reader_) reader_->GetStorage()->Empty();
}

bool CBitStreamPES::AddPacket(const PesRecord& packet) {
  uint32_t skip = 0;
  if (packet.StreamId == 0xBD) {
    uint8_t sub = 0;
    if (!packet.HasBytes() || packet.PayloadOffset >= packet.Size) return false;
    packet.Read(packet.PayloadOffset, &sub, 1);
    // Sub-pictures carry just the sub-stream id byte, LPCM seven bytes (id, frame count, two-byte
    // unit pointer, three of its own) and the rest four.
    skip = sub >= 0x20 && sub <= 0x3F ? 1 : sub >= 0xA0 && sub <= 0xAF ? 7 : 4;
  }
  // A header or sub-header that runs past the packet's end leaves no payload: the packet goes.
  if (packet.PayloadOffset + static_cast<uint64_t>(skip) > packet.Size) return false;
  PesRecord copy = packet;
  copy.ChainOffset = packet.PayloadOffset + skip;
  copy.EsLength = static_cast<int32_t>(packet.Size - copy.ChainOffset);
  uint8_t pointer[2] = {0, 0};
  if (skip == 7 && packet.Read(packet.PayloadOffset + 2, pointer, 2)) {
    // Counted from the pointer's last byte, past the three LPCM header bytes.
    const int32_t unit = (int32_t{pointer[0]} << 8 | pointer[1]) - 4;
    // A pointer of 4 gives unit 0, the first byte after the seven header bytes. A result outside
    // this payload is not taken over.
    if (unit >= 0 && unit < copy.EsLength) copy.FirstUnit = unit;
  }
  if (reader_) {
    CStreamStorage* store = reader_->GetStorage();
    // Taken before the bytes are chained, so that the payloads cover adjoining ranges of the
    // store; FindPacket relies on this.
    copy.EsStart = store->size();
    if (copy.EsLength > 0 && packet.HasBytes() && packet.ChainInto(store, copy.ChainOffset, copy.EsLength) != kStoreOk)
      return false;
  } else if (packet.Source && !copy.MakeData()) {
    return false;  // kept beyond the pack, the packet needs its own reader over its bytes
  }
  copy.Source = nullptr;
  held_.push_back(std::move(copy));
  return true;
}

PesRecord* CBitStreamPES::FindPacket(int64_t position, int64_t* offset) {
  if (held_.empty() || position < static_cast<int64_t>(consumed_)) return nullptr;
  const PesRecord& last = held_.back();
  if (position >= last.EsStart + last.EsLength) return nullptr;
  auto match = [&](PesRecord& p) {
    // The range is half open: a position on the border of two packets belongs to the later one,
    // and an empty payload matches nothing.
    if (position >= p.EsStart && position < p.EsStart + p.EsLength) {
      if (offset) *offset = position - p.EsStart;
      return true;
    }
    return false;
  };
  // From the nearer end of the list.
  if (position - held_.front().EsStart < last.EsStart + last.EsLength - position) {
    for (PesRecord& p : held_)
      if (match(p)) return &p;
  } else {
    for (auto it = held_.rbegin(); it != held_.rend(); ++it)
      if (match(*it)) return &*it;
  }
  return nullptr;
}

PesRecord* CBitStreamPES::CurrentPacket() {
  if (!reader_) return held_.empty() ? nullptr : &held_.front();
  return FindPacket(reader_->GetPosition64());
}

// A packet that spans the position stays whole. With payloads at 0-2000 and 2000-4000, position
// 2500 drops the first, sets consumed_ to 2000 and keeps the second, whose time stamp can still be
// found.
void CBitStreamPES::DiscardBefore(int64_t position) {
  while (!held_.empty() && held_.front().EsStart + held_.front().EsLength <= position) {
    consumed_ += static_cast<uint64_t>(held_.front().EsLength);
    held_.pop_front();
  }
  if (reader_) reader_->GetStorage()->DiscardBefore(position);
}

void CBitStreamFrameParser::Clear() {
  finished_.reset();
  state_ = 0;
  runningTime_ = 0.0;
  discontinuity_ = true;
  Reset();
}

void CBitStreamFrameParser::BoundBacklog() {
  if (reader_) {
    const int64_t unread = reader_->GetRemaining64();
    if (unread <= kBacklogBytes) return;
    // A pending frame may start in the bytes about to go, so it is forgotten first. With 33 MiB
    // unread, the oldest 1 MiB is dropped.
    ResetPending();
    const int64_t to = reader_->GetSize64() - kBacklogBytes;
    reader_->Seek(0, to);
    DiscardBefore(to);
  } else if (held_.size() > kBacklogPackets) {
    // One packet goes per call, so the bound holds when this runs after each added packet.
    ResetPending();
    held_.pop_front();
  }
}

void CBitStreamFrameParser::MarkDiscontinuity(IQXMediaData* sample) {
  if (!discontinuity_) return;
  sample->put_IsDiscontinuity(VARIANT_TRUE);
  discontinuity_ = false;
}

}  // namespace packetyard
