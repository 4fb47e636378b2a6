#pragma once
// A small skin built in memory for the timeline's skinned look: one picture with a piece for
// the timeline background, clips, tracks, groups, envelopes and the ruler, dark or light.
#include <QImage>

#include "skin/skin_data.h"
#include "vcl/inifiles.h"

// light: the same pieces in light shades, for looking at the look on a bright skin.
inline void LoadTimelineDemoSkin(skin::TspSkinData& data, bool light = false) {
  QImage picture(120, 80, QImage::Format_ARGB32);
  picture.fill(QColor(255, 0, 255));
  auto fill = [&](int l, int t, int r, int b, QColor c) {
    for (int y = t; y < b; ++y)
      for (int x = l; x < r; ++x) picture.setPixelColor(x, y, c);
  };
  auto shade = [light](QColor dark, QColor bright) { return light ? bright : dark; };
  fill(0, 0, 20, 20, shade(QColor(40, 44, 52), QColor(236, 236, 230)));      // timeline background
  fill(20, 0, 40, 20, shade(QColor(70, 110, 170), QColor(110, 150, 210)));   // clip
  fill(21, 1, 39, 19, shade(QColor(90, 140, 210), QColor(170, 200, 240)));
  fill(40, 0, 60, 20, shade(QColor(200, 140, 40), QColor(245, 200, 120)));   // selected clip
  fill(60, 0, 80, 20, shade(QColor(60, 64, 72), QColor(214, 218, 226)));     // track body
  fill(80, 0, 100, 20, shade(QColor(90, 94, 102), QColor(192, 196, 206)));   // track header
  fill(100, 0, 120, 20, shade(QColor(110, 80, 130), QColor(205, 190, 220))); // group row
  fill(0, 20, 40, 40, QColor(220, 220, 210));    // ruler
  fill(40, 20, 48, 40, QColor(220, 40, 40));     // ruler thumb
  fill(48, 20, 54, 26, QColor(30, 160, 30));     // ruler marker
  fill(54, 20, 60, 26, QColor(230, 200, 20));    // active marker
  fill(60, 20, 66, 26, QColor(30, 30, 200));     // fixed marker
  // Group buttons, 9 x 9: a minus (expanded) and a plus (collapsed).
  fill(66, 20, 75, 29, QColor(230, 230, 230));
  fill(68, 24, 73, 25, QColor(20, 20, 20));
  fill(75, 20, 84, 29, QColor(230, 230, 230));
  fill(77, 24, 82, 25, QColor(20, 20, 20));
  fill(79, 22, 80, 27, QColor(20, 20, 20));
  vcl::TMemIniFile ini;
  ini.SetText(
      "[SKINCONTROLS]\ncount=6\n0=OrbTimeline:timeline\n1=OrbSelection:selection\n2=OrbLine:line\n"
      "3=OrbGroupLine:groupline\n4=envelope:envelope\n5=OrbScaleSlider3:scaleslider3\n"
      "[OrbTimeline]\npictureindex=0\nskinrect=0,0,20,20\nlefttoppoint=2,2\nrighttoppoint=18,2\n"
      "leftbottompoint=2,18\nrightbottompoint=18,18\nclientrect=2,2,18,18\nCursorColor=255\nMoveCursorColor=65280\n"
      "FullLineColor=16776960\nMarkerColor=65280\nActivedMarkerColor=65535\nFixedMarkerColor=16711680\nMoveRectColor=16777215\n"
      "[OrbSelection]\npictureindex=0\nskinrect=20,0,40,20\nlefttoppoint=2,2\nrighttoppoint=18,2\n"
      "leftbottompoint=2,18\nrightbottompoint=18,18\nclientrect=2,2,18,18\nActivedRect=40,0,60,20\n"
      "FadeColor=16777215\nSelectFadeColor=0\nDisabledFadeColor=8421504\n"
      "[OrbLine]\npictureindex=0\nskinrect=60,0,80,20\nlefttoppoint=1,1\nrighttoppoint=19,1\n"
      "leftbottompoint=1,19\nrightbottompoint=19,19\nclientrect=1,1,19,19\nHeaderRect=80,0,100,20\n"
      "HeaderClientRect=1,1,19,19\nLTHPoint=1,1\nRTHPoint=19,1\nLBHPoint=1,19\nRBHPoint=19,19\n"
      "TopSelectionOffset=3\nBottomSelectionOffset=3\n"
      "[OrbGroupLine]\npictureindex=0\nskinrect=100,0,120,20\nlefttoppoint=1,1\nrighttoppoint=19,1\n"
      "leftbottompoint=1,19\nrightbottompoint=19,19\nclientrect=1,1,19,19\nOpenHeaderRect=66,20,75,29\n"
      "HeaderRect=75,20,84,29\n"
      "[envelope]\nLineColor=65535\nSelectedLineColor=255\nPointColor=65535\nSelectedPointColor=255\n"
      "DisabledLineColor=8421504\nDisabledPointColor=8421504\n"
      "[OrbScaleSlider3]\npictureindex=0\nskinrect=0,20,40,40\nlefttoppoint=2,2\nrighttoppoint=38,2\n"
      "leftbottompoint=2,18\nrightbottompoint=38,18\nclientrect=2,2,38,18\nCursorRect=40,20,48,40\n"
      "MarkerRect=48,20,54,26\nActivedMarkerRect=54,20,60,26\nFixedMarkerRect=60,20,66,26\nYForMarker=4\n"
      "TransparentColor=16711935\n");
  data.LoadFromIni(ini, {picture});
}
