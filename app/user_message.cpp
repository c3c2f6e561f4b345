#include "app/user_message.h"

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

}  // namespace qx::app
