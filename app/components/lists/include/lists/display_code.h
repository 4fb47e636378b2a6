#pragma once
// Which rectangle of an item the tree and the list views answer: the whole item, its icon, its
// label, or the selected part.
namespace orb {

enum TDisplayCode { drBounds = 0, drIcon = 1, drLabel = 2, drSelectBounds = 3 };

}  // namespace orb
