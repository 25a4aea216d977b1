#include "translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

static void initTranslationResources() {
    // Built into the static app library: registered by hand.
    Q_INIT_RESOURCE(quirn_translations);
}

namespace translations {

// The user's languages in order of preference, up to the first English one:
// the sources' own language needs no catalogue, and one after it is not
// wanted (LANGUAGE=en:de reads English).
static QStringList wantedLanguages(const QLocale& locale) {
    QStringList wanted;
    for (QString language : locale.uiLanguages()) {
        language.replace(QLatin1Char('-'), QLatin1Char('_'));
        if (language == QLatin1String("C") || language == QLatin1String("POSIX") ||
            language.startsWith(QLatin1String("en")))
            break;
        wanted << language;
    }
    return wanted;
}

static bool installCatalogue(const QStringList& languages, const QString& name,
                             const QString& folder) {
    for (const QString& language : languages) {
        auto* translator = new QTranslator(QCoreApplication::instance());
        // quirn_de_DE.qm, else quirn_de.qm.
        if (translator->load(name + QLatin1Char('_') + language, folder) &&
            QCoreApplication::installTranslator(translator))
            return true;
        delete translator;
    }
    return false;
}

Loaded install(const QLocale& locale) {
    initTranslationResources();
    Loaded loaded;
    if (!QCoreApplication::instance())
        return loaded;
    const QStringList languages = wantedLanguages(locale);
    const QString qtFolder = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
    loaded.qt = installCatalogue(languages, QStringLiteral("qtbase"), qtFolder);
    // The collection that also names the other Qt modules' catalogues.
    loaded.qt = installCatalogue(languages, QStringLiteral("qt"), qtFolder) || loaded.qt;
    loaded.quirn =
        installCatalogue(languages, QStringLiteral("quirn"), QStringLiteral(":/translations"));
    return loaded;
}

} // namespace translations
