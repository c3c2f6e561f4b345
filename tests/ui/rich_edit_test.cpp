// The note editor: RTF in and out, finding and replacing, selection and caret, web addresses shown
// and opened, the context menu and keys, the "Edit Note Text" dialog, pictures, bullets and
// printing.
#include "ui/widgets/rich_edit.h"

#include <QAction>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFontComboBox>
#include <QFontDialog>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>
#include <memory>

#include "ui/rtf/rtf.h"
#include "ui/widgets/edit_text_dialog.h"

using qx::ui::EditAction;
using qx::ui::EditTextDialog;
using qx::ui::RichEdit;
using qx::ui::WebAddress;

namespace {

// A note as RichEdit writes it: a bold word, a red word, a centred second paragraph.
const QByteArray kFormattedNote =
    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}{\\colortbl ;\\red255\\green0\\blue0;}"
    "\\pard Buy \\b milk\\b0  and \\cf1 bread\\cf0\\par\\pard\\qc at the shop\\par}";

// The format of the character at `pos`.
QTextCharFormat formatAt(const RichEdit& edit, int pos) {
    // QTextCursor::charFormat() reports the character before the cursor, so the cursor goes one
    // past `pos`. For `pos` 0 it stands at 1 and describes the first character.
    QTextCursor c(edit.document());
    c.setPosition(pos + 1);
    return c.charFormat();
}

// The format of the first character of `needle` in the editor's text.
QTextCharFormat formatOf(const RichEdit& edit, const QString& needle) {
    // The search is case-sensitive and takes the first match, so a needle that occurs twice
    // describes its first place. The helper relies on RichEdit::findText, which findText() below
    // tests by itself.
    const int at = edit.findText(needle, 0, true);
    // QVERIFY contains a plain return and can't be used in a function that returns a value. A
    // missing needle therefore ends the whole test program through qFatal, rather than failing one
    // test with a made-up format.
    if (at < 0) qFatal("no \"%s\" in the text", qPrintable(needle));
    return formatAt(edit, at);
}

// Anything heavier than Medium counts as bold, so a demi-bold weight passes as well as
// QFont::Bold. Tests that use this check don't depend on the exact weight the reader or the Bold
// action sets.
bool isBold(const QTextCharFormat& f) {
    return f.fontWeight() > QFont::Medium;
}

// The menu texts without their mnemonic ampersands.
QString label(const QAction* a) {
    // `a->text()` returns a temporary; the copy gives remove() a string of its own to change and
    // leaves the action's text as it is.
    return QString(a->text()).remove(u'&');
}

// Separators become "-", so a comparison with a list checks the grouping as well as the order. A
// submenu contributes its own title and nothing of its contents; a test that wants those calls
// this again on the submenu.
QStringList labels(const QMenu& menu) {
    QStringList out;
    for (const QAction* a : menu.actions())
        out << (a->isSeparator() ? QStringLiteral("-") : label(a));
    return out;
}

// Searches depth first: an item is compared before its submenu is entered, and the first match
// wins. The result is null when nothing matches. Most callers use it without a check, so a renamed
// menu item shows up here as a crash of the test rather than a failed comparison.
QAction* findAction(const QMenu& menu, const QString& text) {
    for (QAction* a : menu.actions()) {
        if (label(a) == text) return a;
        if (a->menu())
            if (QAction* inner = findAction(*a->menu(), text)) return inner;
    }
    return nullptr;
}

// The middle of the character at `pos`, in viewport coordinates.
QPoint pointOf(const RichEdit& edit, int pos) {
    // The caret rectangles before and after the character give its two edges, and their mean is
    // its middle. Both positions must lie on the same laid-out line; at a wrap the right edge
    // would come from the next line and the point would miss the character.
    QTextCursor c(edit.document());
    c.setPosition(pos);
    const QRect left = edit.cursorRect(c);
    c.setPosition(pos + 1);
    const QRect right = edit.cursorRect(c);
    return QPoint((left.left() + right.left()) / 2, left.center().y());
}

void sendMouse(QWidget* to, QEvent::Type type, QPoint at, Qt::MouseButton button,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // A mouse event carries the button that caused it and the set of buttons held. After a release
    // the button is no longer held, so the set is empty; for a press or a move the set is `button`
    // itself. A move with Qt::NoButton is thus a hover, and one with Qt::LeftButton a drag.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
    QMouseEvent e(type, at, to->mapToGlobal(at), button, held, modifiers);
    // sendEvent delivers at once and returns when the widget has handled the event, so callers can
    // check the outcome on the next line without running the event loop.
    QApplication::sendEvent(to, &e);
}

// `n` characters drawn at random (the same every run) from `alphabet`, which has no space.
QString unbrokenText(qsizetype n, QStringView alphabet = u"abcdefghijklmnopqrstuvwxyz0123456789") {
    // A fixed seed keeps the text the same from run to run, so a layout or length failure can be
    // repeated.
    QRandomGenerator random(7);
    QString text(n, Qt::Uninitialized);
    // bounded(n) gives 0 to n - 1, which keeps the index inside the alphabet. The string was made
    // without initial contents, and this loop writes each of its characters before it is read.
    for (qsizetype i = 0; i < n; ++i) text[i] = alphabet[random.bounded(int(alphabet.size()))];
    return text;
}

// What WriteRtf gives for plain text in a fresh QTextDocument, with no editor involved. It serves
// as input for loading and also as the expected output: an editor that saves different bytes for
// the same text has added something of its own.
QByteArray rtfOf(const QString& text) {
    QTextDocument doc;
    doc.setPlainText(text);
    return qx::ui::WriteRtf(doc);
}

// The editor with QTextEdit's paste entry point, which it keeps protected.
class PastingEdit : public RichEdit {
  public:
    using RichEdit::insertFromMimeData;
};

// The links a search of every paragraph finds, as the editor should show them.
QStringList allLinks(const RichEdit& edit) {
    QStringList out;
    for (QTextBlock b = edit.document()->begin(); b.isValid(); b = b.next())
        for (const WebAddress& a : qx::ui::FindWebAddresses(b.text()))
            out << QString("%1+%2 %3").arg(a.start + b.position()).arg(a.length).arg(a.url);
    return out;
}

// The editor's links() already hold document positions, so nothing is added here. The text form
// matches that of allLinks() and markedLinks(), which lets the three lists be compared directly.
QStringList shownLinks(const RichEdit& edit) {
    QStringList out;
    for (const WebAddress& a : edit.links())
        out << QString("%1+%2 %3").arg(a.start).arg(a.length).arg(a.url);
    return out;
}

// Reads the links back from the marks on screen. A mark has no address, so the one with the same
// index in links() is used; this holds while no highlights are set, because highlights come before
// the link marks in extraSelections(). A surplus mark gets an empty address, and the comparison
// then fails instead of reading past the list.
QStringList markedLinks(const RichEdit& edit) {
    QStringList out;
    const auto marks = edit.extraSelections();
    for (qsizetype i = 0; i < marks.size(); ++i) {
        const QTextCursor& c = marks[i].cursor;
        out << QString("%1+%2 %3")
                   .arg(c.selectionStart())
                   .arg(c.selectionEnd() - c.selectionStart())
                   .arg(i < edit.links().size() ? edit.links()[i].url : QString());
    }
    return out;
}

// A note editor shown at a fixed size, as the note window has it.
std::unique_ptr<RichEdit> shownEditor() {
    // Tests that click, hover or measure wrapped lines need a real layout, so the editor is sized
    // before it is shown and the window is waited for. The function returns a value and can't use
    // QVERIFY; if the window never appears it warns and the test goes on to its own checks.
    auto edit = std::make_unique<RichEdit>();
    edit->resize(320, 240);
    edit->show();
    if (!QTest::qWaitForWindowExposed(edit.get())) qWarning("the editor was not shown");
    return edit;
}

// Calls `answer` with the modal dialog that opens while `open` runs, once the dialog's own event
// loop runs (a dialog closed while it is still being shown would never return), and again while
// it stays open: a file dialog still reading its folder may not take the first answer.
void answerModal(const std::function<void()>& open, std::function<void(QDialog&)> answer) {
    QTimer poll;
    poll.setInterval(20);
    // The loop level is taken before `open` runs. A dialog's exec() starts a nested event loop and
    // raises the level, so a higher level in the timer's handler means that the dialog's loop is
    // running and can be ended by accept() or reject().
    const int outside = QThread::currentThread()->loopLevel();
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QThread::currentThread()->loopLevel() <= outside) return;
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) answer(*d);
    });
    // The timer has to run before open(), which blocks until the dialog closes. It is a local, so
    // it stops when this function returns. Until then `answer` may be called every 20 ms and must
    // give the same outcome when repeated.
    poll.start();
    open();
}

// Runs `body` on the dialog once its own event loop runs (see answerModal).
void whenShown(EditTextDialog& dialog, std::function<void(EditTextDialog&)> body) {
    // Unlike answerModal, this returns before the dialog runs, so nothing may refer to its locals:
    // the level, the timer, the dialog pointer and `body` are all captured by value. The level
    // must be read here, outside the dialog's own loop, to be a useful mark.
    const int outside = QThread::currentThread()->loopLevel();
    // The dialog owns the timer, so the timer can't outlive it, even if the dialog is destroyed
    // without being shown. The interval of 0 makes it fire on each pass of the event loop until
    // both conditions hold.
    auto* poll = new QTimer(&dialog);
    poll->setInterval(0);
    QObject::connect(poll, &QTimer::timeout, &dialog,
                     [poll, outside, d = &dialog, body = std::move(body)] {
                         if (QThread::currentThread()->loopLevel() <= outside || !d->isVisible())
                             return;
                         // Stopped before `body` runs, so that it runs once. The body may close
                         // the dialog or run an event loop of its own, and a timer still active
                         // would then call it again.
                         poll->stop();
                         body(*d);
                     });
    poll->start();
}

}  // namespace

// Qt Test calls the private slots in the order they are declared. A slot with the suffix _data
// fills a table first, and the test of the same name then runs once for each row. The class has no
// fields: each test makes its own editors, so the tests share no object of this class's making and
// a new one can go anywhere in the list.
class RichEditTest : public QObject {
    Q_OBJECT

  private slots:
    // Despite its name this is an ordinary test that runs once. The names Qt Test treats specially
    // are initTestCase, init, cleanup and cleanupTestCase.
    void setup();
    void roundTrip_data();
    void roundTrip();
    void loadIsNotAnEdit();
    void loadOldAndDamagedNotes_data();
    void loadOldAndDamagedNotes();
    void longUnbrokenTextRoundTrips_data();
    void longUnbrokenTextRoundTrips();
    void longestUnbrokenRun_data();
    void longestUnbrokenRun();
    void wrapModeFollowsLongStretches();
    void pastedLongTextWrapsAnywhere();
    void longNoteShowsOnce();

    void findText_data();
    void findText();
    void setSelection_data();
    void setSelection();
    void replaceSelectionKeepsFormat();
    void replaceFirstPlaceholder();
    void caretPosition();
    void findAndReplaceDialog();
    void replaceAllIsOneUndoStep();
    void replaceAllMatchesAsASearchFromTheStart_data();
    void replaceAllMatchesAsASearchFromTheStart();

    void webAddresses_data();
    void webAddresses();
    void linksAcrossParagraphs();
    void linksFollowEdits();
    void linkHighlightIsNotSaved();
    void highlightsBesideLinks();
    void linkClick_data();
    void linkClick();
    void pointingHandOverLinks();

    void textEdited();
    void keys_data();
    void keys();
    void contextMenuItems();
    void contextMenuFormats_data();
    void contextMenuFormats();
    void contextMenuEnabledStates();
    void bullets();

    void editDialog_data();
    void editDialog();
    void editDialogToolbar();
    void editDialogFitsItsToolbar_data();
    void editDialogFitsItsToolbar();

    void menuDialogs_data();
    void menuDialogs();
    void insertPicture();
    void insertPictureRefusesBadFiles_data();
    void insertPictureRefusesBadFiles();
    void printToPdf_data();
    void printToPdf();
    void printDialogCancelled();
};

// ---------------------------------------------------------------------------------------------
// The widget and its content.

void RichEditTest::setup() {
    // Checks the state of a newly made editor, which other tests build on: tabs are typed rather
    // than moving the focus, lines wrap at the widget's width, and link detection is off until
    // setUrlDetection(true).
    RichEdit edit;
    QCOMPARE(edit.frameShape(), QFrame::NoFrame);
    QVERIFY(!edit.tabChangesFocus());
    QCOMPARE(edit.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(edit.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    QCOMPARE(edit.lineWrapMode(), QTextEdit::WidgetWidth);
    QCOMPARE(edit.printJobName(), QString("Tackvelle"));
    QVERIFY(!edit.urlDetection());

    const QColor yellow("#fff7a8");
    edit.setBackgroundColor(yellow);
    QCOMPARE(edit.backgroundColor(), yellow);
    // The colour must also reach the palette of the viewport, the inner widget that paints the
    // page. The edit dialog test reads the background from the same place.
    QCOMPARE(edit.viewport()->palette().color(QPalette::Base), yellow);
}

void RichEditTest::roundTrip_data() {
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<bool>("detectLinks");

    // The formatted note holds no address, so its two rows differ only in whether detection is on.
    // The next row has an address inside bold text and one inside coloured text, where link marks
    // could be mistaken for the note's own formatting.
    QTest::newRow("formatted note") << kFormattedNote << false;
    QTest::newRow("formatted note with link detection") << kFormattedNote << true;
    QTest::newRow("links in formatted text")
        << QByteArray(
               "{\\rtf1\\ansi{\\colortbl ;\\red0\\green128\\blue0;}\\pard \\b see "
               "www.example.com\\b0  or \\cf1 mail me@example.org\\cf0\\par}")
        << true;
    QTest::newRow("tabs, line breaks and unicode")
        << QByteArray("{\\rtf1\\ansi\\pard a\\tab b\\line c \\u1055?\\u1088?\\par}") << true;
}

// What is loaded and saved comes back the same, and detection never changes what is saved.
void RichEditTest::roundTrip() {
    QFETCH(QByteArray, rtf);
    QFETCH(bool, detectLinks);

    // The input may be written in a different style from the editor's, so the saved bytes are not
    // compared with `rtf`. The first save puts the note in the editor's form, and loading and
    // saving that again must not change a byte.
    RichEdit first;
    first.setUrlDetection(detectLinks);
    QVERIFY(first.loadRtf(rtf));
    const QByteArray saved = first.saveRtf();

    RichEdit second;
    QVERIFY(second.loadRtf(saved));
    QCOMPARE(second.plainText(), first.plainText());
    QCOMPARE(second.saveRtf(), saved);

    // The same note goes through an editor that never looks for links. Equal bytes show that the
    // blue, underlined link marks of `first` did not reach its saved text.
    RichEdit plainReader;
    plainReader.setUrlDetection(false);
    plainReader.loadRtf(rtf);
    QCOMPARE(saved, plainReader.saveRtf());
}

void RichEditTest::loadIsNotAnEdit() {
    RichEdit edit;
    QSignalSpy edited(&edit, &RichEdit::textEdited);
    // Typing first gives the document an undo history and a modified state, so that the checks
    // after loadRtf have something to see cleared. On an untouched editor they would pass even if
    // loading reset nothing. The signal from this typing is then dropped from the spy.
    edit.textCursor().insertText("typed before");
    QVERIFY(edit.document()->isUndoAvailable());
    edited.clear();

    QVERIFY(edit.loadRtf(kFormattedNote));
    QCOMPARE(edited.count(), 0);
    QVERIFY(!edit.document()->isUndoAvailable());
    QVERIFY(!edit.document()->isModified());
    QCOMPARE(edit.caretPosition(), 0);
    QCOMPARE(edit.plainText(), QString("Buy milk and bread\nat the shop"));
    QVERIFY(isBold(formatOf(edit, "milk")));
    QVERIFY(!isBold(formatOf(edit, "and")));
    // \cf1 picks the second entry of the note's colour table. The first entry is empty and stands
    // for the automatic colour.
    QCOMPARE(formatOf(edit, "bread").foreground().color(), QColor(Qt::red));
    // Block number 1 is the second paragraph, as blocks count from 0. An alignment can carry
    // vertical flags as well, so the mask leaves just the horizontal part for the comparison.
    QCOMPARE(
        edit.document()->findBlockByNumber(1).blockFormat().alignment() & Qt::AlignHorizontal_Mask,
        Qt::AlignHCenter);
}

void RichEditTest::loadOldAndDamagedNotes_data() {
    QTest::addColumn<QByteArray>("note");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");

    // A note that isn't RTF is taken as plain text. The two characters \r\n make one paragraph
    // end, which plainText() gives back as a single \n.
    QTest::newRow("plain text of an old note")
        << QByteArray("Buy milk\r\nand bread") << "Buy milk\nand bread" << true;
    // The bytes 0xE9 and 0x80 don't form valid UTF-8 here. Read as windows-1252 they are é and €.
    QTest::newRow("plain text in windows-1252")
        << QByteArray("caf\xe9 \x80 5") << "café € 5" << true;
    QTest::newRow("empty note") << QByteArray() << "" << true;
    // A damaged note still shows what could be read before the damage, while the result says it is
    // not ok. In this row the last word stops at "wor" and the closing brace is absent.
    QTest::newRow("rtf cut short")
        << QByteArray("{\\rtf1\\ansi Hello \\b wor") << "Hello wor" << false;
    // 600 groups opened inside one another go past the reader's nesting limit. It must stop with
    // an error and keep "deep", the text before them.
    QTest::newRow("rtf too deep") << QByteArray("{\\rtf1 deep") + QByteArray(600, '{') << "deep"
                                  << false;
}

void RichEditTest::loadOldAndDamagedNotes() {
    QFETCH(QByteArray, note);
    QFETCH(QString, text);
    QFETCH(bool, ok);

    RichEdit edit;
    const qx::ui::RtfReadResult result = edit.loadRtf(note);
    QCOMPARE(result.ok, ok);
    // A failed load has to say why. The text is compared in both cases, because a failure doesn't
    // mean an empty editor.
    if (!ok) QVERIFY(!result.error.isEmpty());
    QCOMPARE(edit.plainText(), text);
}

// ---------------------------------------------------------------------------------------------
// Positions.

// A megabyte without a space comes back from the editor's RTF as it went in, in the mode that
// lays it out without stalling; an ordinary note loaded after it wraps at words again.
void RichEditTest::longUnbrokenTextRoundTrips_data() {
    QTest::addColumn<QString>("text");
    // 1 << 20 is 1,048,576 characters and 1 << 18 is 262,144. The first two alphabets offer no
    // place to break a line, since the space and hyphen in the second are the non-breaking kinds.
    // The third has a tab among its characters, so lines can be broken at many places.
    QTest::newRow("letters and digits") << unbrokenText(1 << 20);
    QTest::newRow("accents, Cyrillic, non-breaking spaces and hyphens")
        << unbrokenText(1 << 18, u"a\u00e9\u0416\u00a0\u2011");
    QTest::newRow("what RTF escapes, with places to break") << unbrokenText(1 << 18, u"a{}\\\t");
}

void RichEditTest::longUnbrokenTextRoundTrips() {
    QFETCH(QString, text);
    RichEdit first;
    first.setUrlDetection(true);
    QVERIFY(first.loadRtf(rtfOf(text)));
    QCOMPARE(first.plainText().size(), text.size());
    // plainText() turns non-breaking spaces into ordinary ones, so the expected text gets the same
    // change. The raw text compared further down keeps them apart.
    QVERIFY(first.plainText() == QString(text).replace(QChar::Nbsp, u' '));
    // The expected mode is worked out from the text: wrapping anywhere once a stretch without a
    // break reaches the limit, otherwise at words where possible. The same call is passed the
    // limit as the point at which it may stop counting.
    const QTextOption::WrapMode mode =
        qx::ui::LongestUnbrokenRun(text, qx::ui::kLongestUnbrokenRun) >= qx::ui::kLongestUnbrokenRun
            ? QTextOption::WrapAnywhere
            : QTextOption::WrapAtWordBoundaryOrAnywhere;
    QCOMPARE(first.wordWrapMode(), mode);
    const QByteArray saved = first.saveRtf();
    QCOMPARE(saved, rtfOf(text));

    RichEdit second;
    QVERIFY(second.loadRtf(saved));
    // toRawText() keeps non-breaking spaces as they are, so this check catches one that came back
    // from the RTF as an ordinary space, which plainText() would hide.
    QVERIFY(second.document()->toRawText() == first.document()->toRawText());
    QVERIFY(second.saveRtf() == saved);
    QCOMPARE(second.wordWrapMode(), mode);

    // The same editor is used again on purpose: the mode set for the long text must not stick when
    // a note of short words replaces it.
    QVERIFY(second.loadRtf(kFormattedNote));
    QCOMPARE(second.wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
}

void RichEditTest::longestUnbrokenRun_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("longest");  // with enough = 1000

    QTest::newRow("empty") << QString() << 0;
    // The stretches are "one " and "two " with 4 characters each and "three" with 5, so the
    // longest is 5. A break character counts with the stretch it ends.
    QTest::newRow("words: a space belongs to the word before") << "one two three" << 5;
    // The hyphen ends its stretch and belongs to it: "well-" and "known" both have 5 characters.
    QTest::newRow("a hyphen is a place to break") << "well-known" << 5;
    QTest::newRow("one long word") << QString(1500, u'x') << 1500;
    // 600 + 1 + 600 = 1201: the non-breaking space is counted like a letter and doesn't end the
    // stretch.
    QTest::newRow("non-breaking spaces join")
        << QString(600, u'x') + QChar(QChar::Nbsp) + QString(600, u'y') << 1201;
    QTest::newRow("ideographs break between each other")
        << unbrokenText(5000, u"\u4e00\u4e8c\u4e09\u56db") << 1;
    // 700 characters and the paragraph separator that ends them make 701; the 700 after it are a
    // stretch of their own.
    QTest::newRow("paragraph ends break")
        << QString(700, u'x') + QChar(QChar::ParagraphSeparator) + QString(700, u'y') << 701;
    QTest::newRow("the search stops at enough") << QString(5000, u'x') + " y" << 5001;
    // The text is looked at in parts of a few thousand characters.
    QTest::newRow("short words over many parts") << QString("abcdef ").repeated(5000) << 7;
    // The first 8000 characters are pairs of "a" and a space. The 3000 b's and the space after
    // them give 3001, and a count that started afresh at the end of a part would come out lower.
    QTest::newRow("a stretch across the end of a part")
        << QString("a ").repeated(4000) + QString(3000, u'b') + " c" << 3001;
    // 20000 x's and their space make 20001. The later stretch of 9000 is shorter and must not
    // replace that result.
    QTest::newRow("a stretch longer than a part")
        << "a " + QString(20000, u'x') + " y " + QString(9000, u'z') << 20001;
}

void RichEditTest::longestUnbrokenRun() {
    QFETCH(QString, text);
    QFETCH(int, longest);
    // With a limit the search may stop as soon as it has enough, so for long stretches any count
    // from the limit up is right. Below the limit nothing may be cut short and the count must be
    // exact.
    const int found = qx::ui::LongestUnbrokenRun(text, qx::ui::kLongestUnbrokenRun);
    if (longest >= qx::ui::kLongestUnbrokenRun)
        QVERIFY2(found >= qx::ui::kLongestUnbrokenRun, qPrintable(QString::number(found)));
    else
        QCOMPARE(found, longest);
    // No row comes near 1 << 30, so this call can't stop early and has to give the true longest
    // stretch.
    QCOMPARE(qx::ui::LongestUnbrokenRun(text, 1 << 30), longest);
}

// Typing that makes a stretch long enough switches the mode at once; taking it away gives word
// wrapping back once the editing pauses; a long stretch that stays keeps the mode.
void RichEditTest::wrapModeFollowsLongStretches() {
    constexpr int n = qx::ui::kLongestUnbrokenRun;
    RichEdit edit;
    edit.loadRtf(kFormattedNote);  // "Buy milk and bread" / "at the shop"
    QCOMPARE(edit.wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    QTextCursor c(edit.document());
    c.setPosition(3);  // after "Buy": the stretch is "Buy" and what is typed, up to the space
    // The stretch is now "Buy" (3), the x's (n - 14) and the space that follows (1): n - 10 in
    // all, still under the limit.
    c.insertText(QString(n - 14, u'x'));
    QCOMPARE(edit.wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    c.insertText(QString(9, u'y'));  // "Buy", the x and y and the space after: n - 1
    QCOMPARE(edit.wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    // One more character makes the stretch exactly n. The limit itself counts as long, and the
    // mode must change within the edit, without waiting for a pause.
    c.insertText("z");
    QCOMPARE(edit.wordWrapMode(), QTextOption::WrapAnywhere);

    // Shortened but still long: the mode stays after the pause.
    c.deletePreviousChar();
    // Taking away the z leaves n - 1, and 100 more make n + 99. Removing positions 50 to 60 then
    // brings it to n + 89, which is still over the limit.
    c.insertText(QString(100, u'z'));
    c.setPosition(50);
    c.setPosition(60, QTextCursor::KeepAnchor);
    c.removeSelectedText();
    // The return to word wrapping is decided after a pause in editing. The wait is meant to
    // outlast that pause, so that a mode wrongly given up would be seen.
    QTest::qWait(800);
    QCOMPARE(edit.wordWrapMode(), QTextOption::WrapAnywhere);

    // Broken in two by a space: words again.
    c.setPosition(500);
    // The space cuts the stretch of n + 89 into 501 characters, the space included, and the
    // remaining n - 411. With n at 1000 that is 501 and 589, both under the limit.
    c.insertText(" ");
    c.setPosition(20);
    c.deleteChar();
    // The change back comes with a delay, so the check is repeated until it holds or the time runs
    // out. The switch to wrapping anywhere is compared directly, because it has to be immediate.
    QTRY_COMPARE(edit.wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    QCOMPARE(edit.plainText().left(4), QString("Buyx"));

    // Two stretches joined by taking away the space between them.
    c.setPosition(static_cast<int>(edit.plainText().indexOf(u' ', 100)) + 1);
    c.deletePreviousChar();
    QCOMPARE(edit.wordWrapMode(), QTextOption::WrapAnywhere);
}

// A paste is looked at before it goes in; undoing it gives word wrapping back. Shown, the note
// ends with the bar it needs and its usual policy.
void RichEditTest::pastedLongTextWrapsAnywhere() {
    PastingEdit edit;
    edit.resize(200, 200);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    edit.loadRtf(kFormattedNote);
    // With the caret at the end the pasted text joins "shop", and the stretch is four characters
    // longer than the paste itself.
    edit.setCaretPosition(edit.plainText().size());
    const QString pasted = unbrokenText(100000);
    QMimeData data;
    data.setText(pasted);
    // The data is handed straight to the paste entry point, so the test neither needs nor changes
    // the system clipboard.
    edit.insertFromMimeData(&data);
    QCOMPARE(edit.wordWrapMode(), QTextOption::WrapAnywhere);
    QVERIFY(edit.plainText().endsWith("at the shop" + pasted));
    // The scroll bar's policy may differ for a time while the long text is laid out. The check
    // waits until it is back to "as needed", and after that the bar has to be visible because the
    // text is far taller than 200 pixels.
    QTRY_COMPARE(edit.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    QVERIFY(edit.verticalScrollBar()->isVisible());

    // The paste must be a single undo step. With the long stretch gone, both the wrap mode and the
    // scroll bar go back after a delay, hence the repeated checks.
    edit.undo();
    QCOMPARE(edit.plainText(), QString("Buy milk and bread\nat the shop"));
    QTRY_COMPARE(edit.wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    QTRY_VERIFY(!edit.verticalScrollBar()->isVisible());
}

// A long note, shown: laid out to its end with the scroll bar it needs, the bar's policy back to
// "as needed" afterwards, the caret at the start and the view at the top.
void RichEditTest::longNoteShowsOnce() {
    QWidget note;
    note.resize(137, 128);
    auto* edit = new RichEdit(&note);
    edit->setGeometry(3, 16, 129, 107);
    // The note is loaded before its window is shown, so the text meets its real width and the
    // scroll bar together at the first show.
    edit->loadRtf(rtfOf(unbrokenText(200000)));
    note.show();
    QVERIFY(QTest::qWaitForWindowExposed(&note));
    QTRY_COMPARE(edit->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    QVERIFY(edit->verticalScrollBar()->isVisible());
    QVERIFY(edit->verticalScrollBar()->maximum() > 100 * edit->viewport()->height());
    QCOMPARE(edit->verticalScrollBar()->value(), 0);
    QCOMPARE(edit->caretPosition(), 0);
    // The stretch wraps at the editor's edge: every line but the last fills the width and none
    // is wider.
    const QTextLayout* layout = edit->document()->begin().layout();
    // The width left for a line is the document's text width without its margin on either side.
    const qreal room = edit->document()->textWidth() - 2 * edit->document()->documentMargin();
    QVERIFY(layout->lineCount() > 1000);
    // Samples the first lines, one further down and the last but one; the last line is left out
    // since it may hold just a few characters. A line that overflowed would be wider than `room`,
    // and one broken too early would be under half of it.
    for (const int line : {0, 1, 500, layout->lineCount() - 2}) {
        const qreal width = layout->lineAt(line).naturalTextWidth();
        QVERIFY2(width <= room && width > room / 2,
                 qPrintable(QString("line %1: %2 of %3").arg(line).arg(width).arg(room)));
    }

    // A short note after it: no bar.
    edit->loadRtf(kFormattedNote);
    QTRY_VERIFY(!edit->verticalScrollBar()->isVisible());
    QCOMPARE(edit->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
}

void RichEditTest::findText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("needle");
    QTest::addColumn<int>("from");
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<int>("expected");

    // The positions used below: "Anna" at 5, "anna" at 16, "again." at 21, the paragraph end at
    // 27, "ANNA" at 28 and "!" at 32, for a length of 33. The paragraph end takes one position, as
    // it does in the document.
    const QString note = "Call Anna, then anna again.\nANNA!";
    QTest::newRow("case-sensitive first") << note << "Anna" << 0 << true << 5;
    QTest::newRow("case-sensitive skips other cases") << note << "Anna" << 6 << true << -1;
    QTest::newRow("case-insensitive from the start") << note << "anna" << 0 << false << 5;
    QTest::newRow("case-insensitive after the first") << note << "ANNA" << 6 << false << 16;
    QTest::newRow("in the next paragraph") << note << "ANNA" << 0 << true << 28;
    // `from` is included in the search, so a caller that wants the next match has to start behind
    // the one it has.
    QTest::newRow("match exactly at from") << note << "anna" << 16 << true << 16;
    QTest::newRow("at the very end") << note << "!" << 0 << true << 32;
    // 33 is the position after the last character. It is a valid place to start, but nothing
    // follows it.
    QTest::newRow("from the end") << note << "!" << 33 << true << -1;
    QTest::newRow("from beyond the end") << note << "A" << 1000 << false << -1;
    QTest::newRow("negative from counts from the start") << note << "Call" << -5 << true << 0;
    QTest::newRow("across a paragraph end") << note << "again.\nANNA" << 0 << true << 21;
    QTest::newRow("not there") << note << "Bob" << 0 << false << -1;
    // QString::indexOf would find an empty string at the starting position. The editor says -1
    // instead, so an empty needle never counts as a match.
    QTest::newRow("empty needle") << note << "" << 0 << false << -1;
    QTest::newRow("empty text") << ""
                                << "a" << 0 << false << -1;
    // "ß" is a single character and keeps its one position when case is ignored. A folding that
    // turned it into "ss" would put the word at 8 instead of 7.
    QTest::newRow("non-ascii case") << "Straße ÉCOLE"
                                    << "école" << 0 << false << 7;
}

void RichEditTest::findText() {
    QFETCH(QString, text);
    QFETCH(QString, needle);
    QFETCH(int, from);
    QFETCH(bool, caseSensitive);
    QFETCH(int, expected);

    RichEdit edit;
    // Plain text is enough here, because the search looks at characters and not at formats.
    edit.setPlainText(text);
    QCOMPARE(edit.findText(needle, from, caseSensitive), expected);
}

void RichEditTest::setSelection_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("position");

    // The text is "Hello world" (11 characters).
    QTest::newRow("inside") << 6 << 5 << 6 << 11;
    QTest::newRow("empty") << 3 << 0 << 3 << 3;
    // A negative length puts the caret before the anchor: from 5 the selection runs back to 0. The
    // anchor stays at `start`.
    QTest::newRow("backwards") << 5 << -5 << 5 << 0;
    QTest::newRow("past the end") << 6 << 100 << 6 << 11;
    QTest::newRow("start past the end") << 50 << 3 << 11 << 11;
    // The start is brought into the text first and the length added afterwards: -4 becomes 0 and
    // the caret lands on 2. Adding first would give -2 and an empty selection at 0.
    QTest::newRow("negative start") << -4 << 2 << 0 << 2;
    // 1 plus the largest int doesn't fit in an int, and the smallest int of the next row has no
    // positive counterpart. Both must be limited to the text without the sum or the sign change
    // overflowing.
    QTest::newRow("huge length") << 1 << std::numeric_limits<int>::max() << 1 << 11;
    QTest::newRow("huge negative length") << 4 << std::numeric_limits<int>::min() << 4 << 0;
}

void RichEditTest::setSelection() {
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(int, anchor);
    QFETCH(int, position);

    RichEdit edit;
    edit.setPlainText("Hello world");
    edit.setSelection(start, length);
    QCOMPARE(edit.textCursor().anchor(), anchor);
    QCOMPARE(edit.textCursor().position(), position);
    // caretPosition() is the moving end of the selection, so for a backwards selection it is the
    // smaller of the two positions.
    QCOMPARE(edit.caretPosition(), position);
}

void RichEditTest::replaceSelectionKeepsFormat() {
    RichEdit edit;
    edit.loadRtf(kFormattedNote);

    edit.setSelection(edit.findText("milk", 0, true), 4);
    edit.replaceSelection("cheese");
    QCOMPARE(edit.plainText(), QString("Buy cheese and bread\nat the shop"));
    QVERIFY(isBold(formatOf(edit, "cheese")));
    // The new word is longer than the one it replaces. Looking at its last character, the fifth
    // after the first, shows that the bold covers more than the four characters "milk" had.
    QVERIFY(isBold(formatAt(edit, edit.findText("cheese", 0, true) + 5)));
    QVERIFY(!edit.textCursor().hasSelection());
    // "Buy " ends at 4 and "cheese" has 6 characters, so the caret stands right behind the new
    // text.
    QCOMPARE(edit.caretPosition(), 10);

    // A selection that starts in red text and runs into the next paragraph.
    edit.setSelection(edit.findText("bread", 0, true), 8);
    edit.replaceSelection("rolls");
    QCOMPARE(edit.plainText(), QString("Buy cheese and rolls the shop"));
    QCOMPARE(formatOf(edit, "rolls").foreground().color(), QColor(Qt::red));

    // Nothing selected: inserted at the caret, with the caret's format.
    edit.setCaretPosition(0);
    edit.replaceSelection("Please ");
    QCOMPARE(edit.plainText(), QString("Please Buy cheese and rolls the shop"));
    QCOMPARE(edit.caretPosition(), 7);

    // Line breaks in the replacement make paragraphs.
    edit.setSelection(0, 7);
    // Two line breaks make three paragraphs. The second break stands at the end of the
    // replacement, so the text that followed the selection begins the third paragraph.
    edit.replaceSelection("1\n2\n");
    QCOMPARE(edit.document()->blockCount(), 3);
    QCOMPARE(edit.plainText(), QString("1\n2\nBuy cheese and rolls the shop"));
}

// The note window fills in placeholders one at a time: find, select, replace.
void RichEditTest::replaceFirstPlaceholder() {
    RichEdit edit;
    edit.loadRtf("{\\rtf1\\ansi\\pard Time: {\\b <TIME>}, again <TIME>\\par}");
    const int at = edit.findText("<TIME>", 0, true);
    QCOMPARE(at, 6);
    edit.setSelection(at, 6);
    edit.replaceSelection("12:30");
    QCOMPARE(edit.plainText(), QString("Time: 12:30, again <TIME>"));
    QVERIFY(isBold(formatOf(edit, "12:30")));
    QVERIFY(!isBold(formatOf(edit, "<TIME>")));
    // "12:30" is one character shorter than the placeholder it replaced: 6 + 5 for the time and 8
    // for ", again " put the second placeholder at 19. A caller has to search again rather than
    // reuse positions found before a replacement.
    QCOMPARE(edit.findText("<TIME>", 0, true), 19);
}

void RichEditTest::caretPosition() {
    RichEdit edit;
    edit.setPlainText("one\ntwo");
    // The text has 7 characters, the paragraph end included. 4 is the start of the second
    // paragraph, 7 the very end, 99 is brought down to 7 and -3 up to 0.
    for (const auto& [asked, expected] : {std::pair{4, 4}, {0, 0}, {7, 7}, {99, 7}, {-3, 0}}) {
        // A selection is set each time, so that the check below shows setCaretPosition() dropping
        // it.
        edit.setSelection(1, 2);
        edit.setCaretPosition(asked);
        QCOMPARE(edit.caretPosition(), expected);
        QVERIFY(!edit.textCursor().hasSelection());
    }
}

void RichEditTest::findAndReplaceDialog() {
    RichEdit edit;
    QStringList told;
    // The notifier takes the messages meant for the user and collects them, so the test can
    // compare them.
    edit.setNotifier([&](const QString& message) { told << message; });
    edit.setPlainText("red Red RED\nred");

    QDialog* dialog = edit.showReplaceDialog();
    QVERIFY(dialog->isVisible());
    // The dialog must not be modal: the call returns while it is open, and the user can go on
    // working in the note. This test depends on that too, as it clicks the dialog and reads the
    // editor in turn.
    QVERIFY(!dialog->isModal());
    auto* what = dialog->findChild<QLineEdit*>("findWhat");
    auto* with = dialog->findChild<QLineEdit*>("replaceWith");
    auto* matchCase = dialog->findChild<QCheckBox*>("matchCase");
    auto* findNext = dialog->findChild<QPushButton*>("findNext");
    auto* replace = dialog->findChild<QPushButton*>("replace");
    auto* replaceAll = dialog->findChild<QPushButton*>("replaceAll");
    QVERIFY(what && with && matchCase && findNext && replace && replaceAll);
    QVERIFY(!findNext->isEnabled());  // nothing to find yet

    what->setText("Red");
    with->setText("blue");
    // With case respected the "red" at 0 is passed over and the match is "Red" at 4 to 7. Without
    // this line the first match would be at 0.
    matchCase->setChecked(true);
    QTest::mouseClick(findNext, Qt::LeftButton);
    QCOMPARE(edit.textCursor().selectionStart(), 4);
    QCOMPARE(edit.textCursor().selectionEnd(), 7);

    // Replace takes the match found and moves on; there is no second "Red".
    QTest::mouseClick(replace, Qt::LeftButton);
    QCOMPARE(edit.plainText(), QString("red blue RED\nred"));
    QCOMPARE(told, QStringList{"Cannot find \"Red\"."});

    matchCase->setChecked(false);
    // Case is ignored now, so "red", "RED" and the "red" of the second paragraph all match. The
    // "blue" from the single replacement stays.
    QTest::mouseClick(replaceAll, Qt::LeftButton);
    QCOMPARE(edit.plainText(), QString("blue blue blue\nblue"));

    // Earlier messages are dropped, so that the comparison below holds just the two from the
    // search that fails and the replacement that fails.
    told.clear();
    what->setText("green");
    QTest::mouseClick(findNext, Qt::LeftButton);
    QTest::mouseClick(replaceAll, Qt::LeftButton);
    QCOMPARE(told, (QStringList{"Cannot find \"green\".", "Cannot find \"green\"."}));

    // Find shows the same dialog without the replace row, filled from the selection.
    edit.setSelection(5, 4);
    QCOMPARE(edit.showFindDialog(), dialog);
    QCOMPARE(what->text(), QString("blue"));
    QVERIFY(!with->isVisible());
    QVERIFY(!replaceAll->isVisible());
    QCOMPARE(dialog->windowTitle(), QString("Find"));
}

void RichEditTest::replaceAllIsOneUndoStep() {
    RichEdit edit;
    edit.setNotifier([](const QString&) {});
    edit.loadRtf("{\\rtf1\\ansi\\pard a-a {\\i a}-A\\par}");
    // "a-a a-A" has four matches when case is ignored. Each replacement starts with the text
    // looked for, so the search must go on behind it, or it would never end.
    QCOMPARE(edit.replaceAll("a", "aa", false), 4);  // the replacement holds what is looked for
    QCOMPARE(edit.plainText(), QString("aa-aa aa-aa"));
    // After the replacement the text is "aa-aa aa-aa": 5 is the plain space and 6 the first letter
    // of the italic match. Each replacement takes the format of its own match and not that of its
    // neighbour.
    QVERIFY(!formatAt(edit, 5).fontItalic());
    QVERIFY(formatAt(edit, 6).fontItalic());
    // A single undo has to take back all four replacements, the capital A included.
    edit.undo();
    QCOMPARE(edit.plainText(), QString("a-a a-A"));
    QCOMPARE(edit.replaceAll("zzz", "y", true), 0);
}

// The matches are those of a search from the start that goes on after each replacement.
void RichEditTest::replaceAllMatchesAsASearchFromTheStart_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("with");
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("count");

    // The matches are at 0 and 2; the one at 1 overlaps the first and isn't taken. The fifth
    // character is left over, which gives "bba".
    QTest::newRow("overlapping matches") << "aaaaa"
                                         << "aa"
                                         << "b" << true << "bba" << 2;
    QTest::newRow("the replacement holds the text") << "abab"
                                                    << "ab"
                                                    << "abab" << true << "abababab" << 2;
    // The match holds a paragraph end, so replacing it joins the two paragraphs. The undo further
    // down has to split them again.
    QTest::newRow("a match across the end of a paragraph") << "ab\ncd"
                                                           << "b\nc"
                                                           << "X" << true << "aXd" << 1;
    QTest::newRow("case-insensitive") << "Aa aA"
                                      << "aa"
                                      << "-" << false << "- -" << 2;
    QTest::newRow("removal") << "x.y.z"
                             << "."
                             << "" << true << "xyz" << 2;
    // 20000 replacements, each making the text one character longer. An approach that searched or
    // laid out the whole text anew for each of them would be noticeably slow here.
    QTest::newRow("every character of a long text")
        << QString(20000, u'q') << "q"
        << "rs" << true << QString("rs").repeated(20000) << 20000;
}

void RichEditTest::replaceAllMatchesAsASearchFromTheStart() {
    QFETCH(QString, text);
    QFETCH(QString, what);
    QFETCH(QString, with);
    QFETCH(bool, caseSensitive);
    QFETCH(QString, result);
    QFETCH(int, count);
    RichEdit edit;
    edit.setNotifier([](const QString&) {});
    edit.setPlainText(text);
    QCOMPARE(edit.replaceAll(what, with, caseSensitive), count);
    QCOMPARE(edit.plainText(), result);
    edit.undo();
    QCOMPARE(edit.plainText(), text);
}

// ---------------------------------------------------------------------------------------------
// Web addresses.

void RichEditTest::webAddresses_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");  // "address as written => url to open"

    QTest::newRow("http with path and query")
        << "see http://example.com/a/b?x=1&y=2#top now"
        << QStringList{"http://example.com/a/b?x=1&y=2#top => http://example.com/a/b?x=1&y=2#top"};
    // A full stop right after an address ends the sentence and isn't part of the address.
    QTest::newRow("https ending a sentence")
        << "Read https://example.org/news."
        << QStringList{"https://example.org/news => https://example.org/news"};
    QTest::newRow("www gets http")
        << "(www.example.org)" << QStringList{"www.example.org => http://www.example.org"};
    QTest::newRow("ftp and file")
        << "ftp://files.example.net/pub, file:///home/me/todo.txt"
        << QStringList{"ftp://files.example.net/pub => ftp://files.example.net/pub",
                       "file:///home/me/todo.txt => file:///home/me/todo.txt"};
    QTest::newRow("upper-case scheme")
        << "HTTP://EXAMPLE.COM!" << QStringList{"HTTP://EXAMPLE.COM => HTTP://EXAMPLE.COM"};
    // The closing bracket stays because its partner is inside the address. The full stop after it
    // is dropped.
    QTest::newRow("brackets the address opened stay")
        << "https://en.wikipedia.org/wiki/Foo_(bar)."
        << QStringList{
               "https://en.wikipedia.org/wiki/Foo_(bar) => "
               "https://en.wikipedia.org/wiki/Foo_(bar)"};
    QTest::newRow("angle brackets and quotes end it")
        << "<https://example.com> \"www.example.net\""
        << QStringList{"https://example.com => https://example.com",
                       "www.example.net => http://www.example.net"};
    QTest::newRow("bare e-mail gets mailto")
        << "mail john.doe@example.co.uk, please"
        << QStringList{"john.doe@example.co.uk => mailto:john.doe@example.co.uk"};
    // The part after "mailto:" would pass as an e-mail address by itself. It must be found once,
    // with the prefix, and not get a second "mailto:".
    QTest::newRow("mailto once, not twice")
        << "mailto:anna@example.com"
        << QStringList{"mailto:anna@example.com => mailto:anna@example.com"};
    QTest::newRow("user in a web address is not an e-mail")
        << "http://user@host.example.com/x"
        << QStringList{"http://user@host.example.com/x => http://user@host.example.com/x"};
    QTest::newRow("two on one line, tab between")
        << "www.a.com\tb@c.de"
        << QStringList{"www.a.com => http://www.a.com", "b@c.de => mailto:b@c.de"};
    // U+2028 is a line break inside a paragraph, so both lines arrive in one search. The address
    // must stop there all the same.
    QTest::newRow("a line break ends it")
        << QString("http://a.com\u2028next") << QStringList{"http://a.com => http://a.com"};
    QTest::newRow("nothing after the prefix")
        << "www. and http:// and mailto: alone" << QStringList{};
    QTest::newRow("not addresses")
        << "example.com a@b user@localhost 1.5@x.y awww.b.com" << QStringList{};
    // None of the brackets has a partner in the address, so all 20000 are dropped. The row is long
    // enough for a bracket count repeated at each step to show as a delay.
    QTest::newRow("a long row of closing brackets after it")
        << "see http://x.com/" + QString(20000, u')')
        << QStringList{"http://x.com/ => http://x.com/"};
    // The address opens one bracket, in "f(x", and keeps one closing bracket. The two further
    // brackets and the full stop are dropped.
    QTest::newRow("closing brackets past the ones it opened")
        << "(see http://a.com/f(x)))." << QStringList{"http://a.com/f(x) => http://a.com/f(x)"};
    QTest::newRow("empty") << "" << QStringList{};
}

void RichEditTest::webAddresses() {
    QFETCH(QString, text);
    QFETCH(QStringList, expected);

    QStringList found;
    for (const WebAddress& a : qx::ui::FindWebAddresses(text))
        found << text.mid(a.start, a.length) + " => " + a.url;
    QCOMPARE(found, expected);

    // The editor marks the same ones, each over exactly its characters.
    RichEdit edit;
    // The text goes in while detection is off, and there must be no links yet. Turning detection
    // on then has to search the text already there, without waiting for an edit, and turning it
    // off has to remove the links and their marks.
    edit.setPlainText(text);
    QVERIFY(edit.links().isEmpty());
    QVERIFY(edit.extraSelections().isEmpty());
    edit.setUrlDetection(true);
    QCOMPARE(edit.links().size(), expected.size());
    const auto marks = edit.extraSelections();
    QCOMPARE(marks.size(), expected.size());
    for (qsizetype i = 0; i < marks.size(); ++i) {
        QCOMPARE(marks[i].cursor.selectedText() + " => " + edit.links()[i].url, expected[i]);
        QCOMPARE(marks[i].format.foreground().color(), QColor(Qt::blue));
        QVERIFY(marks[i].format.fontUnderline());
    }
    edit.setUrlDetection(false);
    QVERIFY(edit.links().isEmpty());
    QVERIFY(edit.extraSelections().isEmpty());
}

// Positions are the document's, and they follow edits made before a link.
void RichEditTest::linksAcrossParagraphs() {
    RichEdit edit;
    edit.setUrlDetection(true);
    edit.setPlainText("first www.one.com\nsecond http://two.com");
    // The first paragraph has 17 characters and its end takes one more, so the second starts at
    // 18. "second " adds 7, which puts the address at 25.
    QCOMPARE(edit.links(),
             (QList<WebAddress>{{6, 11, "http://www.one.com"}, {25, 14, "http://two.com"}}));
    edit.setCaretPosition(0);
    edit.textCursor().insertText(">> ");
    // The three characters typed at the start move both links by 3, although the second link's
    // paragraph wasn't touched.
    QCOMPARE(edit.links().value(0).start, 9);
    QCOMPARE(edit.links().value(1).start, 28);

    // The first address is at 9 now, so 12 and 2 cover the "." and the "o" behind "www". Neither
    // "www" nor "ne.com" is an address by itself, so that link has to go.
    edit.setSelection(12, 2);  // "www.one.com" becomes "www ne.com"
    edit.replaceSelection(" ");
    QCOMPARE(edit.links().size(), 1);
    QCOMPARE(edit.links().value(0).url, QString("http://two.com"));
}

// Only the paragraphs an edit touches are searched again; whatever the edits, the links and
// their marks are those a search of the whole text finds.
void RichEditTest::linksFollowEdits() {
    RichEdit edit;
    edit.setUrlDetection(true);
    edit.setPlainText(
        "Write to ann@example.com or see www.example.org/a_(b).\n"
        "\n"
        "http://one.example.net, ftp://two.example.net and mailto:bo@example.de\n"
        "nothing here\n"
        "last: https://example.com/x?y=1");
    // The pieces are chosen to make, lengthen, cut and join addresses: prefixes without a host,
    // hosts without a prefix, brackets, full stops, and the two kinds of line break.
    const QStringList pieces = {" ",      "www.",   "x",      "@ex.com", "\n", "http://z.io",
                                ".",      ")",      "(",      "mail",    "\t", "example.org ",
                                "\u2028", "https:", "//q.de", "a@b.cd"};
    // The fixed seed gives the same 400 edits on each run, so a failing step can be reached again.
    QRandomGenerator random(11);
    for (int step = 0; step < 400; ++step) {
        const int length = static_cast<int>(edit.plainText().size());
        QTextCursor c(edit.document());
        // Adding 1 includes the end of the text, where appending and joining to the last address
        // happen.
        const int at = random.bounded(length + 1);
        c.setPosition(at);
        // Of six equally likely numbers, two insert, one deletes up to 5 characters, one replaces
        // up to 3, one makes two edits in one block and the last undoes a step if there is one.
        switch (random.bounded(6)) {
            case 0:
            case 1:
                c.insertText(pieces[random.bounded(int(pieces.size()))]);
                break;
            case 2:
                c.setPosition(std::min(length, at + random.bounded(6)), QTextCursor::KeepAnchor);
                c.removeSelectedText();
                break;
            case 3:
                c.setPosition(std::min(length, at + random.bounded(4)), QTextCursor::KeepAnchor);
                c.insertText(pieces[random.bounded(int(pieces.size()))]);
                break;
            case 4: {
                // Several edits as one, laid out and told once.
                c.beginEditBlock();
                c.insertText(pieces[random.bounded(int(pieces.size()))]);
                // The second place is at or before the first, in the part the first insertion
                // didn't move, so it is valid without reading the length again. The editor thus
                // hears of one change that spans both places.
                c.setPosition(random.bounded(at + 1));
                c.insertText(pieces[random.bounded(int(pieces.size()))]);
                c.endEditBlock();
                break;
            }
            default:
                if (edit.document()->isUndoAvailable()) edit.undo();
                break;
        }
        // The whole text is searched afresh after each step and serves as the answer. Links and
        // marks are compared separately, since one could be updated without the other.
        const QStringList expected = allLinks(edit);
        QCOMPARE(shownLinks(edit), expected);
        QCOMPARE(markedLinks(edit), expected);
    }
}

void RichEditTest::linkHighlightIsNotSaved() {
    RichEdit edit;
    edit.setUrlDetection(true);
    edit.loadRtf("{\\rtf1\\ansi\\pard Visit www.example.com or write to a@example.com\\par}");
    QCOMPARE(edit.links().size(), 2);
    const QByteArray saved = edit.saveRtf();
    // The marks are drawn by the widget over the text and must not become character formats.
    // Underlining or a colour table in the saved RTF would show that they had.
    QVERIFY2(!saved.contains("\\ul"), saved.constData());
    QVERIFY2(!saved.contains("colortbl"), saved.constData());
    QVERIFY(!formatOf(edit, "www").fontUnderline());
    QVERIFY(!formatOf(edit, "www").hasProperty(QTextFormat::ForegroundBrush));
}

// Highlights and link marks show together, each kept when the other changes; highlights move
// with edits and are never saved.
void RichEditTest::highlightsBesideLinks() {
    RichEdit edit;
    edit.setUrlDetection(true);
    edit.loadRtf("{\\rtf1\\ansi\\pard See www.example.com for the cafe\\par}");
    QCOMPARE(edit.links().size(), 1);
    using Ranges = QList<std::pair<int, int>>;
    // "See " takes 4 characters, the address 15 and " for the " 9, so "cafe" starts at 28 and the
    // text ends at 32.
    edit.setHighlights({{0, 3}, {28, 4}, {100, 2}});  // the last is past the text: left out
    QCOMPARE(edit.highlights(), (Ranges{{0, 3}, {28, 4}}));
    const auto marksOf = [&edit] {
        QStringList out;
        for (const QTextEdit::ExtraSelection& s : edit.extraSelections())
            out << s.cursor.selectedText() + (s.format.fontUnderline() ? " link" : " found");
        return out;
    };
    // Highlights come first in the list and links after them, whatever their order in the text.
    // markedLinks() pairs marks with links by index and so can't be used while highlights are set.
    QCOMPARE(marksOf(), (QStringList{"See found", "cafe found", "www.example.com link"}));
    // Text typed before them: the links are found again, the highlights move along.
    QTextCursor c(edit.document());
    // The cursor is at 0, exactly where the first highlight starts. The six characters must push
    // that highlight to 6 and not become part of it; the second moves from 28 to 34.
    c.insertText(QStringLiteral("Note: "));
    QCOMPARE(edit.highlights(), (Ranges{{6, 3}, {34, 4}}));
    QCOMPARE(marksOf(), (QStringList{"See found", "cafe found", "www.example.com link"}));
    QVERIFY(!edit.saveRtf().contains("colortbl"));
    QVERIFY(!formatOf(edit, "cafe").hasProperty(QTextFormat::BackgroundBrush));
    edit.setHighlights({});
    QCOMPARE(marksOf(), QStringList{"www.example.com link"});
}

void RichEditTest::linkClick_data() {
    QTest::addColumn<bool>("detection");
    QTest::addColumn<QString>("target");  // the text clicked on
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("drag");  // pixels between press and release
    // An empty string here means that the click must open nothing.
    QTest::addColumn<QString>("opened");

    QTest::newRow("plain click") << true << "example" << 0 << 0 << "http://www.example.com";
    QTest::newRow("ctrl+click") << true << "www" << int(Qt::ControlModifier) << 0
                                << "http://www.example.com";
    QTest::newRow("e-mail") << true << "bob" << 0 << 0 << "mailto:bob@example.org";
    QTest::newRow("shift+click selects") << true << "example" << int(Qt::ShiftModifier) << 0 << "";
    QTest::newRow("drag selects") << true << "example" << 0 << 40 << "";
    QTest::newRow("text beside a link") << true << "Go" << 0 << 0 << "";
    QTest::newRow("detection off") << false << "example" << 0 << 0 << "";
}

void RichEditTest::linkClick() {
    QFETCH(bool, detection);
    QFETCH(QString, target);
    QFETCH(int, modifiers);
    QFETCH(int, drag);
    QFETCH(QString, opened);

    const auto edit = shownEditor();
    QStringList calls;
    // The opener set here records the address in place of opening it, so the test starts no
    // browser or mail program.
    edit->setLinkOpener([&](const QString& url) { calls << url; });
    edit->setUrlDetection(detection);
    edit->setPlainText("Go to www.example.com today\nor bob@example.org");

    // Aims at the second character of the target, so that the point lies inside the word and not
    // at its edge.
    const QPoint at = pointOf(*edit, edit->findText(target, 0, true) + 1);
    const auto keys = Qt::KeyboardModifiers(modifiers);
    sendMouse(edit->viewport(), QEvent::MouseButtonPress, at, Qt::LeftButton, keys);
    // The pointer is moved with the button held before the release, 40 pixels to the left. The
    // press is still on the link, so the distance is what tells a selection from a click.
    if (drag != 0)
        sendMouse(edit->viewport(), QEvent::MouseMove, at - QPoint(drag, 0), Qt::LeftButton, keys);
    sendMouse(edit->viewport(), QEvent::MouseButtonRelease, at - QPoint(drag, 0), Qt::LeftButton,
              keys);
    QCOMPARE(calls, opened.isEmpty() ? QStringList{} : QStringList{opened});

    // A right click never opens.
    calls.clear();
    sendMouse(edit->viewport(), QEvent::MouseButtonPress, at, Qt::RightButton);
    sendMouse(edit->viewport(), QEvent::MouseButtonRelease, at, Qt::RightButton);
    QVERIFY(calls.isEmpty());
}

void RichEditTest::pointingHandOverLinks() {
    const auto edit = shownEditor();
    edit->setPlainText("Go to www.example.com today");
    const QPoint onLink = pointOf(*edit, edit->findText("example", 0, true));
    const QPoint offLink = pointOf(*edit, edit->findText("today", 0, true));
    // Same line, but right of the last character. The nearest text position there is the end of
    // the line, so the editor must check that the pointer is really over a character and not just
    // take the nearest one.
    const QPoint pastLineEnd(edit->viewport()->width() - 5, offLink.y());

    sendMouse(edit->viewport(), QEvent::MouseMove, onLink, Qt::NoButton);
    QCOMPARE(edit->viewport()->cursor().shape(), Qt::IBeamCursor);  // detection is off

    edit->setUrlDetection(true);
    // The pointer goes back to the link between the two other places, so both ways of leaving it
    // start from the pointing hand.
    const std::pair<QPoint, Qt::CursorShape> moves[] = {
        {onLink, Qt::PointingHandCursor},
        {offLink, Qt::IBeamCursor},
        {onLink, Qt::PointingHandCursor},
        {pastLineEnd, Qt::IBeamCursor},
    };
    for (const auto& [point, shape] : moves) {
        sendMouse(edit->viewport(), QEvent::MouseMove, point, Qt::NoButton);
        QCOMPARE(edit->viewport()->cursor().shape(), shape);
    }
    edit->setUrlDetection(false);
    QCOMPARE(edit->viewport()->cursor().shape(), Qt::IBeamCursor);
}

// ---------------------------------------------------------------------------------------------
// Editing by the user.

void RichEditTest::textEdited() {
    const auto edit = shownEditor();
    QSignalSpy edited(edit.get(), &RichEdit::textEdited);

    // Loading, link detection, the background, a selection and a caret move all change the
    // editor's state or looks but not the note, so none of them may give the signal.
    edit->loadRtf(kFormattedNote);
    edit->setUrlDetection(true);
    edit->setBackgroundColor(Qt::yellow);
    edit->setSelection(0, 3);
    edit->setCaretPosition(4);
    QCOMPARE(edited.count(), 0);

    QTest::keyClicks(edit.get(), "abc");
    // One signal for each character typed. The caret was at 4, so the letters land between "Buy "
    // and "milk".
    QCOMPARE(edited.count(), 3);
    QCOMPARE(edit->plainText(), QString("Buy abcmilk and bread\nat the shop"));

    edited.clear();
    edit->setSelection(0, 3);
    QTest::keyClick(edit.get(), Qt::Key_B, Qt::ControlModifier);  // formatting is an edit too
    QVERIFY(edited.count() > 0);

    edited.clear();
    edit->loadRtf("{\\rtf1 other}");
    QCOMPARE(edited.count(), 0);
    edit->setSelection(0, 5);
    // Replacing text from code counts as an edit, unlike loading. Whoever listens to textEdited
    // hears of both typing and replacements.
    edit->replaceSelection("x");
    QVERIFY(edited.count() > 0);
}

void RichEditTest::keys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("check");

    QTest::newRow("ctrl+b") << int(Qt::Key_B) << "bold";
    QTest::newRow("ctrl+i") << int(Qt::Key_I) << "italic";
    QTest::newRow("ctrl+u") << int(Qt::Key_U) << "underline";
}

// A style key turns the style on over the selection, and off again when all of it has it.
void RichEditTest::keys() {
    QFETCH(int, key);
    QFETCH(QString, check);
    // Picks the property to check by the row's name. Anything other than "bold" or "italic" is
    // checked as underline, so a new row needs a branch of its own here.
    const auto has = [&](const QTextCharFormat& f) {
        if (check == "bold") return isBold(f);
        if (check == "italic") return f.fontItalic();
        return f.underlineStyle() == QTextCharFormat::SingleUnderline;
    };

    const auto edit = shownEditor();
    edit->loadRtf("{\\rtf1\\ansi\\pard plain {\\b\\i\\ul styled}\\par}");
    // "plain " is 6 characters, so the selection ends after "sty" and position 9, the "l", lies
    // outside. The style is on for part of the selection, which must count as off: the first key
    // press turns it on for all of it.
    edit->setSelection(0, 9);  // "plain sty", partly styled
    QTest::keyClick(edit.get(), Qt::Key(key), Qt::ControlModifier);
    QVERIFY(has(formatAt(*edit, 0)));
    QVERIFY(has(formatAt(*edit, 8)));
    QVERIFY(has(formatAt(*edit, 9)));
    QTest::keyClick(edit.get(), Qt::Key(key), Qt::ControlModifier);
    QVERIFY(!has(formatAt(*edit, 0)));
    QVERIFY(!has(formatAt(*edit, 8)));
    QVERIFY(has(formatAt(*edit, 9)));  // outside the selection

    // Nothing selected: what is typed next.
    edit->setCaretPosition(5);
    QTest::keyClick(edit.get(), Qt::Key(key), Qt::ControlModifier);
    QTest::keyClicks(edit.get(), "X");
    QVERIFY(has(formatOf(*edit, "X")));
    QVERIFY(!has(formatAt(*edit, 4)));

    // Undo and redo by key.
    QTest::keyClick(edit.get(), Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(!edit->plainText().contains("X"));
    QTest::keyClick(edit.get(), Qt::Key_Y, Qt::ControlModifier);
    QVERIFY(edit->plainText().contains("X"));
}

void RichEditTest::contextMenuItems() {
    RichEdit edit;
    // The caller owns the menu, so it goes into a unique_ptr.
    const std::unique_ptr<QMenu> menu(edit.createContextMenu());
    QCOMPARE(labels(*menu), (QStringList{"Undo", "Redo", "-", "Cut", "Copy", "Paste", "Delete", "-",
                                         "Select All", "-", "Format", "-", "Find...", "Replace...",
                                         "-", "Insert Picture...", "Edit Note Text..."}));
    QMenu* format = findAction(*menu, "Format")->menu();
    QVERIFY(format);
    QCOMPARE(
        labels(*format),
        (QStringList{"Font...", "-", "Bold", "Italic", "Underline", "Strikeout", "Text Colour...",
                     "-", "Align Left", "Centre", "Align Right", "Justify", "-", "Bullet List"}));
    QCOMPARE(findAction(*menu, "Bold")->shortcut(), QKeySequence("Ctrl+B"));
    QCOMPARE(findAction(*menu, "Find...")->shortcut(), QKeySequence("Ctrl+F"));
    QCOMPARE(findAction(*menu, "Replace...")->shortcut(), QKeySequence("Ctrl+H"));
    QCOMPARE(findAction(*menu, "Redo")->shortcut(), QKeySequence("Ctrl+Y"));
    QVERIFY(!findAction(*menu, "Insert Picture...")->toolTip().isEmpty());

    // The keys for Find and Replace open the dialog.
    const auto shown = shownEditor();
    // This editor is a second one and is shown, so the dialog it opens can be checked for
    // visibility.
    QTest::keyClick(shown.get(), Qt::Key_F, Qt::ControlModifier);
    QDialog* dialog = shown->findChild<QDialog*>("searchDialog");
    QVERIFY(dialog && dialog->isVisible());
    QVERIFY(!dialog->findChild<QLineEdit*>("replaceWith")->isVisible());
    // Ctrl+H turns the open search dialog into the replace dialog instead of making a second one;
    // `dialog` is still the pointer found after Ctrl+F.
    QTest::keyClick(shown.get(), Qt::Key_H, Qt::ControlModifier);
    QVERIFY(dialog->findChild<QLineEdit*>("replaceWith")->isVisible());
    QCOMPARE(dialog->windowTitle(), QString("Replace"));

    // A tab is text, not a move to the next control.
    shown->setFocus();
    QTest::keyClick(shown.get(), Qt::Key_Tab);
    QCOMPARE(shown->plainText(), QString("\t"));
}

void RichEditTest::contextMenuFormats_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("check");

    QTest::newRow("bold") << "Bold"
                          << "bold";
    QTest::newRow("italic") << "Italic"
                            << "italic";
    QTest::newRow("underline") << "Underline"
                               << "underline";
    QTest::newRow("strikeout") << "Strikeout"
                               << "strike";
    QTest::newRow("centre") << "Centre"
                            << "center";
    QTest::newRow("align right") << "Align Right"
                                 << "right";
    QTest::newRow("justify") << "Justify"
                             << "justify";
}

// Each format item applies to the selection, shows as checked there, and survives saving.
void RichEditTest::contextMenuFormats() {
    QFETCH(QString, item);
    QFETCH(QString, check);
    // Character formats are read at `pos` and alignments from the paragraph around it. The last
    // line serves "justify" and any unknown name, so a new row needs its own branch.
    const auto has = [&](const RichEdit& e, int pos) {
        const QTextCharFormat f = formatAt(e, pos);
        const Qt::Alignment a =
            e.document()->findBlock(pos).blockFormat().alignment() & Qt::AlignHorizontal_Mask;
        if (check == "bold") return isBold(f);
        if (check == "italic") return f.fontItalic();
        if (check == "underline") return f.fontUnderline();
        if (check == "strike") return f.fontStrikeOut();
        if (check == "center") return a == Qt::AlignHCenter;
        if (check == "right") return a == Qt::AlignRight;
        return a == Qt::AlignJustify;
    };

    RichEdit edit;
    edit.setPlainText("first line\nsecond line");
    // The selection covers a few letters of the first paragraph. A character format applies to
    // those, an alignment to the whole paragraph, and position 2 shows either.
    edit.setSelection(2, 4);
    std::unique_ptr<QMenu> menu(edit.createContextMenu());
    QAction* a = findAction(*menu, item);
    QVERIFY(a && a->isEnabled());
    QVERIFY(!a->isChecked());
    a->trigger();
    QVERIFY(has(edit, 2));
    // The menu was made before the change, and the action has to show the new state without a new
    // menu.
    QVERIFY(a->isChecked());
    QVERIFY(!has(edit, 12));  // the second paragraph is not touched

    RichEdit reloaded;
    reloaded.loadRtf(edit.saveRtf());
    QVERIFY(has(reloaded, 2));

    // The alignments are one group: Align Left brings the paragraph back.
    if (a->actionGroup()) {
        findAction(*menu, "Align Left")->trigger();
        QVERIFY(!a->isChecked());
    } else {
        a->trigger();
        QVERIFY(!a->isChecked());
    }
    QVERIFY(!has(edit, 2));
}

void RichEditTest::contextMenuEnabledStates() {
    RichEdit edit;
    edit.loadRtf("{\\rtf1 some text}");
    // A new menu for each question gives the state as it is at that moment.
    const auto enabled = [&](const QString& item) {
        const std::unique_ptr<QMenu> menu(edit.createContextMenu());
        return findAction(*menu, item)->isEnabled();
    };
    QVERIFY(!enabled("Undo"));
    QVERIFY(!enabled("Cut"));
    QVERIFY(!enabled("Copy"));
    QVERIFY(!enabled("Delete"));
    QVERIFY(enabled("Select All"));

    edit.setSelection(0, 4);
    QVERIFY(enabled("Cut"));
    QVERIFY(enabled("Copy"));
    QVERIFY(enabled("Delete"));

    std::unique_ptr<QMenu> menu(edit.createContextMenu());
    findAction(*menu, "Delete")->trigger();
    QCOMPARE(edit.plainText(), QString(" text"));
    QVERIFY(enabled("Undo"));
    QVERIFY(!enabled("Redo"));
    // This menu was made before the deletion, when there was nothing to undo. QAction ignores
    // trigger() while disabled, so the text comes back only if the actions of an existing menu
    // follow the editor.
    findAction(*menu, "Undo")->trigger();
    QCOMPARE(edit.plainText(), QString("some text"));
    QVERIFY(enabled("Redo"));

    menu.reset(edit.createContextMenu());
    findAction(*menu, "Select All")->trigger();
    findAction(*menu, "Copy")->trigger();
    // Drops the selection and puts the caret at the end of the 9 characters, so the paste adds to
    // the text instead of replacing it. The menu is made again because Paste depends on what has
    // been copied.
    edit.setCaretPosition(9);
    menu.reset(edit.createContextMenu());
    QVERIFY(findAction(*menu, "Paste")->isEnabled());
    findAction(*menu, "Paste")->trigger();
    QCOMPARE(edit.plainText(), QString("some textsome text"));

    // A read-only note can still be copied from, while cutting and formatting are off even with a
    // selection.
    edit.setReadOnly(true);
    edit.setSelection(0, 4);
    QVERIFY(!enabled("Cut"));
    QVERIFY(!enabled("Bold"));
    QVERIFY(enabled("Copy"));
}

void RichEditTest::bullets() {
    const auto edit = shownEditor();
    const QString longLine = "a paragraph long enough to wrap in a note of this width, and more";
    edit->setPlainText("one\n" + longLine + "\nthree");
    const QByteArray before = edit->saveRtf();
    // Covers part of "one" and the first three characters of the second paragraph. Any paragraph
    // the selection touches gets a bullet as a whole; "three" isn't touched.
    edit->setSelection(1, 6);  // from "one" into the second paragraph
    std::unique_ptr<QMenu> menu(edit->createContextMenu());
    QAction* bullets = findAction(*menu, "Bullet List");

    bullets->trigger();
    // A bullet is real text, the bullet character and a tab at the start of the paragraph, so it
    // counts in plainText() and in positions.
    QCOMPARE(edit->plainText(), "\u2022\tone\n\u2022\t" + longLine + "\nthree");
    QVERIFY(bullets->isChecked());
    const QTextBlock second = edit->document()->findBlockByNumber(1);
    QCOMPARE(second.blockFormat().leftMargin(), 24.0);
    // The negative indent takes the first line back by the margin's 24, so the bullet stands at
    // the edge and the wrapped lines at 24.
    QCOMPARE(second.blockFormat().textIndent(), -24.0);
    QVERIFY(second.layout()->lineCount() > 1);
    // The text after the bullet starts where the wrapped lines start.
    QTextCursor c(edit->document());
    // Two characters on, past the bullet and its tab, is the first character of the paragraph's
    // own text.
    c.setPosition(second.position() + 2);
    const int textLeft = edit->cursorRect(c).left();
    // textStart() counts from the start of the paragraph, so the paragraph's position is added to
    // get a place in the document.
    c.setPosition(second.position() + second.layout()->lineAt(1).textStart());
    QCOMPARE(textLeft, edit->cursorRect(c).left());

    // Saved as text and indents, read back as bullets.
    RichEdit reloaded;
    reloaded.loadRtf(edit->saveRtf());
    QCOMPARE(reloaded.plainText(), edit->plainText());
    QVERIFY(reloaded.paragraphHasBullet(0));
    QCOMPARE(reloaded.document()->findBlockByNumber(1).blockFormat().leftMargin(), 24.0);

    // All selected have bullets: off again; one undo step brings them back.
    bullets->trigger();
    QCOMPARE(edit->plainText(), "one\n" + longLine + "\nthree");
    // The same bytes as before the bullets: the margin and the indent must go with the characters,
    // or they would be left in the saved note.
    QCOMPARE(edit->saveRtf(), before);
    edit->undo();
    QVERIFY(edit->paragraphHasBullet(0));
    QVERIFY(edit->paragraphHasBullet(edit->document()->findBlockByNumber(1).position()));

    // RichEdit's own bullets, as our reader gives them, go off too.
    edit->loadRtf(
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset2 Symbol;}}\\pard\\li360"
        "\\fi-360{\\pntext\\f1\\'B7\\tab}item\\par}");
    QVERIFY(edit->paragraphHasBullet(0));
    edit->setBullets(false);
    QCOMPARE(edit->plainText(), QString("item"));
    QCOMPARE(edit->document()->begin().blockFormat().leftMargin(), 0.0);
}

// ---------------------------------------------------------------------------------------------
// The editing dialog.

void RichEditTest::editDialog_data() {
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("change");

    QTest::newRow("ok with changes") << true << true;
    // Accepting without a change is a case of its own: the note must not report an edit or gain an
    // undo step.
    QTest::newRow("ok without changes") << true << false;
    QTest::newRow("cancel with changes") << false << true;
}

void RichEditTest::editDialog() {
    QFETCH(bool, ok);
    QFETCH(bool, change);

    RichEdit edit;
    edit.loadRtf(kFormattedNote);
    edit.setCaretPosition(4);
    QSignalSpy edited(&edit, &RichEdit::textEdited);
    const QColor noteColour("#c8f0c8");
    QString caption;
    QString shownText;
    QColor shownBackground;
    bool shownBold = false;
    // Starts with the wrong answer, as `shownBold` does. If the dialog's callback never ran, the
    // checks after the dialog would fail and not pass by accident.
    bool hasOwnEditItem = true;

    // The editor calls this with the dialog before running it, so what should happen inside is
    // arranged here through whenShown(). The lambda copies what it sees into locals that are
    // checked later, because a failing QVERIFY in it would leave the lambda and not the test.
    edit.setEditDialogInit([&](EditTextDialog& dialog) {
        dialog.setEditorBackground(noteColour);
        whenShown(dialog, [&](EditTextDialog& d) {
            caption = d.windowTitle();
            RichEdit& inner = *d.editor();
            shownText = inner.plainText();
            shownBackground = inner.viewport()->palette().color(QPalette::Base);
            shownBold = isBold(formatOf(inner, "milk"));
            const std::unique_ptr<QMenu> menu(inner.createContextMenu());
            // The editor inside the dialog must not offer to open the dialog again.
            hasOwnEditItem = findAction(*menu, "Edit Note Text...") != nullptr;
            if (change) {
                inner.setSelection(inner.findText("bread", 0, true), 5);
                inner.replaceSelection("butter");
                inner.setSelection(0, 3);
                inner.action(EditAction::Italic)->trigger();
            }
            if (ok)
                d.accept();
            else
                d.reject();
        });
    });
    // Blocks in the dialog's own event loop until the callback above accepts or rejects.
    const int result = edit.execEditDialog();

    QCOMPARE(result, ok ? int(QDialog::Accepted) : int(QDialog::Rejected));
    QCOMPARE(caption, QString("Edit Note Text"));
    QCOMPARE(shownText, QString("Buy milk and bread\nat the shop"));
    QVERIFY(shownBold);
    QCOMPARE(shownBackground, noteColour);
    QVERIFY(!hasOwnEditItem);

    const bool taken = ok && change;
    QCOMPARE(edit.plainText(), taken ? QString("Buy milk and butter\nat the shop")
                                     : QString("Buy milk and bread\nat the shop"));
    // Cancelling and accepting an unchanged text both leave the note alone, so the signal comes
    // only when changes were accepted.
    QCOMPARE(edited.count() > 0, taken);
    QVERIFY(isBold(formatOf(edit, "milk")));
    QCOMPARE(formatOf(edit, "Buy").fontItalic(), taken);
    QCOMPARE(
        edit.document()->findBlockByNumber(1).blockFormat().alignment() & Qt::AlignHorizontal_Mask,
        Qt::AlignHCenter);
    // Loading left no undo history, so any step found here comes from taking the dialog's text.
    QCOMPARE(edit.document()->isUndoAvailable(), taken);
    if (taken) {
        QCOMPARE(formatOf(edit, "butter").foreground().color(), QColor(Qt::red));
        edit.undo();  // taking the dialog's text is one step
        QCOMPARE(edit.plainText(), QString("Buy milk and bread\nat the shop"));
    }
}

// The toolbar's boxes and buttons format the selection and follow the caret.
void RichEditTest::editDialogToolbar() {
    RichEdit edit;
    edit.setPlainText("abc def");
    QString family;
    // The three flags start with the opposite of what is expected, so they fail the checks if the
    // callback doesn't run.
    bool boldOnBar = false;
    bool boldAtPlainText = true;
    bool boldAtChangedText = false;
    QString sizeAtChangedText;
    edit.setEditDialogInit([&](EditTextDialog& dialog) {
        whenShown(dialog, [&](EditTextDialog& d) {
            RichEdit& inner = *d.editor();
            inner.setSelection(4, 3);
            d.fontSizeBox()->setEditText("20");
            // setEditText() changes what the box shows but doesn't give textActivated, which Qt
            // keeps for a choice made by the user. The test gives the signal itself, as pressing
            // Enter in the box would.
            emit d.fontSizeBox()->textActivated("20");
            QFontComboBox* families = d.fontFamilyBox();
            // Picks an entry other than the current one. Setting the same index again changes
            // nothing, and the box would give no signal for the editor to act on.
            families->setCurrentIndex(families->currentIndex() == 0 ? 1 : 0);
            family = families->currentFont().family();
            const QList<QAction*> tools = d.findChild<QWidget*>("formatBar")->actions();
            boldOnBar = tools.contains(inner.action(EditAction::Bold));
            inner.action(EditAction::Bold)->trigger();
            // Position 1 is inside the plain "abc" and 6 inside the changed "def". Moving the
            // caret between them has to update both the Bold button and the size box.
            inner.setCaretPosition(1);
            boldAtPlainText = inner.action(EditAction::Bold)->isChecked();
            inner.setCaretPosition(6);
            boldAtChangedText = inner.action(EditAction::Bold)->isChecked();
            sizeAtChangedText = d.fontSizeBox()->currentText();
            d.accept();
        });
    });
    QCOMPARE(edit.execEditDialog(), int(QDialog::Accepted));
    QVERIFY(boldOnBar);
    QVERIFY(!boldAtPlainText);
    QVERIFY(boldAtChangedText);
    QCOMPARE(sizeAtChangedText, QString("20"));
    const QTextCharFormat f = formatOf(edit, "def");
    QCOMPARE(f.fontPointSize(), 20.0);
    QVERIFY(isBold(f));
    QCOMPARE(f.fontFamilies().toStringList().value(0), family);
    QVERIFY(!isBold(formatOf(edit, "abc")));
    // 0 means that no size is set: the untouched word has no size of its own and shows in the
    // default font.
    QCOMPARE(formatOf(edit, "abc").fontPointSize(), 0.0);
}

void RichEditTest::editDialogFitsItsToolbar_data() {
    QTest::addColumn<int>("points");  // the desktop's font size; 0 for the standard font
    QTest::newRow("standard font") << 0;
    QTest::newRow("large font") << 16;
}

// The dialog opens wide enough to show every box and button of its toolbar.
void RichEditTest::editDialogFitsItsToolbar() {
    QFETCH(int, points);
    // The font belongs to the whole application and would carry over into the tests that follow,
    // so it is kept and put back at the end.
    const QFont standard = QApplication::font();
    QFont font = standard;
    if (points > 0) font.setPointSize(points);
    QApplication::setFont(font);
    {
        // The inner scope destroys the dialog before the standard font is put back. The dialog is
        // made after the new font is set, so it is laid out for that font from the start.
        EditTextDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QToolBar& bar = *dialog.toolBar();
        // A toolbar narrower than its size hint moves the items that don't fit behind an arrow.
        QVERIFY2(
            bar.width() >= bar.sizeHint().width(),
            qPrintable(QStringLiteral("%1 < %2").arg(bar.width()).arg(bar.sizeHint().width())));
        // Every button shows, none behind the extension arrow, each a picture (drawn where the
        // desktop has no icon theme, as here) rather than a name.
        for (QAction* a : bar.actions()) {
            QWidget* shown = bar.widgetForAction(a);
            if (shown && a->isVisible()) QVERIFY2(shown->isVisible(), qPrintable(a->text()));
            // The font boxes are on the bar as widgets too and have no icon to check, so only tool
            // buttons are looked at. The cast also gives null for an action without a widget.
            if (qobject_cast<QToolButton*>(shown))
                QVERIFY2(!a->icon().isNull(), qPrintable(a->text()));
        }
    }
    QApplication::setFont(standard);
}

// ---------------------------------------------------------------------------------------------
// Pictures and printing.

void RichEditTest::menuDialogs_data() {
    QTest::addColumn<QString>("item");
    QTest::newRow("font") << "Font...";
    QTest::newRow("text colour") << "Text Colour...";
    QTest::newRow("insert picture") << "Insert Picture...";
}

// The menu items that ask for something first apply what their dialog gives, and nothing when
// it is cancelled.
void RichEditTest::menuDialogs() {
    QFETCH(QString, item);
    QTemporaryDir dir;
    const QString pictureFile = dir.filePath("dot.png");
    QImage dot(4, 4, QImage::Format_RGB32);
    dot.fill(Qt::red);
    // The file dialog needs a real picture to choose, so a small one is saved in a folder that is
    // removed with `dir`.
    QVERIFY(dot.save(pictureFile));
    QFont chosenFont;
    const QColor chosenColour("#123456");

    // Both answers get an editor of their own, so nothing from the cancelled round can pass for a
    // result of the accepted one.
    for (const bool accept : {false, true}) {
        RichEdit edit;
        edit.setPlainText("pick me");
        edit.setSelection(0, 4);
        const std::unique_ptr<QMenu> menu(edit.createContextMenu());
        QString shownType;
        // trigger() doesn't return until the dialog is closed, so the answer has to come from
        // answerModal's timer. The handler may be called again while the dialog stays open; it
        // sets the same values each time.
        answerModal([&] { findAction(*menu, item)->trigger(); },
                    [&](QDialog& d) {
                        shownType = d.metaObject()->className();
                        if (auto* font = qobject_cast<QFontDialog*>(&d)) {
                            font->setCurrentFont(QFont(font->currentFont().family(), 20));
                            chosenFont = font->currentFont();
                        } else if (auto* colour = qobject_cast<QColorDialog*>(&d)) {
                            colour->setCurrentColor(chosenColour);
                        } else if (auto* files = qobject_cast<QFileDialog*>(&d)) {
                            // The name box is left as it is while it has the focus.
                            if (QWidget* focused = files->focusWidget()) focused->clearFocus();
                            files->selectFile(pictureFile);
                        }
                        if (accept)
                            d.accept();
                        else
                            d.reject();
                    });
        // Without a dialog the handler never runs. The cancelled round would then pass all its
        // checks, since nothing would have changed.
        QVERIFY2(!shownType.isEmpty(), "no dialog was shown");
        const QTextCharFormat f = formatAt(edit, 0);
        if (!accept) {
            QCOMPARE(edit.plainText(), QString("pick me"));
            // Cancelling must leave no property at all, not even one set to the value it already
            // had.
            QVERIFY(!f.hasProperty(QTextFormat::FontPointSize));
            QVERIFY(!f.hasProperty(QTextFormat::ForegroundBrush));
        } else if (item == "Font...") {
            QCOMPARE(f.fontPointSize(), 20.0);
            QCOMPARE(f.fontFamilies().toStringList().value(0), chosenFont.family());
            QVERIFY(!formatAt(edit, 5).hasProperty(QTextFormat::FontPointSize));
        } else if (item == "Text Colour...") {
            QCOMPARE(f.foreground().color(), chosenColour);
        } else {
            // The picture takes the place of the selected "pick". In the text it is a single
            // character, U+FFFC, which carries the image format.
            QCOMPARE(edit.plainText(), QString("\uFFFC me"));
            QVERIFY(f.isImageFormat());
        }
    }
}

void RichEditTest::insertPicture() {
    QTemporaryDir dir;
    QImage picture(800, 100, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    const QString file = dir.filePath("wide.png");
    QVERIFY(picture.save(file));

    const auto edit = shownEditor();
    QStringList told;
    edit->setNotifier([&](const QString& m) { told << m; });
    edit->setPlainText("before after");
    edit->setCaretPosition(7);
    QVERIFY(edit->insertPicture(file));
    QVERIFY(told.isEmpty());
    QCOMPARE(edit->plainText(), QString("before \uFFFCafter"));

    const QTextCharFormat f = formatAt(*edit, 7);
    QVERIFY(f.isImageFormat());
    // The picture is 800 pixels wide and the editor 320. The fit is made in the format that shows
    // it, while the stored image, checked next, keeps its full size.
    QVERIFY(f.toImageFormat().width() < edit->viewport()->width());  // scaled to fit
    const QVariant stored =
        edit->document()->resource(QTextDocument::ImageResource, QUrl(f.toImageFormat().name()));
    QCOMPARE(stored.value<QImage>().size(), picture.size());

    // A copy, as the editing dialog makes and gives back, shows the same picture.
    RichEdit copy;
    // The image format holds just a name; the pixels are a resource of the document.
    // replaceContent() has to bring the resource along, or the copy would have a picture it can't
    // draw.
    copy.replaceContent(*edit->document());
    QCOMPARE(copy.plainText(), edit->plainText());
    QCOMPARE(copy.document()
                 ->resource(QTextDocument::ImageResource, QUrl(f.toImageFormat().name()))
                 .value<QImage>()
                 .size(),
             picture.size());

    // The note's RTF keeps the text around it and leaves the picture out.
    RichEdit reloaded;
    reloaded.loadRtf(edit->saveRtf());
    QCOMPARE(reloaded.plainText(), QString("before after"));

    // Replacing the picture gives text, not another picture.
    edit->setSelection(7, 1);
    // A replacement normally takes the format of what it replaces. Here that is an image format,
    // and a letter that took it would be a picture in the document and be left out of the saved
    // note.
    edit->replaceSelection("X");
    QVERIFY(!formatAt(*edit, 7).isImageFormat());
    reloaded.loadRtf(edit->saveRtf());
    QCOMPARE(reloaded.plainText(), QString("before Xafter"));
}

void RichEditTest::insertPictureRefusesBadFiles_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");  // empty: the file is not made

    QTest::newRow("missing file") << "missing.png" << QByteArray();
    QTest::newRow("not a picture") << "notes.txt" << QByteArray("just some text\n");
    // The length is given because the data holds zero bytes, at which a plain C string would end.
    // The 16 bytes begin like a PNG and stop in the first chunk, so the file looks like a picture
    // but can't be decoded.
    QTest::newRow("damaged png") << "broken.png" << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
}

void RichEditTest::insertPictureRefusesBadFiles() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);

    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    if (!content.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    RichEdit edit;
    QStringList told;
    edit.setNotifier([&](const QString& m) { told << m; });
    edit.setPlainText("text");
    QVERIFY(!edit.insertPicture(path));
    QCOMPARE(edit.plainText(), QString("text"));
    // One message for each failure, naming the file without its folder. The text must stay as it
    // was, with no empty picture left in it.
    QCOMPARE(told.size(), 1);
    QVERIFY2(told[0].startsWith("Cannot insert the picture \"" + name + "\""), qPrintable(told[0]));
}

void RichEditTest::printToPdf_data() {
    QTest::addColumn<int>("paragraphs");
    QTest::addColumn<QString>("jobName");
    QTest::addColumn<bool>("severalPages");

    // An empty name leaves the editor's default in place, the one setup() checks. The brackets in
    // the next row have a meaning in PDF strings and need escaping there.
    QTest::newRow("short note, default name") << 3 << "" << false;
    QTest::newRow("named job") << 3 << "Shopping (list)" << false;
    QTest::newRow("long note") << 150 << "Long" << true;
}

void RichEditTest::printToPdf() {
    QFETCH(int, paragraphs);
    QFETCH(QString, jobName);
    QFETCH(bool, severalPages);

    RichEdit edit;
    QStringList lines;
    for (int i = 1; i <= paragraphs; ++i) lines << QString("Line %1 of the note").arg(i);
    edit.setPlainText(lines.join(u'\n'));
    if (!jobName.isEmpty()) edit.setPrintJobName(jobName);

    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    // Writing a PDF to a file needs no printer on the machine and leaves something that can be
    // read back.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("note.pdf"));
    printer.setPageSize(QPageSize(QPageSize::A4));
    QVERIFY(edit.print(printer));

    const QString expectedName = jobName.isEmpty() ? QString("Tackvelle") : jobName;
    QCOMPARE(printer.docName(), expectedName);
    // One inch on each side. The test doesn't set this, so print() has to.
    QCOMPARE(printer.pageLayout().margins(QPageLayout::Inch), QMarginsF(1, 1, 1, 1));

    QFile pdf(printer.outputFileName());
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    const QByteArray bytes = pdf.readAll();
    QVERIFY(bytes.startsWith("%PDF"));
    // The title is written as UTF-16 with a byte-order mark, brackets escaped.
    QByteArray title("\xfe\xff", 2);
    for (const QChar c : expectedName) {
        // Each character gives its high byte and then its low byte. A bracket or backslash gets
        // the escape between the two, directly before its low byte: "(" becomes 00 5C 28.
        title += char(c.unicode() >> 8);
        if (c == u'(' || c == u')' || c == u'\\') title += '\\';
        title += char(c.unicode() & 0xff);
    }
    QVERIFY2(bytes.contains("/Title (" + title + ")"), "no title in the PDF");
    // The page tree of a PDF is marked /Type /Pages, which begins like the mark of a page.
    // Counting just those followed by a line end, a space, a slash or ">" leaves the tree out.
    const qsizetype pages = bytes.count("/Type /Page\n") + bytes.count("/Type /Page ") +
                            bytes.count("/Type /Page/") + bytes.count("/Type /Page>");
    QVERIFY(pages >= 1);
    QCOMPARE(pages > 1, severalPages);
}

void RichEditTest::printDialogCancelled() {
    RichEdit edit;
    edit.setPrintJobName("Groceries");
    edit.setPlainText("eggs");
    // Starts as true, so that the false checked below has to come from printDialog().
    bool result = true;
    QString jobName;
    answerModal([&] { result = edit.printDialog(); },
                [&](QDialog& d) {
                    // The name is read while the dialog is open, so it has to be set on the
                    // printer before the dialog shows. If another kind of dialog came up, the name
                    // would stay empty and the last check would fail.
                    if (auto* print = qobject_cast<QPrintDialog*>(&d))
                        jobName = print->printer()->docName();
                    d.reject();
                });
    QVERIFY(!result);
    QCOMPARE(jobName, QString("Groceries"));
}

// Supplies main(), with the QApplication the widgets need. The class with Q_OBJECT is defined in a
// .cpp file, so the code moc makes for it has to be included after it.
QTEST_MAIN(RichEditTest)
#include "rich_edit_test.moc"
