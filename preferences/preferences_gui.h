#pragma once

#include <QObject>
#include <QSettings>
#include <QStringList>
#include <memory>

class ApplicationContext;
class PreferencesReceivers;
class QGraphicsDropShadowEffect;
class QWidget;
struct PreferencesUi;

// Settings constants of the preferences controller.
class PreferencesApp : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    static inline const QString COMPANY_NAME = QStringLiteral("Pelk");
    static inline const QString APPLICATION_NAME = QStringLiteral("Quirn");
};

// The preferences panel's controller: loads the preference store from the
// platform settings store through the key list, applies the stored theme,
// builds the panel in its host when first shown, and persists the listed keys.
class PreferencesGUI : public PreferencesApp {
    Q_OBJECT
public:
    // `host` is the widget the panel is built into; without one the controller
    // makes its own. Throws std::runtime_error when the key list cannot be read.
    PreferencesGUI(ApplicationContext* appctxt, QWidget* host, QObject* parent = nullptr);
    ~PreferencesGUI() override;

    void loadKeys();
    void loadSettings();
    void ensureValidData();
    void storeSettings();
    // Writes one key to the settings store now (a fact learnt while the
    // program runs, such as a pen seen, that a crash must not lose).
    void storeKey(const QString& key);
    void terminate();
    // Writes the state of every panel widget into the store.
    void storeLooseEntries();

    const QStringList& keys() const { return m_keys; }
    QWidget* host() const { return m_host; }
    // The panel's widgets and their receivers, built on first use.
    PreferencesUi* ui();
    PreferencesReceivers* receivers();

public slots:
    // Reloads the store from the settings store and shows the panel.
    void run();
    // OK (true) persists everything; Cancel (false) reloads the stored state.
    void handleExit(bool confirmed);

    // The dialog keys and the values they take when empty after a load.
    static const QList<QPair<QString, QVariant>>& dialogDefaults();

signals:
    void finished();

private:
    void connectReceivers();
    // Reads the listed keys from the settings store into the preference
    // store, with the dialog defaults for empty ones; the widgets stay as they are.
    void readSettings();
    void buildPanel();
    void fillWidgets();
    void fitContent();

    ApplicationContext* m_appctxt;
    std::unique_ptr<QWidget> m_ownHost;
    QWidget* m_host;
    std::unique_ptr<PreferencesUi> m_ui;
    QGraphicsDropShadowEffect* m_backgroundEffect = nullptr;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<PreferencesReceivers> m_receivers;
    QStringList m_keys;
};
