// The caption bar's button glyphs: small black shapes on white, white being transparent. Each is
// coloured by flood-filling, from a test point, the shape around it with the caption font's
// colour — once it holds another colour than black the test point no longer finds black, so a
// glyph keeps its first colour for the life of its window.
#pragma once

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QPoint>

namespace qx::app {

enum class Glyph { Menu, CloseUp, Expand, Exit };

// The glyph's picture: Menu a 10 x 10 downward triangle, CloseUp a 5 x 4 upward one, Expand a
// 5 x 3 downward one, Exit a 6 x 6 cross.
QImage GlyphImage(Glyph glyph);
// Where the flood fill starts: Menu (4, 4), Expand (1, 1), CloseUp (2, 2), Exit (3, 3).
QPoint GlyphTestPoint(Glyph glyph);

// When the pixel at `start` is black, fills every pixel 4-connected to it that is not white
// with `color`; otherwise changes nothing. True when it filled.
bool FloodFillGlyph(QImage& image, QPoint start, const QColor& color);

// The picture as the button shows it: white made transparent. On a screen of more than one
// device pixel per pixel (`devicePixelRatio`, rounded up) each pixel of the glyph becomes a
// square of device pixels, so that the glyph stays crisp and keeps its size.
QPixmap GlyphPixmap(const QImage& image, qreal devicePixelRatio = 1.0);

}  // namespace qx::app
