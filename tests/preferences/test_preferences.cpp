/*
 * Exercises the conversion of stored settings into flags, integers, colours, author names and
 * paths, and the start and shutdown of the preferences GUI that loads and saves them. Two layers
 * of state run through the tests: an in-memory map behind static Preferences calls, and a
 * persistent QSettings store that outlives it. The small tests put a value in the map and read it
 * back through a typed reader. The GUI tests construct PreferencesGUI, which fills the map from a
 * key list and the store, and call terminate() to write it back. Since both layers are shared by
 * the whole process, each test relies on init() having emptied them.
 */
#include "appContext.h"
#include "authorName.h"
#include "guiHelper.h"
#include "preferences.h"
#include "preferences_gui.h"
#include "testmain.h"
#include "util.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>

class TestPreferences : public QObject {
    Q_OBJECT

    static QSettings store() { return QSettings(QStringLiteral("Pelk"), QStringLiteral("Quirn")); }

private slots:
    // QtTest calls this before each test function and before each data row. Both layers must go: a
    // value left in the map would hide a missing key, and one left in the store would be loaded by
    // the next PreferencesGUI.
    void init() {
        Preferences::data().clear();
        quirn::test::clearSettingsStore();
    }

    // QtTest runs a function ending in _data first, then calls the test of the same name once per
    // row, where QFETCH picks up the columns by name.
    void toBool_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("expected");
        for (const char* t : {"yes", "YES", "y", "Y", "1", "t", "T", "true", "True", "tRuE"})
            QTest::newRow(t) << QVariant(QString::fromLatin1(t)) << true;
        // The text is matched whole, with no trimming: " true" is false, although the integer
        // reader accepts the padded " 1 ". The quotes in the row name keep the empty and the
        // padded text recognisable in the test output.
        for (const char* f : {"False", "false", "0", "no", "n", "", " true", "on", "2", "truee"})
            QTest::newRow(qPrintable(QStringLiteral("'%1'").arg(f)))
                << QVariant(QString::fromLatin1(f)) << false;
        QTest::newRow("bool true") << QVariant(true) << true;
        QTest::newRow("bool false") << QVariant(false) << false;
        // The type counts as well as the value: the text "1" is true, the integer 1 is not.
        QTest::newRow("int 1 is not a flag text") << QVariant(1) << false;
    }
    void toBool() {
        QFETCH(QVariant, value);
        QFETCH(bool, expected);
        // The leading :: is needed, because inside the class the plain name finds this test slot
        // instead of the free function.
        QCOMPARE(::toBool(value), expected);
    }

    void readFileKeepsLineBreaks() {
        QTemporaryDir dir;
        QFile f(dir.filePath("keys"));
        QVERIFY(f.open(QFile::WriteOnly));
        f.write("a\nb b\n\nlast");
        f.close();
        const FileContent content = readFile(f.fileName());
        // The length counts lines, not bytes. The blank line counts as one, and "last" keeps no
        // line break because the file ends without one.
        QCOMPARE(content.length, 4);
        QCOMPARE(content.lines, (QStringList{"a\n", "b b\n", "\n", "last"}));
    }

    void readFileMissingNamesThePath() {
        const QString path = QStringLiteral("/nonexistent/preferences.keys");
        try {
            readFile(path);
            QFAIL("no error for a missing file");
        } catch (const std::runtime_error& e) {
            QCOMPARE(QString::fromStdString(e.what()), "Unable to open file: " + path);
        }
    }

    void missingKeyIsAnError() {
        // Only the untyped value() throws on a missing key. The typed readers below report the
        // absence through their result: the given fallback, false, or an empty optional.
        QVERIFY_EXCEPTION_THROWN(Preferences::value(QStringLiteral("never")), PreferenceKeyError);
        QCOMPARE(Preferences::intValue(QStringLiteral("never"), 7), 7);
        QVERIFY(!Preferences::flag(QStringLiteral("never")));
        QVERIFY(!Preferences::colorValue(QStringLiteral("never")));
    }

    void authorFromPasswd_data() {
        QTest::addColumn<QByteArray>("gecos");
        QTest::addColumn<QByteArray>("login");
        QTest::addColumn<QString>("expected");
        QTest::newRow("full entry")
            << QByteArray("Ada Lovelace,Room 12,555-1234,,") << QByteArray("ada") << "Ada Lovelace";
        QTest::newRow("name only")
            << QByteArray("Ada Lovelace") << QByteArray("ada") << "Ada Lovelace";
        // An empty field and an absent one are separate cases: QByteArray("") is not null and is
        // passed on as an empty C string, while the default-constructed QByteArray() further down
        // becomes a nullptr.
        QTest::newRow("empty field") << QByteArray("") << QByteArray("ada") << "ada";
        QTest::newRow("commas only") << QByteArray(",,,") << QByteArray("ada") << "ada";
        // The part before the first comma is two spaces, which counts as no name, so the login is
        // used.
        QTest::newRow("blank name") << QByteArray("  ,Room") << QByteArray("ada") << "ada";
        QTest::newRow("no field") << QByteArray() << QByteArray("ada") << "ada";
        QTest::newRow("nothing") << QByteArray() << QByteArray() << "";
    }
    // The user's name as the system keeps it, without the office and phone
    // fields that follow it.
    void authorFromPasswd() {
        QFETCH(QByteArray, gecos);
        QFETCH(QByteArray, login);
        QFETCH(QString, expected);
        QCOMPARE(authorName::fromPasswd(gecos.isNull() ? nullptr : gecos.constData(),
                                        login.isNull() ? nullptr : login.constData()),
                 expected);
    }

    // The preference wins over the system's name unless it is blank.
    void authorPreference() {
        // init() has left no author key in the map, so this covers the unset preference; the last
        // check covers the blank one.
        QCOMPARE(authorName::current(), authorName::system());
        Preferences::updateKeyValue(authorName::key, "  Grace Hopper ");
        QCOMPARE(authorName::current(), QString("Grace Hopper"));
        Preferences::updateKeyValue(authorName::key, "   ");
        QCOMPARE(authorName::current(), authorName::system());
    }

    void intValue_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("expected");
        QTest::newRow("integer") << QVariant(0) << 0;
        QTest::newRow("text") << QVariant(QStringLiteral("0")) << 0;
        QTest::newRow("text 150") << QVariant(QStringLiteral("150")) << 150;
        QTest::newRow("padded text") << QVariant(QStringLiteral(" 1 ")) << 1;
        // The -1 in this and the next rows is the fallback that intValue() passes in. No row
        // stores -1, so it cannot be mistaken for a parsed number.
        QTest::newRow("not a number") << QVariant(QStringLiteral("big")) << -1;
        // A fraction is refused rather than cut down to 1.
        QTest::newRow("not whole") << QVariant(QStringLiteral("1.5")) << -1;
        QTest::newRow("empty") << QVariant(QString()) << -1;
        QTest::newRow("colour triple") << QVariant(QStringList{"1", "1", "0"}) << -1;
    }
    void intValue() {
        QFETCH(QVariant, stored);
        QFETCH(int, expected);
        Preferences::updateKeyValue(QStringLiteral("k"), stored);
        QCOMPARE(Preferences::intValue(QStringLiteral("k"), -1), expected);
    }

    void colorValue_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("valid");
        QTest::newRow("triple") << QVariant(QStringList{"0.2", "0", "1"}) << true;
        QTest::newRow("two parts") << QVariant(QStringList{"0.2", "0"}) << false;
        QTest::newRow("four parts") << QVariant(QStringList{"0", "0", "0", "0"}) << false;
        QTest::newRow("word") << QVariant(QStringList{"red", "0", "0"}) << false;
        QTest::newRow("comma decimal") << QVariant(QStringList{"0,2", "0", "0"}) << false;
        QTest::newRow("infinite") << QVariant(QStringList{"inf", "0", "0"}) << false;
        QTest::newRow("not a number") << QVariant(QStringList{"0", "nan", "0"}) << false;
        // Three valid numbers in a single string are still no colour; the value has to be a list
        // of exactly three parts.
        QTest::newRow("persisted text") << QVariant(QStringLiteral("0.2,0,1")) << false;
    }
    void colorValue() {
        QFETCH(QVariant, stored);
        QFETCH(bool, valid);
        Preferences::updateKeyValue(QStringLiteral("c"), stored);
        const auto color = Preferences::colorValue(QStringLiteral("c"));
        QCOMPARE(bool(color), valid);
        // An invalid row leaves the optional empty, so it must not be dereferenced.
        if (valid)
            QCOMPARE((*color)[0], 0.2f);
    }

    void colorTripleIsLocaleFree() {
        // Under a comma-decimal locale the triple must still read back.
        Preferences::updateKeyValue(QStringLiteral("c"), Preferences::colorTriple(0.5f, 0.25f, 1));
        QCOMPARE(Preferences::value(QStringLiteral("c")).toStringList(),
                 (QStringList{"0.5", "0.25", "1"}));
        // std::array compares with exact equality. That holds here because 0.5, 0.25 and 1 have
        // exact binary forms, so nothing is lost on the way through text.
        QCOMPARE(*Preferences::colorValue(QStringLiteral("c")),
                 (std::array<float, 3>{0.5f, 0.25f, 1}));
    }

    void paths_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("stem");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("asPdf");
        // Only the last dot of the last path component starts the suffix, so "notes.final" stays
        // whole and the dot in "b.c" is ignored.
        QTest::newRow("several dots") << "a/b.c/notes.final.pdf"
                                      << "notes.final"
                                      << ".pdf"
                                      << "a/b.c/notes.final.pdf";
        // A leading dot belongs to the name. The suffix is empty, so ".pdf" is appended instead of
        // replacing ".config".
        QTest::newRow("hidden file") << "a/.config"
                                     << ".config"
                                     << ""
                                     << "a/.config.pdf";
        QTest::newRow("no extension") << "notes"
                                      << "notes"
                                      << ""
                                      << "notes.pdf";
        QTest::newRow("other extension") << "/tmp/notes.txt"
                                         << "notes"
                                         << ".txt"
                                         << "/tmp/notes.pdf";
        // A dot with nothing after it is part of the stem, hence the two dots once ".pdf" is
        // appended.
        QTest::newRow("trailing dot") << "/tmp/notes."
                                      << "notes."
                                      << ""
                                      << "/tmp/notes..pdf";
        QTest::newRow("dot in folder only") << "/d.x/notes"
                                            << "notes"
                                            << ""
                                            << "/d.x/notes.pdf";
    }
    void paths() {
        QFETCH(QString, path);
        QFETCH(QString, stem);
        QFETCH(QString, suffix);
        QFETCH(QString, asPdf);
        QCOMPARE(pathStem(path), stem);
        QCOMPARE(pathSuffix(path), suffix);
        QCOMPARE(withSuffix(path, QStringLiteral(".pdf")), asPdf);
    }

    void firstStartGivesDefaults() {
        ApplicationContext ctx(QStringLiteral(QUIRN_BUILD_DIR));
        QWidget host;
        PreferencesGUI gui(&ctx, &host);
        // Building the GUI must not show the host widget.
        QVERIFY(host.isHidden());
        // The count is tied to the key list the GUI reads, so adding or removing a key there means
        // changing this number.
        QCOMPARE(gui.keys().size(), 19);
        QVERIFY(gui.keys().contains("author"));
        QVERIFY(gui.keys().contains("textMarkupKind"));
        // No pen seen yet: the mouse draws whatever "Pen Draw Only" says.
        QVERIFY(gui.keys().contains("penSeen"));
        QVERIFY(!Preferences::flag(QStringLiteral("penSeen")));
        for (const char* flag :
             {"radioButtonSaveOnExit", "radioButtonAffectsPDF", "radioButtonPenDrawOnly",
              "radioButtonUsePenAsDefault", "radioButtonNoInteractionWhileEditing",
              "checkBoxTouchScrollsZooms"})
            QVERIFY2(Preferences::flag(QString::fromLatin1(flag)), flag);
        // The fallback of -1 differs from the expected 0, so a missing or unreadable index fails
        // here instead of passing as the default.
        for (const char* index :
             {"comboBoxThemeSelect", "comboBoxDrawingMode", "comboBoxAutosaveMode"})
            QCOMPARE(Preferences::intValue(QString::fromLatin1(index), -1), 0);
        QCOMPARE(Preferences::intValue(QStringLiteral("comboBoxPenPressure"), -1), 1);
        // value() throws on a missing key, so these checks show that the sizes are present but
        // empty, not absent.
        for (const char* size : {"textSize", "markerSize", "freehandSize", "formSize"})
            QCOMPARE(Preferences::value(QString::fromLatin1(size)).toString(), QString());
        QCOMPARE(Preferences::value(QStringLiteral("geometry")).toString(), QString());
        // The dark style sheet is applied at start.
        QFile dark(QStringLiteral(":/dark.qss"));
        QVERIFY(dark.open(QFile::ReadOnly | QFile::Text));
        QCOMPARE(qApp->styleSheet(), QTextStream(&dark).readAll());
    }

    void persistAndLoadRoundTrip() {
        ApplicationContext ctx(QStringLiteral(QUIRN_BUILD_DIR));
        QByteArray geometry;
        for (int i = 0; i < 256; ++i)
            geometry.append(char(i)); // every byte value, NULs included
        {
            // This GUI lives in its own block so that it is destroyed before the second one is
            // built.
            PreferencesGUI gui(&ctx, nullptr);
            Preferences::updateKeyValue(QStringLiteral("geometry"), geometry);
            Preferences::updateKeyValue(QStringLiteral("state"), QByteArray());
            Preferences::updateKeyValue(QStringLiteral("markerSize"), 150);
            Preferences::updateKeyValue(QStringLiteral("comboBoxThemeSelect"), 1);
            Preferences::updateKeyValue(QStringLiteral("radioButtonSaveOnExit"), "False");
            Preferences::updateKeyValue(QStringLiteral("markerColor"), QStringList{"1", "1", "0"});
            // The values are expected in the store after this call; up to here the updates above
            // were made through the in-memory map.
            gui.terminate();
        }
        QCOMPARE(store().value("markerSize").toString(), "150");
        QVERIFY(!store().contains("markerColor")); // not listed, lives in memory only

        // With the map emptied, what the second GUI offers can only have come from the store.
        Preferences::data().clear();
        PreferencesGUI gui(&ctx, nullptr);
        const QString text = Preferences::value(QStringLiteral("geometry")).toString();
        // The geometry comes back as base64 text, which carries all 256 byte values, NULs
        // included, through a text setting.
        QCOMPARE(QByteArray::fromBase64(text.toLatin1()), geometry);
        QCOMPARE(Preferences::value(QStringLiteral("markerSize")).toString(), "150");
        QCOMPARE(Preferences::intValue(QStringLiteral("comboBoxThemeSelect"), -1), 1);
        QVERIFY(!Preferences::flag(QStringLiteral("radioButtonSaveOnExit")));
        QFile light(QStringLiteral(":/light.qss"));
        QVERIFY(light.open(QFile::ReadOnly | QFile::Text));
        // Theme index 1 selects the light sheet, so the stored choice is applied during
        // construction as well as loaded.
        QCOMPARE(qApp->styleSheet(), QTextStream(&light).readAll());
    }

    void handEditedStoreFallsBack() {
        {
            QSettings s = store();
            s.setValue("radioButtonAffectsPDF", "YES");
            // Unrecognised text reads as false; it does not bring back this flag's default, which
            // is true.
            s.setValue("radioButtonPenDrawOnly", "nope");
            s.setValue("comboBoxThemeSelect", "1.5");
            s.setValue("comboBoxAutosaveMode", "x");
            s.setValue("freehandSize", "wide");
            s.setValue("textSize", "1,2"); // the INI format reads this back as a list
            // Writes the edits out before the GUI opens its own view of the store.
            s.sync();
        }
        ApplicationContext ctx(QStringLiteral(QUIRN_BUILD_DIR));
        PreferencesGUI gui(&ctx, nullptr);
        QVERIFY(Preferences::flag(QStringLiteral("radioButtonAffectsPDF")));
        QVERIFY(!Preferences::flag(QStringLiteral("radioButtonPenDrawOnly")));
        // A theme index that is not whole selects the default theme.
        QCOMPARE(Preferences::intValue(QStringLiteral("comboBoxThemeSelect"), -1), 0);
        QCOMPARE(Preferences::intValue(QStringLiteral("comboBoxAutosaveMode"), 0), 0);
        // Without a fallback argument the result is an optional, and "wide" leaves it empty.
        QVERIFY(!Preferences::intValue(QStringLiteral("freehandSize")));
        // The list made from "1,2" has to be joined into the same text again.
        QCOMPARE(Preferences::value(QStringLiteral("textSize")).toString(), "1,2");
    }

    void missingKeysFileStopsStartUp() {
        QTemporaryDir empty;
        // The context is built outside the try block, so the expected error has to come from the
        // PreferencesGUI constructor, which looks for the key list in this empty folder.
        ApplicationContext ctx(empty.path());
        try {
            PreferencesGUI gui(&ctx, nullptr);
            QFAIL("no error without a key list");
        } catch (const std::runtime_error& e) {
            QCOMPARE(QString::fromStdString(e.what()),
                     "Unable to open file: " + empty.filePath("preferences.keys"));
        }
    }

    void styleSheets() {
        GuiHelper::toggle_stylesheet(QStringLiteral(":/dark.qss"));
        const QString dark = qApp->styleSheet();
        QVERIFY(dark.contains("QWidget"));
        GuiHelper::toggle_stylesheet(QStringLiteral(":/light.qss"));
        QVERIFY(!qApp->styleSheet().isEmpty());
        QVERIFY(qApp->styleSheet() != dark);
        // The sheets' images resolve in the resources.
        QVERIFY(QFile::exists(QStringLiteral(":/qss_icons/dark/rc/arrow_down.png")));
        QVERIFY(QFile::exists(QStringLiteral(":/qss_icons/light/rc/arrow_down.png")));
        // A sheet that cannot be found clears the current style instead of leaving the light one
        // in place.
        GuiHelper::toggle_stylesheet(QStringLiteral(":/missing.qss"));
        QCOMPARE(qApp->styleSheet(), QString());
    }
};

// The class with Q_OBJECT is defined in a source file, so its moc output has to be included below,
// after the full definition.
QUIRN_TEST_MAIN(TestPreferences)
#include "test_preferences.moc"
