#include "editMode.h"
#include "preferences.h"
#include "testmain.h"
#include "toolboxLogic.h"

#include <algorithm>
#include <cmath>

using toolbox::Rgb;
using OptionalColor = std::optional<std::array<float, 3>>;

Q_DECLARE_METATYPE(Rgb)
Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(OptionalColor)

// The tool box's rules checked without a widget.
class TestToolBoxLogic : public QObject {
    Q_OBJECT

    static Rgb rounded(const Rgb& c) {
        Rgb r;
        for (int i = 0; i < 3; ++i)
            r[i] = std::round(c[i] * 100) / 100;
        return r;
    }

private slots:
    void init() { Preferences::data().clear(); }

    void snapToTens_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("expected");
        // Halfway values go to the even multiple of ten.
        const int table[][2] = {{55, 60},   {65, 60},   {75, 80},   {85, 80},   {95, 100},
                                {105, 100}, {115, 120}, {125, 120}, {135, 140}, {145, 140},
                                {50, 50},   {150, 150}, {67, 70},   {64, 60},   {69, 70},
                                {101, 100}, {0, 0},     {5, 0},     {15, 20},   {-15, -20}};
        for (const auto& row : table)
            QTest::addRow("%d", row[0]) << row[0] << row[1];
    }
    void snapToTens() {
        QFETCH(int, value);
        QFETCH(int, expected);
        QCOMPARE(toolbox::snapToTens(value), expected);
    }

    void hueTable_data() {
        QTest::addColumn<int>("slider");
        QTest::addColumn<Rgb>("color");
        QTest::addColumn<int>("restoredTo"); // where the stored colour puts the slider back
        QTest::newRow("50 cyan") << 50 << Rgb{0, 1, 1} << 50;
        QTest::newRow("60") << 60 << Rgb{0, 0.4, 1} << 60;
        QTest::newRow("70") << 70 << Rgb{0.2, 0, 1} << 70;
        QTest::newRow("80") << 80 << Rgb{0.8, 0, 1} << 80;
        QTest::newRow("90") << 90 << Rgb{1, 0, 0.6} << 90;
        QTest::newRow("100 red") << 100 << Rgb{1, 0, 0} << 50;
        QTest::newRow("110") << 110 << Rgb{1, 0.6, 0} << 50;
        QTest::newRow("120") << 120 << Rgb{0.8, 1, 0} << 50;
        QTest::newRow("130") << 130 << Rgb{0.2, 1, 0} << 50;
        QTest::newRow("140") << 140 << Rgb{0, 1, 0.4} << 50;
        QTest::newRow("150 cyan") << 150 << Rgb{0, 1, 1} << 50;
    }
    void hueTable() {
        QFETCH(int, slider);
        QFETCH(Rgb, color);
        QFETCH(int, restoredTo);
        const Rgb rgb = toolbox::hueToRgb(slider / 100.0);
        QCOMPARE(rounded(rgb), color);
        // The way back goes through the stored text, as the slider does.
        const QStringList stored = Preferences::colorTriple(
            static_cast<float>(rgb[0]), static_cast<float>(rgb[1]), static_cast<float>(rgb[2]));
        const Rgb back{stored[0].toDouble(), stored[1].toDouble(), stored[2].toDouble()};
        const int position = static_cast<int>(toolbox::rgbToHue(back) * 100);
        QCOMPARE(toolbox::snapToTens(std::clamp(position, 50, 150)), restoredTo);
    }

    void rgbToHue_data() {
        QTest::addColumn<Rgb>("color");
        QTest::addColumn<double>("hue");
        QTest::newRow("red") << Rgb{1, 0, 0} << 0.0;
        QTest::newRow("yellow") << Rgb{1, 1, 0} << 1.0 / 6;
        QTest::newRow("green") << Rgb{0, 1, 0} << 2.0 / 6;
        QTest::newRow("blue") << Rgb{0, 0, 1} << 4.0 / 6;
        QTest::newRow("magenta-red") << Rgb{1, 0, 0.6} << 0.9;
        QTest::newRow("black") << Rgb{0, 0, 0} << 0.0;
        QTest::newRow("white") << Rgb{1, 1, 1} << 0.0;
        QTest::newRow("grey") << Rgb{0.5, 0.5, 0.5} << 0.0;
        QTest::newRow("dark red") << Rgb{0.5, 0, 0} << 0.0;
    }
    void rgbToHue() {
        QFETCH(Rgb, color);
        QFETCH(double, hue);
        const double h = toolbox::rgbToHue(color);
        QVERIFY2(std::abs(h - hue) < 1e-9, qPrintable(QString::number(h)));
        QVERIFY(h >= 0 && h < 1);
    }

    void hueWrapsAround() {
        QCOMPARE(toolbox::hueToRgb(1.0), (Rgb{1, 0, 0}));
        QCOMPARE(toolbox::hueToRgb(0.0), (Rgb{1, 0, 0}));
        QCOMPARE(rounded(toolbox::hueToRgb(1.25)), rounded(toolbox::hueToRgb(0.25)));
    }

    void toolRing_data() {
        using Color = OptionalColor;
        QTest::addColumn<EditMode>("mode");
        QTest::addColumn<Color>("color");
        QTest::addColumn<std::optional<int>>("size");
        QTest::addColumn<bool>("inverted");
        QTest::addColumn<QColor>("ringColor");
        QTest::addColumn<double>("penWidth");
        const Color black = std::array<float, 3>{0, 0, 0};
        const Color red = std::array<float, 3>{1, 0, 0};
        const QColor main(10, 87, 125);
        QTest::newRow("freehand light") << EditMode::Freehand << black << std::optional<int>(90)
                                        << false << QColor(0, 0, 0) << 3.0;
        QTest::newRow("freehand dark inverted")
            << EditMode::Freehand << black << std::optional<int>(90) << true
            << QColor(255, 255, 255) << 3.0;
        // Dark pages keep hue: the ring shows the colour the page will show.
        QTest::newRow("red stays red on dark pages")
            << EditMode::Freehand << red << std::optional<int>(90) << true << QColor(255, 0, 0)
            << 3.0;
        QTest::newRow("pale blue turns dark blue")
            << EditMode::Freehand << Color(std::array<float, 3>{0.5f, 0.5f, 1})
            << std::optional<int>(90) << true << QColor(0, 0, 127) << 3.0;
        QTest::newRow("marker 150")
            << EditMode::Marker << Color(std::array<float, 3>{1, 1, 0}) << std::optional<int>(150)
            << false << QColor(255, 255, 0) << 5.0;
        QTest::newRow("forms 50 divides by 90")
            << EditMode::Forms << black << std::optional<int>(50) << false << QColor(0, 0, 0)
            << 50.0 / 90 * 3;
        QTest::newRow("size never stored") << EditMode::Freehand << black << std::optional<int>()
                                           << false << QColor(0, 0, 0) << 3.0;
        QTest::newRow("colour unreadable, light")
            << EditMode::Marker << Color() << std::optional<int>(90) << false << QColor(0, 0, 0)
            << 3.0;
        QTest::newRow("colour unreadable, inverted")
            << EditMode::Marker << Color() << std::optional<int>(90) << true
            << QColor(255, 255, 255) << 3.0;
        QTest::newRow("component not finite")
            << EditMode::Marker << Color(std::array<float, 3>{NAN, 0, 0}) << std::optional<int>(90)
            << false << QColor(0, 0, 0) << 3.0;
        QTest::newRow("component out of range is clamped")
            << EditMode::Marker << Color(std::array<float, 3>{2, -1, 0.5f})
            << std::optional<int>(90) << false << QColor(255, 0, 127) << 3.0;
        for (const EditMode mode : {EditMode::None, EditMode::Eraser, EditMode::NewTextBox,
                                    EditMode::Markdown, EditMode::EditTextBox})
            QTest::addRow("%s", qPrintable(editModeName(mode)))
                << mode << red << std::optional<int>(150) << true << main << 0.3;
    }
    void toolRing() {
        using Color = OptionalColor;
        QFETCH(EditMode, mode);
        QFETCH(Color, color);
        QFETCH(std::optional<int>, size);
        QFETCH(bool, inverted);
        QFETCH(QColor, ringColor);
        QFETCH(double, penWidth);
        const toolbox::ToolRing ring = toolbox::toolRing(mode, color, size, inverted);
        QCOMPARE(ring.color, ringColor);
        QVERIFY2(std::abs(ring.penWidth - penWidth) < 1e-9,
                 qPrintable(QString::number(ring.penWidth)));
    }

    // The theme and the inversion come from preferences that may hold text,
    // numbers, or nonsense; none of it may throw.
    void toolRingFromPreferences_data() {
        QTest::addColumn<QVariant>("theme");
        QTest::addColumn<QVariant>("affectsPdf");
        QTest::addColumn<QVariant>("freehandColor");
        QTest::addColumn<QVariant>("freehandSize");
        QTest::addColumn<QColor>("ringColor");
        QTest::addColumn<double>("penWidth");
        const QVariant red = QStringList{"1", "0", "0"};
        // Pink turns dark red on dark pages (a pure red would stay red).
        const QVariant pink = QStringList{"1", "0.5", "0.5"};
        QTest::newRow("light theme")
            << QVariant(1) << QVariant("True") << red << QVariant(90) << QColor(255, 0, 0) << 3.0;
        QTest::newRow("dark, affects pdf") << QVariant(0) << QVariant("True") << pink
                                           << QVariant(120) << QColor(127, 0, 0) << 4.0;
        QTest::newRow("dark as text") << QVariant("0") << QVariant("true") << pink
                                      << QVariant("120") << QColor(127, 0, 0) << 4.0;
        QTest::newRow("pink, light theme") << QVariant(1) << QVariant("True") << pink
                                           << QVariant(90) << QColor(255, 127, 127) << 3.0;
        QTest::newRow("dark, pdf untouched")
            << QVariant(0) << QVariant("False") << red << QVariant(90) << QColor(255, 0, 0) << 3.0;
        QTest::newRow("theme not a number") << QVariant("dark") << QVariant("True") << red
                                            << QVariant(90) << QColor(255, 0, 0) << 3.0;
        QTest::newRow("size not a number") << QVariant(1) << QVariant("True") << red
                                           << QVariant("big") << QColor(255, 0, 0) << 3.0;
        QTest::newRow("size empty")
            << QVariant(1) << QVariant("True") << red << QVariant("") << QColor(255, 0, 0) << 3.0;
        QTest::newRow("two components")
            << QVariant(1) << QVariant("True") << QVariant(QStringList{"1", "0"}) << QVariant(90)
            << QColor(0, 0, 0) << 3.0;
        QTest::newRow("four components, inverted")
            << QVariant(0) << QVariant("True") << QVariant(QStringList{"1", "0", "0", "0"})
            << QVariant(90) << QColor(255, 255, 255) << 3.0;
        QTest::newRow("component not a number")
            << QVariant(1) << QVariant("True") << QVariant(QStringList{"1", "x", "0"})
            << QVariant(90) << QColor(0, 0, 0) << 3.0;
        QTest::newRow("colour as persisted text")
            << QVariant(1) << QVariant("True") << QVariant("1,0,0") << QVariant(90)
            << QColor(0, 0, 0) << 3.0;
        QTest::newRow("keys missing")
            << QVariant() << QVariant() << QVariant() << QVariant() << QColor(0, 0, 0) << 3.0;
    }
    void toolRingFromPreferences() {
        QFETCH(QVariant, theme);
        QFETCH(QVariant, affectsPdf);
        QFETCH(QVariant, freehandColor);
        QFETCH(QVariant, freehandSize);
        QFETCH(QColor, ringColor);
        QFETCH(double, penWidth);
        const auto set = [](const char* key, const QVariant& v) {
            if (v.isValid())
                Preferences::updateKeyValue(QString::fromLatin1(key), v);
        };
        set("comboBoxThemeSelect", theme);
        set("radioButtonAffectsPDF", affectsPdf);
        set("freehandColor", freehandColor);
        set("freehandSize", freehandSize);
        const toolbox::ToolRing ring = toolbox::toolRingFromPreferences(EditMode::Freehand);
        QCOMPARE(ring.color, ringColor);
        QVERIFY2(std::abs(ring.penWidth - penWidth) < 1e-9,
                 qPrintable(QString::number(ring.penWidth)));
    }

    void sizeAndColourKeys() {
        QCOMPARE(toolbox::sizeKeyFor(EditMode::NewTextBox), QStringLiteral("textSize"));
        QCOMPARE(toolbox::colorKeyFor(EditMode::NewTextBox), QString());
        QCOMPARE(toolbox::sizeKeyFor(EditMode::Forms), QStringLiteral("formSize"));
        QCOMPARE(toolbox::colorKeyFor(EditMode::Forms), QStringLiteral("formColor"));
        QCOMPARE(toolbox::sizeKeyFor(EditMode::Eraser), QString());
        // The markdown box takes its size from the preferences' text scale.
        QCOMPARE(toolbox::sizeKeyFor(EditMode::Markdown), QString());
    }
};

QUIRN_TEST_MAIN(TestToolBoxLogic)
#include "test_toolbox_logic.moc"
