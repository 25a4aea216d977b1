#include "preferences_gui.h"

#include "appContext.h"
#include "guiHelper.h"
#include "preferences.h"
#include "util.h"

#include <QWidget>
#include <iostream>

PreferencesGUI::PreferencesGUI(ApplicationContext* appctxt, QWidget* host, QObject* parent)
    : PreferencesApp(parent), m_appctxt(appctxt), m_host(host) {
    if (m_host)
        m_host->hide();
    m_settings = std::make_unique<QSettings>(COMPANY_NAME, APPLICATION_NAME);
    loadKeys();
    loadSettings();
}

PreferencesGUI::~PreferencesGUI() = default;

const QList<QPair<QString, QVariant>>& PreferencesGUI::dialogDefaults() {
    static const QList<QPair<QString, QVariant>> defaults{
        {"radioButtonAffectsPDF", "True"},  {"comboBoxThemeSelect", 0},
        {"radioButtonPenDrawOnly", "True"}, {"radioButtonUsePenAsDefault", "True"},
        {"comboBoxDrawingMode", 0},         {"radioButtonSaveOnExit", "True"},
        {"comboBoxAutosaveMode", 0},        {"radioButtonNoInteractionWhileEditing", "True"},
    };
    return defaults;
}

void PreferencesGUI::loadKeys() {
    const FileContent file = readFile(m_appctxt->get_resource(QStringLiteral("preferences.keys")));
    m_keys.clear();
    for (QString line : file.lines)
        m_keys << line.remove('\n');
}

void PreferencesGUI::loadSettings() {
    if (!m_settings)
        return;
    for (const QString& key : qAsConst(m_keys)) {
        const QVariant stored = m_settings->value(key, QString());
        // A hand-edited value with commas comes back from the INI file as a list.
        const QString text = stored.userType() == QMetaType::QStringList
                                 ? stored.toStringList().join(',')
                                 : stored.toString();
        Preferences::updateKeyValue(key, text);
    }
    ensureValidData();
    applyTheme();
}

void PreferencesGUI::ensureValidData() {
    for (const auto& [key, fallback] : dialogDefaults()) {
        const QVariant current = Preferences::contains(key) ? Preferences::value(key) : QVariant();
        if (!current.isValid() ||
            (current.userType() == QMetaType::QString && current.toString().isEmpty()))
            Preferences::updateKeyValue(key, fallback);
    }
}

void PreferencesGUI::applyTheme() {
    // An index that is not a whole number falls back to the dark theme.
    const int index = Preferences::intValue(QStringLiteral("comboBoxThemeSelect"), 0);
    try {
        GuiHelper::toggle_stylesheet(index == 0 ? QStringLiteral(":/dark.qss")
                                                : QStringLiteral(":/light.qss"));
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
    }
    Preferences::updateKeyValue(QStringLiteral("comboBoxThemeSelect"), index);
}

void PreferencesGUI::storeSettings() {
    if (!m_settings)
        return;
    for (const QString& key : qAsConst(m_keys)) {
        if (Preferences::contains(key))
            m_settings->setValue(key, Preferences::textForm(Preferences::value(key)));
    }
    m_settings->sync();
}

void PreferencesGUI::terminate() {
    storeSettings();
    m_settings.reset();
}
