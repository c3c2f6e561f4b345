#include "ui/widgets/help.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QtTest>

#include "ui/services/shell.h"

using qx::ui::HelpWindow;
using qx::ui::ShowHelp;
using qx::ui::ShowHelpContents;

namespace {

const QString kHelpFolder = QStringLiteral(QX_SOURCE_DIR "/data/help");

// The block that holds the anchor `name`.
QTextBlock anchorBlock(QTextBrowser* browser, const QString& name) {
    for (QTextBlock block = browser->document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().anchorNames().contains(name)) return block;
    }
    return {};
}

}  // namespace

class HelpTest : public QObject {
    Q_OBJECT

  private:
    QList<QUrl> opened_;

  private slots:
    void initTestCase() {
        QVERIFY2(QFile::exists(kHelpFolder + QStringLiteral("/TkVel.html")),
                 qPrintable(kHelpFolder));
        qx::ui::SetShellOpenHandler([this](const QUrl& url) {
            opened_.append(url);
            return true;
        });
    }
    void init() { opened_.clear(); }
    void cleanup() {
        for (QWidget* window : QApplication::topLevelWidgets()) delete window;
    }
    void cleanupTestCase() { qx::ui::SetShellOpenHandler({}); }

    // Each form's help opens at its topic: the topic's heading at the top of the view, or the
    // view scrolled to its end when the topic is near the end of the page.
    void contexts_data() {
        QTest::addColumn<int>("context");
        QTest::addColumn<QString>("heading");
        QTest::newRow("note window") << qx::ui::kHelpNoteWindow << "The note window";
        QTest::newRow("configuration") << qx::ui::kHelpConfiguration << "Configuring Tackvelle";
        QTest::newRow("notes and reminders")
            << qx::ui::kHelpNotesAndReminders << "The Notes & Reminders window";
        QTest::newRow("note properties") << qx::ui::kHelpNoteProperties << "Note properties";
    }
    void contexts() {
        QFETCH(int, context);
        QFETCH(QString, heading);
        HelpWindow* window = ShowHelp(kHelpFolder, context);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->windowTitle(), QStringLiteral("Tackvelle Help"));
        QTextBrowser* browser = window->findChild<QTextBrowser*>(QStringLiteral("HelpBrowser"));
        QVERIFY(browser);
        QCOMPARE(browser->source().fragment(), QString::number(context));
        const QTextBlock block = anchorBlock(browser, QString::number(context));
        QVERIFY(block.isValid());
        QCOMPARE(block.text().trimmed(), heading);
        const int top =
            qRound(browser->document()->documentLayout()->blockBoundingRect(block).top());
        QScrollBar* bar = browser->verticalScrollBar();
        QTRY_VERIFY(qAbs(bar->value() - qMin(top, bar->maximum())) <= 2);
    }

    void contentsAndUnknownContextsOpenAtTheTop_data() {
        QTest::addColumn<int>("context");
        QTest::newRow("contents") << 0;
        QTest::newRow("no such topic") << 4242;
        QTest::newRow("negative") << -1;
    }
    void contentsAndUnknownContextsOpenAtTheTop() {
        QFETCH(int, context);
        HelpWindow* window = ShowHelp(kHelpFolder, qx::ui::kHelpConfiguration);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_VERIFY(window->browser()->verticalScrollBar()->value() > 0);
        QCOMPARE(context == 0 ? ShowHelpContents(kHelpFolder) : ShowHelp(kHelpFolder, context),
                 window);
        QTRY_COMPARE(window->browser()->verticalScrollBar()->value(), 0);
        QVERIFY(window->browser()->toPlainText().startsWith(QStringLiteral("Tackvelle")));
    }

    void oneWindowIsReused() {
        QPointer<HelpWindow> first = ShowHelp(kHelpFolder, qx::ui::kHelpNoteWindow);
        QCOMPARE(ShowHelp(kHelpFolder, qx::ui::kHelpNoteProperties), first.data());
        QCOMPARE(first->browser()->source().fragment(), QStringLiteral("1010"));
        first->close();
        QTRY_VERIFY(!first);
        HelpWindow* second = ShowHelp(kHelpFolder, qx::ui::kHelpNoteWindow);
        QVERIFY(second);
        QVERIFY(second->isVisible());
    }

    void missingPageIsSaidInTheWindow() {
        QTemporaryDir empty;
        HelpWindow* window = ShowHelp(empty.path(), qx::ui::kHelpNoteWindow);
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QVERIFY(window->pagePath().isEmpty());
        const QString text = window->browser()->toPlainText();
        QVERIFY2(text.contains(QStringLiteral("was not found")), qPrintable(text));
        QVERIFY(text.contains(empty.path() + QStringLiteral("/TkVel.html")));

        // Once the page is there, the same window shows it.
        QCOMPARE(ShowHelp(kHelpFolder, qx::ui::kHelpNoteWindow), window);
        QVERIFY(!window->browser()->toPlainText().contains(QStringLiteral("was not found")));
    }

    void pageNameMatchesInAnyCase() {
        QTemporaryDir folder;
        QVERIFY(QFile::copy(kHelpFolder + QStringLiteral("/TkVel.html"),
                            folder.filePath(QStringLiteral("tkvel.HTML"))));
        HelpWindow window;
        QVERIFY(window.showContext(folder.path(), qx::ui::kHelpNotesAndReminders));
        QCOMPARE(window.pagePath(), folder.filePath(QStringLiteral("tkvel.HTML")));
        QCOMPARE(window.browser()->source().fragment(), QStringLiteral("1009"));
    }

    // Links within the page navigate; anything else goes to the desktop.
    void links_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("fragment");  // where the page is afterwards
        QTest::addColumn<QString>("opened");    // what the desktop got, if anything
        QTest::newRow("topic") << "#1009"
                               << "1009" << QString();
        QTest::newRow("named anchor") << "#reminder"
                                      << "reminder" << QString();
        QTest::newRow("web") << "https://example.org/tackvelle"
                             << "1000"
                             << "https://example.org/tackvelle";
        QTest::newRow("mail") << "mailto:help@example.org"
                              << "1000"
                              << "mailto:help@example.org";
    }
    void links() {
        QFETCH(QString, link);
        QFETCH(QString, fragment);
        QFETCH(QString, opened);
        HelpWindow* window = ShowHelp(kHelpFolder, qx::ui::kHelpNoteWindow);
        emit window->browser()->anchorClicked(QUrl(link));
        QCOMPARE(window->browser()->source().fragment(), fragment);
        QCOMPARE(window->pagePath(), kHelpFolder + QStringLiteral("/TkVel.html"));
        if (opened.isEmpty()) {
            QVERIFY(opened_.isEmpty());
        } else {
            QCOMPARE(opened_.size(), 1);
            QCOMPARE(opened_.at(0).toString(), opened);
        }
    }

    void backReturnsFromAFollowedLink() {
        HelpWindow* window = ShowHelp(kHelpFolder, qx::ui::kHelpNoteWindow);
        emit window->browser()->anchorClicked(QUrl(QStringLiteral("#1001")));
        QVERIFY(window->browser()->isBackwardAvailable());
        window->browser()->backward();
        QCOMPARE(window->browser()->source().fragment(), QStringLiteral("1000"));
    }
};

QTEST_MAIN(HelpTest)
#include "help_test.moc"
