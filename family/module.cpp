// The family library's class table and entry points.
#include "controls/image_view.h"
#include "controls/player.h"
#include "converter.h"
#include "image.h"
#include "qxcom/server.h"
#include "video_file.h"

namespace family {
namespace {

const qxcom::ClassEntry kClasses[] = {
    qxcom::Entry<CQXSimpleConverter>("CQXSimpleConverter", "Family.QXSimpleConverter.1", "Family.QXSimpleConverter"),
    qxcom::Entry<CVideoFile3>("CVideoFile3", "Family.VideoFile3.1", "Family.VideoFile3"),
    qxcom::Entry<CImageFile3>("CImageFile3", "Family.ImageFile3.1", "Family.ImageFile3"),
    qxcom::Entry<CImagePaint3>("CImagePaint3", "Family.ImagePaint3.1", "Family.ImagePaint3"),
    qxcom::Entry<CVideoFilePlayerCtrl>("CVideoFilePlayerCtrl", "Family.VideoFilePlayerCtrl.1",
                                       "Family.VideoFilePlayerCtrl"),
    qxcom::Entry<CImageView3>("CImageView3", "Family.ImageView3.1", "Family.ImageView3"),
};

const qxcom::ServerInfo kServer{"Family", "Family 1.0 Type Library", LIBID_Family, LIBID_Family, 1, 0, 1033, kClasses};

}  // namespace
}  // namespace family

QX_COM_SERVER(family::kServer)
