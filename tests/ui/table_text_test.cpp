// Line edits bound for a table field: typed and pasted text keeps only what the table can store,
// never more than the field's width, the caret where the user left it, and a hint naming what
// was refused.
#include "ui/widgets/table_text.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QSignalSpy>
#include <QToolTip>
#include <QtTest>

#include "support/typing.h"
#include "ui/services/ansi.h"

using qx::ui::TableTextValidator;

class TableTextTest : public QObject {
    Q_OBJECT

  private slots:
    void validator_data();
    void validator();
    void typedAndPasted_data();
    void typedAndPasted();
};

void TableTextTest::validator_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("pos");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<int>("keptPos");
    QTest::addColumn<QString>("refused");  // empty: nothing refused, no signal

    QTest::newRow("storable text untouched")
        << QString::fromUtf8("Café 5 £") << 3 << QString::fromUtf8("Café 5 £") << 3 << "";
    QTest::newRow("euro before the caret")
        << QString::fromUtf8("5 € each") << 3 << QString::fromUtf8("5  each") << 2
        << QString::fromUtf8("€");
    QTest::newRow("after the caret stays put")
        << QString::fromUtf8("ab“c”") << 2 << QString::fromUtf8("abc") << 2
        << QString::fromUtf8("“”");
    QTest::newRow("each refused character named once")
        << QString::fromUtf8("α─α日") << 4 << QString() << 0 << QString::fromUtf8("α─日");
    QTest::newRow("emoji is one character")
        << QString::fromUtf8("a😀b") << 3 << QStringLiteral("ab") << 1 << QString::fromUtf8("😀");
}

void TableTextTest::validator() {
    QFETCH(QString, input);
    QFETCH(int, pos);
    QFETCH(QString, kept);
    QFETCH(int, keptPos);
    QFETCH(QString, refused);
    TableTextValidator validator;
    QSignalSpy spy(&validator, &TableTextValidator::refused);
    QCOMPARE(validator.validate(input, pos), QValidator::Acceptable);
    QCOMPARE(input, kept);
    QCOMPARE(pos, keptPos);
    QVERIFY(qx::ui::TableCanStore(input));
    QCOMPARE(spy.size(), refused.isEmpty() ? 0 : 1);
    if (!refused.isEmpty()) QCOMPARE(spy.at(0).at(0).toString(), refused);
}

// Through a shown line edit limited to a 10-character field, as a user types or pastes.
void TableTextTest::typedAndPasted_data() {
    QTest::addColumn<bool>("paste");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("hint");  // empty: no hint

    QTest::newRow("typed") << false << QString::fromUtf8("Lunch €5") << QStringLiteral("Lunch 5")
                           << QString::fromUtf8("“€” cannot be stored in a test field");
    QTest::newRow("pasted") << true << QString::fromUtf8("Lunch €5") << QStringLiteral("Lunch 5")
                            << QString::fromUtf8("“€” cannot be stored in a test field");
    QTest::newRow("typed, too long")
        << false << QStringLiteral("0123456789abc") << QStringLiteral("0123456789") << "";
    QTest::newRow("pasted, too long")
        << true << QStringLiteral("0123456789abc") << QStringLiteral("0123456789") << "";
    // The edit cuts a pasted text to the width before the refused characters go.
    QTest::newRow("pasted, too long, with refused characters")
        << true << QString::fromUtf8("“quoted” text here") << QStringLiteral("quoted t")
        << QString::fromUtf8("““”, “”” cannot be stored in a test field");
}

void TableTextTest::typedAndPasted() {
    QFETCH(bool, paste);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QFETCH(QString, hint);
    QToolTip::hideText();
    QLineEdit edit;
    qx::ui::LimitToTableField(edit, 10, QStringLiteral("a test field"));
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    edit.setFocus();
    if (paste) {
        QApplication::clipboard()->setText(text);
        edit.paste();
    } else {
        qx::test::TypeText(&edit, text);
    }
    QCOMPARE(edit.text(), shown);
    QCOMPARE(edit.cursorPosition(), shown.size());
    if (hint.isEmpty()) {
        QVERIFY(!QToolTip::isVisible());
    } else {
        QVERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), hint);
    }
}

QTEST_MAIN(TableTextTest)
#include "table_text_test.moc"
