#include "ui/services/ansi.h"

#include <QtTest>
#include <string>

class AnsiTest : public QObject {
    Q_OBJECT

  private slots:
    void fromAnsi_data() {
        QTest::addColumn<QByteArray>("ansi");
        QTest::addColumn<QString>("text");
        QTest::newRow("ascii") << QByteArray("Note 1") << QStringLiteral("Note 1");
        QTest::newRow("euro and quotes")
            << QByteArray("\x80 \x93x\x94") << QString::fromUtf8("€ “x”");
        QTest::newRow("latin-1 half") << QByteArray("caf\xE9 \xDF") << QString::fromUtf8("café ß");
        QTest::newRow("undefined byte keeps its number")
            << QByteArray("\x81\x8D\x8F\x90\x9D")
            << QString::fromUtf8("\u0081\u008D\u008F\u0090\u009D");
        QTest::newRow("embedded NUL")
            << QByteArray("a\0b", 3) << QStringLiteral("a") + QChar(0) + QChar(u'b');
    }
    void fromAnsi() {
        QFETCH(QByteArray, ansi);
        QFETCH(QString, text);
        QCOMPARE(qx::ui::FromAnsi(ansi.toStdString()), text);
    }

    void toAnsi_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("ansi");
        QTest::newRow("ascii") << QStringLiteral("Note 1") << QByteArray("Note 1");
        QTest::newRow("euro, dash, y diaeresis")
            << QString::fromUtf8("€–Ÿ") << QByteArray("\x80\x96\x9F");
        QTest::newRow("outside the code page") << QString::fromUtf8("Łódź")
                                               << QByteArray(
                                                      "?\xF3"
                                                      "d?");
        QTest::newRow("emoji is one character") << QString::fromUtf8("a😀b") << QByteArray("a?b");
        QTest::newRow("lone surrogate") << QString(QChar(0xD83D)) + u'x' << QByteArray("?x");
        QTest::newRow("empty") << QString() << QByteArray();
    }
    void toAnsi() {
        QFETCH(QString, text);
        QFETCH(QByteArray, ansi);
        QCOMPARE(QByteArray::fromStdString(qx::ui::ToAnsi(text)), ansi);
    }

    void everyByteRoundTrips() {
        std::string all;
        for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
        const QString text = qx::ui::FromAnsi(all);
        QCOMPARE(text.size(), 256);
        QCOMPARE(qx::ui::ToAnsi(text), all);
    }
};

QTEST_GUILESS_MAIN(AnsiTest)
#include "ansi_test.moc"
