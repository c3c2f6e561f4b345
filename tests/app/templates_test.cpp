// The placeholders of a note made from a template, filled in the note's editor: in an ordinary
// template and in one of long text without a space.
#include "app/store/templates.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>

#include "ui/rtf/rtf.h"
#include "ui/services/datetime.h"
#include "ui/widgets/rich_edit.h"

using qx::ui::RichEdit;

namespace {

const QDateTime kNow(QDate(2025, 1, 1), QTime(12, 30, 5));
const QString kShortDate = QStringLiteral("d.M.yyyy");

QString timeText() {
    return qx::ui::FormatDateTime(qx::ui::LongTimePattern(), kNow);
}

bool isBold(const RichEdit& edit, int pos) {
    QTextCursor c(edit.document());
    c.setPosition(pos + 1);
    return c.charFormat().fontWeight() > QFont::Medium;
}

}  // namespace

class TemplatesTest : public QObject {
    Q_OBJECT

  private slots:
    void placeholders();
    void placeholdersInLongText();
    void noPlaceholders();
    void typingAtTheCaret_data();
    void typingAtTheCaret();
};

// The first of each is filled in the format of its first character, the caret goes where <C> was,
// and one undo takes the note back to the template's text.
void TemplatesTest::placeholders() {
    RichEdit edit;
    edit.loadRtf(
        "{\\rtf1\\ansi\\pard {\\b <LONGDATE>}\\par\\pard <TIME> / <DATE>: <C>\\par"
        "\\pard again <TIME> <C>\\par}");
    const QString before = edit.plainText();
    qx::app::FillTemplatePlaceholders(edit, kNow, kShortDate);
    const QString longDate = QStringLiteral("Wednesday, January 1, 2025");
    QCOMPARE(edit.plainText(), longDate + "\n" + timeText() + " / 1.1.2025: \nagain <TIME> <C>");
    QVERIFY(isBold(edit, 0));
    QVERIFY(!isBold(edit, static_cast<int>(longDate.size()) + 1));
    QCOMPARE(edit.caretPosition(), edit.plainText().indexOf(u'\n', longDate.size() + 1));
    QVERIFY(!edit.textCursor().hasSelection());
    edit.undo();
    QCOMPARE(edit.plainText(), before);
}

// 180 KiB without a space, the placeholders at its start, middle and end: each filled, nothing
// else changed, the caret in the middle, the text wrapped anywhere (it would take Qt minutes to
// lay out at word boundaries).
void TemplatesTest::placeholdersInLongText() {
    QRandomGenerator random(3);
    QString text(180 * 1024, Qt::Uninitialized);
    for (QChar& c : text) c = QChar(u'a' + random.bounded(26));
    const qsizetype middle = text.size() / 2;
    const QString start = text.left(100);
    text.replace(0, 10, QStringLiteral("<LONGDATE>"));
    text.replace(middle, 3, QStringLiteral("<C>"));
    text.replace(text.size() - 12, 12, QStringLiteral("<TIME><DATE>"));
    QTextDocument doc;
    doc.setPlainText(text);

    RichEdit edit;
    edit.loadRtf(qx::ui::WriteRtf(doc));
    QCOMPARE(edit.wordWrapMode(), QTextOption::WrapAnywhere);
    qx::app::FillTemplatePlaceholders(edit, kNow, kShortDate);

    QString expected = text;
    expected.replace(expected.size() - 12, 12, timeText() + "1.1.2025");
    expected.replace(middle, 3, QString());
    expected.replace(0, 10, QStringLiteral("Wednesday, January 1, 2025"));
    QVERIFY(edit.plainText() == expected);
    QCOMPARE(edit.caretPosition(), middle - 10 + 26);
    QCOMPARE(edit.wordWrapMode(), QTextOption::WrapAnywhere);
    QVERIFY(edit.plainText().mid(26, 90) == start.mid(10, 90));
}

void TemplatesTest::noPlaceholders() {
    RichEdit edit;
    edit.loadRtf("{\\rtf1\\ansi\\pard Shopping: <TIM> <DATE\\par}");
    edit.setCaretPosition(5);
    qx::app::FillTemplatePlaceholders(edit, kNow, kShortDate);
    QCOMPARE(edit.plainText(), QString("Shopping: <TIM> <DATE"));
    QCOMPARE(edit.caretPosition(), 0);
    QVERIFY(!edit.document()->isUndoAvailable());
}

// Text typed where <C> was takes the format of the text there, not that of a placeholder before
// it: the installed Journal Entry template's bold date line is followed by a plain line for <C>.
void TemplatesTest::typingAtTheCaret_data() {
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("typed");  // the text after filling and typing "x"
    QFile journal(QStringLiteral(QX_SOURCE_DIR "/data/templates/04-journal-entry.tpl"));
    QVERIFY(journal.open(QIODevice::ReadOnly));
    const QByteArray tpl = journal.readAll();
    const QString date = QStringLiteral("Wednesday, January 1, 2025");
    QTest::newRow("journal entry") << tpl.mid(tpl.indexOf("{\\rtf1")) << date + "\nx";
    QTest::newRow("caret before plain text")
        << QByteArray("{\\rtf1\\ansi\\pard\\b <LONGDATE>\\b0\\par <C>later\\par}")
        << date + "\nxlater";
    QTest::newRow("caret right after a bold label")
        << QByteArray("{\\rtf1\\ansi\\pard\\b <LONGDATE>\\par Name:\\b0 <C>later\\par}")
        << date + "\nName:xlater";
    QTest::newRow("caret at the end of a plain line")
        << QByteArray("{\\rtf1\\ansi\\pard\\b <LONGDATE>\\b0\\par Dear <C>\\par}")
        << date + "\nDear x";
}

void TemplatesTest::typingAtTheCaret() {
    QFETCH(QByteArray, rtf);
    QFETCH(QString, typed);
    RichEdit edit;
    edit.loadRtf(rtf);
    qx::app::FillTemplatePlaceholders(edit, kNow, kShortDate);
    QTest::keyClicks(&edit, QStringLiteral("x"));
    QCOMPARE(edit.plainText(), typed);
    const int x = static_cast<int>(typed.indexOf(u'x', 1));
    QVERIFY(!isBold(edit, x));
    // The date line stays bold.
    QVERIFY(isBold(edit, 0));
    QVERIFY(isBold(edit, static_cast<int>(typed.indexOf(u'\n')) - 1));
}

QTEST_MAIN(TemplatesTest)
#include "templates_test.moc"
