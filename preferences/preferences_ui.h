#pragma once

#include "ui_preferences_qt_export.h"

class QWidget;

// The panel's generated layout plus the host widget it was built into.
struct PreferencesUi : public Ui_PreferencesDialog {
    QWidget* windowInst = nullptr;
};
