#include "app/glyphs.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace qx::app {

namespace {

constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kBlack = 0xFF000000;

QImage blank(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(kWhite);
    return image;
}

void row(QImage& image, int y, int from, int to) {
    for (int x = from; x <= to; ++x) image.setPixel(x, y, kBlack);
}

}  // namespace

QImage GlyphImage(Glyph glyph) {
    switch (glyph) {
        case Glyph::Menu: {
            // Five rows narrowing downwards, centred in the square.
            QImage image = blank(10, 10);
            for (int r = 0; r < 5; ++r) row(image, 2 + r, r, 9 - r);
            return image;
        }
        case Glyph::CloseUp: {
            QImage image = blank(5, 4);
            row(image, 1, 2, 2);
            row(image, 2, 1, 3);
            row(image, 3, 0, 4);
            return image;
        }
        case Glyph::Expand: {
            QImage image = blank(5, 3);
            row(image, 0, 0, 4);
            row(image, 1, 1, 3);
            row(image, 2, 2, 2);
            return image;
        }
        case Glyph::Exit: {
            // Two strokes two pixels wide, so that the cross is one region for the fill.
            QImage image = blank(6, 6);
            for (int y = 0; y < 6; ++y) {
                for (const int x : {y, y + 1, 5 - y, 4 - y})
                    if (x >= 0 && x < 6) image.setPixel(x, y, kBlack);
            }
            return image;
        }
    }
    return {};
}

QPoint GlyphTestPoint(Glyph glyph) {
    switch (glyph) {
        case Glyph::Menu: return {4, 4};
        case Glyph::Expand: return {1, 1};
        case Glyph::CloseUp: return {2, 2};
        case Glyph::Exit: return {3, 3};
    }
    return {};
}

bool FloodFillGlyph(QImage& image, QPoint start, const QColor& color) {
    if (!image.valid(start) || image.pixel(start) != kBlack) return false;
    const QRgb fill = color.rgb() | 0xFF000000;
    if (fill == kBlack) return true;  // already that colour
    std::vector<QPoint> pending{start};
    image.setPixel(start, fill);
    while (!pending.empty()) {
        const QPoint p = pending.back();
        pending.pop_back();
        for (const QPoint step : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
            const QPoint q = p + step;
            if (!image.valid(q)) continue;
            const QRgb here = image.pixel(q);
            if (here == kWhite || here == fill) continue;
            image.setPixel(q, fill);
            pending.push_back(q);
        }
    }
    return true;
}

QPixmap GlyphPixmap(const QImage& image, qreal devicePixelRatio) {
    QImage shown = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (shown.pixel(x, y) == kWhite) shown.setPixel(x, y, 0x00FFFFFF);
    const int scale = std::max(1, static_cast<int>(std::ceil(devicePixelRatio - 0.01)));
    if (scale > 1) {
        shown = shown.scaled(shown.size() * scale, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        shown.setDevicePixelRatio(scale);
    }
    return QPixmap::fromImage(shown);
}

}  // namespace qx::app
