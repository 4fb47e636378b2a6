// The Framekit library's class table and entry points.
#include "qxcom/server.h"
#include "samples/audio_buffer.h"
#include "samples/audio_data.h"
#include "samples/compressed_frame.h"
#include "samples/dvd_subpicture.h"
#include "samples/extra_data.h"
#include "samples/media_data.h"
#include "samples/subtitle_data.h"
#include "samples/video_frame.h"
#include "transform/video_frame_color_transform.h"
#include "transform/video_frame_painter.h"
#include "transform/video_frame_transform.h"

namespace framekit {
namespace {

// ProgIDs as the family registers them, the irregular ones included.
const qxcom::ClassEntry kClasses[] = {
    qxcom::Entry<CQXMediaData>("CQXMediaData", "Framekit.QXMediaData.1", "Framekit.QXMediaData"),
    qxcom::Entry<CQXAudioData>("CQXAudioData", "Framekit.QXAudioData.1", "Framekit.QXAudioData"),
    qxcom::Entry<CQXAudioDataEx>("CQXAudioDataEx", "Framekit.QXAudioDataEx.1", "Framekit.QXAudioDataEx"),
    qxcom::Entry<CQXPacketsAudioData>("CQXPacketsAudioData", "Framekit.QXPacketsAudioData.1",
                                      "Framekit.QXPacketsAudioData"),
    qxcom::Entry<CQXAudioBuffer>("CQXAudioBuffer", "Framekit.QXAudioBuffer.1", "Framekit.QXAudioBuffer"),
    qxcom::Entry<CQXUncompressedVideoFrame>("CQXUncompressedVideoFrame", "Framekit.QXVideoFrameUnc.1",
                                            "Framekit.QXVideoFrameUnc"),
    qxcom::Entry<CQXCompressedVideoFrame>("CQXCompressedVideoFrame", "Framekit.QXVideoFrameCmp.1",
                                          "Framekit.QXVideoFrameCmp"),
    qxcom::Entry<CQXSubtitleData>("CQXSubtitleData", "Framekit.QXDVDSubpictureFram.1", "Framekit.QXSubtitleData"),
    qxcom::Entry<CQXDVDSubpictureFrame>("CQXDVDSubpictureFrame", "QXDVDSubpicture.QXDVDSubpictureFram.1",
                                        "QXDVDSubpicture.QXDVDSubpictureFrame"),
    qxcom::Entry<CQXExtraData>("CQXExtraData", "Framekit.QXExtraData.1", "Framekit.QXExtraData"),
    qxcom::Entry<CQXVideoFrameTransform>("CQXVideoFrameTransform", "Framekit.QXVideoFrameTransform.1",
                                         "Framekit.QXVideoFrameTransform"),
    qxcom::Entry<CQXVideoFramePainter>("CQXVideoFramePainter", "Framekit.QXVideoFramePainter.1",
                                       "Framekit.QXVideoFramePainter"),
    qxcom::Entry<CQXVideoFrameColorTransform>("CQXVideoFrameColorTransform", "Framekit.QXVideoFrameColorTransform.1",
                                              "Framekit.QXVideoFrameColorTransform"),
};

// Ties the class table to the library's name and type library identity in one constant record. It
// refers to kClasses by name and passes no count, so a new class needs its Entry in the table and
// its header among the includes, with no change here. The 1, 0 pair matches the "1.0" in the
// description string, so the two should be changed together. The record has to stay below the
// table, which must be declared before it can be named.
const qxcom::ServerInfo kServer{"Framekit", "Framekit 1.0 Type Library", LIBID_Framekit, LIBID_Framekit, 1, 0, 1033,
                                kClasses};

}  // namespace
}  // namespace framekit

// Stands at global scope, outside both namespaces, which is why the record is named with its
// framekit:: qualifier. kServer sits in an unnamed namespace and has internal linkage, so this
// line can only work in the same source file as the record.
QX_COM_SERVER(framekit::kServer)
