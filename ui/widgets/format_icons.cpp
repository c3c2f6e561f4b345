#include "ui/widgets/format_icons.h"

#include <QFont>
#include <QPainter>
#include <QPixmap>

#include "ui/widgets/rich_edit.h"

namespace qx::ui {

namespace {

// Drawn on a 32-pixel square, which the icon scales to the toolbar's size.
constexpr int kSide = 32;

QPixmap blank() {
    QPixmap p(kSide, kSide);
    p.fill(Qt::transparent);
    return p;
}

// A letter in the middle, in the style of its command; a line under or through it for underline
// and strikeout, and a red bar under the A of the text colour.
QPixmap letter(QChar c, EditAction action, const QColor& ink) {
    QPixmap p = blank();
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    QFont font(QStringLiteral("Serif"));
    font.setPixelSize(24);
    font.setBold(action == EditAction::Bold || action == EditAction::TextColor);
    font.setItalic(action == EditAction::Italic);
    g.setFont(font);
    g.setPen(ink);
    g.drawText(QRect(0, 0, kSide, 26), Qt::AlignCenter, QString(c));
    if (action == EditAction::Underline) g.fillRect(7, 27, 18, 2, ink);
    if (action == EditAction::Strikeout) g.fillRect(5, 14, 22, 2, ink);
    if (action == EditAction::TextColor) g.fillRect(4, 27, 24, 4, QColor(0xD0, 0x20, 0x20));
    return p;
}

// Four lines of text, long and short by turns, set to one side, the middle, or both.
QPixmap lines(Qt::Alignment align, const QColor& ink) {
    QPixmap p = blank();
    QPainter g(&p);
    for (int i = 0; i < 4; ++i) {
        const int width = align == Qt::AlignJustify || i % 2 == 0 ? 26 : 16;
        int left = 3;
        if (align == Qt::AlignHCenter) left = (kSide - width) / 2;
        if (align == Qt::AlignRight) left = kSide - 3 - width;
        g.fillRect(left, 5 + i * 7, width, 3, ink);
    }
    return p;
}

QPixmap bullets(const QColor& ink) {
    QPixmap p = blank();
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(Qt::NoPen);
    g.setBrush(ink);
    for (int i = 0; i < 3; ++i) {
        g.drawEllipse(QRectF(3, 5.5 + i * 9, 5, 5));
        g.fillRect(12, 7 + i * 9, 17, 3, ink);
    }
    return p;
}

}  // namespace

QIcon FormatIcon(EditAction action, const char* themeName, const QColor& ink) {
    const QIcon themed = QIcon::fromTheme(QString::fromLatin1(themeName));
    if (!themed.isNull()) return themed;
    switch (action) {
        case EditAction::Bold:
            return QIcon(letter(u'B', action, ink));
        case EditAction::Italic:
            return QIcon(letter(u'I', action, ink));
        case EditAction::Underline:
            return QIcon(letter(u'U', action, ink));
        case EditAction::Strikeout:
            return QIcon(letter(u'S', action, ink));
        case EditAction::TextColor:
            return QIcon(letter(u'A', action, ink));
        case EditAction::AlignLeft:
            return QIcon(lines(Qt::AlignLeft, ink));
        case EditAction::AlignCenter:
            return QIcon(lines(Qt::AlignHCenter, ink));
        case EditAction::AlignRight:
            return QIcon(lines(Qt::AlignRight, ink));
        case EditAction::AlignJustify:
            return QIcon(lines(Qt::AlignJustify, ink));
        case EditAction::Bullets:
            return QIcon(bullets(ink));
        default:
            return themed;
    }
}

}  // namespace qx::ui
