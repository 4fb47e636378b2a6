/*
 * Steps through size-prefixed atoms: ReadAtomHeader leaves the reader at the payload, FindChild
 * hops from each payload's end to the next header, and PayloadWindow wraps the match, so nested
 * atoms are reached by calling FindChild again on the returned window. FindChild and ReadAll move
 * the caller's reader.
 */
#include "reader/atoms.h"

#include "qxbytes/bytes.h"

namespace QTReader {

using StreamReader::CStreamWraperReader;
using StreamReader::IStreamReader;

bool ReadAtomHeader(IStreamReader* reader, AtomHeader* header) {
  if (!reader) return false;
  uint8_t bytes[16];
  if (reader->Read(bytes, 8) != 8) return false;
  qxbytes::BeReader r(bytes, sizeof bytes);
  uint64_t size = r.U32(0);
  header->type = r.U32(4);
  uint64_t headerSize = 8;
  if (size == 1) {
    if (reader->Read(bytes + 8, 8) != 8) return false;
    size = r.U64(8);
    headerSize = 16;
    // The size counts its own header, so a smaller one would wrap the subtraction below; 24 here
    // leaves a payload of 8.
    if (size < 16) return false;
  } else if (size == 0) {
    header->start = reader->Position();
    header->payload = reader->Remaining();
    return true;
  } else if (size < 8) {
    return false;
  }
  header->start = reader->Position();
  header->payload = size - headerSize;
  return true;
}

bool ReadAtomHeader(IStreamReader* reader, uint32_t* type, uint64_t* payloadSize) {
  AtomHeader h;
  if (!ReadAtomHeader(reader, &h)) return false;
  *type = h.type;
  *payloadSize = h.payload;
  return true;
}

std::unique_ptr<CStreamWraperReader> PayloadWindow(IStreamReader* reader, const AtomHeader& header) {
  return std::make_unique<CStreamWraperReader>(reader, header.start, header.payload);
}

std::unique_ptr<CStreamWraperReader> FindChild(IStreamReader* reader, uint32_t type) {
  if (!reader) return nullptr;
  reader->Seek(0);
  const uint64_t end = reader->Size();
  while (reader->Position() + 8 <= end) {
    AtomHeader h;
    if (!ReadAtomHeader(reader, &h)) return nullptr;
    if (h.type == type) return PayloadWindow(reader, h);
    // Tested after the match, so a wanted atom that overruns the end is still returned. Comparing
    // with the bytes left keeps a huge 64-bit size from overflowing the seek target.
    if (h.payload >= end - h.start) return nullptr;
    reader->Seek(h.start + h.payload);
  }
  return nullptr;
}

bool ReadAll(IStreamReader* reader, std::vector<uint8_t>* out, uint64_t limit) {
  out->clear();
  // An oversized reader is refused before any read, leaving out empty rather than truncated.
  if (!reader || reader->Size() > limit) return false;
  reader->Seek(0);
  return reader->ReadBytes(static_cast<size_t>(reader->Size()), out);
}

}  // namespace QTReader
