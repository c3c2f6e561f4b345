#include "ui/services/wym_place.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include "platform/profile.h"
#include "ui/services/screens.h"

namespace {

using qx::platform::ProfileFile;
using qx::ui::TWymPlace;

class WymPlaceTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString ini() const { return dir_.path() + QStringLiteral("/config.cfg"); }

private slots:
    void textRoutines() {
        using namespace qx::ui::wym;
        QCOMPARE(Pos(",", "12,3"), 3);
        QCOMPARE(Pos(",", "123"), 0);
        QCOMPARE(Copy("abcdef", 2, 3), std::string("bcd"));
        QCOMPARE(Copy("abc", 1, -1), std::string());
        QCOMPARE(Copy("abc", 4, 2), std::string());
        QCOMPARE(StrToIntDef("-42", 7), -42);
        QCOMPARE(StrToIntDef("+5", 7), 5);
        QCOMPARE(StrToIntDef("12abc", 7), 7);
        QCOMPARE(StrToIntDef("", 7), 7);
    }

    void textIsCutAt40AndReadBackCut() {
        // A window far off to the right: 41 characters, cut to 40.
        const TWymPlace::Values wide{0, 1, -1, -1, -1, -1, 10000, 20000, 30000, 1234567};
        const std::string text = TWymPlace::Format(wide);
        QCOMPARE(text, std::string("0,1,-1,-1,-1,-1,10000,20000,30000,123456"));
        // The last value comes back shortened, also from a longer text in the file.
        for (const char* stored : {"0,1,-1,-1,-1,-1,10000,20000,30000,123456",
                                   "0,1,-1,-1,-1,-1,10000,20000,30000,12345678901234"}) {
            const TWymPlace::Values back = TWymPlace::Parse(stored);
            QCOMPARE(back[8], 30000);
            QCOMPARE(back[9], 123456);
        }
    }

    void damagedTextGivesZeros() {
        const TWymPlace::Values v = TWymPlace::Parse("0,1,x,-1,-1,-1,5,6");
        QCOMPARE(v[2], 0);
        QCOMPARE(v[6], 5);
        // Without further commas each missing value reads as 0 and the rest of the text stays for
        // the tenth.
        QCOMPARE(v[7], 0);
        QCOMPARE(v[8], 0);
        QCOMPARE(v[9], 6);
    }

    void roundTripThroughTheFile() {
        QWidget first;
        first.setObjectName(QStringLiteral("FrmMaintainNotes"));
        TWymPlace place(&first);
        QCOMPARE(place.Entry(), QStringLiteral("FrmMaintainNotes"));
        QCOMPARE(place.IniFileName(), QStringLiteral("DIMWIN.INI"));
        place.setIniFileName(ini());
        first.setGeometry(110, 120, 451, 353);
        place.SavePlacement();
        QCOMPARE(ProfileFile(ini().toStdString()).readString("Screens", "FrmMaintainNotes"),
                 std::string("0,1,-1,-1,-1,-1,110,120,561,473"));

        QWidget second;
        second.setGeometry(0, 0, 200, 100);
        TWymPlace again(&second);
        again.setIniFileName(ini());
        again.setEntry(QStringLiteral("FrmMaintainNotes"));
        again.RestorePlacement();
        QCOMPARE(second.geometry(), QRect(110, 120, 451, 353));
    }

    void unusableEntriesLeaveTheWindowAlone() {
        struct Case {
            const char* stored;  // nullptr: no entry at all
        };
        for (const Case c : {Case{nullptr}, Case{""}, Case{"0,1,-1,-1,-1,-1,300,10,300,200"},
                             Case{"0,1,-1,-1,-1,-1,300,10,200,200"}, Case{"garbage"}}) {
            ProfileFile file(ini().toStdString());
            file.removeKey("Screens", "FrmTemplate");
            if (c.stored) file.writeString("Screens", "FrmTemplate", c.stored);
            QWidget window;
            window.setGeometry(5, 6, 70, 80);
            TWymPlace place(&window);
            place.setIniFileName(ini());
            place.setEntry(QStringLiteral("FrmTemplate"));
            place.RestorePlacement();
            QCOMPARE(window.geometry(), QRect(5, 6, 70, 80));
        }
    }

    // Where the compositor keeps windows' places to itself, the size is saved at the place saved
    // before, and nothing without one: the window is not sent to a corner on the next X11 run.
    void withoutWindowPlacesOnlyTheSizeIsSaved() {
        qx::ui::SetWindowPlacesKnown(false);
        const auto known = qScopeGuard([] { qx::ui::SetWindowPlacesKnown(std::nullopt); });
        ProfileFile file(ini().toStdString());
        file.removeKey("Screens", "FrmNative");
        QWidget window;
        window.setGeometry(0, 0, 451, 353);
        TWymPlace place(&window);
        place.setIniFileName(ini());
        place.setEntry(QStringLiteral("FrmNative"));
        place.SavePlacement();
        QCOMPARE(file.readString("Screens", "FrmNative"), std::string());

        file.writeString("Screens", "FrmNative", "0,1,-1,-1,-1,-1,110,120,561,473");
        window.setGeometry(0, 0, 500, 400);
        place.SavePlacement();
        QCOMPARE(file.readString("Screens", "FrmNative"),
                 std::string("0,1,-1,-1,-1,-1,110,120,610,520"));
    }

    void emptyFileNameDoesNothing() {
        QWidget window;
        window.setObjectName(QStringLiteral("W"));
        TWymPlace place(&window);
        place.setIniFileName(QString());
        place.SavePlacement();
        QVERIFY(!QFile::exists(QStringLiteral("DIMWIN.INI")));
        place.RestorePlacement();
    }
};

}  // namespace

QTEST_MAIN(WymPlaceTest)
#include "wym_place_test.moc"
