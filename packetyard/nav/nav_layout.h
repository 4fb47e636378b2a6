#pragma once
// The byte layout of the navigation packets as named fields: read by the demultiplexer's parsers
// and written by the DVD multiplexer. Byte positions count from the packet's 00 00 01 BF prefix;
// the sub-stream byte is byte 6 and the navigation data begin at byte 7.
#include <cstddef>
#include <cstdint>

#include "qxbytes/bytes.h"

namespace packetyard {

using qxbytes::Field;

constexpr size_t kPciPacketSize = 986;   // 6-byte PES header + 980
constexpr size_t kDsiPacketSize = 1024;  // 6-byte PES header + 1018
constexpr uint32_t kNoVobu = 0x3FFFFFFF;     // no VOBU in this direction
constexpr uint32_t kVobuUnknown = 0xBFFFFFFF;  // a link with no VOBU yet

namespace pci {
constexpr Field<uint32_t> kLba{7};
constexpr Field<uint16_t> kCategory{11};
constexpr Field<uint32_t> kUserOperations{15};
constexpr Field<uint32_t> kVobuStart{19};
constexpr Field<uint32_t> kVobuEnd{23};
constexpr Field<uint32_t> kVobuEndSequence{27};
constexpr Field<uint32_t> kCellTime{31};
constexpr size_t kAngles = 67;  // 9 x 32 bits, angle 0 first
constexpr Field<uint16_t> kHighlightStatus{103};
constexpr Field<uint32_t> kHighlightStart{105};
constexpr Field<uint32_t> kHighlightEnd{109};
constexpr Field<uint32_t> kSelectionEnd{113};
constexpr Field<uint16_t> kButtonMode{117};
constexpr Field<uint8_t> kButtonOffset{119};
constexpr Field<uint8_t> kButtonCount{120};
constexpr Field<uint8_t> kNumericButtons{121};
constexpr Field<uint8_t> kForceSelect{123};
constexpr Field<uint8_t> kForceAction{124};
constexpr size_t kColours = 125;  // 3 groups x 8 bytes
constexpr size_t kButtons = 149;  // 36 buttons x 18 bytes
constexpr size_t kButtonSize = 18;
constexpr size_t kCommand = 10;   // 8 bytes inside a button
constexpr size_t kEnd = 797;      // the recording information after the buttons is not read
}  // namespace pci

namespace dsi {
constexpr Field<uint32_t> kScr{7};
constexpr Field<uint32_t> kLba{11};
constexpr Field<uint32_t> kVobuEnd{15};
constexpr Field<uint32_t> kRef1{19};
constexpr Field<uint32_t> kRef2{23};
constexpr Field<uint32_t> kRef3{27};
constexpr Field<uint16_t> kVob{31};
constexpr Field<uint8_t> kCell{34};
constexpr Field<uint32_t> kCellTime{35};
constexpr Field<uint16_t> kCategory{39};
constexpr Field<uint32_t> kIlvuEnd{41};
constexpr Field<uint32_t> kIlvuNext{45};
constexpr Field<uint16_t> kIlvuNextSize{49};
constexpr Field<uint32_t> kVobStart{51};
constexpr Field<uint32_t> kVobEnd{55};
constexpr size_t kAudioGaps = 59;   // 8 streams x (stop 1, stop 2, gap 1, gap 2)
constexpr size_t kAngles = 187;     // 9 angles x (address 32, size 16)
constexpr Field<uint32_t> kNextVideo{241};
constexpr size_t kForward = 245;    // 19 entries, the farthest first
constexpr Field<uint32_t> kNextVobu{321};
constexpr Field<uint32_t> kPrevVobu{325};
constexpr size_t kBackward = 329;   // 19 entries, the nearest first
constexpr Field<uint32_t> kPrevVideo{405};
constexpr size_t kAudioSync = 409;  // 8 x 16 bits
constexpr size_t kSubpictureSync = 425;  // 32 x 32 bits
constexpr size_t kEnd = 553;
}  // namespace dsi

namespace rdi {
constexpr Field<uint32_t> kVobuStart{9};
constexpr Field<uint16_t> kVobuStartExt{13};
constexpr size_t kRecordTime = 18;  // 40 bits: year 14, month 4, day 5, hour 5, minute 6, second 6
constexpr Field<uint8_t> kFlags{28};
constexpr Field<uint8_t> kModes{29};
constexpr Field<uint8_t> kCopyModes{30};
constexpr size_t kManufacturerId = 34, kManufacturerIdSize = 32;
constexpr size_t kManufacturerData = 66, kManufacturerDataSize = 1936;
constexpr size_t kEnd = kManufacturerData + kManufacturerDataSize;
}  // namespace rdi

}  // namespace packetyard
