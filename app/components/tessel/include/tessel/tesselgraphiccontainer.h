#pragma once
// One picture shared by several holders (list items, buttons, thumbnails); the last holder to let
// go frees it.
#include <memory>

#include <QImage>

using TesselGraphicContainer = std::shared_ptr<const QImage>;
