#include "app/translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace qx::app {

namespace {

// Where the build puts the program's .qm files among the resources.
constexpr char kResourceFolder[] = ":/i18n";

// Loads the best match for `locale` (de_AT falls back to de) and installs it; the translator
// belongs to the application from then on.
bool install(QCoreApplication& application, const QLocale& locale, const QString& name,
             const QString& folder) {
    auto* translator = new QTranslator(&application);
    if (!translator->load(locale, name, QStringLiteral("_"), folder) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}

}  // namespace

bool InstallTranslations(QCoreApplication& application, const QLocale& locale) {
    install(application, locale, QStringLiteral("qtbase"),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    return install(application, locale, QStringLiteral("tackvelle"),
                   QLatin1String(kResourceFolder));
}

}  // namespace qx::app
