/*
 * Keeps one constant table that ties each format class, and the serializer, to its name strings,
 * and gives two ways to read it. One function hands out the whole table as a span, for callers
 * that walk all classes in order; the other searches it for a single class id. Both give views
 * into the same static array, so nothing is allocated or copied, the results stay valid while the
 * library is loaded, and callers must not free them.
 */
#include "class_table.h"

#include "formats/audio_format.h"
#include "formats/external_video_format.h"
#include "formats/h263_video_format.h"
#include "formats/h264_video_format.h"
#include "formats/h264ext_video_format.h"
#include "formats/intel_media_video_format.h"
#include "formats/mpeg2_video_format.h"
#include "formats/mpeg3_audio_format.h"
#include "formats/mpeg4_audio_format.h"
#include "formats/mpeg4_video_format.h"
#include "formats/mpegs_video_format.h"
#include "formats/ogg_vorbis_audio_format.h"
#include "formats/rm_audio_format.h"
#include "formats/rm_video_format.h"
#include "formats/subpicture_format.h"
#include "formats/video_format.h"
#include "formats/vpx_video_format.h"
#include "formats/wma_audio_format.h"
#include "formats/wmv_video_format.h"
#include "serializer/media_format_serialize.h"

namespace formatdesk {
namespace {

using qxcom::Entry;

// Each row gives the class name, then the ProgID with its version suffix, then the same ProgID
// without it, as COM convention has it. The array takes its length from the rows, so a new row
// reaches both functions below with no count to update; its class header must be included above.
const qxcom::ClassEntry kClasses[] = {
    Entry<CQXAudioFormat>("CQXAudioFormat", "Formatdesk.QXAudioFormat.1", "Formatdesk.QXAudioFormat"),
    Entry<CQXRMAudioFormat>("CQXRMAudioFormat", "Formatdesk.QXRMAudioFormat.1", "Formatdesk.QXRMAudioFormat"),
    Entry<CQXWMAAudioFormat>("CQXWMAAudioFormat", "Formatdesk.QXWMAAudioFormat.1", "Formatdesk.QXWMAAudioFormat"),
    Entry<CQXMPEG4AudioFormat>("CQXMPEG4AudioFormat", "Formatdesk.QXMPEG4AudioFormat.1",
                               "Formatdesk.QXMPEG4AudioFormat"),
    Entry<CQXMPEG3AudioFormat>("CQXMPEG3AudioFormat", "Formatdesk.QXMPEG3AudioFormat.1",
                               "Formatdesk.QXMPEG3AudioFormat"),
    Entry<CQXOggVorbisAudioFormat>("CQXOggVorbisAudioFormat", "Formatdesk.QXOggVorbisAudioFormat.1",
                                   "Formatdesk.QXOggVorbisAudioFormat"),
    Entry<CQXVideoFormat>("CQXVideoFormat", "Formatdesk.QXVideoFormat.1", "Formatdesk.QXVideoFormat"),
    Entry<CQXMPEG2VideoFormat>("CQXMPEG2VideoFormat", "Formatdesk.QXMPEG2VideoFormat.1",
                               "Formatdesk.QXMPEG2VideoFormat"),
    Entry<CQXH263VideoFormat>("CQXH263VideoFormat", "Formatdesk.QXH263VideoFormat.1", "Formatdesk.QXH263VideoFormat"),
    Entry<CQXMPEG4VideoFormat>("CQXMPEG4VideoFormat", "Formatdesk.QXMPEG4VideoFormat.1",
                               "Formatdesk.QXMPEG4VideoFormat"),
    Entry<CQXH264VideoFormat>("CQXH264VideoFormat", "Formatdesk.QXH264VideoFormat.1", "Formatdesk.QXH264VideoFormat"),
    Entry<CQXMPEGsVideoFormat>("CQXMPEGsVideoFormat", "Formatdesk.QXMPEGsVideoFormat.1",
                               "Formatdesk.QXMPEGsVideoFormat"),
    Entry<CQXWMVVideoFormat>("CQXWMVVideoFormat", "Formatdesk.QXWMVVideoFormat.1", "Formatdesk.QXWMVVideoFormat"),
    Entry<CQXRMVideoFormat>("CQXRMVideoFormat", "Formatdesk.QXRMVideoFormat.1", "Formatdesk.QXRMVideoFormat"),
    Entry<CQXExternalVideoFormat>("CQXExternalVideoFormat", "Formatdesk.QXExternalVideoFormat.1",
                                  "Formatdesk.QXExternalVideoFormat"),
    Entry<CQXH264ExtVideoFormat>("CQXH264ExtVideoFormat", "Formatdesk.QXH264ExtVideoFormat.1",
                                 "Formatdesk.QXH264ExtVideoFormat"),
    Entry<CQXVPXVideoFormat>("CQXVPXVideoFormat", "Formatdesk.QXVPXVideoFormat.1", "Formatdesk.QXVPXVideoFormat"),
    Entry<CQXIntelMediaVideoFormat>("CQXIntelMediaVideoFormat", "Formatdesk.QXIntelMediaVideoFormat.1",
                                    "Formatdesk.QXIntelMediaVideoFormat"),
    Entry<CQXSubPictureFormat>("CQXSubPictureFormat", "Formatdesk.QXSubPictureFormat.1",
                               "Formatdesk.QXSubPictureFormat"),
    Entry<CQXMediaFormatSerialize>("CQXMediaFormatSerialize", "Formatdesk.QXMediaFormatSerialize.1",
                                   "Formatdesk.QXMediaFormatSerialize"),
};

}  // namespace

// The span carries the array's length with it and follows row order, so moving a row changes the
// order callers see.
std::span<const qxcom::ClassEntry> FormatdeskClasses() { return kClasses; }

// A linear scan that compares ids by value, so a caller's own copy of an id matches too. For the
// id of the second row, the first comparison fails and the second returns &kClasses[1]. Should two
// rows share an id, the earlier one wins.
const qxcom::ClassEntry* FindFormatdeskClass(REFCLSID clsid) {
  // The loop variable has to stay a reference: with a copy, the returned address would dangle.
  // Every row needs a non-null clsid, since it is dereferenced unchecked.
  for (const qxcom::ClassEntry& entry : kClasses)
    if (*entry.clsid == clsid) return &entry;
  // Null is the only sign of an unknown id, so callers test the result before using it and choose
  // their own error code.
  return nullptr;
}

}  // namespace formatdesk
