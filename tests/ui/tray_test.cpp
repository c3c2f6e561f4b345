#include "ui/services/tray.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QMenu>
#include <QSignalSpy>
#include <QStyleHints>
#include <QtTest>

using qx::ui::TrayIcon;

namespace {

// A short interval keeps the test quick; the waits below are in multiples of it.
constexpr int kInterval = 150;

}  // namespace

class TrayTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(kInterval);
        QCOMPARE(QApplication::doubleClickInterval(), kInterval);
    }

    // What the tray host reports, one letter a report: T trigger (left press), D double click,
    // C context (right button), M middle button; '|' waits longer than the double-click
    // interval.
    void clicks_data() {
        QTest::addColumn<QString>("reports");
        QTest::addColumn<int>("clicks");
        QTest::addColumn<int>("doubleClicks");
        QTest::newRow("single click") << "T" << 1 << 0;
        QTest::newRow("X11 double click") << "TD" << 0 << 1;
        QTest::newRow("two triggers") << "TT" << 0 << 1;
        QTest::newRow("two triggers then double click") << "TTD" << 0 << 1;
        QTest::newRow("two slow clicks") << "T|T" << 2 << 0;
        QTest::newRow("double click then click") << "TD|T" << 1 << 1;
        QTest::newRow("two double clicks") << "TD|TD" << 0 << 2;
        QTest::newRow("double click alone") << "D" << 0 << 1;
        QTest::newRow("right button") << "C" << 0 << 0;
        QTest::newRow("middle button") << "M" << 0 << 0;
    }
    void clicks() {
        QFETCH(QString, reports);
        QFETCH(int, clicks);
        QFETCH(int, doubleClicks);
        TrayIcon tray(QIcon(), QStringLiteral("Tackvelle"));
        QSignalSpy clickSpy(&tray, &TrayIcon::clicked);
        QSignalSpy doubleSpy(&tray, &TrayIcon::doubleClicked);
        for (const QChar report : reports) {
            switch (report.unicode()) {
                case u'T':
                    tray.handleActivation(QSystemTrayIcon::Trigger);
                    break;
                case u'D':
                    tray.handleActivation(QSystemTrayIcon::DoubleClick);
                    break;
                case u'C':
                    tray.handleActivation(QSystemTrayIcon::Context);
                    break;
                case u'M':
                    tray.handleActivation(QSystemTrayIcon::MiddleClick);
                    break;
                case u'|':
                    QTest::qWait(kInterval * 2);
                    break;
            }
        }
        QTest::qWait(kInterval * 2);
        QCOMPARE(clickSpy.count(), clicks);
        QCOMPARE(doubleSpy.count(), doubleClicks);
    }

    // The click is held back for the double-click interval, and reports where the cursor was
    // when it happened.
    void clickWaitsForTheIntervalAndKeepsItsPosition() {
        TrayIcon tray(QIcon(), QStringLiteral("Tackvelle"));
        QSignalSpy clickSpy(&tray, &TrayIcon::clicked);
        const QPoint at(30, 40);
        QCursor::setPos(at);
        QElapsedTimer elapsed;
        elapsed.start();
        tray.handleActivation(QSystemTrayIcon::Trigger);
        QCursor::setPos(QPoint(5, 6));
        QCOMPARE(QCursor::pos(), QPoint(5, 6));
        QCoreApplication::processEvents();
        QCOMPARE(clickSpy.count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(clickSpy.count(), 1, kInterval * 10);
        QVERIFY(elapsed.elapsed() >= kInterval - 5);
        QCOMPARE(clickSpy.at(0).at(0).toPoint(), at);
    }

    void doubleClickIsReportedAtOnce() {
        TrayIcon tray(QIcon(), QStringLiteral("Tackvelle"));
        QSignalSpy doubleSpy(&tray, &TrayIcon::doubleClicked);
        tray.handleActivation(QSystemTrayIcon::Trigger);
        tray.handleActivation(QSystemTrayIcon::DoubleClick);
        QCOMPARE(doubleSpy.count(), 1);
        QCOMPARE(doubleSpy.at(0).at(0).toPoint(), QCursor::pos());
    }

    // The reports come from QSystemTrayIcon's own signal.
    void activationsOfTheIconArrive() {
        TrayIcon tray(QIcon(), QStringLiteral("Tackvelle"));
        QSignalSpy doubleSpy(&tray, &TrayIcon::doubleClicked);
        auto* icon = tray.findChild<QSystemTrayIcon*>();
        QVERIFY(icon);
        emit icon->activated(QSystemTrayIcon::DoubleClick);
        QCOMPARE(doubleSpy.count(), 1);
    }

    void contextMenuAndToolTipReachTheIcon() {
        TrayIcon tray(QIcon(), QStringLiteral("Tackvelle"));
        QMenu menu;
        tray.setContextMenu(&menu);
        tray.setToolTip(QStringLiteral("Tackvelle 2"));
        auto* icon = tray.findChild<QSystemTrayIcon*>();
        QVERIFY(icon);
        QCOMPARE(icon->contextMenu(), &menu);
        QCOMPARE(icon->toolTip(), QStringLiteral("Tackvelle 2"));
    }
};

QTEST_MAIN(TrayTest)
#include "tray_test.moc"
