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

    // What a table gives back as it was given: Windows-1252 and then code page 437 both hold it.
    void tableCanStore_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("stored");
        QTest::newRow("ascii") << QStringLiteral("Note 1: call (555) 123-4567?") << true;
        QTest::newRow("empty") << QString() << true;
        QTest::newRow("accented letters") << QString::fromUtf8("Café Müller Straße ñ Å") << true;
        QTest::newRow("pound and yen") << QString::fromUtf8("£ ¥ ½ ±") << true;
        QTest::newRow("euro: 1252 only") << QString::fromUtf8("5 €") << false;
        QTest::newRow("curly quotes: look-alike in 437") << QString::fromUtf8("“x”") << false;
        QTest::newRow("y diaeresis capital: 1252 only") << QString::fromUtf8("Ÿ") << false;
        QTest::newRow("a grave capital: 1252 only") << QString::fromUtf8("À") << false;
        QTest::newRow("box drawing: 437 only") << QString::fromUtf8("─") << false;
        QTest::newRow("greek alpha: 437 only") << QString::fromUtf8("α") << false;
        QTest::newRow("cjk") << QString::fromUtf8("日本") << false;
        QTest::newRow("emoji") << QString::fromUtf8("😀") << false;
        QTest::newRow("one bad among good") << QString::fromUtf8("Cafe € ok") << false;
    }
    void tableCanStore() {
        QFETCH(QString, text);
        QFETCH(bool, stored);
        QCOMPARE(qx::ui::TableCanStore(text), stored);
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
