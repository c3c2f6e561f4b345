// Typing any text into a widget, one key event per character as a keyboard layout would send it:
// QTest::keyClicks takes ASCII only, and the texts that matter here are the others.
#pragma once

#include <QString>
#include <QWidget>
#include <QtTest>

namespace qx::test {

inline void TypeText(QWidget* widget, const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is one key.
        const qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString key = text.mid(i, n);
        if (key.size() == 1 && key.at(0).unicode() < 0x80)
            QTest::keyClick(widget, key.at(0).toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, key, Qt::NoModifier);
        i += n - 1;
    }
}

}  // namespace qx::test
