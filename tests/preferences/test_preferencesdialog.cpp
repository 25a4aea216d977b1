/*
 * Drives a preferences panel with simulated clicks and keys, then compares three places: the
 * in-memory Preferences data, the QSettings store and the application's style sheet. init()
 * empties both stores and builds a new window and panel for each test; open() loads and shows the
 * panel, and the tests then act on its widgets through ui(). A choice can change memory at once
 * while the settings store waits for OK, so the two are checked separately. To imitate a restart,
 * a test destroys the panel, clears the in-memory data and builds a new panel, which then has to
 * get its values from the settings store.
 */
#include "appContext.h"
#include "authorName.h"
#include "preferences.h"
#include "preferences_gui.h"
#include "preferences_receiver.h"
#include "preferences_ui.h"
#include "testmain.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTextStream>
#include <memory>

using quirn::test::StdoutCapture;

namespace {

// Reads the resource in text mode, so the result can be compared directly with qApp->styleSheet()
// to tell which theme is applied.
QString sheet(const char* path) {
    QFile f(QString::fromLatin1(path));
    f.open(QFile::ReadOnly | QFile::Text);
    return QTextStream(&f).readAll();
}

// QSettings cannot be copied; returning it by value works because the temporary is built directly
// in the caller's object. Both names must match those the panel saves under, or the tests would
// look into a different store. Objects opened on the same names in one process see each other's
// changes at once.
QSettings store() {
    return QSettings(QStringLiteral("Pelk"), QStringLiteral("Quirn"));
}

// Lists the texts in index order, so a comparison also fixes which index belongs to which choice.
QStringList items(const QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

// Moves a combo box to `index` the way a user does with the keyboard.
void chooseIndex(QComboBox* box, int index) {
    box->setFocus();
    // Each key press moves one step, so the panel also sees the choices in between: going from 0
    // to 2 selects 1 first. The target must be an index in the list, because at either end the key
    // no longer moves the box and the loop would not finish.
    while (box->currentIndex() < index)
        QTest::keyClick(box, Qt::Key_Down);
    while (box->currentIndex() > index)
        QTest::keyClick(box, Qt::Key_Up);
}

} // namespace

// Drives the real panel inside a shown window, as the program hosts it.
class TestPreferencesDialog : public QObject {
    Q_OBJECT

    ApplicationContext ctx{QStringLiteral(QUIRN_BUILD_DIR)};
    // Parent of the host widgets. It is declared before gui so that implicit destruction also ends
    // the panel before the window.
    std::unique_ptr<QWidget> window;
    std::unique_ptr<PreferencesGUI> gui;

    // Asks the current panel each time, so the tests can go on using it after they have replaced
    // gui.
    PreferencesUi* ui() { return gui->ui(); }

    void open() {
        // run() also reloads the values, so calling this on a panel that is already visible drops
        // unconfirmed choices. A failed QVERIFY here leaves only this helper; the calling test
        // records the failure and continues.
        gui->run();
        QVERIFY(gui->host()->isVisible());
    }

private slots:
    void init() {
        // QtTest calls init() before every test and every data row. Memory and the settings store
        // both have to be emptied, or values confirmed with OK in one test would become the
        // starting values of the next.
        Preferences::data().clear();
        quirn::test::clearSettingsStore();
        window = std::make_unique<QWidget>();
        window->resize(800, 500);
        auto* host = new QWidget(window.get());
        gui = std::make_unique<PreferencesGUI>(&ctx, host);
        window->show();
        // Shortcuts are matched only in the active window, so the tests that close the panel with
        // Return or Esc depend on this wait.
        QApplication::setActiveWindow(window.get());
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }
    void cleanup() {
        // The panel goes first, while its host still exists: the host is a child of the window and
        // is deleted with it.
        gui.reset();
        window.reset();
    }

    void layoutTexts() {
        QWidget* host = gui->host();
        QVERIFY(host->isHidden());
        // Built when first needed, not while the window starts.
        QVERIFY(host->findChildren<QWidget*>().isEmpty());
        // This first use of ui() builds the widgets without run(), so the check for an empty host
        // has to stand before it.
        QVERIFY(ui()->centralwidget);
        QCOMPARE(host->size(), QSize(688, 365));
        QCOMPARE(host->windowTitle(), "Quirn - Preferences");
        QVERIFY(host->testAttribute(Qt::WA_TranslucentBackground));
        QVERIFY(ui()->centralwidget->graphicsEffect());
        QCOMPARE(ui()->label->text(), "Preferences");
        QCOMPARE(ui()->labelToolBox_2->text(), "Interaction");
        QCOMPARE(ui()->pushButtonOk->shortcut(), QKeySequence(Qt::Key_Return));
        QCOMPARE(ui()->pushButtonCancel->shortcut(), QKeySequence(Qt::Key_Escape));
        // The order matters as much as the wording, because the index is what gets stored: a saved
        // "2" means "10 min Autosave".
        QCOMPARE(items(ui()->comboBoxAutosaveMode),
                 (QStringList{"Don't Autosave", "5 min Autosave", "10 min Autosave",
                              "15 min Autosave", "20 min Autosave"}));
        QCOMPARE(items(ui()->comboBoxThemeSelect), (QStringList{"Dark Theme", "Light Theme"}));
        QCOMPARE(items(ui()->comboBoxDrawingMode),
                 (QStringList{"Direct Drawing", "Smoother Drawing", "Super Smooth Drawing"}));
        QCOMPARE(items(ui()->comboBoxPenPressure),
                 (QStringList{"Soft Pressure", "Normal Pressure", "Firm Pressure"}));
    }

    void firstStartShowsDefaults() {
        open();
        QVERIFY(ui()->radioButtonSaveOnExit->isChecked());
        QVERIFY(ui()->radioButtonAffectsPDF->isChecked());
        QVERIFY(ui()->radioButtonPenDrawOnly->isChecked());
        // This button and the next one form a pair in which checking one unchecks the other, so
        // exactly one of them shows the stored flag.
        QVERIFY(ui()->radioButtonUsePenAsDefault->isChecked());
        QVERIFY(!ui()->radioButtonToolboxFollowsEdit->isChecked());
        QVERIFY(ui()->radioButtonNoInteractionWhileEditing->isChecked());
        QVERIFY(ui()->checkBoxTouchScrollsZooms->isChecked());
        QCOMPARE(ui()->comboBoxThemeSelect->currentText(), "Dark Theme");
        QCOMPARE(ui()->comboBoxDrawingMode->currentText(), "Direct Drawing");
        QCOMPARE(ui()->comboBoxPenPressure->currentText(), "Normal Pressure");
        QCOMPARE(ui()->comboBoxAutosaveMode->currentText(), "Don't Autosave");
        QCOMPARE(qApp->styleSheet(), sheet(":/dark.qss"));
        // The styled rows get the height they need, so no text is cut.
        for (auto* button : gui->host()->findChildren<QRadioButton*>())
            QVERIFY2(button->height() >= button->sizeHint().height(),
                     qPrintable(button->objectName()));
    }

    // The flags of the first three rows and the three choices reach the store
    // the moment they change, but the settings store only on OK.
    void choiceStoredAtOnce_data() {
        // The key is both the preference key and the widget's object name, so one string finds the
        // widget and its stored value. Each expected value differs from the default: the flags
        // start as true, and pen pressure starts at 1 and goes to 0. A row that repeated its
        // default index would send no key and prove nothing.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("save on exit") << "radioButtonSaveOnExit" << QVariant("False");
        QTest::newRow("affects pdf") << "radioButtonAffectsPDF" << QVariant("False");
        QTest::newRow("pen draw only") << "radioButtonPenDrawOnly" << QVariant("False");
        QTest::newRow("theme") << "comboBoxThemeSelect" << QVariant(1);
        QTest::newRow("drawing") << "comboBoxDrawingMode" << QVariant(2);
        QTest::newRow("pen pressure") << "comboBoxPenPressure" << QVariant(0);
        QTest::newRow("touch scrolls") << "checkBoxTouchScrollsZooms" << QVariant("False");
        QTest::newRow("autosave") << "comboBoxAutosaveMode" << QVariant(4);
    }
    void choiceStoredAtOnce() {
        QFETCH(QString, key);
        QFETCH(QVariant, expected);
        open();
        auto* widget = gui->host()->findChild<QWidget*>(key);
        QVERIFY(widget);
        if (auto* box = qobject_cast<QComboBox*>(widget))
            chooseIndex(box, expected.toInt());
        else
            QTest::mouseClick(widget, Qt::LeftButton);
        // Both sides are compared as strings because the column holds numbers as well as the words
        // "True" and "False"; the autosave row compares "4" with "4".
        QCOMPARE(Preferences::value(key).toString(), expected.toString());
        QVERIFY(!store().contains(key));
    }

    // The two toolbox flags reach the store only on OK.
    void toolboxFlagsWaitForOk() {
        open();
        // The flag has no click of its own to turn it off: checking the partner unchecks "Use Pen
        // As Default".
        QTest::mouseClick(ui()->radioButtonToolboxFollowsEdit, Qt::LeftButton);
        QVERIFY(!ui()->radioButtonUsePenAsDefault->isChecked());
        QTest::mouseClick(ui()->radioButtonNoInteractionWhileEditing, Qt::LeftButton);
        // The widgets already show the new state here, while memory still holds the values from
        // opening.
        QCOMPARE(Preferences::value("radioButtonUsePenAsDefault").toString(), "True");
        QCOMPARE(Preferences::value("radioButtonNoInteractionWhileEditing").toString(), "True");
        QTest::mouseClick(ui()->pushButtonOk, Qt::LeftButton);
        QCOMPARE(store().value("radioButtonUsePenAsDefault").toString(), "False");
        QCOMPARE(store().value("radioButtonNoInteractionWhileEditing").toString(), "False");
    }

    // How the panel is closed: by its buttons or by their shortcuts.
    void close_data() {
        // QtTest does not run slots ending in _data as tests, so this table can be shared:
        // okPersists_data() and cancelRestores_data() both call it to get the same two rows.
        QTest::addColumn<bool>("byKey");
        QTest::newRow("buttons") << false;
        QTest::newRow("Return and Esc") << true;
    }

    void okPersists_data() { close_data(); }
    void okPersists() {
        QFETCH(bool, byKey);
        open();
        Preferences::updateKeyValue("markerSize", 120); // as the tool box writes it
        QTest::mouseClick(ui()->radioButtonSaveOnExit, Qt::LeftButton);
        QTest::mouseClick(ui()->radioButtonAffectsPDF, Qt::LeftButton);
        QTest::mouseClick(ui()->radioButtonToolboxFollowsEdit, Qt::LeftButton);
        chooseIndex(ui()->comboBoxThemeSelect, 1);
        chooseIndex(ui()->comboBoxDrawingMode, 1);
        chooseIndex(ui()->comboBoxPenPressure, 2);
        QTest::mouseClick(ui()->checkBoxTouchScrollsZooms, Qt::LeftButton);
        chooseIndex(ui()->comboBoxAutosaveMode, 2);
        // The spy and the capture must exist before the panel is closed, or the signal and the
        // printed line would be missed.
        QSignalSpy finished(gui.get(), &PreferencesGUI::finished);
        StdoutCapture out;
        // The key goes to the window and not to the button, so it takes effect only through the
        // button's shortcut.
        if (byKey)
            QTest::keyClick(window.get(), Qt::Key_Return);
        else
            QTest::mouseClick(ui()->pushButtonOk, Qt::LeftButton);
        QTRY_COMPARE(finished.count(), 1); // a shortcut clicks after a short animation
        QVERIFY(gui->host()->isHidden());
        QCOMPARE(out.lines(), QStringList{"Settings saved"});
        QSettings s = store();
        QCOMPARE(s.value("radioButtonSaveOnExit").toString(), "False");
        QCOMPARE(s.value("radioButtonAffectsPDF").toString(), "False");
        // This button was not touched. Its default is written as well, so OK saves the full set of
        // values and not just the changed ones.
        QCOMPARE(s.value("radioButtonPenDrawOnly").toString(), "True");
        QCOMPARE(s.value("radioButtonUsePenAsDefault").toString(), "False");
        QCOMPARE(s.value("comboBoxThemeSelect").toString(), "1");
        QCOMPARE(s.value("comboBoxDrawingMode").toString(), "1");
        QCOMPARE(s.value("comboBoxPenPressure").toString(), "2");
        QCOMPARE(s.value("checkBoxTouchScrollsZooms").toString(), "False");
        QCOMPARE(s.value("comboBoxAutosaveMode").toString(), "2");
        // The marker size was put into memory without using a widget of the panel, and OK saves it
        // along with the rest.
        QCOMPARE(s.value("markerSize").toString(), "120");

        // A later start shows what was confirmed.
        gui.reset();
        // Without this the new panel could show values left in memory, and the checks below would
        // not prove that they were saved.
        Preferences::data().clear();
        gui = std::make_unique<PreferencesGUI>(&ctx, new QWidget(window.get()));
        open();
        QVERIFY(!ui()->radioButtonSaveOnExit->isChecked());
        QVERIFY(ui()->radioButtonToolboxFollowsEdit->isChecked());
        QCOMPARE(ui()->comboBoxThemeSelect->currentIndex(), 1);
        QCOMPARE(ui()->comboBoxPenPressure->currentIndex(), 2);
        QCOMPARE(Preferences::intValue("comboBoxPenPressure", -1), 2);
        QVERIFY(!ui()->checkBoxTouchScrollsZooms->isChecked());
        QCOMPARE(ui()->comboBoxAutosaveMode->currentIndex(), 2);
        // Showing the panel also applies the stored theme: nothing has been chosen since the
        // restart, yet the light sheet is active.
        QCOMPARE(qApp->styleSheet(), sheet(":/light.qss"));
    }

    // The author typed is what the notes get from then on, and what a later
    // start shows; Cancel keeps the one before; empty means the system's name.
    void authorStoredAndRead() {
        open();
        // An empty field is a valid state: the system's name appears only as a placeholder, and
        // current() falls back to it.
        QVERIFY(ui()->lineEditAuthor->text().isEmpty());
        QCOMPARE(ui()->lineEditAuthor->placeholderText(), authorName::system());
        QCOMPARE(authorName::current(), authorName::system());
        ui()->lineEditAuthor->setFocus();
        // The trailing space is deliberate: the stored name is expected without it.
        QTest::keyClicks(ui()->lineEditAuthor, "Grace Hopper ");
        {
            StdoutCapture out;
            QTest::mouseClick(ui()->pushButtonOk, Qt::LeftButton);
        }
        QCOMPARE(store().value("author").toString(), "Grace Hopper");
        QCOMPARE(authorName::current(), QString("Grace Hopper"));

        gui.reset();
        // With memory emptied, the name checked below has to come from the settings store.
        Preferences::data().clear();
        gui = std::make_unique<PreferencesGUI>(&ctx, new QWidget(window.get()));
        open();
        QCOMPARE(ui()->lineEditAuthor->text(), "Grace Hopper");
        QCOMPARE(authorName::current(), QString("Grace Hopper"));
        ui()->lineEditAuthor->clear();
        QTest::keyClicks(ui()->lineEditAuthor, "Someone Else");
        {
            StdoutCapture out;
            QTest::mouseClick(ui()->pushButtonCancel, Qt::LeftButton);
        }
        QCOMPARE(authorName::current(), QString("Grace Hopper"));
        QCOMPARE(store().value("author").toString(), "Grace Hopper");
    }

    void cancelRestores_data() { close_data(); }
    void cancelRestores() {
        QFETCH(bool, byKey);
        open();
        // Added after opening and absent from the settings store, so it shows whether Cancel also
        // drops values that did not come from the panel's widgets.
        Preferences::updateKeyValue("markerSize", 120);
        QTest::mouseClick(ui()->radioButtonPenDrawOnly, Qt::LeftButton);
        QTest::mouseClick(ui()->radioButtonToolboxFollowsEdit, Qt::LeftButton);
        QTest::mouseClick(ui()->radioButtonNoInteractionWhileEditing, Qt::LeftButton);
        chooseIndex(ui()->comboBoxThemeSelect, 1);
        QCOMPARE(qApp->styleSheet(), sheet(":/light.qss")); // applied at once
        chooseIndex(ui()->comboBoxDrawingMode, 2);
        QCOMPARE(Preferences::value("radioButtonPenDrawOnly").toString(), "False");

        QSignalSpy finished(gui.get(), &PreferencesGUI::finished);
        StdoutCapture out;
        if (byKey)
            QTest::keyClick(window.get(), Qt::Key_Escape);
        else
            QTest::mouseClick(ui()->pushButtonCancel, Qt::LeftButton);
        QTRY_COMPARE(finished.count(), 1); // a shortcut clicks after a short animation
        QVERIFY(gui->host()->isHidden());
        QCOMPARE(out.lines(), QStringList{"Settings discarded"});
        QCOMPARE(qApp->styleSheet(), sheet(":/dark.qss"));
        QVERIFY(Preferences::flag("radioButtonPenDrawOnly"));
        QCOMPARE(Preferences::intValue("comboBoxThemeSelect", -1), 0);
        QCOMPARE(Preferences::intValue("comboBoxDrawingMode", -1), 0);
        // Cancel brings back the state from opening, in which this key did not exist, so the value
        // reads as an empty string and not as 120.
        QCOMPARE(Preferences::value("markerSize").toString(), QString());
        // The widgets are reset during Cancel itself; the panel is hidden and has not been opened
        // again.
        QVERIFY(ui()->radioButtonPenDrawOnly->isChecked());
        QVERIFY(ui()->radioButtonNoInteractionWhileEditing->isChecked());
        QCOMPARE(ui()->comboBoxDrawingMode->currentIndex(), 0);
        // The stored "Use Pen As Default" is shown again, so a later OK keeps it.
        QVERIFY(ui()->radioButtonUsePenAsDefault->isChecked());
        QVERIFY(!ui()->radioButtonToolboxFollowsEdit->isChecked());
        QVERIFY(!store().contains("radioButtonPenDrawOnly"));
    }

    // A false "Use Pen As Default" is shown by its partner button, also after
    // the user had picked "Use Pen As Default" and cancelled.
    void falseUsePenFlagShownAfterCancel() {
        {
            // Written before the first open(), so the panel loads "False" as if an earlier session
            // had saved it.
            QSettings s = store();
            s.setValue("radioButtonUsePenAsDefault", "False");
            s.sync();
        }
        open();
        QVERIFY(ui()->radioButtonToolboxFollowsEdit->isChecked());
        QTest::mouseClick(ui()->radioButtonUsePenAsDefault, Qt::LeftButton);
        QTest::mouseClick(ui()->pushButtonCancel, Qt::LeftButton);
        QVERIFY(!ui()->radioButtonUsePenAsDefault->isChecked());
        open();
        // OK saves what the buttons show. If Cancel and reopening had left "Use Pen As Default"
        // checked, this click would turn the stored "False" into "True".
        QTest::mouseClick(ui()->pushButtonOk, Qt::LeftButton);
        QCOMPARE(store().value("radioButtonUsePenAsDefault").toString(), "False");
    }

    void reopeningWhileShownReloads() {
        open();
        chooseIndex(ui()->comboBoxThemeSelect, 1);
        QCOMPARE(qApp->styleSheet(), sheet(":/light.qss"));
        // There is no OK or Cancel in between. The theme chosen above exists only in memory, so
        // the second run() goes back to index 0 and applies the dark sheet again.
        open();
        QCOMPARE(ui()->comboBoxThemeSelect->currentIndex(), 0);
        QCOMPARE(qApp->styleSheet(), sheet(":/dark.qss"));
    }

    void handEditedIndexShowsFirstChoice_data() {
        // Each row is unusable for all three boxes. "1.5" must not be cut down to the valid index
        // 1, 7 lies beyond even the longest list (autosave, 0 to 4), and -1 would leave a combo
        // box with no choice shown.
        QTest::addColumn<QString>("stored");
        QTest::newRow("not whole") << "1.5";
        QTest::newRow("word") << "many";
        QTest::newRow("past the list") << "7";
        QTest::newRow("negative") << "-1";
    }
    void handEditedIndexShowsFirstChoice() {
        QFETCH(QString, stored);
        {
            QSettings s = store();
            s.setValue("comboBoxAutosaveMode", stored);
            s.setValue("comboBoxThemeSelect", stored);
            s.setValue("comboBoxPenPressure", stored);
            s.sync();
        }
        open();
        QCOMPARE(ui()->comboBoxAutosaveMode->currentIndex(), 0);
        // The pressure choice falls back to its default, the middle one.
        QCOMPARE(ui()->comboBoxPenPressure->currentText(), "Normal Pressure");
        QCOMPARE(ui()->comboBoxThemeSelect->currentIndex(), 0);
        QCOMPARE(qApp->styleSheet(), sheet(":/dark.qss"));
        // OK replaces the unusable text with the index on display: 0 for autosave and theme, 1 for
        // pen pressure, whose list is Soft, Normal, Firm.
        QTest::mouseClick(ui()->pushButtonOk, Qt::LeftButton);
        QCOMPARE(store().value("comboBoxAutosaveMode").toString(), "0");
        QCOMPARE(store().value("comboBoxThemeSelect").toString(), "0");
        QCOMPARE(store().value("comboBoxPenPressure").toString(), "1");
    }
};

QUIRN_TEST_MAIN(TestPreferencesDialog)
#include "test_preferencesdialog.moc"
