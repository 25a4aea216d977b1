#pragma once

#include <QObject>
#include <QSettings>
#include <QStringList>
#include <memory>

class ApplicationContext;
class QWidget;

// Settings constants of the preferences controller.
class PreferencesApp : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    static inline const QString COMPANY_NAME = QStringLiteral("Pelk");
    static inline const QString APPLICATION_NAME = QStringLiteral("Quirn");
};

// Loads the preference store from the platform settings store through the key
// list, applies the stored theme, and persists the listed keys.
class PreferencesGUI : public PreferencesApp {
    Q_OBJECT
public:
    // Throws std::runtime_error when the key list cannot be read.
    PreferencesGUI(ApplicationContext* appctxt, QWidget* host, QObject* parent = nullptr);
    ~PreferencesGUI() override;

    void loadKeys();
    void loadSettings();
    void ensureValidData();
    void storeSettings();
    void terminate();

    const QStringList& keys() const { return m_keys; }
    QWidget* host() const { return m_host; }

    // The dialog keys and the values they take when empty after a load.
    static const QList<QPair<QString, QVariant>>& dialogDefaults();

signals:
    void finished();

private:
    void applyTheme();

    ApplicationContext* m_appctxt;
    QWidget* m_host;
    std::unique_ptr<QSettings> m_settings;
    QStringList m_keys;
};
