#pragma once
// CQXMPEG4VideoFormat: the MPEG-4 part 2 video encoder settings (MediaType 252), with an
// ordered list of zones. The zones have indexed properties of their own and travel in the
// extended part of the settings XML:
//
//   <ExtendedSetting><Zones><ZonesCount>n</ZonesCount>
//     <Zone0><ZoneFrame>..</ZoneFrame>...<ZoneCartoonModeEnabled>..</ZoneCartoonModeEnabled></Zone0>
//     ...</Zones></ExtendedSetting>
#include <algorithm>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "formats/codec_level.h"
#include "formats/video_format_impl.h"

namespace formatdesk {

// The settings before and after the zone properties in interface order, with their defaults.
#define QX_MPEG4_BEFORE_ZONES_FIELDS(F)            \
  F(Long, CPUFlags, 0)                             \
  F(Long, ProfileLevel, 13)                        \
  F(Long, Plugin, 1)                               \
  F(Bool, BitrateEnabled, VARIANT_TRUE)            \
  F(Long, DesiredQuant, 400)                       \
  F(Long, DesiredSize, 570000)                     \
  F(Long, QuantizationType, 0)                     \
  F(Bool, LumimaskingEnabled, VARIANT_FALSE)       \
  F(Bool, InterlacingEnabled, VARIANT_FALSE)       \
  F(Bool, TffEnabled, VARIANT_FALSE)               \
  F(Bool, QuarterPixel, VARIANT_FALSE)             \
  F(Bool, GlobalMotionCompensation, VARIANT_FALSE) \
  F(Bool, UseBVOP, VARIANT_FALSE)                  \
  F(Long, BVOPMaxFrames, 2)                        \
  F(Long, BVOPQuantRatio, 150)                     \
  F(Long, BVOPQuantOffset, 100)                    \
  F(Bool, BVOPGlobalPacket, VARIANT_TRUE)          \
  F(Bool, PixelAspectRatioEnabled, VARIANT_FALSE)  \
  F(Long, DisplayAspectRatio, 0)                   \
  F(Long, PARX, 1)                                 \
  F(Long, PARY, 1)                                 \
  F(Long, ARX, 4)                                  \
  F(Long, ARY, 3)
#define QX_MPEG4_AFTER_ZONES_FIELDS(F)       \
  F(Long, SingleRCDelayFactor, 16)           \
  F(Long, SingleRCAveragingPeriod, 100)      \
  F(Long, SingleRCBuffer, 100)               \
  F(Text, Pass1FileName, u"c:/xvid.pass")    \
  F(Bool, Full1Pass, VARIANT_FALSE)          \
  F(Text, Pass2FileName, u"c:/xvid.pass")    \
  F(Long, Pass2KeyframeBoost, 10)            \
  F(Long, Pass2KfReduction, 20)              \
  F(Long, Pass2KfThreshold, 1)               \
  F(Long, Pass2CurveCompressionHigh, 0)      \
  F(Long, Pass2CurveCompressionLow, 0)       \
  F(Long, Pass2OverflowControlStrength, 5)   \
  F(Long, Pass2MaxOverflowImprovement, 5)    \
  F(Long, Pass2MaxOverflowDegradation, 5)    \
  F(Long, Pass2ContainerFrameOverhead, 24)   \
  F(Long, MotionSearchType, 6)               \
  F(Long, VHQMode, 1)                        \
  F(Bool, VHQBMode, VARIANT_FALSE)           \
  F(Bool, ChromaMotion, VARIANT_TRUE)        \
  F(Bool, TurboMode, VARIANT_FALSE)          \
  F(Long, MaxKeyInterval, 300)               \
  F(Long, FrameDropRatio, 0)                 \
  F(Long, MinIQuantizer, 1)                  \
  F(Long, MaxIQuantizer, 31)                 \
  F(Long, MinPQuantizer, 1)                  \
  F(Long, MaxPQuantizer, 31)                 \
  F(Long, MinBQuantizer, 1)                  \
  F(Long, MaxBQuantizer, 31)                 \
  F(Bool, TrellisQuantization, VARIANT_TRUE) \
  F(Bool, DeblockYEnabled, VARIANT_FALSE)    \
  F(Bool, DeblockUVEnabled, VARIANT_FALSE)   \
  F(Bool, DeringYEnabled, VARIANT_FALSE)     \
  F(Bool, DeringUVEnabled, VARIANT_FALSE)    \
  F(Bool, FilmEffectEnabled, VARIANT_FALSE)  \
  F(Long, Brightness, 0)
#define QX_MPEG4_FIELDS(F) QX_MPEG4_BEFORE_ZONES_FIELDS(F) QX_MPEG4_AFTER_ZONES_FIELDS(F)
QX_FORMAT_FIELDS(MPEG4Fields, IQXMPEG4VideoFormat, QX_MPEG4_FIELDS);

// The fields of one zone, with the values of a new zone. Property and element names are the
// field names with "Zone" in front.
#define QX_MPEG4_ZONE_FIELDS(F)                  \
  F(Long, Frame, 0)                              \
  F(Long, Mode, 0)                               \
  F(Long, Weight, 100)                           \
  F(Long, Quant, 400)                            \
  F(Long, FrameType, 0)                          \
  F(Bool, GrayscaleEnabled, VARIANT_FALSE)       \
  F(Bool, ChromaOptimizerEnabled, VARIANT_FALSE) \
  F(Long, BVOPThreshold, 0)                      \
  F(Bool, CartoonModeEnabled, VARIANT_FALSE)

#define QX_MPEG4_ZONE_MEMBER_(KIND, NAME, DEFAULT) ::formatdesk::fields::KIND::Stored NAME = DEFAULT;
struct MPEG4Zone {
  QX_MPEG4_ZONE_FIELDS(QX_MPEG4_ZONE_MEMBER_)
};
#undef QX_MPEG4_ZONE_MEMBER_

// "XVID", first character in the lowest byte.
inline constexpr ULONG kXvidFourCC = 0x44495658;
// The most zones a ZonesCount put keeps.
inline constexpr LONG kMaxMPEG4Zones = 64;

namespace mpeg4_zone {
// A zone field as the extended XML writes it: flags as 1 or 0.
inline int32_t Number(LONG value) { return value; }
inline int32_t Number(VARIANT_BOOL value) { return value ? 1 : 0; }
// A number read from the extended XML into a field: flags true for anything but 0.
inline void Assign(LONG& field, int32_t number) { field = number; }
inline void Assign(VARIANT_BOOL& field, int32_t number) { field = number ? VARIANT_TRUE : VARIANT_FALSE; }

// The zone elements of a "Zones" element with a number below count, by number. Only names that
// "Zone" and the decimal number would give are taken ("Zone7", not "Zone07"), and of repeated
// names the first.
std::map<int32_t, qxxmldom::Node> ZoneElements(const qxxmldom::Node& zones, int32_t count);
// A zone read from its element: a missing field element reads as 0.
MPEG4Zone ReadZone(const qxxmldom::Node& element);
}  // namespace mpeg4_zone

#define QX_MPEG4_ZONE_ACCESSORS_(KIND, NAME, DEFAULT)                                       \
  HRESULT get_Zone##NAME(LONG index, ::formatdesk::fields::KIND::Arg* value) override {     \
    if (!HasZone(index)) return S_OK;                                                       \
    return ::formatdesk::fields::KIND::Get(zones_[static_cast<size_t>(index)].NAME, value); \
  }                                                                                         \
  HRESULT put_Zone##NAME(LONG index, ::formatdesk::fields::KIND::Arg value) override {      \
    if (!HasZone(index)) return S_OK;                                                       \
    return ::formatdesk::fields::KIND::Put(zones_[static_cast<size_t>(index)].NAME, value); \
  }

// The class's own level: its properties, the zones, their defaults, copies and extended XML.
template <class Derived, class Interface>
class CQXMPEG4VideoFormatImpl
    : public CodecLevel<CQXVideoFormatImpl<Derived, Interface>, MPEG4Fields, QX_FORMAT_MPEG4_VIDEO> {
  using Level = CodecLevel<CQXVideoFormatImpl<Derived, Interface>, MPEG4Fields, QX_FORMAT_MPEG4_VIDEO>;

 public:
  QX_FORMAT_ACCESSORS(QX_MPEG4_FIELDS)
  QX_MPEG4_ZONE_FIELDS(QX_MPEG4_ZONE_ACCESSORS_)

  HRESULT get_ZonesCount(LONG* value) override {
    if (!value) return E_POINTER;
    *value = static_cast<LONG>(zones_.size());
    return S_OK;
  }
  // Cuts the list or grows it with new zones, to 64 at most; a negative count, or no memory for
  // the zones, leaves the list as it is.
  HRESULT put_ZonesCount(LONG value) override {
    if (value < 0) return S_OK;
    try {
      zones_.resize(static_cast<size_t>(std::min(value, kMaxMPEG4Zones)));
    } catch (const std::bad_alloc&) {
    }
    return S_OK;
  }

  // The video defaults with the code "XVID", one zone (the first keeps its values), then the
  // class's own settings.
  HRESULT SetDefaultProperties() override {
    Level::SetDefaultProperties();
    Level::put_fccHandler(kXvidFourCC);
    if (zones_.empty())
      zones_.emplace_back();
    else
      zones_.resize(1);
    return S_OK;
  }

  // A new object of the class with the video values, the settings and the zones (64 at most).
  HRESULT CreateDuplicate(IQXMediaFormat** result) override {
    const HRESULT hr = Level::CreateDuplicate(result);
    if (!result || !*result) return hr;
    qxcom::ComPtr<IQXMPEG4VideoFormat> target = this->template FormatAs<IQXMPEG4VideoFormat>(*result);
    target->put_ZonesCount(static_cast<LONG>(std::min<size_t>(zones_.size(), kMaxMPEG4Zones)));
    LONG kept = 0;
    target->get_ZonesCount(&kept);
    for (LONG i = 0; i < kept && static_cast<size_t>(i) < zones_.size(); ++i) PutZone(target.get(), i);
    return hr;
  }

  // The shared video values of any video format; the settings and zones of an MPEG-4 one.
  HRESULT CopyPropertiesFrom(IQXMediaFormat* source) override {
    Level::CopyPropertiesFrom(source);
    qxcom::ComPtr<IQXMPEG4VideoFormat> mpeg4 = this->template FormatAs<IQXMPEG4VideoFormat>(source);
    if (!mpeg4) return S_OK;
    zones_.clear();
    LONG count = 0;
    mpeg4->get_ZonesCount(&count);
    try {
      for (LONG i = 0; i < count; ++i) zones_.push_back(GetZone(mpeg4.get(), i));
    } catch (const std::bad_alloc&) {
      // The zones taken so far stay.
    }
    return S_OK;
  }

  // The zones, as the extended part of the settings XML.
  HRESULT WriteExtendedSetting(std::u16string* text) override {
    if (!text) return E_POINTER;
    CXmlTextWriter writer;
    writer.OpenElement(u"ExtendedSetting");
    writer.OpenElement(u"Zones");
    writer.WriteIntElement(u"ZonesCount", static_cast<int32_t>(zones_.size()));
    for (size_t i = 0; i < zones_.size(); ++i) {
      const std::u16string name = u"Zone" + FormatInt(static_cast<int32_t>(i));
      writer.OpenElement(name);
#define QX_MPEG4_ZONE_WRITE_(KIND, NAME, DEFAULT) \
  writer.WriteIntElement(u"Zone" #NAME, mpeg4_zone::Number(zones_[i].NAME));
      QX_MPEG4_ZONE_FIELDS(QX_MPEG4_ZONE_WRITE_)
#undef QX_MPEG4_ZONE_WRITE_
      writer.CloseElement(name);
    }
    writer.CloseElement(u"Zones");
    writer.CloseElement(u"ExtendedSetting");
    text->append(writer.GetText());
    return S_OK;
  }

  // Replaces the zones by those of the stored "Zones" element: as many as its ZonesCount says,
  // of the zone elements actually present, in the order of their numbers. Without a usable
  // part, or without any zone, the object keeps one new zone.
  HRESULT ReadExtendedSetting(std::u16string_view text) override {
    zones_.clear();
    try {
      CXmlDomReader reader;
      reader.LoadXML(text);
      const qxxmldom::Node zones = reader.Current().SelectSingleNode("Zones");
      if (zones) {
        const int32_t count = ReadDecimalInt(zones.SelectSingleNode("ZonesCount").Text());
        for (const auto& [number, element] : mpeg4_zone::ZoneElements(zones, count))
          zones_.push_back(mpeg4_zone::ReadZone(element));
      }
    } catch (const std::bad_alloc&) {
      // The zones read so far stay.
    }
    if (zones_.empty()) zones_.emplace_back();
    return S_OK;
  }

 protected:
  CQXMPEG4VideoFormatImpl() { CQXMPEG4VideoFormatImpl::SetDefaultProperties(); }

 private:
  bool HasZone(LONG index) const { return index >= 0 && static_cast<size_t>(index) < zones_.size(); }

  void PutZone(IQXMPEG4VideoFormat* target, LONG i) const {
    const MPEG4Zone& zone = zones_[static_cast<size_t>(i)];
#define QX_MPEG4_ZONE_PUT_(KIND, NAME, DEFAULT)     \
  {                                                 \
    ::formatdesk::fields::KIND::Arg v{};            \
    ::formatdesk::fields::KIND::Get(zone.NAME, &v); \
    target->put_Zone##NAME(i, v);                   \
  }
    QX_MPEG4_ZONE_FIELDS(QX_MPEG4_ZONE_PUT_)
#undef QX_MPEG4_ZONE_PUT_
  }

  static MPEG4Zone GetZone(IQXMPEG4VideoFormat* source, LONG i) {
    MPEG4Zone zone;
#define QX_MPEG4_ZONE_GET_(KIND, NAME, DEFAULT)    \
  {                                                \
    ::formatdesk::fields::KIND::Arg v = zone.NAME; \
    source->get_Zone##NAME(i, &v);                 \
    ::formatdesk::fields::KIND::Put(zone.NAME, v); \
  }
    QX_MPEG4_ZONE_FIELDS(QX_MPEG4_ZONE_GET_)
#undef QX_MPEG4_ZONE_GET_
    return zone;
  }

  std::vector<MPEG4Zone> zones_;
};

QX_FORMAT_COCLASS(CQXMPEG4VideoFormat, CQXMPEG4VideoFormatImpl, IQXMPEG4VideoFormat);

}  // namespace formatdesk
