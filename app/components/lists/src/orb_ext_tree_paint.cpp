// The tree's painting: header, rows with lines, buttons, check boxes, images, texts and cells,
// the embedded control, the grid and the empty rows below the last node.
#include <algorithm>

#include <QRegion>

#include "lists/orb_ext_tree_view.h"
#include "orb/orb_gui.h"
#include "orb/orb_text.h"

namespace orb {

using vcl::TCanvas;

// Shortens the text to the given width, measured on the canvas, so the font has to be set before
// the call. Without any width the result is empty.
QString TOrbExtTreeView::Clip(TCanvas& canvas, const QString& text, int width) {
  if (width <= 0) return QString();
  return QString::fromStdString(OrbUTILS::ClipString(text.toStdString(), canvas, width));
}

// Draws the image cut to the size of part, not scaled. Only the width and height of part count,
// its left and top are not used. The clip is set between SaveDC and RestoreDC so that it does not
// affect later drawing.
void TOrbExtTreeView::DrawImageFromList(vcl::TImageList* list, int index, vcl::TBitmap& bitmap, TRect part, int x,
                                        int y) {
  if (!list || index < 0 || index >= list->Count() || part.IsEmpty()) return;
  TCanvas& c = bitmap.Canvas();
  int level = c.SaveDC();
  c.IntersectClipRect(TRect{x, y, x + part.Width(), y + part.Height()});
  list->Draw(c, x, y, index, true);
  c.RestoreDC(level);
}

void TOrbExtTreeView::DrawHeader(vcl::TBitmap& bitmap) {
  TCanvas& c = bitmap.Canvas();
  int offset = hScroll_->isVisibleTo(this) ? hScroll_->value() : 0;
  const QImage* picture = headerSkin_ ? binding_.Picture(headerSkin_->PictureIndex) : nullptr;
  bool skinned = headerSkin_ && picture && !headerSkin_->SkinRect.IsEmpty();
  int n = GetSectionsCount();
  int start = 0;
  // The extra pass with i == n fills the space right of the last section. Sections of 100 and 80
  // in a width of 300, scrolled by 20, leave 300 + 20 - 180 = 140, drawn from 160 to 300.
  for (int i = 0; i <= n; ++i) {
    int w = i < n ? sections_.items[i].Width : width() + offset - start;
    if (i == n && w <= 0) break;
    // An unskinned section is one pixel wider, so its right border coincides with the left border
    // of the next one instead of doubling it.
    TRect r{start - offset, 0, start - offset + w + (skinned ? 0 : 1), headerHeight_};
    if (skinned) {
      TRect part = headerSkin_->SkinRect;
      // Pressed goes before hot. The filler at i == n takes neither look, and a state without a
      // part of its own falls back to SkinRect.
      if (i < n && i == pressedSection_ && !headerSkin_->DownSkinRect.IsEmpty()) part = headerSkin_->DownSkinRect;
      else if (i < n && i == hotSection_ && !headerSkin_->ActiveSkinRect.IsEmpty()) part = headerSkin_->ActiveSkinRect;
      skin::DrawSkinObject(c, r, picture, *headerSkin_, part);
    } else {
      c.Pen.Color = 0x808080;
      c.Pen.Style = vcl::TPenStyle::psSolid;
      c.Brush.Color = vcl::clBtnFace;
      c.Brush.Style = vcl::TBrushStyle::bsSolid;
      c.Rectangle(r);
    }
    start += w;
  }
  vcl::TFont font;
  font.Name = QStringLiteral("Arial");
  font.Height = 12;
  font.Style = 0;
  font.Color = 0;
  if (skinned) {
    font.Name = headerSkin_->FontName;
    font.Height = headerSkin_->FontHeight;
    font.Style = headerSkin_->FontStyle;
  }
  c.Brush.Style = vcl::TBrushStyle::bsClear;
  start = 0;
  for (int i = 0; i < n; ++i) {
    const TOrbTreeHeaderSection& s = sections_.items[i];
    c.Font = font;
    if (skinned)
      c.Font.Color = i == pressedSection_ ? headerSkin_->DownFontColor
                     : i == hotSection_   ? headerSkin_->ActiveFontColor
                                          : headerSkin_->FontColor;
    // Comes after the skin's colours so that a disabled tree overrides them.
    if (!isEnabled()) c.Font.Color = DisabledFontColor;
    int w = c.TextWidth(s.Text);
    if (s.Alignment != TAlignment::taCenter) w += kMargin;
    bool image = headerImages_ && s.ImageIndex >= 0;
    if (image) w += headerImages_->Width() + kMargin;
    // Content wider than its section starts at the left, so that its beginning stays readable and
    // the end is cut.
    int tx = w < s.Width ? GetTextOffSet(w, s.Width, s.Alignment) : 0;
    if (s.Alignment == TAlignment::taLeftJustify) tx += kMargin;
    if (image) {
      int ix = start + tx - offset, iy = (headerHeight_ - headerImages_->Height()) / 2;
      // What is left between the image's start and the section's right edge, so an image does not
      // run into the next section.
      int iw = std::min(headerImages_->Width(), start + s.Width - offset - ix);
      DrawImageFromList(headerImages_, s.ImageIndex, bitmap, TRect{0, 0, iw, headerImages_->Height()}, ix, iy);
      tx += headerImages_->Width() + kMargin;
    }
    QString text = Clip(c, s.Text, s.Width - tx);
    // A fixed sample text gives the height, so all captions stand on the same line whatever they
    // contain.
    int ty = (headerHeight_ - c.TextHeight(QStringLiteral("Item1"))) / 2;
    c.TextRect(TRect{start + tx - offset, 0, start + s.Width - 2 - offset, headerHeight_}, start + tx - offset, ty,
               text);
    start += s.Width;
  }
}

// Paints one row into rect, whose left side is negative when the tree is scrolled sideways; x
// positions are therefore counted from x0. The order matters: background, then column 0, the
// cells, the grid, and the connecting lines on top.
void TOrbExtTreeView::DrawItem(vcl::TBitmap& bitmap, TOrbExtTreeViewNode* node, TRect rect, bool odd) {
  TCanvas& c = bitmap.Canvas();
  int abs = node->GetAbsoluteIndex();
  // While there is a drop target, it alone looks selected and the real selection is not shown.
  bool drawnSelected = dropTarget_ == -1 ? node->Selected() : abs == dropTarget_;
  bool hot = abs == hotNode_;
  c.Brush.Style = vcl::TBrushStyle::bsSolid;
  // Selection goes before the node's own colour, and that before the alternating row colours.
  const TColor ground = drawnSelected ? ItemActiveColor
                        : node->UseBGColor() ? node->BGColor()
                        : odd ? ItemColor
                              : ItemSecondColor;
  c.Brush.Color = ground;
  c.FillRect(rect);
  int textOff = (rect.Height() - c.TextHeight(QStringLiteral("Text"))) / 2;
  int imageOff = images_ ? (itemHeight_ - images_->Height()) / 2 : 0;
  int imageIndex = drawnSelected ? node->SelectedIndex() : node->ImageIndex();
  int x0 = rect.Left;
  int edge = x0 + GetSectionWidth(0);

  // Everything of column 0 stays left of the column's edge.
  int level = c.SaveDC();
  c.IntersectClipRect(TRect{x0, rect.Top, edge, rect.Bottom});
  int bx = x0 + GetItemOffSet(node, 3);
  if (node->GetHasChildren() && bx < edge) {
    const QImage* picture = skinObject_ ? binding_.Picture(skinObject_->PictureIndex) : nullptr;
    TRect part = skinObject_ ? (node->Expanded() ? skinObject_->Expand : skinObject_->NotExpand) : TRect{};
    if (picture && !part.IsEmpty()) {
      int top = rect.Top + (itemHeight_ - part.Height()) / 2;
      // The same width cuts both the target and the source below, so a narrow column crops the
      // button instead of squeezing it.
      int w = std::min(part.Width(), edge - bx);
      vcl::TransparentBlt(c, TRect{bx, top, bx + w, top + part.Height()}, *picture,
                          TRect{part.Left, part.Top, part.Left + w, part.Bottom}, TransparentColor);
    } else {
      // Plain button for when there is no skin part. With s = 9 the bar runs from bx + 2 to bx + 7
      // at top + 4; a collapsed node also gets the upright at bx + 4, which turns the minus into a
      // plus.
      int s = expandSize_, top = rect.Top + (itemHeight_ - s) / 2, mid = top + s / 2, cx = bx + s / 2;
      c.Pen.Color = 0;
      c.Pen.Width = 1;
      c.Pen.Style = vcl::TPenStyle::psSolid;
      c.Rectangle(TRect{bx, top, bx + s, top + s});
      c.MoveTo(bx + 2, mid);
      c.LineTo(bx + s - 2, mid);
      if (!node->Expanded()) {
        c.MoveTo(cx, top + 2);
        c.LineTo(cx, top + s - 2);
      }
    }
  }
  int kx = x0 + GetItemOffSet(node, 2);
  if (showCheckBoxes_ && kx < edge) {
    const QImage* picture = checkSkin_ ? binding_.Picture(checkSkin_->PictureIndex) : nullptr;
    TRect part = CheckPart(node, hot);
    if (picture && !part.IsEmpty()) {
      int top = rect.Top + (itemHeight_ - part.Height()) / 2;
      // Cut at the column edge: the part's right side is left out, not squeezed.
      int w = std::min(part.Width(), edge - kx);
      vcl::TransparentBlt(c, TRect{kx, top, kx + w, top + part.Height()}, *picture,
                          TRect{part.Left, part.Top, part.Left + w, part.Bottom}, TransparentColor);
    } else {
      int top = rect.Top + (itemHeight_ - checkHeight_) / 2, bottom = top + checkHeight_;
      c.Pen.Color = 0;
      c.Pen.Width = 1;
      c.Rectangle(TRect{kx, top, kx + checkWidth_, bottom});
      if (node->Checked() != chkUnchecked) {
        int centre = kx + checkWidth_ / 2;
        // A grayed node gets the same tick in grey.
        c.Pen.Color = node->Checked() == chkChecked ? 0 : 0x808080;
        c.Pen.Width = 2;
        // With a box of 13 by 13 the tick goes from (3, 7) to (6, 10) and up to (9, 2), measured
        // from the box's corner.
        c.MoveTo(centre - 3, bottom - 6);
        c.LineTo(centre, bottom - 3);
        c.LineTo(centre + 3, top + 2);
        // Set back so that the lines drawn later are one pixel wide again.
        c.Pen.Width = 1;
      }
    }
  }
  if (images_ && imageIndex >= 0) {
    int ix = x0 + GetItemOffSet(node, 1);
    int iw = std::min(images_->Width(), edge - 2 - ix);
    DrawImageFromList(images_, imageIndex, bitmap, TRect{0, 0, iw, images_->Height()}, ix, rect.Top + imageOff);
  }
  // Ends the limit to column 0, since the cells, grid and lines below reach beyond it or keep to
  // their own limits.
  c.RestoreDC(level);

  const vcl::TFont& font = FontOf(node);
  c.Font = font;
  c.Brush.Style = vcl::TBrushStyle::bsClear;
  // A skin's text colour that does not read on the row's background gives way to the skin's
  // text that does; a colour the application set is drawn as it is, and so is the faint text of
  // a disabled tree.
  const vcl::TColor wanted = drawnSelected ? SelectedFontColor : hot ? ActiveFontColor : font.Color;
  // The colour the skin would give this row, chosen by the same order as wanted. The root font is
  // recognised by its address, so this depends on FontOf returning a reference to RootItemFont
  // itself and not a copy.
  const vcl::TColor skins = !skinObject_     ? wanted
                            : drawnSelected ? skinObject_->SelectedFontColor
                            : hot           ? skinObject_->ActiveFontColor
                            : &font == &RootItemFont ? skinObject_->RootItemFontColor
                                                     : skinObject_->FontColor;
  c.Font.Color = !isEnabled() ? DisabledFontColor
                 : skinObject_ && wanted == skins ? skin::ReadableTextColour(skin::SkinColoursOf(SkinData()), ground, wanted)
                                                  : wanted;
  int tx = x0 + GetItemOffSet(node, 0);
  // Room from the text's start to two pixels before the column edge: a column of 200 with the text
  // at 60 leaves 138.
  QString text = Clip(c, node->Text(), GetSectionWidth(0) - (tx - x0) - 2);
  c.TextRect(TRect{tx, rect.Top + 1, edge - 2, rect.Bottom - 1}, tx, rect.Top + textOff, text);

  int colStart = x0 + GetSectionWidth(0);
  // Cell k belongs to section k + 1, as section 0 holds the node itself. Cells beyond the last
  // section are not drawn, and columns without a cell keep just the background.
  for (int k = 0; k < GetSectionsCount() - 1 && k < node->SubItems()->Count(); ++k) {
    TOrbExtTreeSubItem* cell = node->SubItems()->GetSubItem(k);
    const TOrbTreeHeaderSection& s = sections_.items[k + 1];
    int img = drawnSelected ? cell->SelectedIndex() : cell->ImageIndex();
    bool shown = images_ && img >= 0;
    int w = c.TextWidth(cell->Text()) + (shown ? images_->Width() + kMargin : 0);
    int start;
    // Alignment applies only if the content fits. In a column of 100, content 40 wide is centred
    // at 30; content that is too wide starts at the left like left-aligned text.
    if (kMargin + w < s.Width && s.Alignment != TAlignment::taLeftJustify)
      start = s.Alignment == TAlignment::taRightJustify ? s.Width - w - kMargin : (s.Width - w) / 2;
    else
      start = kMargin + 1;
    int colEnd = colStart + s.Width;
    int x = colStart + start;
    if (shown) {
      int iw = std::min(images_->Width(), colEnd - 2 - x);
      DrawImageFromList(images_, img, bitmap, TRect{0, 0, iw, images_->Height()}, x, rect.Top + imageOff);
      x += images_->Width() + kMargin;
    }
    QString ct = Clip(c, cell->Text(), colEnd - x);
    c.TextRect(TRect{x, rect.Top + 1, colEnd, rect.Bottom - 1}, x, rect.Top + textOff, ct);
    colStart = colEnd;
  }

  if (showGrid_) {
    c.Pen.Color = GridColor;
    c.Pen.Width = 1;
    c.MoveTo(rect.Left, rect.Bottom - 1);
    c.LineTo(rect.Right, rect.Bottom - 1);
  }

  int lvl = node->GetLevel();
  if (showLines_ && (lvl > 0 || showLineFirstLevel_)) {
    // Column 0 no longer clips here, so every line has to be checked against this limit.
    int limit = x0 + GetSectionWidth(0) - 2;
    // The middle of the button, which the line of this level runs through. A size of 9 gives bx +
    // 4 and a stub of 5 pixels for nodes without a button.
    int x = bx + expandSize_ / 2;
    int half = expandSize_ / 2 + (expandSize_ % 2);
    c.Pen.Color = LevelDrawColor;
    c.Pen.Width = 1;
    c.Pen.Style = vcl::TPenStyle::psSolid;
    int mid = rect.Top + rect.Height() / 2;
    if (x <= limit) {
      if (node->GetHasChildren()) {
        TRect e = GetExpandRect(node);
        // The button's rectangle is relative to the row, hence rect.Top is added. The line is
        // drawn above and below the button but not across it.
        int btnTop = rect.Top + e.Top, btnBottom = rect.Top + e.Bottom;
        if (!node->IsFirstNode()) {
          c.MoveTo(x, rect.Top);
          c.LineTo(x, btnTop);
        }
        if (node->GetNextSibling()) {
          c.MoveTo(x, rect.Bottom - 1);
          c.LineTo(x, btnBottom - 1);
        }
      } else {
        c.MoveTo(x, node->IsFirstNode() ? mid : rect.Top);
        // The last sibling's line stops at the middle of the row, while one with a next sibling
        // runs on to the row below.
        c.LineTo(x, node->GetNextSibling() ? rect.Bottom : mid);
        c.MoveTo(x, mid);
        c.LineTo(std::min(x + half, limit), mid);
      }
    }
    int ax = x;
    // Each step up moves one indent to the left: from x = 44 with an indent of 20 the parent's
    // line is at 24 and the next at 4. It is drawn only if that ancestor has a next sibling
    // further down for the line to lead to.
    for (auto* a = node->Parent(); a; a = a->Parent()) {
      ax -= indent_;
      if (a->GetNextSibling() && ax <= limit && (a->GetLevel() > 0 || showLineFirstLevel_)) {
        c.MoveTo(ax, rect.Top);
        c.LineTo(ax, rect.Bottom);
      }
    }
  }
}

void TOrbExtTreeView::DrawItems(vcl::TBitmap& bitmap) {
  DrawHeader(bitmap);
  bool vShown = vScroll_->isVisibleTo(this), hShown = hScroll_->isVisibleTo(this);
  int top = HeaderBand();
  int right = width() - (vShown ? vScroll_->width() : 0);
  int bottom = height() - 1 - (hShown ? hScroll_->height() : 0);
  if (right <= 0 || bottom <= top) return;
  // The rows get a bitmap of their own in which y = 0 is the top of the row area, so a row
  // scrolled partly out is cut off and cannot paint over the header.
  vcl::TBitmap rows(right, bottom - top);
  int areaH = bottom - top;
  int hpos = hShown ? hScroll_->value() : 0;
  TOrbExtTreeViewNode* node = items_->GetFirstNode();
  bool odd = false;
  int y = 0;
  if (GetHeight() > GetClientHeight() && vScroll_->value() > 0) {
    // Start at the last row whose top is at or above 0, keeping each row's colour.
    int pos = -vScroll_->value(), index = 0;
    TOrbExtTreeViewNode* start = node;
    int startPos = pos, startIndex = 0;
    // With rows of 20 and a scroll value of 50 the tops are -50, -30, -10 and 10. The third row is
    // the last one not below 0, so painting starts there with y = -10 and index 2.
    for (auto* n = node; n; n = n->GetNextVisible(), ++index) {
      if (pos > 0) break;
      start = n;
      startPos = pos;
      startIndex = index;
      pos += RowHeight(n);
    }
    node = start;
    y = startPos;
    // The colour follows the row's index among the visible rows, so the stripes move with the rows
    // when scrolling.
    odd = startIndex % 2 == 1;
  }
  bool placed = false;
  TCanvas& rc = rows.Canvas();
  rc.Font = ItemFont;
  for (; node && y < areaH; node = node->GetNextVisible()) {
    // The embedded control takes the place of the selected row, which is not painted itself.
    if (node->Selected() && control_) {
      // The control is placed in the tree's coordinates, not in those of the rows bitmap, so the
      // header's height is added.
      int ctop = top + y;
      control_->move(0, ctop);
      // The bitmap cannot cut off the control, so a mask does. With top = 20, y = -10 and a height
      // of 40 the control starts at 10, and its first 10 pixels are hidden to keep the header
      // free.
      int a = ctop < top ? top - ctop : 0;
      int b = ctop + control_->height() > bottom ? bottom - ctop : control_->height();
      if (a > 0 || b < control_->height()) {
        control_->setMask(QRegion(0, a, control_->width(), std::max(0, b - a)));
        controlRegionSet_ = true;
      } else if (controlRegionSet_) {
        control_->clearMask();
        controlRegionSet_ = false;
      }
      // One pixel more than the control, which leaves room for the grid line beneath it.
      int h = control_->height() + 1;
      if (showGrid_) {
        rc.Pen.Color = GridColor;
        rc.MoveTo(0, y + h - 1);
        rc.LineTo(right, y + h - 1);
      }
      placed = true;
      y += h;
    } else {
      TRect r = hShown ? TRect{-hpos, y, GetSectionsWidth() - hpos, y + itemHeight_} : TRect{0, y, right, y + itemHeight_};
      DrawItem(rows, node, r, odd);
      if (OnCustomDrawItem) {
        // The handler may free nodes, this one or the ones after it: the walk ends there and
        // the rows are painted again, from the nodes that are left.
        const uint64_t mark = FreeMark();
        OnCustomDrawItem(this, rc, node, r);
        if (FreeMark() != mark) {
          Invalidate();
          break;
        }
      }
      y += itemHeight_;
    }
    odd = !odd;
  }
  // Fills the space below the last node with empty rows, carrying on the colours where the nodes
  // ended.
  for (; y < areaH; y += itemHeight_) {
    rc.Brush.Style = vcl::TBrushStyle::bsSolid;
    rc.Brush.Color = odd ? ItemColor : ItemSecondColor;
    rc.FillRect(TRect{0, y, right, y + itemHeight_});
    if (showGrid_) {
      rc.Pen.Color = GridColor;
      rc.MoveTo(0, y + itemHeight_ - 1);
      rc.LineTo(right, y + itemHeight_ - 1);
    }
    odd = !odd;
  }
  if (showGrid_) {
    rc.Pen.Color = GridColor;
    // Column lines are drawn after all rows, because each row's background would cover them, and
    // shifted by the scroll position like the rows.
    int x = -hpos;
    for (auto& s : sections_.items) {
      x += s.Width;
      rc.MoveTo(x, 0);
      rc.LineTo(x, areaH);
    }
  }
  // Runs before the rows are copied, so what the handler draws is in the rows' coordinates and
  // appears with them.
  if (OnCustomDrawAfterItems) OnCustomDrawAfterItems(this, rc);
  bitmap.Canvas().Draw(0, top, rows.Image());
  // The corner between the two scroll bars belongs to neither of them and has to be filled
  // separately.
  if (vShown && hShown) {
    bitmap.Canvas().Brush.Style = vcl::TBrushStyle::bsSolid;
    bitmap.Canvas().Brush.Color = ItemColor;
    bitmap.Canvas().FillRect(TRect{right, height() - hScroll_->height(), width(), height()});
  }
  // Hides the control when no selected row was reached, for instance after it was scrolled out of
  // the area.
  if (control_) control_->setVisible(placed);
}

}  // namespace orb
