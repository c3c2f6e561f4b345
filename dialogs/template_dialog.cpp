/*
 * Edits a template as a round trip: setValues loads the controls, the user changes them and values
 * reads them back, whether or not the dialog was accepted, so the caller has to look at the result
 * of the run first. Colour and caption font live in color_ and captionFont_; the swatch, the
 * sample and the editor background only display them, and the setters keep both sides in step. The
 * pickers feed those same setters. Placement is restored at the first show and saved on
 * destruction, with shown_ linking the two.
 */
#include "dialogs/template_dialog.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTextDocument>
#include <algorithm>

#include "app/store/note_store.h"
#include "dialogs/dialog_help.h"
#include "ui/services/wym_place.h"
#include "ui/widgets/edit_text_dialog.h"
#include "ui/widgets/rich_edit.h"
#include "ui/widgets/table_text.h"
#include "ui_template_dialog.h"

namespace qx::app {

namespace {

// A function-local static is built on first use, so a runner may be set even during static
// initialisation; an empty one stands for exec().
TemplateRunner& templateRunner() {
    static TemplateRunner runner;
    return runner;
}

}  // namespace

TFrmTemplate::TFrmTemplate(const QString& folder, QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::TFrmTemplate>()),
      place_(new ui::TWymPlace(this)),
      folder_(folder) {
    ui_->setupUi(this);
    setObjectName(QStringLiteral("FrmTemplate"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // The minimum of the window with its frame, 428 by 308, leaves 420 by 281 inside it; the
    // controls in this system's fonts may need more.
    setMinimumSize(QSize(420, 281).expandedTo(minimumSizeHint()));
    resize(QSize(484, 281).expandedTo(minimumSize()));
    place_->setIniFileName(folder + QStringLiteral("config.cfg"));
    place_->setEntry(QStringLiteral("FrmTemplate"));

    // The spin boxes hold the edits of the sizes; the range keeps them to four digits.
    for (QSpinBox* box : {ui_->UpDownHeight, ui_->UpDownWidth}) box->setRange(0, kMaxSize);
    ui_->UpDownHeight->findChild<QLineEdit*>()->setObjectName(QStringLiteral("EdHeight"));
    ui_->UpDownWidth->findChild<QLineEdit*>()->setObjectName(QStringLiteral("EdWidth"));
    ui::LimitToTableField(*ui_->EdName, FieldWidth(NoteField::Caption),
                          QCoreApplication::translate("TableText", "a template name"));
    ui_->CmbxNotePosition->setEditable(false);

    ui::RichEdit& editor = *ui_->RichEditProp;
    editor.setPrintJobName(QStringLiteral("Tackvelle"));
    // The colour is read when the callback runs, not when it is installed here, so it follows
    // later colour changes.
    editor.setEditDialogInit([this](ui::EditTextDialog& dialog) {
        dialog.setEditorBackground(ui_->RichEditProp->backgroundColor());
    });

    connect(ui_->BtnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui_->Button5, &QPushButton::clicked, this, &TFrmTemplate::chooseColor);
    connect(ui_->Button1, &QPushButton::clicked, this, &TFrmTemplate::chooseFont);

    setNoteColor(QColor(0xFF, 0xFF, 0x99));
    const QFont label = ui_->LblSampleCaption->font();
    // pointSize() is -1 for a font sized in pixels, which becomes 6 here; 9 stays 9.
    setCaptionFont({label.family(), std::max(label.pointSize(), TFrmNoteProps::kMinFontSize),
                    ui_->LblSampleCaption->palette().color(QPalette::WindowText)});
}

TFrmTemplate::~TFrmTemplate() {
    // A dialog that never showed has no placement of its own to keep.
    if (shown_) place_->SavePlacement();
}

void TFrmTemplate::setValues(const TemplateValues& values) {
    ui_->EdName->setText(values.name);
    // A position without a list item falls back to the first one, and values then returns 0 in its
    // place.
    const bool listed = values.position >= 0 && values.position < ui_->CmbxNotePosition->count();
    ui_->CmbxNotePosition->setCurrentIndex(listed ? values.position : 0);
    // The range set in the constructor limits both sizes: 12000 is held as 9999.
    ui_->UpDownHeight->setValue(values.height);
    ui_->UpDownWidth->setValue(values.width);
    setNoteColor(values.color);
    setCaptionFont(values.captionFont);
    ui::RichEdit& editor = *ui_->RichEditProp;
    editor.loadRtf(values.text);
    // Cleared after loading, so that undo cannot take away the template's own text and only later
    // edits count as modifications.
    editor.document()->clearUndoRedoStacks();
    editor.document()->setModified(false);
    editor.setCaretPosition(0);
}

TemplateValues TFrmTemplate::values() const {
    TemplateValues v;
    v.name = ui_->EdName->text();
    // With nothing selected the index is -1, which is given as 0.
    v.position = std::max(ui_->CmbxNotePosition->currentIndex(), 0);
    v.height = ui_->UpDownHeight->value();
    v.width = ui_->UpDownWidth->value();
    v.color = color_;
    v.captionFont = captionFont_;
    v.text = ui_->RichEditProp->saveRtf();
    return v;
}

ui::RichEdit& TFrmTemplate::richEdit() const {
    return *ui_->RichEditProp;
}

// The contents are shown on the colour a note of the template will have.
void TFrmTemplate::setNoteColor(const QColor& color) {
    color_ = color;
    PaintSwatch(*ui_->EdNoteColor, color);
    ui_->RichEditProp->setBackgroundColor(color);
}

QColor TFrmTemplate::noteColor() const {
    return color_;
}

void TFrmTemplate::setCaptionFont(const CaptionFont& font) {
    // The face as the row names it is kept, also one this system lacks and shows in another.
    captionFont_ = font;
    ShowCaptionFont(*ui_->LblSampleCaption, font);
}

CaptionFont TFrmTemplate::captionFont() const {
    return captionFont_;
}

void TFrmTemplate::chooseColor() {
    // Cancelling gives no value; an invalid colour is treated alike, so color_ keeps the old one.
    if (const std::optional<QColor> chosen = PickColor(this, color_); chosen && chosen->isValid())
        setNoteColor(*chosen);
}

void TFrmTemplate::chooseFont() {
    if (const std::optional<CaptionFont> chosen = PickFont(this, captionFont_)) {
        CaptionFont font = *chosen;
        // A replaced picker may return any size: 20 becomes 12 and 4 becomes 6. setCaptionFont
        // itself sets no limit, so a size that comes through setValues stays as stored.
        font.pointSize =
            std::clamp(font.pointSize, TFrmNoteProps::kMinFontSize, TFrmNoteProps::kMaxFontSize);
        setCaptionFont(font);
    }
}

void TFrmTemplate::showEvent(QShowEvent* event) {
    ui_->RichEditProp->setBackgroundColor(color_);
    // Only the first show restores the placement, so hiding and showing again does not undo a move
    // made by the user.
    if (!shown_) {
        shown_ = true;
        place_->RestorePlacement();
        ui_->EdName->setFocus();
    }
    QDialog::showEvent(event);
}

// F1 reaches the dialog from whichever control has the focus: none of them uses the key.
void TFrmTemplate::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        ShowDialogHelp(*this, folder_, kHelpContext);
        return;
    }
    QDialog::keyPressEvent(event);
}

void SetTemplateRunner(TemplateRunner runner) {
    templateRunner() = std::move(runner);
}

int RunTemplateDialog(TFrmTemplate& dialog) {
    // An empty function tests false, so after SetTemplateRunner(nullptr) the dialog runs through
    // exec().
    if (templateRunner()) return templateRunner()(dialog);
    return dialog.exec();
}

}  // namespace qx::app
