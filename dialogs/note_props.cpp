/*
 * Edits the properties of one note in a dialog: fillFrom copies a note window's text and settings
 * into the controls, and takeInto writes them back to the window. Between the two, the controls
 * hold most values, while the colour, the caption font and whether the note had an expiry are kept
 * in members. The texts of the reminder types depend on the calendar's date and are rebuilt when
 * it changes. Accepting first asks about an expiry that has already come. The colour picker, the
 * font picker and the running of the dialog go through functions that can be replaced, with
 * built-in dialogs as the fallback.
 */
#include "dialogs/note_props.h"

#include <QColorDialog>
#include <QCoreApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

#include "app/note_window.h"
#include "app/store/note_store.h"
#include "app/user_message.h"
#include "platform/clock.h"
#include "ui/services/datetime.h"
#include "ui/widgets/edit_text_dialog.h"
#include "ui/widgets/rich_edit.h"
#include "ui/widgets/table_text.h"
#include "ui_note_props.h"

namespace qx::app {

namespace {

// Reminder types run from 0 to 5, the positions in the list of ReminderTypeTexts.
// regenerateReminderTypes indexes that list up to this count, so the two must change together.
constexpr int kReminderTypeCount = 6;

// The picker is a local static, made at the first call, so SetColorPicker works however early it
// runs. It is returned by reference because the setter assigns through it; while it is empty,
// PickColor opens Qt's dialog.
ColorPicker& colorPicker() {
    static ColorPicker picker;
    return picker;
}

FontPicker& fontPicker() {
    static FontPicker picker;
    return picker;
}

// Empty until SetNotePropsRunner fills it, and RunNoteProps then runs the dialog modally itself.
NotePropsRunner& notePropsRunner() {
    static NotePropsRunner runner;
    return runner;
}


// The pickers edit hours and minutes; the seconds of a note's times are never stored.
QTime toMinute(QTime time) {
    // 14:35:48 becomes 14:35:00. An invalid time is passed on as it is, since it has no hour or
    // minute to build from.
    return time.isValid() ? QTime(time.hour(), time.minute()) : time;
}

// The program's clock, to the minute, as the expiry check reads it.
QDateTime nowToTheMinute() {
    // The seconds are dropped here as they are in the editors' times, so expiryConfirmed compares
    // whole minutes with whole minutes.
    const platform::LocalDateTime t = platform::clock().localNow();
    return {QDate(t.year, t.month, t.day), QTime(t.hour, t.minute)};
}

}  // namespace

// --- reminder texts -----------------------------------------------------------------------------

// Each suffix is a text of its own, so that a language with one way of writing an ordinal ("5."
// in German) says so four times.
QString DayOrdinal(int day) {
    // The last two digits are looked at first because 11, 12 and 13 take "th" although they end in
    // 1, 2 and 3. Day 12 keeps the default and gives "12th"; day 21 passes the test, 21 % 10 is 1,
    // and it gives "21st".
    const int lastTwo = day % 100;
    // The macro only marks the text for the translation tools; the lookup happens once at the end,
    // with whichever pattern was chosen.
    const char* pattern = QT_TRANSLATE_NOOP("DayOrdinal", "%1th");
    if (lastTwo < 11 || lastTwo > 13) {
        switch (day % 10) {
            case 1:
                pattern = QT_TRANSLATE_NOOP("DayOrdinal", "%1st");
                break;
            case 2:
                pattern = QT_TRANSLATE_NOOP("DayOrdinal", "%1nd");
                break;
            case 3:
                pattern = QT_TRANSLATE_NOOP("DayOrdinal", "%1rd");
                break;
            default:
                break;
        }
    }
    return QCoreApplication::translate("DayOrdinal", pattern).arg(day);
}

// The position of a text is the reminder type it stands for, so the order must not change. For
// Monday, 3 March 2025 in English, type 3 reads "Every Monday", type 4 "Every Month on the 3rd"
// and type 5 "Every Year on March 3rd".
QStringList ReminderTypeTexts(QDate date, const QLocale& locale) {
    const QDateTime at(date, QTime(0, 0));
    const auto format = [&](const QString& pattern) {
        return ui::FormatDateTime(pattern, at, locale);
    };
    return {
        //: The date of a reminder that comes once: dddd the weekday, d the day, mmmm the month's
        //: name, yyyy the year.
        format(QCoreApplication::translate("ReminderType", "dddd, mmmm d, yyyy")),
        QCoreApplication::translate("ReminderType", "Every Day"),
        QCoreApplication::translate("ReminderType", "Every Weekday"),
        QCoreApplication::translate("ReminderType", "Every %1").arg(format(QStringLiteral("dddd"))),
        QCoreApplication::translate("ReminderType", "Every Month on the %1")
            .arg(DayOrdinal(date.day())),
        QCoreApplication::translate("ReminderType", "Every Year on %1 %2")
            .arg(format(QStringLiteral("mmmm")), DayOrdinal(date.day())),
    };
}

// --- the dialog ---------------------------------------------------------------------------------

TFrmNoteProps::TFrmNoteProps(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TFrmNoteProps>()) {
    ui_->setupUi(this);
    setObjectName(QStringLiteral("FrmNoteProps"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    // The caption is limited to the width of its table field while it is typed, not when the note
    // is stored.
    ui::LimitToTableField(*ui_->EdDescription, FieldWidth(NoteField::Caption),
                          QCoreApplication::translate("TableText", "a note caption"));
    // The reminder's type is the position of the chosen item; a typed text would stand for none.
    ui_->CmBxReminderType->setEditable(false);
    // The times are kept to the minute, so their editors show no seconds.
    const QString shortTime = ui::MinuteTimeEditFormat(locale());
    ui_->EdReminderTime->setDisplayFormat(shortTime);
    ui_->EdExpireTime->setDisplayFormat(shortTime);
    ui_->EdExpireDate->setDisplayFormat(ui::ShortDateEditFormat(locale()));
    ui_->EdExpireDate->setDate(QDate::currentDate());

    ui::RichEdit& editor = *ui_->RichEditProp;
    editor.setPrintJobName(QStringLiteral("Tackvelle"));
    // The colour is read when the edit dialog is set up, not when this function is installed, so a
    // note colour chosen in the meantime is the one used.
    editor.setEditDialogInit([this](ui::EditTextDialog& dialog) {
        dialog.setEditorBackground(ui_->RichEditProp->backgroundColor());
    });

    // accept is virtual, so this connection reaches the override below and with it the question
    // about a past expiry.
    connect(ui_->BtnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui_->Button1, &QPushButton::clicked, this, &TFrmNoteProps::chooseColor);
    connect(ui_->Button2, &QPushButton::clicked, this, &TFrmNoteProps::chooseFont);
    connect(ui_->MonthCalendar1, &QCalendarWidget::selectionChanged, this,
            &TFrmNoteProps::regenerateReminderTypes);
    connect(ui_->CkBxReminderIsActive, &QCheckBox::toggled, this, &TFrmNoteProps::applyEnabling);
    connect(ui_->CkBxNeverExpires, &QCheckBox::toggled, this, &TFrmNoteProps::applyEnabling);
    // clicked comes only from the user, while toggled also follows setChecked; filling the dialog
    // therefore proposes no expiry. A note that came with an expiry keeps its own date and time
    // when the user ticks the box and clears it again.
    connect(ui_->CkBxNeverExpires, &QCheckBox::clicked, this, [this](bool never) {
        if (!never && !hadExpiry_) proposeExpiry();
    });
    connect(ui_->RbExpiresOnce, &QRadioButton::toggled, this, &TFrmNoteProps::applyEnabling);
    connect(ui_->RbExpiresEveryday, &QRadioButton::toggled, this, &TFrmNoteProps::applyEnabling);

    const QColor yellow(0xFF, 0xFF, 0x99);
    setNoteColor(yellow);
    // A label font set in pixels has a point size of -1; the lower bound turns that into a size
    // the picker can offer.
    QFont label = ui_->LblSampleCaption->font();
    setCaptionFont({label.family(), std::max(label.pointSize(), kMinFontSize),
                    ui_->LblSampleCaption->palette().color(QPalette::WindowText)});
    regenerateReminderTypes();
    applyEnabling();
}

TFrmNoteProps::~TFrmNoteProps() = default;

// A page number out of range goes to the nearest page: -1 opens the first, and a number past the
// end opens the last.
void TFrmNoteProps::setPage(int page) {
    ui_->PageControl1->setCurrentIndex(std::clamp(page, 0, ui_->PageControl1->count() - 1));
}

int TFrmNoteProps::page() const {
    return ui_->PageControl1->currentIndex();
}

// The enabling follows the state of all four boxes at once, whichever of them changed and in
// whatever order they are filled: the expiry date only matters for a note that expires once.
void TFrmNoteProps::applyEnabling() {
    const bool reminder = ui_->CkBxReminderIsActive->isChecked();
    ui_->CmBxReminderType->setEnabled(reminder);
    ui_->MonthCalendar1->setEnabled(reminder);
    ui_->EdReminderTime->setEnabled(reminder);

    const bool expires = !ui_->CkBxNeverExpires->isChecked();
    ui_->RbExpiresOnce->setEnabled(expires);
    ui_->RbExpiresEveryday->setEnabled(expires);
    ui_->EdExpireTime->setEnabled(expires);
    ui_->CkBxMoveToTrash->setEnabled(expires);
    ui_->EdExpireDate->setEnabled(expires && ui_->RbExpiresOnce->isChecked());
}

// The items are renamed in place instead of being cleared and added again, so the choice survives
// a change of date. Moving the calendar from the 1st to the 2nd turns "Every Month on the 1st"
// into "Every Month on the 2nd" with item 4 still chosen.
void TFrmNoteProps::regenerateReminderTypes() {
    QComboBox& list = *ui_->CmBxReminderType;
    // Read before items are added: a combo box that gets its first item may select it by itself,
    // and the last line puts back the earlier state, -1 for no choice included.
    const int selected = list.currentIndex();
    const QStringList texts = ReminderTypeTexts(ui_->MonthCalendar1->selectedDate(), locale());
    while (list.count() < kReminderTypeCount) list.addItem(QString());
    for (int i = 0; i < kReminderTypeCount; ++i) list.setItemText(i, texts[i]);
    list.setCurrentIndex(selected);
}

// Each show event centres the dialog on the primary screen, wherever its parent is. On a screen of
// 1920 by 1080 at the origin, a dialog of 600 by 400 moves to (959, 539) - (299, 199) = (660,
// 340).
void TFrmNoteProps::showEvent(QShowEvent* event) {
    regenerateReminderTypes();
    QDialog::showEvent(event);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

// F1 reaches the dialog from whichever control has the focus, none of them uses the key.
void TFrmNoteProps::keyPressEvent(QKeyEvent* event) {
    // The key is used up here even if no help handler is set. Other keys go on to QDialog, which
    // needs them for Escape and Enter.
    if (event->key() == Qt::Key_F1) {
        showHelp();
        return;
    }
    QDialog::keyPressEvent(event);
}

// --- values -------------------------------------------------------------------------------------

ui::RichEdit& TFrmNoteProps::richEdit() const {
    return *ui_->RichEditProp;
}

void TFrmNoteProps::setDescription(const QString& text) {
    ui_->EdDescription->setText(text);
}

QString TFrmNoteProps::description() const {
    return ui_->EdDescription->text();
}

void TFrmNoteProps::setShowing(bool on) {
    ui_->CkBxShowing->setChecked(on);
}

bool TFrmNoteProps::showing() const {
    return ui_->CkBxShowing->isChecked();
}

void TFrmNoteProps::setStayOnTop(bool on) {
    ui_->CkBxStayOnTop->setChecked(on);
}

bool TFrmNoteProps::stayOnTop() const {
    return ui_->CkBxStayOnTop->isChecked();
}

// The note's text is shown on the colour it will have, so a new colour shows there at once.
void TFrmNoteProps::setNoteColor(const QColor& color) {
    // The member is the value that noteColor returns and that the colour picker starts from; the
    // swatch and the editor are only painted with it.
    color_ = color;
    PaintSwatch(*ui_->EdColor, color);
    ui_->RichEditProp->setBackgroundColor(color);
}

QColor TFrmNoteProps::noteColor() const {
    return color_;
}

void TFrmNoteProps::setDateCreatedText(const QString& text) {
    ui_->LblDateCreated->setText(text);
}

QString TFrmNoteProps::dateCreatedText() const {
    return ui_->LblDateCreated->text();
}

// The swatch of a colour: a disabled edit draws its background from the disabled colour group,
// so the colour goes into every group.
void PaintSwatch(QWidget& swatch, const QColor& color) {
    // Setting a role without naming a group covers the active, inactive and disabled groups. The
    // three roles let one function serve different widgets: an edit draws its background with
    // Base, a plain widget with Window and a button with Button.
    QPalette p = swatch.palette();
    p.setColor(QPalette::Base, color);
    p.setColor(QPalette::Window, color);
    p.setColor(QPalette::Button, color);
    swatch.setPalette(p);
    swatch.setAutoFillBackground(true);
}

void ShowCaptionFont(QLabel& sample, const CaptionFont& font) {
    QFont f(font.family);
    // Qt refuses a point size of zero or less, so the sample then stays at the default size.
    if (font.pointSize > 0) f.setPointSize(font.pointSize);
    sample.setFont(f);
    QPalette p = sample.palette();
    p.setColor(QPalette::WindowText, font.color);
    sample.setPalette(p);
}

void TFrmNoteProps::setCaptionFont(const CaptionFont& font) {
    // The font is kept as given and the label only shows it. If the system lacks the face, the
    // label draws a substitute, but captionFont and takeInto still pass on the original name.
    captionFont_ = font;
    ShowCaptionFont(*ui_->LblSampleCaption, font);
}

CaptionFont TFrmNoteProps::captionFont() const {
    return captionFont_;
}

void TFrmNoteProps::setReminderActive(bool on) {
    ui_->CkBxReminderIsActive->setChecked(on);
}

bool TFrmNoteProps::reminderActive() const {
    return ui_->CkBxReminderIsActive->isChecked();
}

void TFrmNoteProps::setReminderDate(QDate date) {
    ui_->MonthCalendar1->setSelectedDate(date);
    // The calendar signals only an actual change of selection, so the texts are rebuilt here in
    // any case. A second run does no harm, as it writes the same texts and keeps the choice.
    regenerateReminderTypes();
}

QDate TFrmNoteProps::reminderDate() const {
    return ui_->MonthCalendar1->selectedDate();
}

void TFrmNoteProps::setReminderTime(QTime time) {
    ui_->EdReminderTime->setTime(toMinute(time));
}

QTime TFrmNoteProps::reminderTime() const {
    return toMinute(ui_->EdReminderTime->time());
}

void TFrmNoteProps::setReminderType(int type) {
    // A type outside 0 to 5, such as 6, leaves the list without a choice; reminderType then
    // returns -1.
    ui_->CmBxReminderType->setCurrentIndex(type >= 0 && type < kReminderTypeCount ? type : -1);
}

int TFrmNoteProps::reminderType() const {
    return ui_->CmBxReminderType->currentIndex();
}

void TFrmNoteProps::setNeverExpires(bool on) {
    ui_->CkBxNeverExpires->setChecked(on);
    // Remembers how the note was filled in, not what the user ticks later; the handler of the
    // "never expires" box depends on that difference.
    hadExpiry_ = !on;
}

// Proposes the same minute tomorrow, which expiryConfirmed accepts without asking. At 14:35 on 31
// March it gives 14:35 on 1 April, as addDays carries over the end of the month.
void TFrmNoteProps::proposeExpiry() {
    const QDateTime now = nowToTheMinute();
    setExpireDate(now.date().addDays(1));
    setExpireTime(now.time());
}

// An expiry once at a moment that has come: the next check (within the minute) hides the note or
// moves it to the trash, which the user may not have meant.
bool TFrmNoteProps::expiryConfirmed() {
    // Only an expiry that comes once (type 1) can be over for good; a daily one comes round again,
    // so it needs no question.
    if (neverExpires() || expireType() != 1) return true;
    // The current minute counts as already come: at 14:35 an expiry at 14:35 asks, and one at
    // 14:36 does not.
    if (QDateTime(expireDate(), expireTime()) > nowToTheMinute()) return true;
    const QString text =
        moveToTrash() ? tr("This note's expiry time has already passed. It will be moved to the "
                           "trash within a minute. Keep this expiry time?")
                      : tr("This note's expiry time has already passed. It will be hidden within a "
                           "minute. Keep this expiry time?");
    if (UserSaysYes(text)) return true;
    // After a "no" the dialog stays open. The page is switched first so that the date field is
    // visible when it gets the focus.
    setPage(kPageExpiration);
    ui_->EdExpireDate->setFocus();
    return false;
}

// Without the call to QDialog::accept the dialog neither closes nor ends its exec loop, so the
// user's other changes remain in the controls.
void TFrmNoteProps::accept() {
    if (expiryConfirmed()) QDialog::accept();
}

bool TFrmNoteProps::neverExpires() const {
    return ui_->CkBxNeverExpires->isChecked();
}

void TFrmNoteProps::setMoveToTrash(bool on) {
    ui_->CkBxMoveToTrash->setChecked(on);
}

bool TFrmNoteProps::moveToTrash() const {
    return ui_->CkBxMoveToTrash->isChecked();
}

// Type 1 is once and type 2 is every day. Another value leaves the buttons as they were, and
// expireType then reports from their state, with 2 whenever "once" is not checked.
void TFrmNoteProps::setExpireType(int type) {
    if (type == 1) ui_->RbExpiresOnce->setChecked(true);
    if (type == 2) ui_->RbExpiresEveryday->setChecked(true);
}

int TFrmNoteProps::expireType() const {
    return ui_->RbExpiresOnce->isChecked() ? 1 : 2;
}

void TFrmNoteProps::setExpireDate(QDate date) {
    ui_->EdExpireDate->setDate(date);
}

QDate TFrmNoteProps::expireDate() const {
    return ui_->EdExpireDate->date();
}

void TFrmNoteProps::setExpireTime(QTime time) {
    ui_->EdExpireTime->setTime(toMinute(time));
}

QTime TFrmNoteProps::expireTime() const {
    return toMinute(ui_->EdExpireTime->time());
}

// --- pickers and help ---------------------------------------------------------------------------

void TFrmNoteProps::chooseColor() {
    // Cancelling gives no value and the colour stays. The validity test is for an installed
    // picker, whose result PickColor passes on unchecked.
    if (const std::optional<QColor> chosen = PickColor(this, color_); chosen && chosen->isValid())
        setNoteColor(*chosen);
}

void TFrmNoteProps::chooseFont() {
    if (const std::optional<CaptionFont> chosen = PickFont(this, captionFont_)) {
        CaptionFont font = *chosen;
        // The built-in dialog already keeps the size in this range, but an installed picker need
        // not.
        font.pointSize = std::clamp(font.pointSize, kMinFontSize, kMaxFontSize);
        setCaptionFont(font);
    }
}

void TFrmNoteProps::setHelpHandler(std::function<QWidget*(int context)> handler) {
    help_ = std::move(handler);
}

void TFrmNoteProps::showHelp() {
    // Help is optional: without a handler, or when the handler returns no widget, nothing happens.
    if (!help_) return;
    QWidget* help = help_(kHelpContext);
    if (!help) return;
    // A window of its own would be blocked by this modal dialog until it closes.
    QWindow* helpWindow = help->window()->windowHandle();
    // A widget has a window handle only once its native window exists, hence the null tests. The
    // last test keeps the dialog from becoming its own transient parent when the help is shown
    // inside it.
    if (helpWindow && windowHandle() && helpWindow != windowHandle())
        helpWindow->setTransientParent(windowHandle());
}

// --- the note window's side ---------------------------------------------------------------------

void TFrmNoteProps::fillFrom(TFrmNote& note) {
    ui::RichEdit& editor = *ui_->RichEditProp;
    // The note's default font is taken over along with the content, because text without a font of
    // its own is drawn in it.
    editor.document()->setDefaultFont(note.editor().document()->defaultFont());
    editor.replaceContent(*note.editor().document());
    // Undo must not lead back to the editor's content from before the fill. The modified flag is
    // cleared after the replacement because takeInto reads it: left set, it would replace the
    // note's text even if the user had typed nothing.
    editor.document()->clearUndoRedoStacks();
    editor.document()->setModified(false);
    editor.setUrlDetection(note.editor().urlDetection());
    editor.setCaretPosition(0);

    setDescription(note.captionText());
    // The values come from a note window, so the box starts checked.
    setShowing(true);
    setNoteColor(note.noteColor());
    setStayOnTop(note.stayOnTop());
    setDateCreatedText(note.dateCreatedText);
    setReminderActive(note.alarmActive);
    setReminderDate(note.alarmDate);
    setReminderTime(note.alarmTime);
    setReminderType(note.alarmType);
    // The note stores whether it expires and the box says that it never does, so the value is
    // turned round here and again in takeInto.
    setNeverExpires(!note.expires);
    setMoveToTrash(note.expireToTrash);
    setExpireType(note.expireType);
    setExpireDate(note.expireDate);
    setExpireTime(note.expireTime);
    setCaptionFont({note.captionFontName(), note.captionFontSize(), note.captionFontColor()});
    applyEnabling();
}

// The reverse of fillFrom. It asks nothing and writes at once, so it belongs after the dialog was
// accepted. The "showing" box is not applied here; showing() reports it.
void TFrmNoteProps::takeInto(TFrmNote& note) const {
    // An unchanged text stays as it is, with the note's caret and undo history.
    const ui::RichEdit& editor = *ui_->RichEditProp;
    if (editor.document()->isModified()) note.editor().replaceContent(*editor.document());
    note.setCaptionText(description());
    // The caption font before stay on top: switching that shows the window again, which paints
    // the glyphs in the caption colour of the moment.
    note.setCaptionFont(captionFont_.family, captionFont_.pointSize, captionFont_.color);
    // Stay on top is set after the caption font, so the caption colour in use when the window is
    // shown again is already the new one.
    note.setStayOnTop(stayOnTop());
    note.setNoteColor(noteColor());

    note.alarmActive = reminderActive();
    // No item chosen (the note had a type the list has no item for): the type stays.
    if (reminderType() >= 0) note.alarmType = reminderType();
    note.alarmDate = reminderDate();
    note.alarmTime = reminderTime();
    note.expires = !neverExpires();
    note.expireToTrash = moveToTrash();
    note.expireType = expireType();
    note.expireDate = expireDate();
    note.expireTime = expireTime();
}

// --- the caption font picker --------------------------------------------------------------------

CaptionFontDialog::CaptionFontDialog(const CaptionFont& initial, QWidget* parent)
    : QDialog(parent), color_(initial.color) {
    setObjectName(QStringLiteral("FontDialog1"));
    setWindowTitle(tr("Font"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    family_ = new QFontComboBox(this);
    family_->setObjectName(QStringLiteral("CmBxFontName"));
    // Editable, so that a face missing from the list can be named as well.
    family_->setEditable(true);
    ui::LimitToTableField(*family_->lineEdit(), FieldWidth(NoteField::CaptionFontName),
                          QCoreApplication::translate("TableText", "a font name"));
    family_->setCurrentFont(QFont(initial.family));
    // A face this system lacks keeps its name, as the note stores it.
    family_->setEditText(initial.family);
    form->addRow(tr("&Font:"), family_);
    size_ = new QSpinBox(this);
    size_->setObjectName(QStringLiteral("SpSize"));
    // The range is set before the value, because a spin box fits a value to the range in force at
    // that moment; a stored size out of range becomes the nearest limit.
    size_->setRange(TFrmNoteProps::kMinFontSize, TFrmNoteProps::kMaxFontSize);
    size_->setSuffix(tr(" pt"));
    size_->setValue(initial.pointSize);
    form->addRow(tr("&Size:"), size_);
    colorButton_ = new QPushButton(tr("Select..."), this);
    colorButton_->setObjectName(QStringLiteral("BtnFontColor"));
    // In a dialog a push button can become the one that Enter presses. With this off, Enter does
    // not open the colour picker by way of this button.
    colorButton_->setAutoDefault(false);
    form->addRow(tr("&Color:"), colorButton_);
    layout->addLayout(form);
    sample_ = new QLabel(QStringLiteral("AaBbYyZz"), this);
    sample_->setObjectName(QStringLiteral("LblSample"));
    sample_->setAlignment(Qt::AlignCenter);
    sample_->setMinimumHeight(40);
    sample_->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    layout->addWidget(sample_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(colorButton_, &QPushButton::clicked, this, &CaptionFontDialog::chooseColor);
    // Connected only after all controls exist and hold their first values: updateSample uses the
    // size field, the sample and the colour button, which are made after the font list. The call
    // at the end then draws the first sample.
    connect(family_, &QComboBox::currentTextChanged, this, &CaptionFontDialog::updateSample);
    connect(size_, &QSpinBox::valueChanged, this, &CaptionFontDialog::updateSample);
    updateSample();
}

// Spaces around the name are dropped, so " Arial " gives "Arial". An empty or blank field falls
// back to the font the list has current, so the family is not taken from blank input.
CaptionFont CaptionFontDialog::font() const {
    const QString family = family_->currentText().trimmed();
    return {family.isEmpty() ? family_->currentFont().family() : family, size_->value(), color_};
}

void CaptionFontDialog::chooseColor() {
    if (const std::optional<QColor> chosen = PickColor(this, color_); chosen && chosen->isValid()) {
        color_ = *chosen;
        updateSample();
    }
}

void CaptionFontDialog::updateSample() {
    // The sample is drawn from font(), the same value the caller gets after OK, so the fallback
    // for an empty name shows here too. The point size comes from the spin box and is within its
    // range.
    const CaptionFont f = font();
    QFont shown(f.family);
    shown.setPointSize(f.pointSize);
    sample_->setFont(shown);
    QPalette p = sample_->palette();
    p.setColor(QPalette::WindowText, f.color);
    sample_->setPalette(p);
    PaintSwatch(*colorButton_, f.color);
}

// --- replaceable functions ----------------------------------------------------------------------

void SetColorPicker(ColorPicker picker) {
    // Replaces the picker for the whole program, whichever dialog asks. An empty function brings
    // the built-in dialog back.
    colorPicker() = std::move(picker);
}

void SetFontPicker(FontPicker picker) {
    fontPicker() = std::move(picker);
}

std::optional<QColor> PickColor(QWidget* parent, const QColor& initial) {
    // An installed picker decides alone: its answer is returned as it is and the built-in dialog
    // does not open.
    if (colorPicker()) return colorPicker()(parent, initial);
    const QColor chosen = QColorDialog::getColor(
        initial, parent, QCoreApplication::translate("qx::app::CaptionFontDialog", "Color"));
    // Qt reports a cancelled colour dialog as an invalid colour; callers get that as no value.
    if (!chosen.isValid()) return std::nullopt;
    return chosen;
}

std::optional<CaptionFont> PickFont(QWidget* parent, const CaptionFont& initial) {
    if (fontPicker()) return fontPicker()(parent, initial);
    CaptionFontDialog dialog(initial, parent);
    // The choice is read after exec returns, while the dialog and its controls still exist;
    // cancelling gives no value.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.font();
}

void SetNotePropsRunner(NotePropsRunner runner) {
    notePropsRunner() = std::move(runner);
}

// The result is a dialog code, QDialog::Accepted or QDialog::Rejected from the built-in path. An
// installed runner receives the dialog itself, can set its controls, and its return value stands
// in for that of exec.
int RunNoteProps(TFrmNoteProps& dialog) {
    if (notePropsRunner()) return notePropsRunner()(dialog);
    return dialog.exec();
}

}  // namespace qx::app
