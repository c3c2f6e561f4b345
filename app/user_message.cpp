#include "app/user_message.h"

#include <QCoreApplication>
#include <QFile>

#include "platform/ui_hooks.h"
#include "ui/services/ansi.h"

namespace qx::app {

namespace {

constexpr char kTitle[] = "Tackvelle";

}  // namespace

void InformUser(const QString& text) {
    platform::uiHooks().messageBox(ui::ToAnsi(text), kTitle, platform::MessageIcon::Information);
}

void WarnUser(const QString& text) {
    platform::uiHooks().messageBox(ui::ToAnsi(text), kTitle, platform::MessageIcon::Warning);
}

bool UserSaysYes(const QString& text) {
    return platform::uiHooks().ask(ui::ToAnsi(text), kTitle) == platform::Answer::Yes;
}

QString ObstacleText(const platform::Obstacle& obstacle) {
    using Kind = platform::Obstacle::Kind;
    const QString path = QFile::decodeName(QByteArray::fromStdString(obstacle.path));
    switch (obstacle.kind) {
        case Kind::None:
            break;
        case Kind::Link:
            return QCoreApplication::translate(
                       "DataFolder",
                       "%1 is a symbolic link, which Tackvelle does not follow inside its data "
                       "folder; remove the link.")
                .arg(path);
        case Kind::Foreign: {
            const QString owner = QString::fromStdString(platform::userName(obstacle.owner));
            return (obstacle.folder
                        ? QCoreApplication::translate(
                              "DataFolder",
                              "%1 belongs to user %2 and cannot be written by you; ask %2 or the "
                              "folder's owner to make it group-writable (chmod g+rwx) or remove "
                              "it.")
                        : QCoreApplication::translate(
                              "DataFolder",
                              "%1 belongs to user %2 and cannot be written by you; ask %2 or the "
                              "folder's owner to make it group-writable (chmod g+w) or remove it."))
                .arg(path, owner);
        }
        case Kind::Failed:
            return QCoreApplication::translate("DataFolder", "%1 could not be written (error %2).")
                .arg(path)
                .arg(obstacle.code);
    }
    return {};
}

}  // namespace qx::app
