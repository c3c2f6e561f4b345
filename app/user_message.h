// Messages from the dialogs to the user, with an OK button, and questions, through the
// user-interface hooks (which the tests record). The dialogs that have a form of their own cannot
// include the hooks' header themselves: its name looks like a generated form header to the build.
#pragma once

#include <QString>

#include "platform/folder.h"

namespace qx::app {

void InformUser(const QString& text);
void WarnUser(const QString& text);
// A question with Yes, No and Cancel; true for Yes only.
bool UserSaysYes(const QString& text);

// What stands in the way of a file or folder of the data folder, and what the user can do about
// it: a link that is not followed, another user's entry, or the error of a failure.
QString ObstacleText(const platform::Obstacle& obstacle);

}  // namespace qx::app
