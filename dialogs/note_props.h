// The note properties dialog: one note's caption and caption font, colour, showing and stay on
// top, rich text, reminder and expiration, on four pages. The note window fills it from itself,
// runs it modally and on OK takes every value back and saves (TFrmNote::openProperties); the
// dialog itself never touches a table.
//
// Its own logic is small: which controls are enabled, the colour and font pickers, and the texts
// of the reminder list, which name the date chosen in the calendar ("Every Friday", "Every Month
// on the 31st" ...). The pickers and the modal run go through replaceable functions, so that the
// tests drive the dialog without a blocking modal loop.
#pragma once

#include <QColor>
#include <QDate>
#include <QDialog>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTime>
#include <functional>
#include <memory>
#include <optional>

class QFontComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace Ui {
class TFrmNoteProps;
}

namespace qx::ui {
class RichEdit;
}

namespace qx::app {

class TFrmNote;

// A note's caption font as the dialog edits it: face, size in points and colour.
struct CaptionFont {
    QString family;
    int pointSize = 8;
    QColor color;

    bool operator==(const CaptionFont&) const = default;
};

// Shows a colour on a swatch (an edit used for its background), in every colour group.
void PaintSwatch(QWidget& swatch, const QColor& color);
// Shows the caption font on a sample label: its face, its size when it has one, its colour.
void ShowCaptionFont(QLabel& sample, const CaptionFont& font);

// The day of the month with its English ordinal suffix: 1st, 2nd, 3rd, 4th ... 11th, 12th, 13th,
// 21st, 22nd, 23rd ... 31st.
QString DayOrdinal(int day);

// The six items of the reminder list for `date`, in the order of the reminder rule codes: the
// date itself ("Friday, December 31, 1999"), "Every Day", "Every Weekday", "Every Friday",
// "Every Month on the 31st", "Every Year on December 31st". Day and month names are the locale's
// long names.
QStringList ReminderTypeTexts(QDate date, const QLocale& locale = QLocale());

class TFrmNoteProps : public QDialog {
    Q_OBJECT

  public:
    // The pages, in tab order.
    enum Page { kPageSettings = 0, kPageNoteText = 1, kPageReminder = 2, kPageExpiration = 3 };
    static constexpr int kHelpContext = 1010;
    static constexpr int kMinFontSize = 6;
    static constexpr int kMaxFontSize = 12;

    explicit TFrmNoteProps(QWidget* parent = nullptr);
    ~TFrmNoteProps() override;

    void setPage(int page);
    int page() const;

    // The note window's side: every control from the note, and on OK every value back into it.
    // takeInto changes only the window's state; saving is the window's business.
    void fillFrom(TFrmNote& note);
    void takeInto(TFrmNote& note) const;

    // The values as the controls hold them.
    ui::RichEdit& richEdit() const;
    void setDescription(const QString& text);
    QString description() const;
    void setShowing(bool on);
    bool showing() const;
    void setStayOnTop(bool on);
    bool stayOnTop() const;
    void setNoteColor(const QColor& color);
    QColor noteColor() const;
    void setDateCreatedText(const QString& text);
    QString dateCreatedText() const;
    void setCaptionFont(const CaptionFont& font);
    CaptionFont captionFont() const;

    void setReminderActive(bool on);
    bool reminderActive() const;
    void setReminderDate(QDate date);
    QDate reminderDate() const;
    void setReminderTime(QTime time);
    QTime reminderTime() const;
    // The list's selection, 0-5; -1 when nothing is selected (a type no item stands for).
    void setReminderType(int type);
    int reminderType() const;

    // Filling the box also tells the dialog whether the note had an expiry: unticked later by the
    // user, a note that had none is offered this time tomorrow (see proposeExpiry).
    void setNeverExpires(bool on);
    bool neverExpires() const;
    void setMoveToTrash(bool on);
    bool moveToTrash() const;
    // 1 once on the expiry date, 2 every day; any other value leaves the choice as it stands.
    void setExpireType(int type);
    int expireType() const;
    void setExpireDate(QDate date);
    QDate expireDate() const;
    void setExpireTime(QTime time);
    QTime expireTime() const;

    // The two "Select..." buttons.
    void chooseColor();
    void chooseFont();
    // Names the calendar's date in the reminder list; the selection stays.
    void regenerateReminderTypes();
    // The expiry offered to a note that had none: this time tomorrow, to the minute. Today's
    // date with an earlier time would expire the note at the next check.
    void proposeExpiry();

    // OK: when the note expires once at a moment that has come already, the user is asked first
    // (through the program's question hook) whether to keep it; No leaves the dialog open.
    void accept() override;

    // F1 calls `handler` with the help context; the window it gives back (the help window) is
    // made a child window of the dialog, so that it can be used while the dialog is modal.
    void setHelpHandler(std::function<QWidget*(int context)> handler);
    void showHelp();

  protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void applyEnabling();
    bool expiryConfirmed();

    std::unique_ptr<Ui::TFrmNoteProps> ui_;
    QColor color_;
    CaptionFont captionFont_;
    std::function<QWidget*(int)> help_;
    // As made, the dialog shows an expiry of its own; filled from a note, the note's.
    bool hadExpiry_ = true;
};

// The caption font picker: face, size (6 to 12 points only) and colour; the other font styles and
// effects are not the caption's.
class CaptionFontDialog : public QDialog {
    Q_OBJECT

  public:
    explicit CaptionFontDialog(const CaptionFont& initial, QWidget* parent = nullptr);

    CaptionFont font() const;
    QFontComboBox* familyBox() const { return family_; }
    QSpinBox* sizeBox() const { return size_; }
    void chooseColor();

  private:
    void updateSample();

    QFontComboBox* family_;
    QSpinBox* size_;
    QPushButton* colorButton_;
    QLabel* sample_;
    QColor color_;
};

// The pickers the "Select..." buttons use: each gets the value to start from and gives the
// chosen one, or nothing when the user cancelled. nullptr puts back the standard ones (the
// colour dialog, CaptionFontDialog).
using ColorPicker = std::function<std::optional<QColor>(QWidget* parent, const QColor& initial)>;
using FontPicker =
    std::function<std::optional<CaptionFont>(QWidget* parent, const CaptionFont& initial)>;
void SetColorPicker(ColorPicker picker);
void SetFontPicker(FontPicker picker);
std::optional<QColor> PickColor(QWidget* parent, const QColor& initial);
std::optional<CaptionFont> PickFont(QWidget* parent, const CaptionFont& initial);

// How the note window runs the dialog modally; gives the dialog's result. The standard runner is
// exec(); nullptr puts it back.
using NotePropsRunner = std::function<int(TFrmNoteProps& dialog)>;
void SetNotePropsRunner(NotePropsRunner runner);
int RunNoteProps(TFrmNoteProps& dialog);

}  // namespace qx::app
