#pragma once
// Atom types and the two helpers every atom parser uses: reading an atom header and finding a
// child atom.
#include <cstdint>
#include <memory>
#include <vector>

#include "reader/stream_reader.h"

namespace QTReader {

// An atom type as the file stores it: the first character in the highest byte.
constexpr uint32_t Atom(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
         uint32_t(uint8_t(s[3]));
}
// A four-character code as format objects take it (fccHandler): the first character in the
// lowest byte ("JPEG" is 0x4745504A).
constexpr uint32_t FourCC(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}
// '©' is the byte 0xA9 of types such as '©nam'.
constexpr uint32_t CopyrightAtom(const char (&s)[4]) {
  return 0xA9000000u | uint32_t(uint8_t(s[0])) << 16 | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2]));
}

struct AtomHeader {
  uint32_t type = 0;
  uint64_t payload = 0;  // payload bytes (not clamped to the reader)
  uint64_t start = 0;    // position of the payload in the reader
};

// Reads the header at the reader's position. A 32-bit size of 1 is followed by a 64-bit size of
// at least 16; a size of 0 runs to the end of the reader; any other size must be at least 8.
// False without reader or for a size below these.
bool ReadAtomHeader(StreamReader::IStreamReader* reader, AtomHeader* header);
bool ReadAtomHeader(StreamReader::IStreamReader* reader, uint32_t* type, uint64_t* payloadSize);

// A window over the payload of an atom (clamped to the reader).
std::unique_ptr<StreamReader::CStreamWraperReader> PayloadWindow(StreamReader::IStreamReader* reader,
                                                                const AtomHeader& header);

// Seeks the reader to 0 and walks its atoms; a window over the payload of the first atom of
// the type, or none when a header cannot be read or the atoms end first.
std::unique_ptr<StreamReader::CStreamWraperReader> FindChild(StreamReader::IStreamReader* reader, uint32_t type);

// The whole content of a reader (from 0), at most `limit` bytes; false when it is longer or
// cannot be read.
bool ReadAll(StreamReader::IStreamReader* reader, std::vector<uint8_t>* out, uint64_t limit);

// The largest payload of a table or description atom that is read into memory.
constexpr uint64_t kMaxTableBytes = uint64_t{1} << 30;

}  // namespace QTReader
