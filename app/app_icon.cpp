#include "app/app_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace qx::app {

namespace {

QPixmap drawNote(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    const qreal fold = s * 0.28;
    QPainterPath note;
    note.moveTo(s * 0.08, s * 0.08);
    note.lineTo(s * 0.92, s * 0.08);
    note.lineTo(s * 0.92, s * 0.92 - fold);
    note.lineTo(s * 0.92 - fold, s * 0.92);
    note.lineTo(s * 0.08, s * 0.92);
    note.closeSubpath();
    p.setPen(QPen(QColor(0x8a, 0x6d, 0x00), std::max(1.0, s / 32)));
    p.setBrush(QColor(0xff, 0xe8, 0x4d));
    p.drawPath(note);
    // The caption bar and three lines of text.
    p.fillRect(QRectF(s * 0.08, s * 0.08, s * 0.84, s * 0.14), QColor(0xf2, 0xc8, 0x00));
    p.setPen(QPen(QColor(0x5a, 0x4a, 0x10), std::max(1.0, s / 24)));
    for (int i = 0; i < 3; ++i) {
        const qreal y = s * (0.36 + 0.15 * i);
        p.drawLine(QPointF(s * 0.2, y), QPointF(s * (i == 2 ? 0.55 : 0.8), y));
    }
    QPainterPath corner;
    corner.moveTo(s * 0.92, s * 0.92 - fold);
    corner.lineTo(s * 0.92 - fold, s * 0.92 - fold);
    corner.lineTo(s * 0.92 - fold, s * 0.92);
    corner.closeSubpath();
    p.setPen(QPen(QColor(0x8a, 0x6d, 0x00), std::max(1.0, s / 32)));
    p.setBrush(QColor(0xe0, 0xb8, 0x20));
    p.drawPath(corner);
    return pixmap;
}

}  // namespace

QIcon AppIcon() {
    static const QIcon icon = [] {
        QIcon drawn;
        // Up to twice the largest size a panel or dialog asks for, for screens of two device
        // pixels per pixel.
        for (int size : {16, 22, 24, 32, 44, 48, 64, 96, 128, 256}) drawn.addPixmap(drawNote(size));
        return drawn;
    }();
    return icon;
}

QIcon WindowIcon() {
    static const QIcon icon = [] {
        QIcon drawn;
        for (int size : {16, 32, 48, 64}) drawn.addPixmap(drawNote(size));
        return drawn;
    }();
    return icon;
}

}  // namespace qx::app
