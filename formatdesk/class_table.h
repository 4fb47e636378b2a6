#pragma once
// The library's class table: every class it serves, in registration order.
#include <span>

#include "qxcom/server.h"

namespace formatdesk {

std::span<const qxcom::ClassEntry> FormatdeskClasses();
// The entry of clsid, or null when the library has no such class.
const qxcom::ClassEntry* FindFormatdeskClass(REFCLSID clsid);

}  // namespace formatdesk
