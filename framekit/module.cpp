// The Framekit library's class table and entry points.
#include "qxcom/server.h"
#include "samples/media_data.h"

namespace framekit {
namespace {

const qxcom::ClassEntry kClasses[] = {
    qxcom::Entry<CQXMediaData>("CQXMediaData", "Framekit.QXMediaData.1", "Framekit.QXMediaData"),
};

const qxcom::ServerInfo kServer{"Framekit", "Framekit 1.0 Type Library", LIBID_Framekit, LIBID_Framekit, 1, 0, 1033,
                                kClasses};

}  // namespace
}  // namespace framekit

QX_COM_SERVER(framekit::kServer)
