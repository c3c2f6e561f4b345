// The note editor: a QTextEdit that reads and writes the notes' RTF, finds and replaces text,
// shows web and e-mail addresses as links, has its own context menu and keys, opens the larger
// "Edit Note Text" dialog and prints.
//
// The link highlight is drawn as extra selections over the text, never put into the document, so
// what is saved is only what the user wrote; after an edit only the paragraphs it touched are
// searched for addresses again. Anything that would block (message boxes, opening an address)
// goes through a replaceable function, so the window above and the tests decide.
//
// Text wraps at word boundaries, and a word wider than the editor anywhere. Qt lays out a stretch
// of text with no place to break a line at a cost that grows with the square of its length (every
// line of it looks ahead to the stretch's end for a word boundary), so a document holding such a
// stretch of kLongestUnbrokenRun characters or more is wrapped anywhere instead: a pasted megabyte
// without a space lays out in well under a second, at the price of ordinary words in the same
// note breaking at the edge too. The mode is chosen before a note's text is laid out, looked at
// again around every edit, and given back once such a stretch is gone.
#pragma once

#include <QColor>
#include <QCursor>
#include <QList>
#include <QPoint>
#include <QString>
#include <QStringView>
#include <QTextEdit>
#include <QTimer>
#include <array>
#include <functional>
#include <optional>
#include <utility>

#include "ui/rtf/rtf.h"

class QAction;
class QDialog;
class QMenu;
class QMimeData;
class QPrinter;
class QShowEvent;
class QTextDocument;

namespace qx::ui {

class EditTextDialog;
class SearchDialog;

// A web or e-mail address found in a text: where it is and what opening it opens.
struct WebAddress {
    int start = 0;   // position of the first character in the text searched
    int length = 0;  // characters of the address as written
    QString url;     // the address to open: "www." gets "http://", a bare e-mail "mailto:"

    bool operator==(const WebAddress&) const = default;
};

// The addresses in one paragraph of text, in order: http://, https://, ftp://, file://, mailto:
// and www. addresses up to the next space (punctuation that ends a sentence is not part of them),
// and e-mail addresses name@host.tld.
QList<WebAddress> FindWebAddresses(QStringView text);

// The length of the longest stretch of `text` with no line-break opportunity in it (Unicode line
// breaking, as Qt's layout finds them); the search stops once a stretch of `enough` is seen.
int LongestUnbrokenRun(QStringView text, int enough);

// The length from which an unbroken stretch makes the editor wrap anywhere (see above).
inline constexpr int kLongestUnbrokenRun = 1000;

// What the editor's menu and keys do. The actions are the editor's own; the editing dialog puts
// some of them on its toolbar.
enum class EditAction {
    Undo,
    Redo,
    Cut,
    Copy,
    Paste,
    Delete,
    SelectAll,
    Font,
    Bold,
    Italic,
    Underline,
    Strikeout,
    TextColor,
    AlignLeft,
    AlignCenter,
    AlignRight,
    AlignJustify,
    Bullets,
    Find,
    Replace,
    InsertPicture,
    EditNoteText,
};
inline constexpr int kEditActionCount = static_cast<int>(EditAction::EditNoteText) + 1;

class RichEdit : public QTextEdit {
    Q_OBJECT

  public:
    using LinkOpener = std::function<void(const QString& url)>;
    using Notifier = std::function<void(const QString& message)>;
    using EditDialogInit = std::function<void(EditTextDialog& dialog)>;

    explicit RichEdit(QWidget* parent = nullptr);
    ~RichEdit() override;

    // Content. Loading is not an edit: it empties the undo history and sends no textEdited().
    RtfReadResult loadRtf(const QByteArray& rtf);
    QByteArray saveRtf() const;
    QString plainText() const;

    // Positions count characters of plainText(), which are also positions in the document.
    // findText gives the first match at or after `from`, -1 when there is none (or `text` is
    // empty).
    int findText(const QString& text, int from, bool caseSensitive) const;
    // Selects from `start` over `length` characters (backwards when negative), within the text.
    void setSelection(int start, int length);
    // Puts `text` in place of the selection (at the caret when nothing is selected), in the
    // character format of the selection's first character; the caret ends after it.
    void replaceSelection(const QString& text);
    // Puts `replacement` in place of the first `text` (case-sensitive), in the format of its first
    // character, leaving the caret and the view alone; gives where it was, -1 when there is none.
    // Several of them inside one edit block (QTextCursor::beginEditBlock) are laid out once.
    int replaceFirst(const QString& text, const QString& replacement);
    void setCaretPosition(int pos);
    int caretPosition() const;

    // Find and replace as the dialogs do it. Nothing found is told through the notifier
    // ("Cannot find ...") and gives false / 0.
    // findNext selects the next match after the caret or selection.
    bool findNext(const QString& text, bool caseSensitive);
    // Replaces the selection when it is `text`, then selects the next match.
    bool replaceNext(const QString& text, const QString& replacement, bool caseSensitive);
    // Replaces every match, as one undoable edit; gives how many.
    int replaceAll(const QString& text, const QString& replacement, bool caseSensitive);
    // The non-modal dialogs; one dialog serves both and stays until the editor goes.
    QDialog* showFindDialog();
    QDialog* showReplaceDialog();

    // Web addresses.
    void setUrlDetection(bool on);
    bool urlDetection() const { return urlDetection_; }
    // The addresses shown as links now (empty while detection is off), positions in the document.
    const QList<WebAddress>& links() const { return links_; }
    void setLinkOpener(LinkOpener opener);

    // Marks ranges (start, length) of the text with a highlight behind them, drawn like the
    // links over the text and never put into the document; they move with edits around them.
    // An empty list takes them away.
    void setHighlights(const QList<std::pair<int, int>>& ranges);
    // The highlighted ranges now, positions in the document.
    QList<std::pair<int, int>> highlights() const;

    // Messages to the user; by default an information box. The opener and the notifier are
    // handed on to the editing dialog's editor.
    void setNotifier(Notifier notifier);

    // Formatting, for the menu, the keys and the editing dialog's toolbar. Each applies to the
    // selection, or to what is typed next when nothing is selected; the paragraph ones to every
    // paragraph the selection touches.
    // The actions are made the first time one is asked for: a desktop full of notes opens
    // faster without twenty icon lookups per note that nobody may ever see.
    QAction* action(EditAction which) const;
    void applyFont(const QFont& font);
    void applyFontFamily(const QString& family);
    void applyFontSize(qreal points);
    void applyTextColor(const QColor& color);
    void setParagraphAlignment(Qt::Alignment alignment);
    // Bullets are written into the text ("•" and a tab before each paragraph, with a hanging
    // indent): the notes' RTF keeps text and indents but not list objects.
    void setBullets(bool on);
    bool paragraphHasBullet(int pos) const;
    // Inserts the picture at the caret, at most as wide as the editor. Pictures are shown but not
    // saved with the note. False, and a message, when the file is not a picture that can be read.
    bool insertPicture(const QString& fileName);
    // The context menu as it would open now; the caller owns it.
    QMenu* createContextMenu();

    // The "Edit Note Text" dialog: `init` is called with it before it shows. On OK the note takes
    // the dialog's text as one undoable edit. Gives the dialog's result.
    void setEditDialogInit(EditDialogInit init);
    int execEditDialog();
    // Makes the content a copy of `source` (pictures included) as one undoable edit.
    void replaceContent(const QTextDocument& source);

    // The note's colour behind the text.
    void setBackgroundColor(const QColor& color);
    QColor backgroundColor() const;

    // Printing with 1-inch margins, the job named by setPrintJobName ("Tackvelle" unless set).
    void setPrintJobName(const QString& name);
    QString printJobName() const { return printJobName_; }
    bool print(QPrinter& printer);
    bool printDialog();

  signals:
    // The user changed the text or its formatting; not sent for loadRtf.
    void textEdited();

  protected:
    bool event(QEvent* e) override;
    void insertFromMimeData(const QMimeData* source) override;
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

  private:
    void ensureActions();
    void createActions();
    QAction* makeAction(EditAction which, const QString& text, const QKeySequence& keys = {});
    void connectActions();
    void updateActions();
    std::optional<EditAction> actionOfKey(const QKeyEvent& e) const;

    void toggleCharFormat(QTextFormat::Property property);
    bool selectionHas(const std::function<bool(const QTextCharFormat&)>& test) const;
    void chooseFont();
    void chooseTextColor();
    void choosePicture();

    void contentsChanged(int from, int removed, int added);
    void refreshLinks();
    void updateLinks(int from, int added);
    void markLinks();
    void showMarks();
    void setWrapAnywhere(bool on);
    bool hasLongRun() const;
    bool hasLongRunAround(int from, int added) const;
    void recheckLongRuns();
    void pinScrollBar(qsizetype characters);
    void unpinScrollBar();
    int characterAt(QPoint viewportPos) const;
    std::optional<WebAddress> linkAt(QPoint viewportPos) const;
    void notify(const QString& message);
    void showLinkCursor(bool overLink);
    int textLength() const;

    mutable std::array<QAction*, kEditActionCount> actions_{};
    bool loading_ = false;
    bool urlDetection_ = false;
    QList<WebAddress> links_;
    QList<QTextCursor> linkMarks_;  // the links' extra selections; they follow edits around them
    QList<QTextCursor> highlightMarks_;  // drawn under the links' marks
    bool wrapsAnywhere_ = false;
    QTimer longRunCheck_;           // after edits that removed text while wrapping anywhere
    bool scrollBarPinned_ = false;  // shown until the long text just loaded is laid out
    std::optional<WebAddress> pressedLink_;  // a link under a left press that may become a click
    QPoint pressPos_;
    std::optional<QCursor> cursorBeforeLink_;  // the viewport's cursor while the hand is shown
    LinkOpener linkOpener_;
    Notifier notifier_;
    EditDialogInit editDialogInit_;
    SearchDialog* searchDialog_ = nullptr;  // made on first use, a child of the editor
    QString printJobName_;
};

}  // namespace qx::ui
