// The family library's class table and entry points.
#include "controls/image_view.h"
#include "controls/player.h"
#include "codecs/audio_codec.h"
#include "components/audio_file.h"
#include "components/audio_output.h"
#include "components/audio_visualization.h"
#include "components/image_effects.h"
#include "components/image_transform3.h"
#include "codecs/audio_encoder.h"
#include "codecs/es_demuxer.h"
#include "codecs/subtitle_painter.h"
#include "codecs/video_components.h"
#include "converter.h"
#include "image.h"
#include "qxcom/server.h"
#include "video_file.h"

namespace family {
namespace {

// Each row ties a C++ class to its class name, a ProgID ending in a version, and the same ProgID
// without that version, so "Family.VideoFile3.1" is paired with "Family.VideoFile3". The strings
// are plain text that the compiler cannot check against the class, so a new row needs its header
// included above and both ProgIDs kept in step. Rows towards the end carry library prefixes other
// than Family and names without the leading C, as CAudioFile3 does with "AudioFile3"; callers that
// look a class up by such a string depend on the exact spelling.
const qxcom::ClassEntry kClasses[] = {
    qxcom::Entry<CQXSimpleConverter>("CQXSimpleConverter", "Family.QXSimpleConverter.1", "Family.QXSimpleConverter"),
    qxcom::Entry<CVideoFile3>("CVideoFile3", "Family.VideoFile3.1", "Family.VideoFile3"),
    qxcom::Entry<CImageFile3>("CImageFile3", "Family.ImageFile3.1", "Family.ImageFile3"),
    qxcom::Entry<CImagePaint3>("CImagePaint3", "Family.ImagePaint3.1", "Family.ImagePaint3"),
    qxcom::Entry<CVideoFilePlayerCtrl>("CVideoFilePlayerCtrl", "Family.VideoFilePlayerCtrl.1",
                                       "Family.VideoFilePlayerCtrl"),
    qxcom::Entry<CImageView3>("CImageView3", "Family.ImageView3.1", "Family.ImageView3"),
    qxcom::Entry<CQXAudioCodec>("CQXAudioCodec", "Family.QXAudioCodec.1", "Family.QXAudioCodec"),
    qxcom::Entry<CQXVideoCodec>("CQXVideoCodec", "Family.QXVideoCodec.1", "Family.QXVideoCodec"),
    qxcom::Entry<CQXAudioEncoder>("CQXAudioEncoder", "Family.QXAudioEncoder.1", "Family.QXAudioEncoder"),
    qxcom::Entry<CQXVideoESDemuxer>("CQXVideoESDemuxer", "Family.QXVideoESDemuxer.1", "Family.QXVideoESDemuxer"),
    qxcom::Entry<CQXH264FrameFilter>("CQXH264FrameFilter", "Family.QXH264FrameFilter.1", "Family.QXH264FrameFilter"),
    qxcom::Entry<CQXVideoFormatProbe>("CQXVideoFormatProbe", "Family.QXVideoFormatProbe.1", "Family.QXVideoFormatProbe"),
    qxcom::Entry<CQXSubtitlePainter>("CQXSubtitlePainter", "Family.QXSubtitlePainter.1", "Family.QXSubtitlePainter"),
    qxcom::Entry<CImageTransforms>("ImageTransforms", "QXPixforge3.ImageTransforms.1", "QXPixforge3.ImageTransforms"),
    qxcom::Entry<CImageCompose3>("ImageCompose3", "QXImageCompose3.ImageCompose3.1", "QXImageCompose3.ImageCompose3"),
    qxcom::Entry<CImageTransform3>("ImageTransform3", "QXImageTransform3.ImageTransform3.1", "QXImageTransform3.ImageTransform3"),
    qxcom::Entry<CAudioFile3>("AudioFile3", "QXAudioFile3Lib.AudioFile3.1", "QXAudioFile3Lib.AudioFile3"),
    qxcom::Entry<CAudioDXPlayer3>("AudioDXPlayer3", "QXAudioDXPlayer3Lib.AudioDXPlayer3.1", "QXAudioDXPlayer3Lib.AudioDXPlayer3"),
    qxcom::Entry<CAudioVisualization3Type2>("AudioVisualization3Type2", "QXAudioVisualization3Lib.AudioVisualization3Type2.1",
                                            "QXAudioVisualization3Lib.AudioVisualization3Type2"),
    qxcom::Entry<CAudioVisualization>("AudioVisualization", "QXAudioVisualization.AudioVisualization.1",
                                      "QXAudioVisualization.AudioVisualization"),
};

// Binds the table to the library's identity. It has to stay below kClasses, which it names. No row
// count is written here, so adding or removing a class changes only the table.
const qxcom::ServerInfo kServer{"Family", "Family 1.0 Type Library", LIBID_Family, LIBID_Family, 1, 0, 1033, kClasses};

}  // namespace
}  // namespace family

// Stands at global scope, hence the qualified name. kServer lies in an unnamed namespace and is
// visible in this source file alone, so the macro has to be used here.
QX_COM_SERVER(family::kServer)
