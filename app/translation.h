// The program's texts in the user's language. The translations are built into the program (one
// .qm per language from translations/*.ts); Qt's own, for the standard buttons and dialogs, come
// from the Qt installation where it has them.
#pragma once

#include <QLocale>

class QCoreApplication;

namespace qx::app {

// Installs on `application` the program's translation for `locale` and Qt's own, each where one
// exists (the locale's languages in its order of preference, de_AT falling back to de); English,
// the language of the sources, has none. True when the program's own translation was found. A
// QCoreApplication is enough: --help is translated without a display.
bool InstallTranslations(QCoreApplication& application, const QLocale& locale);

}  // namespace qx::app
