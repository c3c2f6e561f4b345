#include "ui/services/shell.h"

#include <QList>
#include <QUrl>
#include <QtTest>

using qx::ui::MailtoBody;
using qx::ui::ShellOpen;

class ShellTest : public QObject {
    Q_OBJECT

  private:
    QList<QUrl> opened_;
    bool answer_ = true;

  private slots:
    void init() {
        opened_.clear();
        answer_ = true;
        qx::ui::SetShellOpenHandler([this](const QUrl& url) {
            opened_.append(url);
            return answer_;
        });
    }
    void cleanupTestCase() { qx::ui::SetShellOpenHandler({}); }

    void mailtoBody_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("address");
        QTest::newRow("empty") << QString() << "mailto:?body=";
        QTest::newRow("unreserved stay") << "Az09-._~"
                                         << "mailto:?body=Az09-._~";
        QTest::newRow("ampersand and space") << "Milk & eggs"
                                             << "mailto:?body=Milk%20%26%20eggs";
        QTest::newRow("reserved characters")
            << "?#=+/:@%;,!*'()[]"
            << "mailto:?body=%3F%23%3D%2B%2F%3A%40%25%3B%2C%21%2A%27%28%29%5B%5D";
        QTest::newRow("LF becomes CR LF") << "one\ntwo"
                                          << "mailto:?body=one%0D%0Atwo";
        QTest::newRow("CR LF stays one break") << "one\r\ntwo"
                                               << "mailto:?body=one%0D%0Atwo";
        QTest::newRow("lone CR") << "one\rtwo"
                                 << "mailto:?body=one%0D%0Atwo";
        QTest::newRow("two breaks") << "a\n\nb"
                                    << "mailto:?body=a%0D%0A%0D%0Ab";
        QTest::newRow("CR CR LF") << "a\r\r\nb"
                                  << "mailto:?body=a%0D%0A%0D%0Ab";
        QTest::newRow("paragraph separator")
            << QStringLiteral("a") + QChar(QChar::ParagraphSeparator) + u'b'
            << "mailto:?body=a%0D%0Ab";
        QTest::newRow("tab") << "a\tb"
                             << "mailto:?body=a%09b";
        QTest::newRow("accented letter") << QString::fromUtf8("café") << "mailto:?body=caf%C3%A9";
        QTest::newRow("euro sign") << QString::fromUtf8("5 €") << "mailto:?body=5%20%E2%82%AC";
        QTest::newRow("emoji") << QString::fromUtf8("😀") << "mailto:?body=%F0%9F%98%80";
    }
    void mailtoBody() {
        QFETCH(QString, text);
        QFETCH(QString, address);
        QCOMPARE(MailtoBody(text), address);
    }

    // What reaches the desktop: the address as written when it is a proper one, else the
    // address a user would mean.
    void open_data() {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("opened");
        QTest::newRow("web address") << "https://example.org/a?b=c#d"
                                     << "https://example.org/a?b=c#d";
        QTest::newRow("mail body kept byte for byte")
            << MailtoBody(QString::fromUtf8("Milk & eggs\n= 5 €?"))
            << MailtoBody(QString::fromUtf8("Milk & eggs\n= 5 €?"));
        QTest::newRow("mail address") << "mailto:someone@example.org"
                                      << "mailto:someone@example.org";
        QTest::newRow("no scheme") << "www.example.org"
                                   << "http://www.example.org";
        QTest::newRow("blanks around") << "  https://example.org/  "
                                       << "https://example.org/";
        QTest::newRow("space inside") << "http://example.org/a b"
                                      << "http://example.org/a%20b";
        QTest::newRow("file path") << "/tmp/notes.txt"
                                   << "file:///tmp/notes.txt";
    }
    void open() {
        QFETCH(QString, given);
        QFETCH(QString, opened);
        QVERIFY(ShellOpen(given));
        QCOMPARE(opened_.size(), 1);
        QCOMPARE(opened_.at(0).toString(QUrl::FullyEncoded), opened);
    }

    void nothingToOpen_data() {
        QTest::addColumn<QString>("given");
        QTest::newRow("empty") << QString();
        QTest::newRow("blanks") << "   \t";
    }
    void nothingToOpen() {
        QFETCH(QString, given);
        QVERIFY(!ShellOpen(given));
        QVERIFY(opened_.isEmpty());
    }

    void desktopRefusalIsReported() {
        answer_ = false;
        QVERIFY(!ShellOpen(QStringLiteral("https://example.org/")));
        QCOMPARE(opened_.size(), 1);
    }
};

QTEST_GUILESS_MAIN(ShellTest)
#include "shell_test.moc"
