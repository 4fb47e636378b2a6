#pragma once
// Everything of our COM runtime.
#include "qxcom/comptr.h"
#include "qxcom/dispatch.h"
#include "qxcom/object.h"
#include "qxcom/oleauto.h"
#include "qxcom/runtime.h"
#include "qxcom/types.h"
#include "qxcom/unknown.h"
#include "qxcom/events.h"
