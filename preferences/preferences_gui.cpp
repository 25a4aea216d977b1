#include "preferences_gui.h"

#include "appContext.h"
#include "authorName.h"
#include "preferences.h"
#include "preferences_receiver.h"
#include "preferences_ui.h"
#include "util.h"

#include <QCoreApplication>
#include <QGraphicsDropShadowEffect>
#include <QWidget>
#include <iostream>

PreferencesGUI::PreferencesGUI(ApplicationContext* appctxt, QWidget* host, QObject* parent)
    : PreferencesApp(parent), m_appctxt(appctxt),
      m_ownHost(host ? nullptr : std::make_unique<QWidget>()),
      m_host(host ? host : m_ownHost.get()), m_ui(std::make_unique<PreferencesUi>()) {
    m_ui->windowInst = m_host;
    m_host->hide();
    m_settings = std::make_unique<QSettings>(COMPANY_NAME, APPLICATION_NAME);
    loadKeys();
    readSettings();
    // The stored theme's sheet before the panel's widgets exist: setting a
    // sheet restyles every widget made before it, hidden or not, while the
    // ones made after it are styled once, when first shown.
    const int theme = Preferences::intValue(QStringLiteral("comboBoxThemeSelect"), 0);
    // The panel shows a stored theme outside its list as the first one.
    Preferences::updateKeyValue(QStringLiteral("comboBoxThemeSelect"),
                                theme == 0 || theme == 1 ? theme : 0);
    PreferencesReceivers::applyTheme(theme);
}

void PreferencesGUI::buildPanel() {
    // Built when first needed: its widgets cost the window's first paint
    // more than ten milliseconds.
    if (m_receivers)
        return;
    m_ui->setupUi(m_host);

    m_host->setAttribute(Qt::WA_TranslucentBackground);
    m_backgroundEffect = new QGraphicsDropShadowEffect(m_host);
    m_backgroundEffect->setBlurRadius(30);
    m_backgroundEffect->setOffset(0, 0);
    m_backgroundEffect->setEnabled(true);
    m_ui->centralwidget->setGraphicsEffect(m_backgroundEffect);

    // The items share the translation context of the form's own texts.
    // (lupdate reads the texts from the QT_TRANSLATE_NOOP marks).
    const auto text = [](const char* source) {
        return QCoreApplication::translate("PreferencesDialog", source);
    };
    m_ui->comboBoxAutosaveMode->addItems(
        {text(QT_TRANSLATE_NOOP("PreferencesDialog", "Don't Autosave")),
         text(QT_TRANSLATE_NOOP("PreferencesDialog", "5 min Autosave")),
         text(QT_TRANSLATE_NOOP("PreferencesDialog", "10 min Autosave")),
         text(QT_TRANSLATE_NOOP("PreferencesDialog", "15 min Autosave")),
         text(QT_TRANSLATE_NOOP("PreferencesDialog", "20 min Autosave"))});
    m_ui->comboBoxThemeSelect->addItems(
        {text(QT_TRANSLATE_NOOP("PreferencesDialog", "Dark Theme")),
         text(QT_TRANSLATE_NOOP("PreferencesDialog", "Light Theme"))});
    m_ui->comboBoxDrawingMode->addItems(
        {text(QT_TRANSLATE_NOOP("PreferencesDialog", "Direct Drawing")),
         text(QT_TRANSLATE_NOOP("PreferencesDialog", "Smoother Drawing")),
         text(QT_TRANSLATE_NOOP("PreferencesDialog", "Super Smooth Drawing"))});
    m_ui->comboBoxPenPressure->addItems(
        {text(QT_TRANSLATE_NOOP("PreferencesDialog", "Soft Pressure")),
         text(QT_TRANSLATE_NOOP("PreferencesDialog", "Normal Pressure")),
         text(QT_TRANSLATE_NOOP("PreferencesDialog", "Firm Pressure"))});

    m_receivers = std::make_unique<PreferencesReceivers>(m_ui.get());
    connect(m_receivers.get(), &PreferencesReceivers::confirmSignal, this,
            &PreferencesGUI::handleExit);
    connectReceivers();
    fillWidgets();
}

PreferencesGUI::~PreferencesGUI() = default;

PreferencesUi* PreferencesGUI::ui() {
    buildPanel();
    return m_ui.get();
}

PreferencesReceivers* PreferencesGUI::receivers() {
    buildPanel();
    return m_receivers.get();
}

const QList<QPair<QString, QVariant>>& PreferencesGUI::dialogDefaults() {
    static const QList<QPair<QString, QVariant>> defaults{
        {"radioButtonAffectsPDF", "True"},
        {"comboBoxThemeSelect", 0},
        {"radioButtonPenDrawOnly", "True"},
        {"radioButtonUsePenAsDefault", "True"},
        {"comboBoxDrawingMode", 0},
        {"comboBoxPenPressure", 1},
        {"checkBoxTouchScrollsZooms", "True"},
        {"radioButtonSaveOnExit", "True"},
        {"comboBoxAutosaveMode", 0},
        {"radioButtonNoInteractionWhileEditing", "True"},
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
    readSettings();
    fillWidgets();
}

void PreferencesGUI::readSettings() {
    for (const QString& key : qAsConst(m_keys)) {
        const QVariant stored = m_settings->value(key, QString());
        // A hand-edited value with commas comes back from the INI file as a list.
        const QString text = stored.userType() == QMetaType::QStringList
                                 ? stored.toStringList().join(',')
                                 : stored.toString();
        Preferences::updateKeyValue(key, text);
    }
    ensureValidData();
}

void PreferencesGUI::ensureValidData() {
    for (const auto& [key, fallback] : dialogDefaults()) {
        const QVariant current = Preferences::contains(key) ? Preferences::value(key) : QVariant();
        if (!current.isValid() ||
            (current.userType() == QMetaType::QString && current.toString().isEmpty()))
            Preferences::updateKeyValue(key, fallback);
    }
}

void PreferencesGUI::connectReceivers() {
    PreferencesUi* ui = m_ui.get();
    PreferencesReceivers* r = m_receivers.get();
    connect(ui->radioButtonAffectsPDF, &QRadioButton::clicked, r,
            &PreferencesReceivers::setRadioButtonAffectsPDF);
    connect(ui->comboBoxThemeSelect, qOverload<int>(&QComboBox::currentIndexChanged), r,
            &PreferencesReceivers::setComboBoxThemeSelect);
    connect(ui->radioButtonPenDrawOnly, &QRadioButton::clicked, r,
            &PreferencesReceivers::setRadioButtonPenDrawOnly);
    connect(ui->comboBoxDrawingMode, qOverload<int>(&QComboBox::currentIndexChanged), r,
            &PreferencesReceivers::setComboBoxDrawingMode);
    connect(ui->comboBoxPenPressure, qOverload<int>(&QComboBox::currentIndexChanged), r,
            &PreferencesReceivers::setComboBoxPenPressure);
    connect(ui->checkBoxTouchScrollsZooms, &QCheckBox::clicked, r,
            &PreferencesReceivers::setCheckBoxTouchScrollsZooms);
    connect(ui->radioButtonSaveOnExit, &QRadioButton::clicked, r,
            &PreferencesReceivers::setRadioButtonSaveOnExit);
    connect(ui->comboBoxAutosaveMode, qOverload<int>(&QComboBox::currentIndexChanged), r,
            &PreferencesReceivers::setComboBoxAutosaveMode);
    connect(ui->pushButtonOk, &QPushButton::clicked, r, &PreferencesReceivers::confirmReceiver);
    connect(ui->pushButtonCancel, &QPushButton::clicked, r, &PreferencesReceivers::rejectReceiver);
}

// A stored index that is not a whole number, or lies outside its list (both
// only possible by editing the settings store by hand), shows the default
// choice, the first one unless told.
static int storedIndex(const QString& key, const QComboBox* box, int fallback = 0) {
    const int index = Preferences::intValue(key, fallback);
    return index >= 0 && index < box->count() ? index : fallback;
}

void PreferencesGUI::fillWidgets() {
    // Filled when it is built.
    if (!m_receivers)
        return;
    PreferencesUi* ui = m_ui.get();
    // Setting a check state from here raises no `clicked`, so no flag is
    // stored; a changed index stores itself through its receiver.
    ui->radioButtonAffectsPDF->setChecked(
        Preferences::flag(QStringLiteral("radioButtonAffectsPDF")));
    ui->comboBoxThemeSelect->setCurrentIndex(
        storedIndex(QStringLiteral("comboBoxThemeSelect"), ui->comboBoxThemeSelect));
    // Applies the theme also when the index did not change.
    m_receivers->setComboBoxThemeSelect();
    // Auto-exclusive buttons ignore being unchecked directly: checking the
    // other one of the pair is what shows a false flag, so Cancel restores it.
    if (Preferences::flag(QStringLiteral("radioButtonUsePenAsDefault")))
        ui->radioButtonUsePenAsDefault->setChecked(true);
    else
        ui->radioButtonToolboxFollowsEdit->setChecked(true);
    ui->radioButtonPenDrawOnly->setChecked(
        Preferences::flag(QStringLiteral("radioButtonPenDrawOnly")));
    ui->comboBoxDrawingMode->setCurrentIndex(
        storedIndex(QStringLiteral("comboBoxDrawingMode"), ui->comboBoxDrawingMode));
    ui->comboBoxPenPressure->setCurrentIndex(
        storedIndex(QStringLiteral("comboBoxPenPressure"), ui->comboBoxPenPressure, 1));
    ui->checkBoxTouchScrollsZooms->setChecked(
        Preferences::flag(QStringLiteral("checkBoxTouchScrollsZooms")));
    ui->radioButtonSaveOnExit->setChecked(
        Preferences::flag(QStringLiteral("radioButtonSaveOnExit")));
    ui->comboBoxAutosaveMode->setCurrentIndex(
        storedIndex(QStringLiteral("comboBoxAutosaveMode"), ui->comboBoxAutosaveMode));
    ui->radioButtonNoInteractionWhileEditing->setChecked(
        Preferences::flag(QStringLiteral("radioButtonNoInteractionWhileEditing")));
    // Empty shows the system's name as a hint: that is what an empty one writes.
    ui->lineEditAuthor->setText(Preferences::contains(authorName::key)
                                    ? Preferences::value(authorName::key).toString()
                                    : QString());
    ui->lineEditAuthor->setPlaceholderText(authorName::system());
}

static QString flagText(const QAbstractButton* button) {
    return button->isChecked() ? QStringLiteral("True") : QStringLiteral("False");
}

void PreferencesGUI::storeLooseEntries() {
    buildPanel();
    PreferencesUi* ui = m_ui.get();
    Preferences::updateKeyValue(QStringLiteral("radioButtonAffectsPDF"),
                                flagText(ui->radioButtonAffectsPDF));
    Preferences::updateKeyValue(QStringLiteral("comboBoxThemeSelect"),
                                ui->comboBoxThemeSelect->currentIndex());
    Preferences::updateKeyValue(QStringLiteral("radioButtonPenDrawOnly"),
                                flagText(ui->radioButtonPenDrawOnly));
    Preferences::updateKeyValue(QStringLiteral("radioButtonUsePenAsDefault"),
                                flagText(ui->radioButtonUsePenAsDefault));
    Preferences::updateKeyValue(QStringLiteral("comboBoxDrawingMode"),
                                ui->comboBoxDrawingMode->currentIndex());
    Preferences::updateKeyValue(QStringLiteral("comboBoxPenPressure"),
                                ui->comboBoxPenPressure->currentIndex());
    Preferences::updateKeyValue(QStringLiteral("checkBoxTouchScrollsZooms"),
                                flagText(ui->checkBoxTouchScrollsZooms));
    Preferences::updateKeyValue(QStringLiteral("radioButtonSaveOnExit"),
                                flagText(ui->radioButtonSaveOnExit));
    Preferences::updateKeyValue(QStringLiteral("comboBoxAutosaveMode"),
                                ui->comboBoxAutosaveMode->currentIndex());
    Preferences::updateKeyValue(QStringLiteral("radioButtonNoInteractionWhileEditing"),
                                flagText(ui->radioButtonNoInteractionWhileEditing));
    Preferences::updateKeyValue(authorName::key, ui->lineEditAuthor->text().trimmed());
}

void PreferencesGUI::run() {
    buildPanel();
    loadSettings();
    fitContent();
    m_host->show();
    m_host->raise();
}

void PreferencesGUI::fitContent() {
    // The form places its content at a fixed size that is too short for the
    // style sheets' padding, which would cut the rows' texts: grow to fit.
    QWidget* content = m_ui->layoutWidget;
    const QSize needed = content->sizeHint().expandedTo(content->size());
    m_host->resize(m_host->size() + needed - content->size());
    content->resize(needed);
}

void PreferencesGUI::handleExit(bool confirmed) {
    if (confirmed) {
        storeLooseEntries();
        storeSettings();
        std::cout << "Settings saved" << std::endl;
    } else {
        loadSettings();
        std::cout << "Settings discarded" << std::endl;
    }
    emit finished();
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

void PreferencesGUI::storeKey(const QString& key) {
    if (!m_settings || !Preferences::contains(key))
        return;
    m_settings->setValue(key, Preferences::textForm(Preferences::value(key)));
    m_settings->sync();
}

void PreferencesGUI::terminate() {
    storeSettings();
    m_settings.reset();
}
