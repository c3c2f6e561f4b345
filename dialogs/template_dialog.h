// The template properties dialog: one template's name, default position and size, note colour,
// caption font and contents. The configuration dialog fills it from a row of the defaults table,
// runs it modally and on OK writes the values back (see templates.h); the dialog itself never
// touches a table. Its placement on the screen is kept in config.cfg under "FrmTemplate".
#pragma once

#include <QColor>
#include <QDialog>
#include <QString>
#include <functional>
#include <memory>

#include "app/store/templates.h"
#include "dialogs/note_props.h"

namespace Ui {
class TFrmTemplate;
}

namespace qx::ui {
class RichEdit;
class TWymPlace;
}  // namespace qx::ui

namespace qx::app {

class TFrmTemplate : public QDialog {
    Q_OBJECT

  public:
    static constexpr int kHelpContext = 1001;
    static constexpr int kMaxSize = 9999;

    // `folder` is the data folder (ending in '/'): its config.cfg keeps the placement and its
    // help page answers F1.
    explicit TFrmTemplate(const QString& folder, QWidget* parent = nullptr);
    // Saves the placement, when the dialog was shown.
    ~TFrmTemplate() override;

    void setValues(const TemplateValues& values);
    TemplateValues values() const;

    ui::RichEdit& richEdit() const;
    void setNoteColor(const QColor& color);
    QColor noteColor() const;
    void setCaptionFont(const CaptionFont& font);
    CaptionFont captionFont() const;

    // The two "Select..." buttons, through the pickers of the note properties dialog.
    void chooseColor();
    void chooseFont();

  protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    std::unique_ptr<Ui::TFrmTemplate> ui_;
    ui::TWymPlace* place_;
    QString folder_;
    QColor color_;
    CaptionFont captionFont_;
    bool shown_ = false;
};

// How the configuration dialog runs the template dialog modally; gives the dialog's result. The
// standard runner is exec(); nullptr puts it back.
using TemplateRunner = std::function<int(TFrmTemplate& dialog)>;
void SetTemplateRunner(TemplateRunner runner);
int RunTemplateDialog(TFrmTemplate& dialog);

}  // namespace qx::app
