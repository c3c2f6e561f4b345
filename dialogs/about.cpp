/*
 * Builds the about box in its constructor and lets Qt run it from there: the controls are stacked
 * in one column, the size is frozen, and the box is centred on the primary screen. The two address
 * labels come from one helper, which passes a clicked address to the shell.
 */
#include "dialogs/about.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

#include "app/app_icon.h"
#include "app/version.h"
#include "ui/services/shell.h"

namespace qx::app {

namespace {

// A blue label with a hand cursor that opens an address.
QLabel* link(const QString& text, const QString& address, const char* name, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
    label->setCursor(Qt::PointingHandCursor);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    // Both parts are escaped because the label reads them as rich text: an "&" in an address would
    // otherwise start an entity.
    label->setText(QStringLiteral("<a href=\"%1\" style=\"color: blue\">%2</a>")
                       .arg(address.toHtmlEscaped(), text.toHtmlEscaped()));
    // QLabel emits linkActivated only while openExternalLinks is off, which is its default.
    QObject::connect(label, &QLabel::linkActivated, label,
                     [](const QString& url) { ui::ShellOpen(url); });
    return label;
}

}  // namespace

TFrmAbout::TFrmAbout(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmAbout"));
    setWindowTitle(tr("About Tackvelle"));
    auto* layout = new QVBoxLayout(this);
    auto* icon = new QLabel(this);
    icon->setPixmap(AppIcon().pixmap(48, 48));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    auto* product = new QLabel(QStringLiteral("<b>Tackvelle</b>"), this);
    product->setAlignment(Qt::AlignCenter);
    layout->addWidget(product);
    auto* version = new QLabel(tr("Version %1").arg(QLatin1String(kVersion)), this);
    version->setObjectName(QStringLiteral("LblVersion"));
    version->setAlignment(Qt::AlignCenter);
    layout->addWidget(version);
    const QString mail = QLatin1String(kMail);
    // mid(7) drops the seven characters of "mailto:" from the shown text, while the link keeps
    // them.
    layout->addWidget(link(mail.mid(7), mail, "LblMail", this), 0, Qt::AlignCenter);
    layout->addWidget(link(QLatin1String(kWeb), QLatin1String(kWeb), "LblWeb", this), 0,
                      Qt::AlignCenter);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // The final size must be known before centring. On a 1920 by 1080 screen a 200 by 100 box
        // goes to 959 - 99 = 860 across and 539 - 49 = 490 down.
        adjustSize();
        move(screen->geometry().center() - rect().center());
    }
}

}  // namespace qx::app
