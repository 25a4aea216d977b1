/*
 * Copies the panel's widget states into the in-memory preferences as the user changes them. Slots
 * read the widget itself, so they can also be called directly. OK and Cancel only hide the window
 * and emit confirmSignal; PreferencesGUI::handleExit then saves the values or reloads the stored
 * ones, which undoes the changes made here.
 */
#include "preferences_receiver.h"

#include "guiHelper.h"
#include "preferences.h"
#include "preferences_ui.h"

#include <iostream>

static QString flagText(const QAbstractButton* button) {
    return button->isChecked() ? QStringLiteral("True") : QStringLiteral("False");
}

// The widgets are borrowed, so `ui` must outlive this object.
PreferencesReceivers::PreferencesReceivers(PreferencesUi* ui, QObject* parent)
    : QObject(parent), ui(ui) {}

PreferencesReceivers::~PreferencesReceivers() = default;

void PreferencesReceivers::setRadioButtonAffectsPDF() {
    Preferences::updateKeyValue(QStringLiteral("radioButtonAffectsPDF"),
                                flagText(ui->radioButtonAffectsPDF));
}

// Also runs while PreferencesGUI is being constructed, before the panel exists; catching here lets
// that continue without the sheet.
void PreferencesReceivers::applyTheme(int index) {
    try {
        GuiHelper::toggle_stylesheet(index == 1 ? QStringLiteral(":/light.qss")
                                                : QStringLiteral(":/dark.qss"));
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
    }
}

// PreferencesGUI::fillWidgets calls this directly because Qt emits no change signal when the index
// stays the same.
void PreferencesReceivers::setComboBoxThemeSelect() {
    const int index = ui->comboBoxThemeSelect->currentIndex();
    applyTheme(index);
    Preferences::updateKeyValue(QStringLiteral("comboBoxThemeSelect"), index);
}

void PreferencesReceivers::setRadioButtonPenDrawOnly() {
    Preferences::updateKeyValue(QStringLiteral("radioButtonPenDrawOnly"),
                                flagText(ui->radioButtonPenDrawOnly));
}

void PreferencesReceivers::setComboBoxDrawingMode() {
    Preferences::updateKeyValue(QStringLiteral("comboBoxDrawingMode"),
                                ui->comboBoxDrawingMode->currentIndex());
}

void PreferencesReceivers::setComboBoxPenPressure() {
    Preferences::updateKeyValue(QStringLiteral("comboBoxPenPressure"),
                                ui->comboBoxPenPressure->currentIndex());
}

void PreferencesReceivers::setCheckBoxTouchScrollsZooms() {
    Preferences::updateKeyValue(QStringLiteral("checkBoxTouchScrollsZooms"),
                                flagText(ui->checkBoxTouchScrollsZooms));
}

void PreferencesReceivers::setRadioButtonSaveOnExit() {
    Preferences::updateKeyValue(QStringLiteral("radioButtonSaveOnExit"),
                                flagText(ui->radioButtonSaveOnExit));
}

// Stores the list position, not minutes: "10 min Autosave" is 2.
void PreferencesReceivers::setComboBoxAutosaveMode() {
    Preferences::updateKeyValue(QStringLiteral("comboBoxAutosaveMode"),
                                ui->comboBoxAutosaveMode->currentIndex());
}

void PreferencesReceivers::confirmReceiver() {
    // Hidden before the signal, since a directly connected handler finishes its work before emit
    // returns.
    ui->windowInst->hide();
    emit confirmSignal(true);
}

void PreferencesReceivers::rejectReceiver() {
    ui->windowInst->hide();
    emit confirmSignal(false);
}
