#pragma once
// The atoms behind the fixed fields of a sample description: decoder configurations ('esds',
// 'avcC', 'd263', the AMR settings), the QuickTime 'wave' wrappers of compressed sound, the
// colour atom 'colr' and the channel layout 'chan'. Some learn their content from the track's
// first compressed samples. Sizes are what Write produces; the movie is assembled in memory, so
// no size is predicted apart from the writing.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "writer/atom_writer.h"

struct IQXVideoFormat;

namespace QTWriter {

class IQTFormatExtraAtom {
 public:
  virtual ~IQTFormatExtraAtom() = default;
  // Sees every compressed video sample, and every AAC packet with its ADTS header, before it is
  // stored.
  virtual void OnSample(const uint8_t*, size_t) {}
  virtual bool IsValid() const { return true; }
  // True when the atom's bytes begin with a colour table that the sample description of the
  // given depth carries in itself (its colour table ID is then 0).
  virtual bool HoldsColorTable(int /*depth*/) const { return false; }
  virtual void Write(CQTAtomWriter& out) const = 0;
};

// 'd263' of 3GPP files.
std::unique_ptr<IQTFormatExtraAtom> NewH263Atom();
// 'esds' of MPEG-4 visual, from the configuration in front of the first video object plane.
std::unique_ptr<IQTFormatExtraAtom> NewMpeg4VideoAtom();
// 'colr' and 'avcC' from the first sequence and picture parameter sets of the samples.
std::unique_ptr<IQTFormatExtraAtom> NewH264Atom();
// The format's extra data, complete atoms as they are; null when the format has none.
std::unique_ptr<IQTFormatExtraAtom> NewExtraDataAtom(IQXVideoFormat* format);
// 'esds' (MP4 form) or 'wave' and 'chan' (QuickTime form) of AAC, from the wave format header.
// The audio object type is the one the first packet's ADTS header names (2, LC, before one).
std::unique_ptr<IQTFormatExtraAtom> NewMp4AudioAtom(std::span<const uint8_t> header, bool mp4Form);
// 'wave' of MP3 in QuickTime files.
std::unique_ptr<IQTFormatExtraAtom> NewMp3Atom(std::span<const uint8_t> header);
// AMR settings of the given type, alone (3GPP form) or inside 'wave' (QuickTime form).
std::unique_ptr<IQTFormatExtraAtom> NewAmrAtom(uint32_t type, std::span<const uint8_t> header, bool quickTimeForm);

// The pieces the tests look at.
// Length of the shortest descriptor size form of n.
size_t DescriptorSizeLength(size_t n);
// The AudioSpecificConfig: object type, sampling index (15 with the explicit frequency for a
// rate below the table) and the channel configuration.
std::vector<uint8_t> AudioSpecificConfig(int objectType, uint32_t rate, uint32_t channels);
// The channel mask used for a layout and the QuickTime layout tag of it.
uint32_t LayoutMask(uint32_t channels, uint32_t mask);
uint32_t LayoutTag(uint32_t channels, uint32_t mask);
// Frame size of an AMR mode (0 for mode 8 and above).
uint32_t AmrFrameSize(uint32_t mode);
// The AMR mode of a wave format header: its first extension word when the extension is 2 bytes.
uint32_t AmrMode(std::span<const uint8_t> header);
// Byte size of what an atom writes.
size_t AtomSize(const IQTFormatExtraAtom* atom);

}  // namespace QTWriter
