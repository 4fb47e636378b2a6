#pragma once
// The fixed values this writer stamps into every file it makes: the handler manufacturer, the
// item types of the metadata list and the brands and atoms of the device profile (file type 41).
#include <cstdint>

#include "reader/atoms.h"

namespace QTWriter::Maker {

using QTReader::Atom;
using QTReader::CopyrightAtom;

// Manufacturer of the media handlers and the flags mask that follows it.
inline constexpr uint32_t kHandlerManufacturer = Atom("Cwv ");
inline constexpr uint32_t kHandlerFlagsMask = 0x0001001E;

// Metadata items in the order they are written.
inline constexpr uint32_t kAlbum = CopyrightAtom("alb");
inline constexpr uint32_t kArtist = CopyrightAtom("ART");
inline constexpr uint32_t kComments = CopyrightAtom("cmt");
inline constexpr uint32_t kComposer = CopyrightAtom("wrt");
inline constexpr uint32_t kCopyright = Atom("cprt");
inline constexpr uint32_t kEncodedBy = CopyrightAtom("too");
inline constexpr uint32_t kGenre = CopyrightAtom("gen");
// The album artist's item as iTunes, ffmpeg and AtomicParsley write and read it.
inline constexpr uint32_t kOriginalArtist = Atom("aART");
inline constexpr uint32_t kTitle = CopyrightAtom("nam");
inline constexpr uint32_t kTrack = Atom("trkn");
inline constexpr uint32_t kUrl = Atom("purl");
inline constexpr uint32_t kYear = CopyrightAtom("day");
inline constexpr uint32_t kCover = Atom("covr");
inline constexpr uint32_t kMetadataHandler = Atom("mdir");
// Data types of the 'data' atoms.
inline constexpr uint32_t kDataText = 1;
inline constexpr uint32_t kDataJpeg = 13;
inline constexpr uint32_t kDataInteger = 22;

// The device profile: its brand, and the tail of the 16-byte 'uuid' identifiers behind "USMT" and "PROF".
inline constexpr uint32_t kProfileBrand = Atom("MSNV");
inline constexpr uint32_t kProfileBrandVersion = 0x200;
inline constexpr uint8_t kProfileUuidTail[12] = {0x21, 0xD2, 0x4F, 0xCE, 0xBB, 0x88, 0x69, 0x5C, 0xFA, 0xC9, 0xC7, 0x40};
inline constexpr uint32_t kUsmt = Atom("USMT");
inline constexpr uint32_t kProf = Atom("PROF");
inline constexpr uint32_t kMtdt = Atom("MTDT");
inline constexpr uint16_t kLanguageNeutral = 0x55C4;
inline constexpr uint16_t kLanguageMaker = 0x15C7;
inline constexpr uint16_t kLanguageTitle = 0x2A0E;
inline constexpr uint16_t kProfileVersion = 0x021C;
inline constexpr char16_t kMakerName[] = u"QX";
inline constexpr char16_t kMakerDate[] = u"2005me/07/0606 3:5:0";
inline constexpr char16_t kUndefinedTitle[] = u"Undefined";
inline constexpr uint32_t kAvcProfileWord = 0x014D4015;
inline constexpr uint32_t kMp4vProfileWord = 499;

}  // namespace QTWriter::Maker
