// The note editor. See rich_edit.h for what it offers; the comments here say how and why.
#include "ui/widgets/rich_edit.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFragment>
#include <QTextFrame>
#include <QUrl>
#include <QUuid>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>
#include <limits>
#include <memory>

#include "ui/widgets/edit_text_dialog.h"
#include "ui/widgets/format_icons.h"

namespace qx::ui {

namespace {

// Tab stops every half inch (the layout counts 96 pixels to the inch), where RichEdit puts them;
// the notes' RTF does not carry tab stops, so notes written on Windows line up the same here.
constexpr qreal kTabStopPixels = 48;

// A bulleted paragraph: the bullet and a tab, the text a quarter inch in, the bullet hanging
// out to the paragraph's left edge. RichEdit's own bullets come out of its RTF as a middle dot
// (the bullet of the Symbol font) and a tab; those count as bullets too.
constexpr char16_t kBullet = u'\u2022';
constexpr char16_t kSymbolBullet = u'\u00B7';
constexpr qreal kBulletIndentPixels = 24;

// Largest font size offered, the largest RichEdit shows.
constexpr qreal kMaxPoints = 1638;

// How the text wraps: at word boundaries (a word wider than the line anywhere), or anywhere when
// the document holds an unbroken stretch Qt would take too long to lay out (see rich_edit.h).
constexpr QTextOption::WrapMode kWordWrap = QTextOption::WrapAtWordBoundaryOrAnywhere;
constexpr QTextOption::WrapMode kLongRunWrap = QTextOption::WrapAnywhere;

// A pause in editing after which a document that wraps anywhere is looked at again.
constexpr int kLongRunCheckMs = 500;

// Text from this many characters on surely fills the editor, so the vertical scroll bar is shown
// before it is laid out: Qt would lay it all out once without the bar and again with it.
constexpr qsizetype kPinScrollBarCharacters = 20000;

// ---------------------------------------------------------------------------------------------
// Web addresses.

// A scheme or "www." and everything up to white space, an angle bracket, a quote or a picture.
const QRegularExpression& prefixedAddress() {
    static const QRegularExpression re(
        QStringLiteral(R"((?<![\w.@/-])((?:https?|ftp|file)://|mailto:|www\.)[^\s<>"\x{FFFC}]+)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

// name@host.tld, the top-level domain at least two letters.
const QRegularExpression& emailAddress() {
    static const QRegularExpression re(
        QStringLiteral(R"((?<![\w.%+-])[\w.%+-]+@[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?)"
                       R"((?:\.[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?)*\.[A-Za-z]{2,}(?![\w-]))"),
        QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

// The length of `address` without the punctuation that ends the sentence around it. A closing
// bracket stays when the address opened it, as in Wikipedia's "Foo_(bar)". The brackets are
// counted once and the counts kept up as the end comes off, so that an address ending in a long
// row of brackets costs no more than a short one.
qsizetype withoutTrailingPunctuation(QStringView address) {
    constexpr char16_t kOpening[] = {u'(', u'[', u'{'};
    constexpr char16_t kClosing[] = {u')', u']', u'}'};
    qsizetype opened[3] = {};
    qsizetype closed[3] = {};
    for (int k = 0; k < 3; ++k) {
        opened[k] = address.count(QChar(kOpening[k]));
        closed[k] = address.count(QChar(kClosing[k]));
    }
    qsizetype n = address.size();
    while (n > 0) {
        const QChar c = address[n - 1];
        if (QStringView(u".,;:!?'").contains(c)) {
            --n;
            continue;
        }
        const auto* bracket = std::find(std::begin(kClosing), std::end(kClosing), c.unicode());
        const auto k = bracket - std::begin(kClosing);
        if (bracket == std::end(kClosing) || opened[k] >= closed[k]) break;
        --closed[k];
        --n;
    }
    return n;
}

std::optional<WebAddress> prefixedAt(QStringView text, const QRegularExpressionMatch& m) {
    const QStringView prefix = m.capturedView(1);
    const QStringView whole =
        text.sliced(m.capturedStart(), withoutTrailingPunctuation(m.capturedView()));
    if (whole.size() <= prefix.size()) return std::nullopt;
    const bool www = prefix.compare(u"www.", Qt::CaseInsensitive) == 0;
    if (www && !whole[prefix.size()].isLetterOrNumber()) return std::nullopt;
    const QString url = www ? QStringLiteral("http://") + whole.toString() : whole.toString();
    return WebAddress{static_cast<int>(m.capturedStart()), static_cast<int>(whole.size()), url};
}

bool overlapsAny(const QList<WebAddress>& found, int start, int length) {
    return std::any_of(found.begin(), found.end(), [&](const WebAddress& a) {
        return start < a.start + a.length && a.start < start + length;
    });
}

// ---------------------------------------------------------------------------------------------
// Documents.

int lengthOf(const QTextDocument& doc) {
    return doc.characterCount() - 1;  // the last paragraph's end is not a character of the text
}

// A format for new text taken from `f`: a picture's format would turn the text into a picture
// (and the RTF writer leaves pictures out), so only its character properties are kept.
QTextCharFormat textFormatOf(QTextCharFormat f) {
    if (f.isImageFormat()) {
        for (const int p : {QTextFormat::ObjectType, QTextFormat::ImageName,
                            QTextFormat::ImageWidth, QTextFormat::ImageHeight})
            f.clearProperty(p);
    }
    return f;
}

// The format of the first selected character, or the caret's when nothing is selected.
QTextCharFormat formatAtStart(const QTextCursor& c) {
    if (!c.hasSelection()) return textFormatOf(c.charFormat());
    QTextCursor probe(c.document());
    probe.setPosition(c.selectionStart() + 1);
    return textFormatOf(probe.charFormat());
}

void replaceRange(QTextCursor& c, const QString& text) {
    const QTextCharFormat format = formatAtStart(c);
    c.insertText(text, format);
}

// Looks at the two characters only: the caret's paragraph is asked after every move, and it may
// be a megabyte long.
bool startsWithBullet(const QTextBlock& block) {
    if (block.length() < 3) return false;  // two characters and the paragraph's end
    const QTextDocument& doc = *block.document();
    const QChar first = doc.characterAt(block.position());
    return (first == kBullet || first == kSymbolBullet) &&
           doc.characterAt(block.position() + 1) == u'\t';
}

// Word processors take a hanging paragraph's left indent as a tab stop, so that a tab after a
// bullet or a number reaches the text's edge; Qt lays out only the stops it is given. Such a
// stop is layout only: the RTF writer does not write tab stops.
void setHangingTab(QTextCursor& c, const QTextBlock& block) {
    QTextBlockFormat f = block.blockFormat();
    const bool hanging = f.textIndent() < 0 && f.leftMargin() > 0;
    const QList<QTextOption::Tab> tabs =
        hanging ? QList<QTextOption::Tab>{QTextOption::Tab(f.leftMargin(), QTextOption::LeftTab)}
                : QList<QTextOption::Tab>{};
    if (f.tabPositions() == tabs) return;
    f.setTabPositions(tabs);
    c.setPosition(block.position());
    c.setBlockFormat(f);
}

void setHangingTabs(QTextDocument& doc) {
    QTextCursor c(&doc);
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) setHangingTab(c, b);
}

// The numbers of the paragraphs a selection touches; a selection that ends at the start of a
// paragraph leaves that one out.
std::pair<int, int> selectedBlockNumbers(const QTextCursor& c) {
    const QTextDocument& doc = *c.document();
    const int first = doc.findBlock(c.selectionStart()).blockNumber();
    const QTextBlock lastBlock = doc.findBlock(c.selectionEnd());
    int last = lastBlock.blockNumber();
    if (c.hasSelection() && lastBlock.position() == c.selectionEnd() && last > first) --last;
    return {first, last};
}

void addBullet(QTextCursor& c, const QTextBlock& block) {
    if (startsWithBullet(block)) return;
    c.setPosition(block.position());
    QTextCharFormat format = block.charFormat();
    if (block.length() > 1) {
        QTextCursor first(c);
        first.setPosition(block.position() + 1);
        format = textFormatOf(first.charFormat());
    }
    c.insertText(QString(QChar(kBullet)) + QChar(u'\t'), format);
    QTextBlockFormat f = block.blockFormat();
    f.setLeftMargin(f.leftMargin() + kBulletIndentPixels);
    f.setTextIndent(-kBulletIndentPixels);
    c.setBlockFormat(f);
    setHangingTab(c, c.block());
}

void removeBullet(QTextCursor& c, const QTextBlock& block) {
    if (!startsWithBullet(block)) return;
    c.setPosition(block.position());
    c.setPosition(block.position() + 2, QTextCursor::KeepAnchor);
    c.removeSelectedText();
    QTextBlockFormat f = c.block().blockFormat();
    f.setLeftMargin(std::max<qreal>(0, f.leftMargin() - kBulletIndentPixels));
    f.setTextIndent(0);
    c.setBlockFormat(f);
    setHangingTab(c, c.block());
}

// Pictures live in the document's resources under their names; a copy of the text needs them.
void copyPictures(const QTextDocument& from, QTextDocument& to) {
    for (QTextBlock b = from.begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            if (!f.isImageFormat()) continue;
            const QUrl name(f.toImageFormat().name());
            const QVariant picture = from.resource(QTextDocument::ImageResource, name);
            if (picture.isValid()) to.addResource(QTextDocument::ImageResource, name, picture);
        }
    }
}

// Object names of the actions, in the order of EditAction.
constexpr const char* kActionNames[] = {
    "undo",      "redo",      "cut",           "copy",         "paste",        "delete",
    "selectAll", "font",      "bold",          "italic",       "underline",    "strikeout",
    "textColor", "alignLeft", "alignCenter",   "alignRight",   "alignJustify", "bullets",
    "find",      "replace",   "insertPicture", "editNoteText",
};
static_assert(std::size(kActionNames) == kEditActionCount);

struct KeyAction {
    QKeyCombination keys;
    EditAction action;
};

// The keys the editor handles itself; the standard ones (Ctrl+Z, Ctrl+C, ...) QTextEdit has.
constexpr KeyAction kKeyActions[] = {
    {Qt::CTRL | Qt::Key_B, EditAction::Bold},      {Qt::CTRL | Qt::Key_I, EditAction::Italic},
    {Qt::CTRL | Qt::Key_U, EditAction::Underline}, {Qt::CTRL | Qt::Key_F, EditAction::Find},
    {Qt::CTRL | Qt::Key_H, EditAction::Replace},   {Qt::CTRL | Qt::Key_Y, EditAction::Redo},
};

}  // namespace

// The text is looked at in parts, each starting where a line may break, so that a long stretch
// near the start is found without analysing a megabyte after it. A part with no place to break
// in it is as long as the stretch at least; it is looked at again twice as long.
int LongestUnbrokenRun(QStringView text, int enough) {
    constexpr qsizetype kPart = 8192;
    qsizetype longest = 0;
    qsizetype start = 0;  // where the part begins: the text's start or a place to break
    qsizetype part = kPart;
    while (start < text.size() && longest < enough) {
        const QStringView piece = text.sliced(start, std::min(part, text.size() - start));
        const bool toEnd = start + piece.size() == text.size();
        QTextBoundaryFinder finder(QTextBoundaryFinder::Line, piece.data(), piece.size());
        qsizetype last = 0;  // the piece's last place to break
        for (qsizetype at = finder.toNextBoundary(); at >= 0 && longest < enough;
             at = finder.toNextBoundary()) {
            // The end of the text is a boundary, so its last stretch is counted; the end of a
            // piece is not.
            if (at == piece.size() && !toEnd) break;
            longest = std::max(longest, at - last);
            last = at;
        }
        if (toEnd) break;
        if (last == 0) {
            longest = std::max(longest, piece.size());
            part *= 2;
        } else {
            start += last;
            part = kPart;
        }
    }
    return static_cast<int>(std::min<qsizetype>(longest, std::numeric_limits<int>::max()));
}

QList<WebAddress> FindWebAddresses(QStringView text) {
    QList<WebAddress> found;
    for (auto it = prefixedAddress().globalMatch(text); it.hasNext();)
        if (const auto address = prefixedAt(text, it.next())) found.append(*address);
    // The name and host in "mailto:" or "http://user@host" are not a second address.
    for (auto it = emailAddress().globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const int start = static_cast<int>(m.capturedStart());
        const int length = static_cast<int>(m.capturedLength());
        if (overlapsAny(found, start, length)) continue;
        found.append({start, length, QStringLiteral("mailto:") + m.captured()});
    }
    std::sort(found.begin(), found.end(),
              [](const WebAddress& a, const WebAddress& b) { return a.start < b.start; });
    return found;
}

// ---------------------------------------------------------------------------------------------
// The find and replace dialog: one small window for both, the replace row shown only for
// Replace. It works through the editor's findNext / replaceNext / replaceAll.

class SearchDialog : public QDialog {
    // Its texts are its own, not QDialog's, for the translations.
    Q_DECLARE_TR_FUNCTIONS(qx::ui::SearchDialog)

  public:
    explicit SearchDialog(RichEdit& editor);
    void showFor(bool replace, const QString& initial);

  private:
    void updateButtons();

    RichEdit& editor_;
    QLineEdit* what_;
    QLabel* withLabel_;
    QLineEdit* with_;
    QCheckBox* matchCase_;
    QPushButton* findNext_;
    QPushButton* replace_;
    QPushButton* replaceAll_;
};

SearchDialog::SearchDialog(RichEdit& editor)
    : QDialog(&editor),
      editor_(editor),
      what_(new QLineEdit(this)),
      withLabel_(new QLabel(tr("Re&place with:"), this)),
      with_(new QLineEdit(this)),
      matchCase_(new QCheckBox(tr("Match &case"), this)),
      findNext_(new QPushButton(tr("&Find Next"), this)),
      replace_(new QPushButton(tr("&Replace"), this)),
      replaceAll_(new QPushButton(tr("Replace &All"), this)) {
    setObjectName(QStringLiteral("searchDialog"));
    what_->setObjectName(QStringLiteral("findWhat"));
    with_->setObjectName(QStringLiteral("replaceWith"));
    matchCase_->setObjectName(QStringLiteral("matchCase"));
    findNext_->setObjectName(QStringLiteral("findNext"));
    replace_->setObjectName(QStringLiteral("replace"));
    replaceAll_->setObjectName(QStringLiteral("replaceAll"));
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancel"));

    auto* whatLabel = new QLabel(tr("Fi&nd what:"), this);
    whatLabel->setBuddy(what_);
    withLabel_->setBuddy(with_);
    auto* fields = new QGridLayout;
    fields->addWidget(whatLabel, 0, 0);
    fields->addWidget(what_, 0, 1);
    fields->addWidget(withLabel_, 1, 0);
    fields->addWidget(with_, 1, 1);
    fields->addWidget(matchCase_, 2, 0, 1, 2);
    fields->setRowStretch(3, 1);
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {findNext_, replace_, replaceAll_, cancel}) buttons->addWidget(b);
    buttons->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(fields, 1);
    layout->addLayout(buttons);
    findNext_->setDefault(true);

    connect(what_, &QLineEdit::textChanged, this, &SearchDialog::updateButtons);
    connect(findNext_, &QPushButton::clicked, this,
            [this] { editor_.findNext(what_->text(), matchCase_->isChecked()); });
    connect(replace_, &QPushButton::clicked, this,
            [this] { editor_.replaceNext(what_->text(), with_->text(), matchCase_->isChecked()); });
    connect(replaceAll_, &QPushButton::clicked, this,
            [this] { editor_.replaceAll(what_->text(), with_->text(), matchCase_->isChecked()); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    updateButtons();
}

void SearchDialog::showFor(bool replace, const QString& initial) {
    setWindowTitle(replace ? tr("Replace") : tr("Find"));
    for (QWidget* w : std::initializer_list<QWidget*>{withLabel_, with_, replace_, replaceAll_})
        w->setVisible(replace);
    if (!initial.isEmpty()) what_->setText(initial);
    updateButtons();
    adjustSize();
    show();
    raise();
    activateWindow();
    what_->setFocus();
    what_->selectAll();
}

void SearchDialog::updateButtons() {
    const bool any = !what_->text().isEmpty();
    const bool editable = !editor_.isReadOnly();
    findNext_->setEnabled(any);
    replace_->setEnabled(any && editable);
    replaceAll_->setEnabled(any && editable);
}

// ---------------------------------------------------------------------------------------------
// The editor.

RichEdit::RichEdit(QWidget* parent)
    : QTextEdit(parent), printJobName_(QStringLiteral("Tackvelle")) {
    setFrameShape(QFrame::NoFrame);
    setTabChangesFocus(false);
    setLineWrapMode(QTextEdit::WidgetWidth);
    // A long address with no space in it wraps too: there is no horizontal scroll bar.
    setWordWrapMode(kWordWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setTabStopDistance(kTabStopPixels);
    viewport()->setMouseTracking(true);  // for the pointing hand over links

    longRunCheck_.setSingleShot(true);
    longRunCheck_.setInterval(kLongRunCheckMs);
    connect(&longRunCheck_, &QTimer::timeout, this, &RichEdit::recheckLongRuns);
    // Before the layout hears of the change, so that a long stretch is laid out in its mode.
    connect(document(), &QTextDocument::contentsChange, this, &RichEdit::contentsChanged);
    connect(this, &QTextEdit::textChanged, this, [this] {
        if (!loading_) emit textEdited();
    });
    connect(this, &QTextEdit::cursorPositionChanged, this, &RichEdit::updateActions);
    connect(this, &QTextEdit::currentCharFormatChanged, this, &RichEdit::updateActions);
    connect(this, &QTextEdit::selectionChanged, this, &RichEdit::updateActions);
    connect(this, &QTextEdit::undoAvailable, this, &RichEdit::updateActions);
    connect(this, &QTextEdit::redoAvailable, this, &RichEdit::updateActions);
}

RichEdit::~RichEdit() = default;

// --- Content ---------------------------------------------------------------------------------

// The wrap mode is chosen before the text reaches the editor's document, so that it is laid out
// once, in the mode it keeps: a note long enough to hold a long unbroken stretch is read into a
// document of its own first (which has no layout) and looked at there.
RtfReadResult RichEdit::loadRtf(const QByteArray& rtf) {
    const QScopedValueRollback<bool> loading(loading_, true);
    longRunCheck_.stop();
    bool anywhere = false;
    if (rtf.size() >= kLongestUnbrokenRun) {
        QTextDocument scratch;
        ReadRtf(rtf, scratch);
        for (QTextBlock b = scratch.begin(); b.isValid() && !anywhere; b = b.next())
            anywhere = LongestUnbrokenRun(b.text(), kLongestUnbrokenRun) >= kLongestUnbrokenRun;
        pinScrollBar(scratch.characterCount());
    }
    if (anywhere != wrapsAnywhere_) {
        document()->clear();  // the old text is not laid out again in the new mode
        setWrapAnywhere(anywhere);
    }
    const RtfReadResult result = ReadRtf(rtf, *document());
    setHangingTabs(*document());
    document()->clearUndoRedoStacks();
    document()->setModified(false);
    setCaretPosition(0);
    refreshLinks();
    return result;
}

QByteArray RichEdit::saveRtf() const {
    return WriteRtf(*document());
}

QString RichEdit::plainText() const {
    return toPlainText();
}

int RichEdit::textLength() const {
    return lengthOf(*document());
}

// --- Positions, selection, search -----------------------------------------------------------

int RichEdit::findText(const QString& text, int from, bool caseSensitive) const {
    const QString plain = plainText();
    if (text.isEmpty() || from > plain.size()) return -1;
    return static_cast<int>(plain.indexOf(text, std::max(from, 0),
                                          caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive));
}

void RichEdit::setSelection(int start, int length) {
    const int n = textLength();
    const int anchor = std::clamp(start, 0, n);
    const int end = static_cast<int>(std::clamp<qint64>(qint64{anchor} + length, 0, n));
    QTextCursor c(document());
    c.setPosition(anchor);
    c.setPosition(end, QTextCursor::KeepAnchor);
    setTextCursor(c);
    ensureCursorVisible();
}

void RichEdit::replaceSelection(const QString& text) {
    QTextCursor c = textCursor();
    replaceRange(c, text);
    setTextCursor(c);
}

void RichEdit::setCaretPosition(int pos) {
    QTextCursor c(document());
    c.setPosition(std::clamp(pos, 0, textLength()));
    setTextCursor(c);
    ensureCursorVisible();
}

int RichEdit::caretPosition() const {
    return textCursor().position();
}

bool RichEdit::findNext(const QString& text, bool caseSensitive) {
    const int at = findText(text, textCursor().selectionEnd(), caseSensitive);
    if (at < 0) {
        notify(tr("Cannot find \"%1\".").arg(text));
        return false;
    }
    setSelection(at, static_cast<int>(text.size()));
    return true;
}

// Replaces the selection when it is the text looked for (as the dialog's Find Next left it),
// then goes on to the next match.
bool RichEdit::replaceNext(const QString& text, const QString& replacement, bool caseSensitive) {
    const QTextCursor c = textCursor();
    const int start = c.selectionStart();
    const int length = c.selectionEnd() - start;
    if (c.hasSelection() &&
        QStringView(plainText())
                .sliced(start, length)
                .compare(text, caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive) == 0)
        replaceSelection(replacement);
    return findNext(text, caseSensitive);
}

// The matches are those of a search from the start that goes on after each replacement, found in
// one pass over the text as it was and replaced from the last one back, so that the positions
// of those before stay as they were found.
int RichEdit::replaceAll(const QString& text, const QString& replacement, bool caseSensitive) {
    QList<int> matches;
    if (!text.isEmpty()) {
        const QString plain = plainText();
        const Qt::CaseSensitivity cs = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
        for (qsizetype at = plain.indexOf(text, 0, cs); at >= 0;
             at = plain.indexOf(text, at + text.size(), cs))
            matches.append(static_cast<int>(at));
    }
    QTextCursor c(document());
    c.beginEditBlock();  // one undo step for all of them
    for (auto it = matches.crbegin(); it != matches.crend(); ++it) {
        c.setPosition(*it);
        c.setPosition(*it + static_cast<int>(text.size()), QTextCursor::KeepAnchor);
        replaceRange(c, replacement);
    }
    c.endEditBlock();
    if (matches.isEmpty()) notify(tr("Cannot find \"%1\".").arg(text));
    return static_cast<int>(matches.size());
}

int RichEdit::replaceFirst(const QString& text, const QString& replacement) {
    const int at = findText(text, 0, true);
    if (at < 0) return -1;
    QTextCursor c(document());
    c.setPosition(at);
    c.setPosition(at + static_cast<int>(text.size()), QTextCursor::KeepAnchor);
    replaceRange(c, replacement);
    return at;
}

QDialog* RichEdit::showFindDialog() {
    if (!searchDialog_) searchDialog_ = new SearchDialog(*this);
    const QString selected = textCursor().selectedText();
    searchDialog_->showFor(false,
                           selected.contains(QChar::ParagraphSeparator) ? QString() : selected);
    return searchDialog_;
}

QDialog* RichEdit::showReplaceDialog() {
    if (!searchDialog_) searchDialog_ = new SearchDialog(*this);
    const QString selected = textCursor().selectedText();
    searchDialog_->showFor(true,
                           selected.contains(QChar::ParagraphSeparator) ? QString() : selected);
    return searchDialog_;
}

void RichEdit::setNotifier(Notifier notifier) {
    notifier_ = std::move(notifier);
}

void RichEdit::notify(const QString& message) {
    if (notifier_)
        notifier_(message);
    else
        QMessageBox::information(this, QGuiApplication::applicationDisplayName(), message);
}

// --- Web addresses -------------------------------------------------------------------------

void RichEdit::setUrlDetection(bool on) {
    if (on == urlDetection_) return;
    urlDetection_ = on;
    refreshLinks();
    if (!on) showLinkCursor(false);
}

void RichEdit::setLinkOpener(LinkOpener opener) {
    linkOpener_ = std::move(opener);
}

// --- Changes --------------------------------------------------------------------------------

// Every change of the document, before its layout hears of it. A loading note is looked at as a
// whole when it is in.
void RichEdit::contentsChanged(int from, int removed, int added) {
    if (loading_) return;
    if (wrapsAnywhere_) {
        // Only a removal can take the long stretch away; looked at once the editing pauses.
        if (removed > 0) longRunCheck_.start();
    } else if ((added > 0 || removed > 0) && hasLongRunAround(from, added)) {
        // Added text may make a long stretch, and so may a removal that joins two.
        setWrapAnywhere(true);
    }
    updateLinks(from, added);
}

void RichEdit::setWrapAnywhere(bool on) {
    wrapsAnywhere_ = on;
    setWordWrapMode(on ? kLongRunWrap : kWordWrap);
}

bool RichEdit::hasLongRun() const {
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
        if (LongestUnbrokenRun(b.text(), kLongestUnbrokenRun) >= kLongestUnbrokenRun) return true;
    return false;
}

// While the text wraps at word boundaries no stretch is that long, so a new one can only be one
// that reaches into the changed text: the text around it, as far as such a stretch could reach,
// is all there is to look at.
bool RichEdit::hasLongRunAround(int from, int added) const {
    const int length = textLength();
    const int start = std::clamp(from - kLongestUnbrokenRun, 0, length);
    const int end =
        static_cast<int>(std::clamp<qint64>(qint64{from} + added + kLongestUnbrokenRun, 0, length));
    if (end - start < kLongestUnbrokenRun) return false;
    QTextCursor c(document());
    c.setPosition(start);
    c.setPosition(end, QTextCursor::KeepAnchor);
    // Paragraph ends come out as U+2029, a place to break like any paragraph's end.
    return LongestUnbrokenRun(c.selectedText(), kLongestUnbrokenRun) >= kLongestUnbrokenRun;
}

void RichEdit::recheckLongRuns() {
    if (wrapsAnywhere_ && !hasLongRun()) setWrapAnywhere(false);
}

// Long text is laid out once: with the bar already there, showing it does not narrow the text
// and lay it all out again. Once laid out, the bar goes back to showing as needed, which keeps it
// where the text is taller than the editor and hides it (one more layout) where it is not.
void RichEdit::pinScrollBar(qsizetype characters) {
    if (characters < kPinScrollBarCharacters) return;
    if (verticalScrollBarPolicy() != Qt::ScrollBarAsNeeded) return;
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scrollBarPinned_ = true;
    if (isVisible()) QTimer::singleShot(0, this, &RichEdit::unpinScrollBar);
}

void RichEdit::unpinScrollBar() {
    if (!scrollBarPinned_) return;
    scrollBarPinned_ = false;
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void RichEdit::showEvent(QShowEvent* e) {
    QTextEdit::showEvent(e);
    // The layout for the size shown has been made by now (the resize comes before the show).
    if (scrollBarPinned_) QTimer::singleShot(0, this, &RichEdit::unpinScrollBar);
}

// A paste is looked at before it goes in, so that the text around it is laid out once in the
// mode the pasted text needs.
void RichEdit::insertFromMimeData(const QMimeData* source) {
    if (source && source->hasText()) {
        const QString text = source->text();
        if (!wrapsAnywhere_ && text.size() >= kLongestUnbrokenRun &&
            LongestUnbrokenRun(text, kLongestUnbrokenRun) >= kLongestUnbrokenRun)
            setWrapAnywhere(true);
        if (!verticalScrollBar()->isVisible()) pinScrollBar(text.size());
    }
    QTextEdit::insertFromMimeData(source);
}

// --- Web addresses (continued) ----------------------------------------------------------------

void RichEdit::refreshLinks() {
    updateLinks(0, textLength());
}

// The paragraphs from the one holding `from` to the one holding `from + added` are searched
// again; the links elsewhere are where their marks have moved to (a mark is a cursor, and the
// document moves it with the text). An address never spans paragraphs, so no other link can
// have changed. The marks are made again only when the links of those paragraphs differ.
void RichEdit::updateLinks(int from, int added) {
    if (!urlDetection_) {
        if (!links_.isEmpty()) {
            links_.clear();
            markLinks();
        }
        return;
    }
    QTextDocument& doc = *document();
    const int length = textLength();
    // Qt may count the document's closing paragraph end in a change.
    from = std::clamp(from, 0, length);
    const int to = static_cast<int>(std::clamp<qint64>(qint64{from} + added, from, length));
    const QTextBlock first = doc.findBlock(from);
    const QTextBlock last = doc.findBlock(to);
    const int start = first.position();
    const int end = last.position() + last.length();  // past the last paragraph's end

    QList<WebAddress> found;
    for (QTextBlock b = first; b.isValid() && b.position() < end; b = b.next()) {
        for (WebAddress a : FindWebAddresses(b.text())) {
            a.start += b.position();
            found.append(a);
        }
    }

    QList<WebAddress> links;  // the links before the searched paragraphs, then the rest
    QList<WebAddress> after;
    QList<WebAddress> replaced;  // the old links in the searched paragraphs, where they are now
    bool moved = false;          // a mark outside them no longer covers its link exactly
    for (qsizetype i = 0; i < links_.size(); ++i) {
        const QTextCursor& mark = linkMarks_[i];
        WebAddress a = links_[i];
        a.start = mark.selectionStart();
        if (a.start >= start && a.start < end) {
            replaced.append({a.start, mark.selectionEnd() - a.start, a.url});
            continue;
        }
        moved = moved || mark.selectionEnd() - a.start != a.length;
        (a.start < start ? links : after).append(a);
    }
    links.append(found);
    links.append(after);
    links_ = links;
    if (moved || replaced != found) markLinks();
}

// The marks for links_, one extra selection each.
void RichEdit::markLinks() {
    linkMarks_.clear();
    for (const WebAddress& a : links_) {
        QTextCursor mark(document());
        mark.setPosition(a.start);
        mark.setPosition(a.start + a.length, QTextCursor::KeepAnchor);
        linkMarks_.append(mark);
    }
    showMarks();
}

void RichEdit::setHighlights(const QList<std::pair<int, int>>& ranges) {
    highlightMarks_.clear();
    const int length = textLength();
    for (const auto& [start, count] : ranges) {
        if (start < 0 || count <= 0 || start >= length) continue;
        QTextCursor mark(document());
        mark.setPosition(start);
        mark.setPosition(std::min(start + count, length), QTextCursor::KeepAnchor);
        highlightMarks_.append(mark);
    }
    showMarks();
}

QList<std::pair<int, int>> RichEdit::highlights() const {
    QList<std::pair<int, int>> ranges;
    for (const QTextCursor& mark : highlightMarks_)
        if (mark.hasSelection())
            ranges.append({mark.selectionStart(), mark.selectionEnd() - mark.selectionStart()});
    return ranges;
}

// The extra selections: the highlights, then the links over them.
void RichEdit::showMarks() {
    QTextCharFormat highlight;
    highlight.setBackground(QColor(255, 230, 90));
    QTextCharFormat link;
    link.setForeground(QColor(Qt::blue));
    link.setFontUnderline(true);
    QList<ExtraSelection> marks;
    for (const QTextCursor& mark : highlightMarks_) marks.append({mark, highlight});
    for (const QTextCursor& mark : linkMarks_) marks.append({mark, link});
    setExtraSelections(marks);
}

// The character drawn under a point of the viewport, -1 for none. The layout's hit test gives a
// position between characters, so the characters on both sides are measured.
int RichEdit::characterAt(QPoint viewportPos) const {
    const QPointF inDocument(viewportPos.x() + horizontalScrollBar()->value(),
                             viewportPos.y() + verticalScrollBar()->value());
    const int hit = document()->documentLayout()->hitTest(inDocument, Qt::ExactHit);
    if (hit < 0) return -1;
    for (const int c : {hit - 1, hit}) {
        if (c < 0 || c >= textLength()) continue;
        QTextCursor at(document());
        at.setPosition(c);
        const QRect before = cursorRect(at);
        at.setPosition(c + 1);
        const QRect after = cursorRect(at);
        if (before.top() != after.top()) continue;  // the last character of a wrapped line
        const int left = std::min(before.left(), after.left());
        const int right = std::max(before.left(), after.left());
        if (viewportPos.x() >= left && viewportPos.x() < right && viewportPos.y() >= before.top() &&
            viewportPos.y() <= before.bottom())
            return c;
    }
    return -1;
}

std::optional<WebAddress> RichEdit::linkAt(QPoint viewportPos) const {
    if (links_.isEmpty()) return std::nullopt;
    const int c = characterAt(viewportPos);
    for (const WebAddress& a : links_)
        if (c >= a.start && c < a.start + a.length) return a;
    return std::nullopt;
}

// A link opens on a left click that stays where it pressed, with or without Ctrl (the way
// RichEdit's links behave); Shift means the user is extending the selection.
void RichEdit::mousePressEvent(QMouseEvent* e) {
    pressedLink_.reset();
    const bool plain = (e->modifiers() & ~Qt::ControlModifier) == Qt::NoModifier;
    if (urlDetection_ && e->button() == Qt::LeftButton && plain) {
        pressedLink_ = linkAt(e->position().toPoint());
        pressPos_ = e->position().toPoint();
    }
    QTextEdit::mousePressEvent(e);
}

void RichEdit::mouseMoveEvent(QMouseEvent* e) {
    QTextEdit::mouseMoveEvent(e);
    showLinkCursor(urlDetection_ && e->buttons() == Qt::NoButton &&
                   linkAt(e->position().toPoint()).has_value());
}

// The pointing hand over a link; elsewhere the cursor QTextEdit chose (an I-beam, or an arrow
// when read-only).
void RichEdit::showLinkCursor(bool overLink) {
    if (overLink && !cursorBeforeLink_) {
        cursorBeforeLink_ = viewport()->cursor();
        viewport()->setCursor(Qt::PointingHandCursor);
    } else if (!overLink && cursorBeforeLink_) {
        viewport()->setCursor(*cursorBeforeLink_);
        cursorBeforeLink_.reset();
    }
}

void RichEdit::mouseReleaseEvent(QMouseEvent* e) {
    QTextEdit::mouseReleaseEvent(e);
    const std::optional<WebAddress> pressed = std::exchange(pressedLink_, std::nullopt);
    if (!pressed || e->button() != Qt::LeftButton) return;
    const QPoint at = e->position().toPoint();
    if ((at - pressPos_).manhattanLength() >= QApplication::startDragDistance()) return;
    if (linkAt(at) != pressed) return;
    if (linkOpener_)
        linkOpener_(pressed->url);
    else
        QDesktopServices::openUrl(QUrl(pressed->url, QUrl::TolerantMode));
}

// --- Actions, menu and keys -----------------------------------------------------------------

QAction* RichEdit::action(EditAction which) const {
    const_cast<RichEdit*>(this)->ensureActions();
    return actions_[static_cast<int>(which)];
}

void RichEdit::ensureActions() {
    if (actions_.front()) return;
    createActions();
    connectActions();
    updateActions();
}

QAction* RichEdit::makeAction(EditAction which, const QString& text, const QKeySequence& keys) {
    auto* a = new QAction(text, this);
    // Shown in the menu only; the keys themselves are handled in keyPressEvent, so that they
    // work wherever the editor has the focus and never clash with the window's own shortcuts.
    a->setShortcut(keys);
    a->setShortcutContext(Qt::WidgetShortcut);
    actions_[static_cast<int>(which)] = a;
    return a;
}

void RichEdit::createActions() {
    using A = EditAction;
    const auto icon = [](const char* name) { return QIcon::fromTheme(QString::fromLatin1(name)); };
    makeAction(A::Undo, tr("&Undo"), Qt::CTRL | Qt::Key_Z)->setIcon(icon("edit-undo"));
    makeAction(A::Redo, tr("&Redo"), Qt::CTRL | Qt::Key_Y)->setIcon(icon("edit-redo"));
    makeAction(A::Cut, tr("Cu&t"), QKeySequence::Cut)->setIcon(icon("edit-cut"));
    makeAction(A::Copy, tr("&Copy"), QKeySequence::Copy)->setIcon(icon("edit-copy"));
    makeAction(A::Paste, tr("&Paste"), QKeySequence::Paste)->setIcon(icon("edit-paste"));
    makeAction(A::Delete, tr("&Delete"), Qt::Key_Delete)->setIcon(icon("edit-delete"));
    makeAction(A::SelectAll, tr("Select &All"), QKeySequence::SelectAll)
        ->setIcon(icon("edit-select-all"));
    makeAction(A::Font, tr("&Font..."))->setIcon(icon("preferences-desktop-font"));
    // The format commands sit on the "Edit Note Text" toolbar: they get a picture of their own
    // where the theme has none.
    const QColor ink = palette().color(QPalette::ButtonText);
    const auto format = [&](A a, const QString& text, const char* name, QKeySequence key = {}) {
        makeAction(a, text, key)->setIcon(FormatIcon(a, name, ink));
    };
    format(A::Bold, tr("&Bold"), "format-text-bold", Qt::CTRL | Qt::Key_B);
    format(A::Italic, tr("&Italic"), "format-text-italic", Qt::CTRL | Qt::Key_I);
    format(A::Underline, tr("&Underline"), "format-text-underline", Qt::CTRL | Qt::Key_U);
    format(A::Strikeout, tr("&Strikeout"), "format-text-strikethrough");
    format(A::TextColor, tr("Text &Colour..."), "format-text-color");
    format(A::AlignLeft, tr("Align &Left"), "format-justify-left");
    format(A::AlignCenter, tr("C&entre"), "format-justify-center");
    format(A::AlignRight, tr("Align &Right"), "format-justify-right");
    format(A::AlignJustify, tr("&Justify"), "format-justify-fill");
    format(A::Bullets, tr("Bulle&t List"), "format-list-unordered");
    makeAction(A::Find, tr("&Find..."), Qt::CTRL | Qt::Key_F)->setIcon(icon("edit-find"));
    makeAction(A::Replace, tr("R&eplace..."), Qt::CTRL | Qt::Key_H)
        ->setIcon(icon("edit-find-replace"));
    QAction* picture = makeAction(A::InsertPicture, tr("&Insert Picture..."));
    picture->setIcon(icon("insert-image"));
    const QString notKept = tr("Pictures show while the note is open but are not saved with it.");
    picture->setToolTip(notKept);
    picture->setStatusTip(notKept);
    makeAction(A::EditNoteText, tr("Edit &Note Text..."));

    for (const A a : {A::Bold, A::Italic, A::Underline, A::Strikeout, A::AlignLeft, A::AlignCenter,
                      A::AlignRight, A::AlignJustify, A::Bullets})
        action(a)->setCheckable(true);
    auto* alignments = new QActionGroup(this);
    for (const A a : {A::AlignLeft, A::AlignCenter, A::AlignRight, A::AlignJustify})
        alignments->addAction(action(a));
    for (int i = 0; i < kEditActionCount; ++i)
        actions_[i]->setObjectName(QString::fromLatin1(kActionNames[i]));
}

void RichEdit::connectActions() {
    using A = EditAction;
    const auto on = [this](A a, auto slot) { connect(action(a), &QAction::triggered, this, slot); };
    on(A::Undo, [this] { undo(); });
    on(A::Redo, [this] { redo(); });
    on(A::Cut, [this] { cut(); });
    on(A::Copy, [this] { copy(); });
    on(A::Paste, [this] { paste(); });
    on(A::Delete, [this] { textCursor().removeSelectedText(); });
    on(A::SelectAll, [this] { selectAll(); });
    on(A::Font, [this] { chooseFont(); });
    on(A::Bold, [this] { toggleCharFormat(QTextFormat::FontWeight); });
    on(A::Italic, [this] { toggleCharFormat(QTextFormat::FontItalic); });
    on(A::Underline, [this] { toggleCharFormat(QTextFormat::TextUnderlineStyle); });
    on(A::Strikeout, [this] { toggleCharFormat(QTextFormat::FontStrikeOut); });
    on(A::TextColor, [this] { chooseTextColor(); });
    on(A::AlignLeft, [this] { setParagraphAlignment(Qt::AlignLeft); });
    on(A::AlignCenter, [this] { setParagraphAlignment(Qt::AlignHCenter); });
    on(A::AlignRight, [this] { setParagraphAlignment(Qt::AlignRight); });
    on(A::AlignJustify, [this] { setParagraphAlignment(Qt::AlignJustify); });
    on(A::Bullets, [this] {
        const auto [first, last] = selectedBlockNumbers(textCursor());
        bool all = true;
        for (int n = first; n <= last; ++n)
            all = all && startsWithBullet(document()->findBlockByNumber(n));
        setBullets(!all);
    });
    on(A::Find, [this] { showFindDialog(); });
    on(A::Replace, [this] { showReplaceDialog(); });
    on(A::InsertPicture, [this] { choosePicture(); });
    on(A::EditNoteText, [this] { execEditDialog(); });
}

// Checked states follow the caret; the clipboard is asked only when the menu opens.
void RichEdit::updateActions() {
    using A = EditAction;
    if (!actions_.front()) return;  // nothing made yet, nothing to keep up to date
    const bool editable = !isReadOnly();
    const bool selected = textCursor().hasSelection();
    action(A::Undo)->setEnabled(editable && document()->isUndoAvailable());
    action(A::Redo)->setEnabled(editable && document()->isRedoAvailable());
    action(A::Cut)->setEnabled(editable && selected);
    action(A::Copy)->setEnabled(selected);
    action(A::Delete)->setEnabled(editable && selected);
    action(A::SelectAll)->setEnabled(!document()->isEmpty());
    for (const A a : {A::Font, A::Bold, A::Italic, A::Underline, A::Strikeout, A::TextColor,
                      A::AlignLeft, A::AlignCenter, A::AlignRight, A::AlignJustify, A::Bullets,
                      A::Replace, A::InsertPicture, A::EditNoteText})
        action(a)->setEnabled(editable);

    const QTextCharFormat f = currentCharFormat();
    action(A::Bold)->setChecked(f.fontWeight() > QFont::Medium);
    action(A::Italic)->setChecked(f.fontItalic());
    action(A::Underline)->setChecked(f.underlineStyle() != QTextCharFormat::NoUnderline);
    action(A::Strikeout)->setChecked(f.fontStrikeOut());
    const Qt::Alignment align = textCursor().blockFormat().alignment() & Qt::AlignHorizontal_Mask;
    const A alignAction = (align & Qt::AlignJustify)   ? A::AlignJustify
                          : (align & Qt::AlignHCenter) ? A::AlignCenter
                          : (align & Qt::AlignRight)   ? A::AlignRight
                                                       : A::AlignLeft;
    action(alignAction)->setChecked(true);
    action(A::Bullets)->setChecked(paragraphHasBullet(textCursor().position()));
}

QMenu* RichEdit::createContextMenu() {
    using A = EditAction;
    updateActions();
    action(A::Paste)->setEnabled(!isReadOnly() && canPaste());
    auto* menu = new QMenu(this);
    menu->setToolTipsVisible(true);
    menu->addAction(action(A::Undo));
    menu->addAction(action(A::Redo));
    menu->addSeparator();
    for (const A a : {A::Cut, A::Copy, A::Paste, A::Delete}) menu->addAction(action(a));
    menu->addSeparator();
    menu->addAction(action(A::SelectAll));
    menu->addSeparator();
    QMenu* format = menu->addMenu(tr("F&ormat"));
    format->setObjectName(QStringLiteral("formatMenu"));
    format->addAction(action(A::Font));
    format->addSeparator();
    for (const A a : {A::Bold, A::Italic, A::Underline, A::Strikeout, A::TextColor})
        format->addAction(action(a));
    format->addSeparator();
    for (const A a : {A::AlignLeft, A::AlignCenter, A::AlignRight, A::AlignJustify})
        format->addAction(action(a));
    format->addSeparator();
    format->addAction(action(A::Bullets));
    menu->addSeparator();
    menu->addAction(action(A::Find));
    menu->addAction(action(A::Replace));
    menu->addSeparator();
    menu->addAction(action(A::InsertPicture));
    if (action(A::EditNoteText)->isVisible()) menu->addAction(action(A::EditNoteText));
    return menu;
}

void RichEdit::contextMenuEvent(QContextMenuEvent* e) {
    const std::unique_ptr<QMenu> menu(createContextMenu());
    menu->exec(e->globalPos());
}

std::optional<EditAction> RichEdit::actionOfKey(const QKeyEvent& e) const {
    for (const KeyAction& k : kKeyActions)
        if (e.keyCombination() == k.keys) return k.action;
    return std::nullopt;
}

// The editor's keys win over shortcuts of the window around it.
bool RichEdit::event(QEvent* e) {
    if (e->type() == QEvent::ShortcutOverride && actionOfKey(*static_cast<QKeyEvent*>(e))) {
        e->accept();
        return true;
    }
    return QTextEdit::event(e);
}

void RichEdit::keyPressEvent(QKeyEvent* e) {
    if (const auto which = actionOfKey(*e)) {
        QAction* a = action(*which);
        if (a->isEnabled()) a->trigger();
        e->accept();
        return;
    }
    QTextEdit::keyPressEvent(e);
}

// --- Formatting -----------------------------------------------------------------------------

// Whether every selected character passes `test`; with nothing selected, the caret's format.
bool RichEdit::selectionHas(const std::function<bool(const QTextCharFormat&)>& test) const {
    const QTextCursor c = textCursor();
    if (!c.hasSelection()) return test(currentCharFormat());
    const int start = c.selectionStart();
    const int end = c.selectionEnd();
    for (QTextBlock b = document()->findBlock(start); b.isValid() && b.position() < end;
         b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (f.position() + f.length() <= start || f.position() >= end) continue;
            if (!test(f.charFormat())) return false;
        }
    }
    return true;
}

// A style goes off when everything selected has it, and on otherwise, as word processors do.
void RichEdit::toggleCharFormat(QTextFormat::Property property) {
    QTextCharFormat f;
    switch (property) {
        case QTextFormat::FontWeight:
            f.setFontWeight(selectionHas([](auto& g) { return g.fontWeight() > QFont::Medium; })
                                ? QFont::Normal
                                : QFont::Bold);
            break;
        case QTextFormat::FontItalic:
            f.setFontItalic(!selectionHas([](auto& g) { return g.fontItalic(); }));
            break;
        case QTextFormat::TextUnderlineStyle:
            f.setFontUnderline(!selectionHas(
                [](auto& g) { return g.underlineStyle() != QTextCharFormat::NoUnderline; }));
            break;
        case QTextFormat::FontStrikeOut:
            f.setFontStrikeOut(!selectionHas([](auto& g) { return g.fontStrikeOut(); }));
            break;
        default:
            return;
    }
    mergeCurrentCharFormat(f);
    updateActions();
}

void RichEdit::applyFont(const QFont& font) {
    QTextCharFormat f;
    f.setFontFamilies({font.family()});
    if (font.pointSizeF() > 0) f.setFontPointSize(std::min(font.pointSizeF(), kMaxPoints));
    f.setFontWeight(font.weight());
    f.setFontItalic(font.italic());
    f.setFontUnderline(font.underline());
    f.setFontStrikeOut(font.strikeOut());
    mergeCurrentCharFormat(f);
    updateActions();
}

void RichEdit::applyFontFamily(const QString& family) {
    if (family.trimmed().isEmpty()) return;
    QTextCharFormat f;
    f.setFontFamilies({family});
    mergeCurrentCharFormat(f);
}

void RichEdit::applyFontSize(qreal points) {
    if (!(points > 0 && points <= kMaxPoints)) return;
    QTextCharFormat f;
    f.setFontPointSize(points);
    mergeCurrentCharFormat(f);
}

void RichEdit::applyTextColor(const QColor& color) {
    if (!color.isValid()) return;
    QTextCharFormat f;
    f.setForeground(color);
    mergeCurrentCharFormat(f);
}

void RichEdit::setParagraphAlignment(Qt::Alignment alignment) {
    setAlignment(alignment);
    updateActions();
}

bool RichEdit::paragraphHasBullet(int pos) const {
    return startsWithBullet(document()->findBlock(pos));
}

void RichEdit::setBullets(bool on) {
    const auto [first, last] = selectedBlockNumbers(textCursor());
    QTextCursor c(document());
    c.beginEditBlock();
    for (int n = first; n <= last; ++n) {
        const QTextBlock block = document()->findBlockByNumber(n);
        if (on)
            addBullet(c, block);
        else
            removeBullet(c, block);
    }
    c.endEditBlock();
    updateActions();
}

void RichEdit::chooseFont() {
    bool ok = false;
    const QFont font = QFontDialog::getFont(&ok, currentCharFormat().font(), this, tr("Font"));
    if (ok) applyFont(font);
}

void RichEdit::chooseTextColor() {
    const QBrush current = currentCharFormat().foreground();
    const QColor start =
        current.style() == Qt::NoBrush ? palette().color(QPalette::Text) : current.color();
    applyTextColor(QColorDialog::getColor(start, this, tr("Text Colour")));
}

void RichEdit::choosePicture() {
    const QString file = QFileDialog::getOpenFileName(
        this, tr("Insert Picture"), QString(),
        tr("Pictures (*.png *.jpg *.jpeg *.bmp *.gif *.svg);;All files (*)"));
    if (!file.isEmpty()) insertPicture(file);
}

bool RichEdit::insertPicture(const QString& fileName) {
    QImageReader reader(fileName);
    reader.setAutoTransform(true);
    const QImage picture = reader.read();
    if (picture.isNull()) {
        notify(tr("Cannot insert the picture \"%1\": %2.")
                   .arg(QFileInfo(fileName).fileName(), reader.errorString()));
        return false;
    }
    // A name of its own, so that pictures copied between editors never take each other's place.
    const QUrl name(QStringLiteral("picture:") +
                    QUuid::createUuid().toString(QUuid::WithoutBraces));
    document()->addResource(QTextDocument::ImageResource, name, picture);
    QTextImageFormat f;
    f.setName(name.toString());
    const qreal room = viewport()->width() - 2 * document()->documentMargin();
    if (room > 0 && picture.width() > room) {
        f.setWidth(room);
        f.setHeight(picture.height() * room / picture.width());
    }
    textCursor().insertImage(f);
    return true;
}

// --- The editing dialog ---------------------------------------------------------------------

void RichEdit::setEditDialogInit(EditDialogInit init) {
    editDialogInit_ = std::move(init);
}

void RichEdit::replaceContent(const QTextDocument& source) {
    copyPictures(source, *document());
    QTextCursor c(document());
    c.beginEditBlock();
    c.select(QTextCursor::Document);
    c.insertFragment(QTextDocumentFragment(&source));
    c.endEditBlock();
}

int RichEdit::execEditDialog() {
    EditTextDialog dialog(this);
    RichEdit& other = *dialog.editor();
    other.document()->setDefaultFont(document()->defaultFont());
    other.replaceContent(*document());
    other.document()->clearUndoRedoStacks();
    other.document()->setModified(false);
    other.setCaretPosition(caretPosition());
    other.setUrlDetection(urlDetection_);
    other.setLinkOpener(linkOpener_);
    other.setNotifier(notifier_);
    other.setPrintJobName(printJobName_);
    if (editDialogInit_) editDialogInit_(dialog);
    const int result = dialog.exec();
    if (result == QDialog::Accepted && other.document()->isModified()) {
        const int caret = other.caretPosition();
        replaceContent(*other.document());
        setCaretPosition(caret);
    }
    return result;
}

// --- Colour and printing --------------------------------------------------------------------

void RichEdit::setBackgroundColor(const QColor& color) {
    QPalette p = palette();
    p.setColor(QPalette::Base, color);
    setPalette(p);
}

QColor RichEdit::backgroundColor() const {
    return palette().color(QPalette::Base);
}

void RichEdit::setPrintJobName(const QString& name) {
    printJobName_ = name;
}

// The text is laid out again for the printer's resolution on pages the size of the area inside
// the margins. (QTextDocument::print would add margins and page numbers of its own.)
bool RichEdit::print(QPrinter& printer) {
    printer.setDocName(printJobName_);
    // A printer that cannot print that near the edge keeps the margins it has.
    printer.setPageMargins(QMarginsF(1, 1, 1, 1), QPageLayout::Inch);
    QPainter painter;
    if (!painter.begin(&printer)) return false;

    const std::unique_ptr<QTextDocument> copy(document()->clone());
    copy->documentLayout()->setPaintDevice(&printer);
    QTextFrameFormat frame = copy->rootFrame()->frameFormat();
    frame.setMargin(0);
    copy->rootFrame()->setFrameFormat(frame);
    const QSizeF page = printer.pageLayout().paintRectPixels(printer.resolution()).size();
    copy->setPageSize(page);

    const int pages = copy->pageCount();
    const int first = printer.fromPage() > 0 ? std::min(printer.fromPage(), pages) : 1;
    const int last = printer.toPage() > 0 ? std::min(printer.toPage(), pages) : pages;
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, Qt::black);  // paper is white whatever the note is
    for (int n = first; n <= last; ++n) {
        if (n > first && !printer.newPage()) return false;
        const QRectF area(0, (n - 1) * page.height(), page.width(), page.height());
        painter.save();
        painter.translate(0, -area.top());
        painter.setClipRect(area);
        context.clip = area;
        copy->documentLayout()->draw(&painter, context);
        painter.restore();
    }
    painter.end();
    return printer.printerState() != QPrinter::Error && printer.printerState() != QPrinter::Aborted;
}

bool RichEdit::printDialog() {
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(printJobName_);
    QPrintDialog dialog(&printer, this);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    if (dialog.exec() != QDialog::Accepted) return false;
    return print(printer);
}

}  // namespace qx::ui
