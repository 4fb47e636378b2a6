// The Formatdesk library's entry points over its class table.
#include "class_table.h"
#include "qx/formatdesk.h"

namespace formatdesk {
namespace {

const qxcom::ServerInfo kServer{"Formatdesk", "Formatdesk 1.0 Type Library", LIBID_Formatdesk, LIBID_Formatdesk, 1, 0,
                                1033, FormatdeskClasses()};

}  // namespace
}  // namespace formatdesk

QX_COM_SERVER(formatdesk::kServer)
