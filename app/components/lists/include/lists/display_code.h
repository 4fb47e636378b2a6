#pragma once
// Which rectangle of an item the tree and the list views answer: the whole item, its icon, its
// label, or the selected part (the skinned list view's codes).
#include "skin/skin_list_view.h"

namespace orb {

using skin::TDisplayCode;
using skin::drBounds;
using skin::drIcon;
using skin::drLabel;
using skin::drSelectBounds;

}  // namespace orb
