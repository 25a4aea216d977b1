#pragma once

#include <QObject>

struct PreferencesUi;

// Receivers of the preferences panel's widgets. Named apart from the
// application's command receivers, as both live in one namespace.
class PreferencesReceivers : public QObject {
    Q_OBJECT
public:
    explicit PreferencesReceivers(PreferencesUi* ui, QObject* parent = nullptr);
    ~PreferencesReceivers() override;

    PreferencesUi* ui;

    // Applies the style sheet of the theme at `index` of the theme choice:
    // 1 light, any other dark (as the panel shows an unknown stored index).
    // A failure is printed.
    static void applyTheme(int index);

public slots:
    void setRadioButtonAffectsPDF();
    // Applies the theme of the combo box's current index (not the signal's
    // argument) and stores that index.
    void setComboBoxThemeSelect();
    void setRadioButtonPenDrawOnly();
    void setComboBoxDrawingMode();
    void setComboBoxPenPressure();
    void setCheckBoxTouchScrollsZooms();
    void setRadioButtonSaveOnExit();
    void setComboBoxAutosaveMode();
    void confirmReceiver();
    void rejectReceiver();

signals:
    // True for OK, false for Cancel.
    void confirmSignal(bool confirmed);
};
