// The Moviedock library's class table and entry points.
#include "quicktime_file.h"
#include "qxcom/server.h"

namespace moviedock {
namespace {

const qxcom::ClassEntry kClasses[] = {
    qxcom::Entry<CQuickTimeFile3>("CQuickTimeFile3", "Moviedock.QuickTimeFile3.1", "Moviedock.QuickTimeFile3"),
};

const qxcom::ServerInfo kServer{"Moviedock", "Moviedock 1.0 Type Library", LIBID_Moviedock, APPID_Moviedock, 1, 0,
                                1033, kClasses};

}  // namespace
}  // namespace moviedock

QX_COM_SERVER(moviedock::kServer)
