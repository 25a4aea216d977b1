// Run by CTest under several locales; QUIRN_EXPECTED_LANGUAGE says which
// language the window should then speak ("de" or "en").
#include "appContext.h"
#include "preferences.h"
#include "quirn.h"
#include "testmain.h"
#include "translations.h"

#include <QDialogButtonBox>
#include <QMenu>
#include <QPushButton>

// Checks that installing the translations changes the texts a user sees, first on a plain Qt
// button box and then in the program's own window. The translations go in before either is built,
// so both get their texts with them already in place.
class TestSystemLanguage : public QObject {
    Q_OBJECT

    ApplicationContext ctx{QStringLiteral(QUIRN_BUILD_DIR)};

private slots:
    void windowSpeaksTheSystemLanguage() {
        const QByteArray expected = qgetenv("QUIRN_EXPECTED_LANGUAGE");
        // An unset variable reads as an empty array and fails here, instead of passing as English.
        QVERIFY2(expected == "de" || expected == "en", "QUIRN_EXPECTED_LANGUAGE not set");
        const bool german = expected == "de";
        const translations::Loaded loaded = translations::install();
        // With "en" both flags must be false: the English texts show without a translation being
        // loaded.
        QCOMPARE(loaded.qt, german);
        QCOMPARE(loaded.quirn, german);

        // Cancel is a standard button whose text comes from Qt, so this tests Qt's translation
        // apart from the program's.
        QDialogButtonBox buttons(QDialogButtonBox::Cancel);
        QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(),
                 german ? QStringLiteral("Abbrechen") : QStringLiteral("Cancel"));
        // Emptied before the window is built, so that preferences left from earlier cannot affect
        // its texts.
        Preferences::data().clear();
        quirn::test::clearSettingsStore();
        Quirn quirn(&ctx, QString());
        QCOMPARE(quirn.layout().menuFile->title(),
                 german ? QStringLiteral("Datei") : QStringLiteral("File"));
        QCOMPARE(quirn.layout().actionSave_PDF->text(),
                 german ? QStringLiteral("PDF speichern") : QStringLiteral("Save PDF"));
        // Shortcuts are not translated.
        QCOMPARE(quirn.layout().actionSave_PDF->shortcut(), QKeySequence(QKeySequence::Save));
    }
};

QUIRN_TEST_MAIN(TestSystemLanguage)
#include "test_systemlanguage.moc"
