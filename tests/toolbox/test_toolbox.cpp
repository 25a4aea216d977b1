// The tool box: its buttons, tools, sizes, colours and painting.

#include "toolboxFixture.h"

#include <QTimer>

using namespace toolboxTest;
using quirn::test::StdoutCapture;

class TestToolBox : public ToolBoxFixture {
    Q_OBJECT

private slots:
    // Runs before each data row as well as before each plain test. When the check fails, Qt Test
    // skips the test body, so the tests can use m_box without checking it again.
    void init() { QVERIFY(boxReady()); }
    // Runs after each row, failed ones included, so checked buttons and a moved box do not carry
    // over into the next row.
    void cleanup() { m_window.reset(); }

    // Several buttons share a place: OK and Undo sit at (29, 170), while Cancel, Delete and Redo
    // all sit at (114, 170). That works because the states in buttonStates_data() show only one
    // button of such a group at a time. A new button placed there needs the same care.
    void construction_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QPoint>("position");
        QTest::addColumn<bool>("checkable");
        QTest::addColumn<QString>("shortcut");
        // Named with their keys; Esc, Undo and Redo are the window's keys.
        QTest::addColumn<QString>("toolTip");
        // The initialisers are positional, so a new field must go to the same place in each row.
        // An empty position, as for size and colour, means the place is not checked here, because
        // those two buttons move with the active tool.
        const struct {
            const char *row, *name;
            QPoint position;
            bool checkable;
            const char *shortcut, *toolTip;
        } rows[] = {
            {"text", "textButton", {114, 30}, true, "Ctrl+T", "Text Box (Ctrl+T)"},
            {"marker", "markerButton", {29, 30}, true, "Ctrl+M", "Marker (Ctrl+M)"},
            {"freehand", "freehandButton", {29, 65}, true, "Ctrl+D", "Pen (Ctrl+D)"},
            {"markdown", "markdownButton", {114, 65}, true, "", "Markdown Box"},
            {"forms", "formsButton", {29, 100}, true, "", "Shapes"},
            {"eraser", "eraserButton", {114, 100}, true, "Ctrl+E", "Eraser (Ctrl+E)"},
            {"ok", "okButton", {29, 170}, false, "Ctrl+Return", "OK (Ctrl+Return)"},
            {"cancel", "cancelButton", {114, 170}, false, "", "Cancel (Esc)"},
            {"delete", "deleteButton", {114, 170}, false, "Ctrl+Del", "Delete (Ctrl+Del)"},
            {"undo", "undoButton", {29, 170}, false, "", "Undo (Ctrl+Z)"},
            {"redo", "redoButton", {114, 170}, false, "", "Redo (Ctrl+Y)"},
            {"size", "sizeButton", {}, true, "Ctrl+X", "Size (Ctrl+X)"},
            {"color", "colorButton", {}, true, "Ctrl+Shift+C", "Colour (Ctrl+Shift+C)"},
            {"text highlight",
             "textHighlightButton",
             {29, 135},
             true,
             "Ctrl+U",
             "Text Highlight: drag across text; hold Shift to underline, Ctrl to strike out, "
             "both for a squiggly line; right-click for the kind without keys (Ctrl+U)"},
            {"select", "selectButton", {114, 135}, true, "Ctrl+K", "Select (Ctrl+K)"},
        };
        // The C strings may be streamed into QString columns because Qt Test converts them. The
        // order must match the addColumn() calls above, since a value of the wrong type stops the
        // test program.
        for (const auto& r : rows)
            QTest::newRow(r.row) << r.name << r.position << r.checkable << r.shortcut << r.toolTip;
    }

    void construction() {
        QFETCH(QString, name);
        QFETCH(QPoint, position);
        QFETCH(bool, checkable);
        QFETCH(QString, shortcut);
        QFETCH(QString, toolTip);
        QPushButton* b = button(name);
        // QVERIFY returns from the test when it fails, so a misspelt or missing button name ends
        // the row here instead of dereferencing null below.
        QVERIFY(b);
        QCOMPARE(b->size(), QSize(60, 30));
        QVERIFY(b->text().isEmpty());
        // A null QPoint is (0, 0), so a button that really belonged in that corner could not be
        // checked through this column.
        if (!position.isNull())
            QCOMPARE(b->pos(), position);
        QCOMPARE(b->isCheckable(), checkable);
        QCOMPARE(b->shortcut(), QKeySequence(shortcut));
        QCOMPARE(b->toolTip(), toolTip);
        // A click on a button leaves the keyboard focus in the text field.
        QCOMPARE(b->focusPolicy(), Qt::NoFocus);
        QVERIFY(!b->icon().isNull());
    }

    // Covers the box just after it is built, before any step: no tool active, no text request
    // pending, the slider shown but disabled, and the text field hidden.
    void constructionOrderSliderAndTextField() {
        // Compared as it comes, without sorted(), so the order of the names counts too. A new
        // button has to be entered here at its right place.
        QCOMPARE(m_box->buttonNames(),
                 (QStringList{"textButton", "markerButton", "freehandButton", "markdownButton",
                              "formsButton", "eraserButton", "textHighlightButton", "okButton",
                              "cancelButton", "deleteButton", "undoButton", "redoButton",
                              "sizeButton", "colorButton", "selectButton"}));
        // The slider fills the gap between the two button columns: the left one ends at x = 29 +
        // 60 = 89, the slider covers 94 to 109, and the right one starts at 114. It ends at y = 30
        // + 140 = 170, where the bottom row of buttons begins.
        QCOMPARE(slider()->geometry(), QRect(94, 30, 15, 140));
        QCOMPARE(slider()->orientation(), Qt::Vertical);
        QCOMPARE(slider()->minimum(), 50);
        QCOMPARE(slider()->maximum(), 150);
        QCOMPARE(slider()->value(), 100);
        QVERIFY(!slider()->isEnabled());
        // isHidden() tells whether the widget itself was hidden, whatever the state of its
        // parents, so this check does not depend on the window being on screen.
        QVERIFY(!slider()->isHidden());
        QTextEdit* edit = m_box->textEdit();
        QCOMPARE(edit->placeholderText(), QStringLiteral("Text Box Content"));
        QCOMPARE(edit->lineWrapMode(), QTextEdit::WidgetWidth);
        QCOMPARE(edit->autoFormatting(), QTextEdit::AutoAll);
        QVERIFY(edit->acceptRichText());
        QVERIFY(edit->isHidden());
        QCOMPARE(m_box->editMode(), EditMode::None);
        QCOMPARE(m_box->prevEditMode(), EditMode::None);
        QVERIFY(!m_box->pendingRequest());
    }

    // Each icon is a real picture from the resources, distinct from the others,
    // and (apart from the colour wheel) has a dark outline around a lighter
    // body, so it reads on both style sheets.
    void icons() {
        // Holds the raw pixels of the icons seen so far. Using the same picture under two names
        // makes the second name fail.
        QSet<QByteArray> seen;
        for (const char* name :
             {"text", "marker", "freehand", "markdown", "forms", "eraser", "ok", "cancel", "delete",
              "undo", "redo", "size", "color", "textHighlight", "select"}) {
            const QString path = QStringLiteral(":/assets/%1.png").arg(QLatin1String(name));
            const QImage image(path);
            QVERIFY2(!image.isNull(), qPrintable(path));
            QCOMPARE(image.size(), QSize(22, 22));
            // The double-size picture is loaded by its own path and must measure 44 pixels, twice
            // the 22 of the plain one.
            QCOMPARE(QImage(QStringLiteral(":/assets/%1@2x.png").arg(QLatin1String(name))).size(),
                     QSize(44, 44));
            int dark = 0, light = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    // Counts only nearly opaque pixels, so soft edges and the transparent
                    // background do not matter. Lightness from 0.25 to 0.4 falls into neither
                    // group, which keeps a mid-grey icon from passing as outline or as body.
                    if (c.alpha() < 200)
                        continue;
                    if (c.lightnessF() < 0.25)
                        ++dark;
                    else if (c.lightnessF() > 0.4)
                        ++light;
                }
            QVERIFY2(light > 10, name);
            // The colour wheel is the one icon without a dark outline, so only its light pixels
            // are counted against the limit.
            if (qstrcmp(name, "color") != 0)
                QVERIFY2(dark > 10, name);
            // QByteArray copies the bytes here. That matters because the set outlives the image,
            // which is destroyed at the end of each pass.
            const QByteArray bits(reinterpret_cast<const char*>(image.constBits()),
                                  static_cast<int>(image.sizeInBytes()));
            QVERIFY2(!seen.contains(bits), name);
            seen.insert(bits);
        }
    }

    // Each button shows its icon as drawn, and faded to 30% when disabled.
    void disabledIconsAreFaded() {
        int checked = 0;
        for (QPushButton* button : m_box->findChildren<QPushButton*>()) {
            if (button->icon().isNull())
                continue;
            const QImage normal = button->icon()
                                      .pixmap(QSize(22, 22))
                                      .toImage()
                                      .convertToFormat(QImage::Format_ARGB32);
            const QImage faded = button->icon()
                                     .pixmap(QSize(22, 22), QIcon::Disabled)
                                     .toImage()
                                     .convertToFormat(QImage::Format_ARGB32);
            QCOMPARE(faded.size(), normal.size());
            int opaque = 0;
            for (int y = 0; y < normal.height(); ++y)
                for (int x = 0; x < normal.width(); ++x) {
                    const int alpha = qAlpha(normal.pixel(x, y));
                    opaque += alpha == 255;
                    // Qt's opacity is in 256ths, and rounds twice.
                    QVERIFY2(std::abs(qAlpha(faded.pixel(x, y)) - alpha * 0.3) <= 3,
                             qPrintable(button->objectName()));
                }
            QVERIFY2(opaque > 10, qPrintable(button->objectName()));
            ++checked;
        }
        QVERIFY(checked >= 10);
    }

    // Each row starts from a fresh box, performs the steps in order and gives the full expected
    // state. A step is a button name, or "request:" followed by the text of a text input request.
    // Buttons not listed as visible must be hidden, because buttonStates() compares whole lists.
    void buttonStates_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("visible");
        QTest::addColumn<QStringList>("enabled");
        QTest::addColumn<QStringList>("checked");
        QTest::addColumn<QPoint>("sizePos"); // null: not placed in this state
        QTest::addColumn<QPoint>("colorPos");
        QTest::addColumn<bool>("sliderVisible");
        QTest::addColumn<bool>("textFieldVisible");

        const QStringList none;
        // An empty request is a new text box, so the second button is Cancel. The next row
        // requests existing text and gets Delete in the same place instead, and there no tool
        // button is checked.
        QTest::newRow("1 new text")
            << QStringList{"textButton", "request:"} << QStringList{"okButton", "cancelButton"}
            << QStringList{"okButton", "cancelButton"} << QStringList{"textButton"} << QPoint()
            << QPoint() << false << true;
        QTest::newRow("2 edited text")
            << QStringList{"request:old text"} << QStringList{"okButton", "deleteButton"}
            << QStringList{"okButton", "deleteButton"} << none << QPoint() << QPoint() << false
            << true;
        // The text button stays at (114, 30), so size and colour take the places in the left
        // column that marker and pen leave free. The stroke tools below send them to the right
        // column instead, into the places of text and markdown.
        QTest::newRow("3 text tool")
            << QStringList{"textButton"} << QStringList{"textButton", "sizeButton", "colorButton"}
            << QStringList{"textButton", "sizeButton", "colorButton"} << QStringList{"textButton"}
            << QPoint(29, 30) << QPoint(29, 65) << true << false;
        // Marker, pen, shapes and text highlight share one layout: the tool itself, size, colour,
        // eraser, undo and redo, all enabled, with only the tool checked.
        const auto strokeTool = [&](const char* row, const QString& name) {
            const QStringList shown{name,           "sizeButton", "colorButton",
                                    "eraserButton", "undoButton", "redoButton"};
            QTest::newRow(row) << QStringList{name} << shown << shown << QStringList{name}
                               << QPoint(114, 30) << QPoint(114, 65) << true << false;
        };
        strokeTool("4 marker", "markerButton");
        strokeTool("5 freehand", "freehandButton");
        // Started with no tool active, the eraser hides nothing; it only disables the others
        // except undo and redo. Compare eraserSequences_data(), where it follows another tool.
        QTest::newRow("6 eraser") << QStringList{"eraserButton"} << stateNineButtons
                                  << QStringList{"eraserButton", "undoButton", "redoButton"}
                                  << QStringList{"eraserButton"} << QPoint() << QPoint() << true
                                  << false;
        strokeTool("7 forms", "formsButton");
        strokeTool("10 text highlight", "textHighlightButton");
        QTest::newRow("8 markdown")
            << QStringList{"markdownButton"} << stateNineButtons << QStringList{"markdownButton"}
            << QStringList{"markdownButton"} << QPoint() << QPoint() << true << false;
        // Selecting offers colour but no size, so colour moves up to (114, 30), the place size has
        // with the stroke tools.
        const QStringList selecting{"selectButton", "colorButton", "undoButton", "redoButton"};
        QTest::newRow("10 select")
            << QStringList{"selectButton"} << selecting << selecting << QStringList{"selectButton"}
            << QPoint() << QPoint(114, 30) << true << false;
        // Colour is still checked when the select button is pressed again. Leaving the tool has to
        // uncheck it as well, or the start state would come back with a checked colour button.
        QTest::newRow("9 after select")
            << QStringList{"selectButton", "colorButton", "selectButton"} << stateNineButtons
            << stateNineButtons << none << QPoint() << QPoint() << true << false;
        QTest::newRow("9 start") << QStringList{} << stateNineButtons << stateNineButtons << none
                                 << QPoint() << QPoint() << true << false;
        // The same rule for a stroke tool with both size and colour checked: switching the marker
        // off clears all three buttons.
        QTest::newRow("9 after size and colour")
            << QStringList{"markerButton", "sizeButton", "colorButton", "markerButton"}
            << stateNineButtons << stateNineButtons << none << QPoint() << QPoint() << true
            << false;
        QTest::newRow("9 after text entry")
            << QStringList{"textButton", "request:", "okButton"} << stateNineButtons
            << stateNineButtons << none << QPoint() << QPoint() << true << false;
        // Expects exactly the marker's state from row 4, so the second step must have had no
        // effect at all.
        QTest::newRow("shortcut of a hidden tool does nothing")
            << QStringList{"markerButton", "textButton"}
            << QStringList{"markerButton", "sizeButton", "colorButton",
                           "eraserButton", "undoButton", "redoButton"}
            << QStringList{"markerButton", "sizeButton", "colorButton",
                           "eraserButton", "undoButton", "redoButton"}
            << QStringList{"markerButton"} << QPoint(114, 30) << QPoint(114, 65) << true << false;
    }

    // Both sides are sorted, so the rows may list buttons in any order. One column covers the text
    // field's visibility and its enabled state, because it must be enabled exactly when it is
    // shown.
    void buttonStates() {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, visible);
        QFETCH(QStringList, enabled);
        QFETCH(QStringList, checked);
        QFETCH(QPoint, sizePos);
        QFETCH(QPoint, colorPos);
        QFETCH(bool, sliderVisible);
        QFETCH(bool, textFieldVisible);
        run(steps);
        QCOMPARE(visibleButtons(), sorted(visible));
        QCOMPARE(enabledButtons(), sorted(enabled));
        QCOMPARE(checkedButtons(), sorted(checked));
        if (!sizePos.isNull())
            QCOMPARE(button("sizeButton")->pos(), sizePos);
        if (!colorPos.isNull())
            QCOMPARE(button("colorButton")->pos(), colorPos);
        QCOMPARE(!slider()->isHidden(), sliderVisible);
        QCOMPARE(!m_box->textEdit()->isHidden(), textFieldVisible);
        QCOMPARE(m_box->textEdit()->isEnabled(), textFieldVisible);
    }

    // The eraser interrupts a tool and gives it back on the second press. The emitted column lists
    // every mode change signal in order, so a surplus signal fails a row just as a missing one
    // does.
    void eraserSequences_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("emitted");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("checked");
        QTest::addColumn<QStringList>("enabled");
        QTest::newRow("marker, eraser")
            << QStringList{"markerButton", "eraserButton"} << QStringList{"marker", "eraser"}
            << "eraser" << QStringList{"markerButton", "eraserButton"}
            << QStringList{"eraserButton", "undoButton", "redoButton"};
        QTest::newRow("marker, eraser, back to marker")
            << QStringList{"markerButton", "eraserButton", "eraserButton"}
            << QStringList{"marker", "eraser", "marker"} << "marker" << QStringList{"markerButton"}
            << QStringList{"markerButton", "sizeButton", "colorButton",
                           "eraserButton", "undoButton", "redoButton"};
        // The mode and the checked button can differ. Switching the marker off emits "none", but
        // the box still returns to the marker after the eraser: the mode is "marker" and its
        // layout is shown while no button is checked.
        QTest::newRow("marker off, eraser on and off returns to marker")
            << QStringList{"markerButton", "markerButton", "eraserButton", "eraserButton"}
            << QStringList{"marker", "none", "eraser", "marker"} << "marker" << QStringList{}
            << QStringList{"markerButton", "sizeButton", "colorButton",
                           "eraserButton", "undoButton", "redoButton"};
        // From that state the marker button was unchecked, so pressing it checks it and emits
        // "marker" a second time instead of switching the tool off.
        QTest::newRow("... and the marker button then switches it on")
            << QStringList{"markerButton", "markerButton", "eraserButton", "eraserButton",
                           "markerButton"}
            << QStringList{"marker", "none", "eraser", "marker", "marker"} << "marker"
            << QStringList{"markerButton"}
            << QStringList{"markerButton", "sizeButton", "colorButton",
                           "eraserButton", "undoButton", "redoButton"};
        // With no earlier tool to give back, the second press leads to "none" and all the start
        // buttons are enabled again.
        QTest::newRow("eraser alone returns to none")
            << QStringList{"eraserButton", "eraserButton"} << QStringList{"eraser", "none"}
            << "none" << QStringList{} << stateNineButtons;
        QTest::newRow("freehand, eraser, back to freehand")
            << QStringList{"freehandButton", "eraserButton", "eraserButton"}
            << QStringList{"freehand", "eraser", "freehand"} << "freehand"
            << QStringList{"freehandButton"}
            << QStringList{"freehandButton", "sizeButton", "colorButton",
                           "eraserButton",   "undoButton", "redoButton"};
        // The fourth step switches the shapes off and emits "none", yet the last eraser press goes
        // back to "forms", with its button unchecked as in the marker case above.
        QTest::newRow("forms, eraser twice: second return goes to none")
            << QStringList{"formsButton", "eraserButton", "eraserButton",
                           "formsButton", "eraserButton", "eraserButton"}
            << QStringList{"forms", "eraser", "forms", "none", "eraser", "forms"} << "forms"
            << QStringList{} << QStringList{"formsButton",  "sizeButton", "colorButton",
                                            "eraserButton", "undoButton", "redoButton"};
    }

    // The spy is created before the steps run, since it records only the signals sent after its
    // creation.
    void eraserSequences() {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, emitted);
        QFETCH(QString, mode);
        QFETCH(QStringList, checked);
        QFETCH(QStringList, enabled);
        QSignalSpy spy(m_box, &ToolBoxWidget::editModeChange);
        run(steps);
        QCOMPARE(modesOf(spy), emitted);
        QCOMPARE(editModeName(m_box->editMode()), mode);
        QCOMPARE(checkedButtons(), sorted(checked));
        QCOMPARE(enabledButtons(), sorted(enabled));
    }

    // The kind the text highlight writes without keys is chosen from the
    // button's menu and kept with the other tool settings; choosing takes up
    // the tool.
    void textMarkupKindFromMenu() {
        QPushButton* b = button("textHighlightButton");
        // The timer is started before the signal is emitted because the menu holds up the emit
        // until an entry is chosen. The key presses therefore have to come from inside the menu's
        // own event loop, and the checks after choose() can rely on the choice having been made.
        auto choose = [&](int downs) {
            QTimer::singleShot(100, [downs] {
                QWidget* menu = QApplication::activePopupWidget();
                QVERIFY(menu);
                QCOMPARE(menu->objectName(), QString("textMarkupMenu"));
                for (int i = 0; i < downs; ++i)
                    QTest::keyClick(menu, Qt::Key_Down);
                QTest::keyClick(menu, Qt::Key_Return);
            });
            emit b->customContextMenuRequested(QPoint(5, 5));
        };
        QSignalSpy changed(m_box, &ToolBoxWidget::settingsChanged);
        // The first Down key selects the first entry, so three presses reach the third one, stored
        // as index 2. In the same way choose(2) stores 1.
        choose(3);
        QCOMPARE(Preferences::intValue("textMarkupKind", -1), 2);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(m_box->editMode(), EditMode::TextHighlight);
        QVERIFY(b->isChecked());
        // The tool is already active this time. Choosing a kind must leave it on, not toggle it
        // off as another click on the button would.
        choose(2);
        QCOMPARE(Preferences::intValue("textMarkupKind", -1), 1);
        QCOMPARE(m_box->editMode(), EditMode::TextHighlight);
    }

    // The marker and its size button stay in place but cannot be clicked while erasing.
    // prevEditMode() holds the tool that the next eraser press returns to.
    void eraserKeepsTheToolVisibleButDisabled() {
        run({"markerButton", "eraserButton"});
        QCOMPARE(visibleButtons(), sorted({"markerButton", "sizeButton", "colorButton",
                                           "eraserButton", "undoButton", "redoButton"}));
        QVERIFY(!button("markerButton")->isEnabled());
        QVERIFY(!button("sizeButton")->isEnabled());
        QCOMPARE(m_box->prevEditMode(), EditMode::Marker);
    }

    // A disabled button looks unlike an enabled one in both themes: a click
    // on it does nothing, and the user must see that before clicking.
    void disabledButtonsLookDisabled_data() {
        QTest::addColumn<QString>("sheet");
        QTest::newRow("dark") << ":/dark.qss";
        QTest::newRow("light") << ":/light.qss";
    }

    void disabledButtonsLookDisabled() {
        QFETCH(QString, sheet);
        GuiHelper::toggle_stylesheet(sheet);
        QPushButton* b = button("undoButton");
        QVERIFY(b->isVisible());
        b->setEnabled(true);
        // Both pictures are converted to the same format without alpha, so that the pixel
        // comparison below works on plain colours.
        const QImage on = b->grab().toImage().convertToFormat(QImage::Format_RGB32);
        b->setEnabled(false);
        const QImage off = b->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The style sheet belongs to the whole application, so it is removed before the
        // comparisons. A failing check returns at once and would otherwise leave the theme on for
        // the tests that follow.
        qApp->setStyleSheet(QString());
        QCOMPARE(on.size(), off.size());
        // Mean difference of the grey levels, 0 to 255.
        double sum = 0;
        for (int y = 0; y < on.height(); ++y)
            for (int x = 0; x < on.width(); ++x)
                sum += std::abs(qGray(on.pixel(x, y)) - qGray(off.pixel(x, y)));
        // An average over the whole button keeps a few changed edge pixels from being enough. With
        // 60 x 30 = 1800 pixels, the grey levels must differ by more than 27000 in total.
        const double mean = sum / (on.width() * on.height());
        QVERIFY2(mean > 15, qPrintable(QString::number(mean)));
    }

    // A click with nothing to undo or redo calls no action but still asks for an update, which is
    // why the signal count reaches 4 while each action runs only once. recentChanges() goes from 1
    // to 0 on undo and back to 1 on redo.
    void undoAndRedo() {
        int undone = 0, redone = 0;
        m_history.addToHistory([&](const QVariant&) { ++undone; }, 1,
                               [&](const QVariant&) { return QVariant(++redone); }, 2);
        QSignalSpy update(m_box, &ToolBoxWidget::suggestUpdate);
        button("undoButton")->click();
        QCOMPARE(undone, 1);
        QCOMPARE(update.count(), 1);
        button("undoButton")->click(); // nothing left
        QCOMPARE(undone, 1);
        QCOMPARE(m_history.recentChanges(), 0);
        QCOMPARE(update.count(), 2);
        button("redoButton")->click();
        button("redoButton")->click(); // nothing undone
        QCOMPARE(redone, 1);
        QCOMPARE(m_history.recentChanges(), 1);
        QCOMPARE(update.count(), 4);
    }

    // Both exceptions must be caught inside the box, and their messages go to standard output, one
    // per line. The second line also shows that an undo which threw still counts as undone:
    // otherwise redo would have had nothing to call.
    void failingUndoIsReportedNotThrown() {
        m_history.addToHistory(
            [](const QVariant&) { throw std::runtime_error("page is gone"); }, 1,
            [](const QVariant&) -> QVariant { throw std::runtime_error("no redo"); }, 2);
        QSignalSpy update(m_box, &ToolBoxWidget::suggestUpdate);
        // Takes over std::cout until the end of this function, so it has to exist before the first
        // click.
        StdoutCapture out;
        button("undoButton")->click();
        button("redoButton")->click();
        QCOMPARE(out.text(), QStringLiteral("page is gone\nno redo\n"));
        QCOMPARE(update.count(), 2);
    }

    void shortcutsActOnlyOnShownButtons() {
        // Qt delivers shortcuts only to the active window, so the key presses below would be lost
        // without this and the wait after it.
        QApplication::setActiveWindow(m_window.get());
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        QSignalSpy spy(m_box, &ToolBoxWidget::editModeChange);
        QTest::keyClick(m_window.get(), Qt::Key_M, Qt::ControlModifier);
        // Waits for the mode instead of reading it once, since the shortcut may take effect only
        // after events have been processed.
        QTRY_COMPARE(m_box->editMode(), EditMode::Marker);
        QVERIFY(button("markerButton")->isChecked());
        QCOMPARE(visibleButtons(), sorted({"markerButton", "sizeButton", "colorButton",
                                           "eraserButton", "undoButton", "redoButton"}));
        // The text button is hidden now: its key does nothing. The eraser's
        // click comes after any click the first key could have caused.
        QTest::keyClick(m_window.get(), Qt::Key_T, Qt::ControlModifier);
        QTest::keyClick(m_window.get(), Qt::Key_E, Qt::ControlModifier);
        QTRY_COMPARE(m_box->editMode(), EditMode::Eraser);
        QCOMPARE(modesOf(spy), (QStringList{"marker", "eraser"}));
        QVERIFY(!button("textButton")->isChecked());
    }

    void restoreDefaultsWritesAllColoursThenSignals() {
        Preferences::updateKeyValue("freehandColor", QStringList{"1", "0", "0"});
        Preferences::updateKeyValue("markerColor", QStringList{"0", "0", "1"});
        Preferences::updateKeyValue("formColor", "junk");
        QList<QStringList> seen;
        // Reads the three colours at the moment of the signal, not after restoreDefaults() has
        // returned. A signal sent before the last colour was written would leave an old value in
        // the list.
        connect(m_box, &ToolBoxWidget::settingsChanged, this, [&] {
            seen = {stored("freehandColor"), stored("markerColor"), stored("formColor")};
        });
        QSignalSpy spy(m_box, &ToolBoxWidget::settingsChanged);
        m_box->restoreDefaults();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(seen, (QList<QStringList>{{"0", "0", "0"}, {"1", "1", "0"}, {"0", "0", "0"}}));
    }

    // Covers sizes stored as text and as integers. Afterwards is the value expected in the
    // preferences once the size button is on: a usable size stays as it was, even 75, for which
    // the slider shows 80, while an unusable one is replaced by the slider's 100.
    void restoreSize_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("storedSize");
        QTest::addColumn<int>("slider");
        QTest::addColumn<QVariant>("afterwards");
        QTest::newRow("never stored: slider value is stored")
            << "markerButton"
            << "markerSize" << QVariant(QString()) << 100 << QVariant(100);
        QTest::newRow("as loaded text")
            << "freehandButton"
            << "freehandSize" << QVariant("130") << 130 << QVariant("130");
        QTest::newRow("as stored integer") << "formsButton"
                                           << "formSize" << QVariant(60) << 60 << QVariant(60);
        QTest::newRow("between tens snaps") << "formsButton"
                                            << "formSize" << QVariant("75") << 80 << QVariant("75");
        QTest::newRow("not a number is overwritten")
            << "freehandButton"
            << "freehandSize" << QVariant("big") << 100 << QVariant(100);
        QTest::newRow("text tool") << "textButton"
                                   << "textSize" << QVariant("140") << 140 << QVariant("140");
    }

    void restoreSize() {
        QFETCH(QString, tool);
        QFETCH(QString, key);
        QFETCH(QVariant, storedSize);
        QFETCH(int, slider);
        QFETCH(QVariant, afterwards);
        Preferences::updateKeyValue(key, storedSize);
        run({tool});
        // Created after the tool is switched on, so that only signals caused by the size button
        // are counted.
        QSignalSpy spy(m_box, &ToolBoxWidget::settingsChanged);
        button("sizeButton")->click();
        // The local variable slider hides the method of the same name, hence the explicit this.
        QVERIFY(this->slider()->isEnabled());
        QCOMPARE(this->slider()->value(), slider);
        QCOMPARE(Preferences::value(key), afterwards);
        // One signal is expected when the button had to write a size, none when it only read one.
        QCOMPARE(spy.count(), afterwards == storedSize ? 0 : 1);
    }

    // The slider moves in tens: 67 becomes 70, 75 becomes 80 and 65 becomes 60, so in these cases
    // a half goes to the even ten. The first two drags are checked without a release, which shows
    // that the size is stored during the drag.
    void sizeDragStoresAtOnceAndReleaseStores() {
        Preferences::updateKeyValue("freehandSize", "130");
        run({"freehandButton", "sizeButton"});
        QCOMPARE(slider()->value(), 130);
        QSignalSpy spy(m_box, &ToolBoxWidget::settingsChanged);
        dragSlider(67);
        QCOMPARE(slider()->value(), 70);
        QCOMPARE(Preferences::value("freehandSize"), QVariant(70));
        // A drag may send several signals on its way, so only a lower limit is checked.
        QVERIFY(spy.count() >= 1);
        dragSlider(75);
        QCOMPARE(Preferences::value("freehandSize"), QVariant(80));
        dragSlider(65);
        releaseSlider();
        QCOMPARE(slider()->value(), 60);
        QCOMPARE(Preferences::value("freehandSize"), QVariant(60));
        // Switching the size off keeps the size and parks the slider.
        button("sizeButton")->click();
        QCOMPARE(Preferences::value("freehandSize"), QVariant(60));
        QVERIFY(!slider()->isEnabled());
        QCOMPARE(slider()->value(), 100);
        QCOMPARE(toolbox::toolRingFromPreferences(EditMode::Freehand).penWidth, 2.0);
    }

    // Only the user's drag may write a size. Switching the size on stores 100; setting 127 from
    // code still snaps the slider to 130, but the stored value has to stay 100.
    void settingTheSliderFromCodeStoresNothing() {
        run({"markerButton", "sizeButton"});
        QCOMPARE(Preferences::value("markerSize"), QVariant(100));
        slider()->setValue(127);
        QCOMPARE(slider()->value(), 130);
        QCOMPARE(Preferences::value("markerSize"), QVariant(100));
    }

    // The expected numbers fit a hue of 3.6 degrees per slider step. (0.2, 0, 1) has hue 252, and
    // 252 / 3.6 = 70; (1, 0, 0.6) has hue 324, which gives 90. Yellow at 60 degrees gives about 17
    // and red gives 0, both below the slider's minimum, so they end at 50.
    void restoreColour_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("storedColor");
        QTest::addColumn<int>("slider");
        QTest::addColumn<QVariant>("afterwards"); // invalid: unchanged
        QTest::newRow("default yellow goes to 50")
            << "markerButton"
            << "markerColor" << QVariant() << 50 << QVariant();
        QTest::newRow("(0.2, 0, 1) goes to 70")
            << "freehandButton"
            << "freehandColor" << QVariant(QStringList{"0.2", "0", "1"}) << 70 << QVariant();
        QTest::newRow("(1, 0, 0.6) goes to 90")
            << "formsButton"
            << "formColor" << QVariant(QStringList{"1", "0", "0.6"}) << 90 << QVariant();
        QTest::newRow("red goes to 50")
            << "freehandButton"
            << "freehandColor" << QVariant(QStringList{"1", "0", "0"}) << 50 << QVariant();
        // This and the next two rows hold values that are not a list of three numbers. The slider
        // then stands at 100, and the colour of that position, red, is written over the bad value.
        QTest::newRow("component not a number")
            << "freehandButton"
            << "freehandColor" << QVariant(QStringList{"x", "0", "0"}) << 100
            << QVariant(QStringList{"1", "0", "0"});
        QTest::newRow("two components") << "markerButton"
                                        << "markerColor" << QVariant(QStringList{"1", "1"}) << 100
                                        << QVariant(QStringList{"1", "0", "0"});
        QTest::newRow("persisted text form")
            << "formsButton"
            << "formColor" << QVariant("0,0,1") << 100 << QVariant(QStringList{"1", "0", "0"});
    }

    void restoreColour() {
        QFETCH(QString, tool);
        QFETCH(QString, key);
        QFETCH(QVariant, storedColor);
        QFETCH(int, slider);
        QFETCH(QVariant, afterwards);
        if (storedColor.isValid())
            Preferences::updateKeyValue(key, storedColor);
        // Read after the row's value has been stored, so for rows with an invalid afterwards it is
        // the exact value that must survive.
        const QVariant before = Preferences::value(key);
        run({tool, "colorButton"});
        QVERIFY(this->slider()->isEnabled());
        QCOMPARE(this->slider()->value(), slider);
        QCOMPARE(Preferences::value(key), afterwards.isValid() ? afterwards : before);
    }

    // Position 100 is 360 degrees, which wraps to hue 0, pure red. The ring colour is then read
    // under both themes and has to stay the same.
    void colourDragAndReset() {
        run({"freehandButton", "colorButton"});
        dragSlider(100);
        releaseSlider();
        QCOMPARE(stored("freehandColor"), (QStringList{"1", "0", "0"}));
        m_box->repaint();
        QCOMPARE(toolbox::toolRingFromPreferences(EditMode::Freehand).color, QColor(255, 0, 0));
        // Dark pages keep a pure colour.
        Preferences::updateKeyValue("comboBoxThemeSelect", "0");
        QCOMPARE(toolbox::toolRingFromPreferences(EditMode::Freehand).color, QColor(255, 0, 0));

        Preferences::updateKeyValue("markerColor", QStringList{"0", "0", "1"});
        QSignalSpy spy(m_box, &ToolBoxWidget::settingsChanged);
        // A second click on the colour button is a reset, not just a switch-off: it puts all three
        // tool colours back to their defaults, the marker's included although the pen is active,
        // and sends a single signal.
        button("colorButton")->click();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(stored("freehandColor"), (QStringList{"0", "0", "0"}));
        QCOMPARE(stored("markerColor"), (QStringList{"1", "1", "0"}));
        QCOMPARE(stored("formColor"), (QStringList{"0", "0", "0"}));
        QVERIFY(!slider()->isEnabled());
        QCOMPARE(slider()->value(), 100);
    }

    // Switching the pen off unchecks the colour button without resetting the
    // colour; switching it on again finds the colour where it was left.
    void colourSurvivesToolSwitch_data() {
        QTest::addColumn<int>("picked");
        QTest::addColumn<int>("restored");
        // Positions 50 to 90 come back as picked. From 100 on the hue has wrapped: 120 is 432
        // degrees, stored as hue 72, which leads back to 20 and is raised to the minimum of 50.
        for (int picked : {50, 60, 70, 80, 90})
            QTest::addRow("%d", picked) << picked << picked;
        for (int picked : {100, 120, 150})
            QTest::addRow("%d", picked) << picked << 50;
    }

    void colourSurvivesToolSwitch() {
        QFETCH(int, picked);
        QFETCH(int, restored);
        run({"freehandButton", "colorButton"});
        dragSlider(picked);
        releaseSlider();
        const QStringList color = stored("freehandColor");
        run({"freehandButton"});
        QVERIFY(!button("colorButton")->isChecked());
        QVERIFY(slider()->isEnabled());
        QCOMPARE(slider()->value(), picked);
        QCOMPARE(stored("freehandColor"), color);
        // Moves the slider away, so that the last check can pass only if the position is worked
        // out from the stored colour and not just left over.
        slider()->setValue(130);
        run({"freehandButton", "colorButton"});
        QCOMPARE(slider()->value(), restored);
    }

    // With both buttons checked, a drag changes the size only and the colour stays black.
    void sizeAndColourBothChecked() {
        run({"freehandButton", "sizeButton", "colorButton"});
        dragSlider(120);
        releaseSlider();
        QCOMPARE(Preferences::value("freehandSize"), QVariant(120));
        QCOMPARE(stored("freehandColor"), (QStringList{"0", "0", "0"}));
        // Position 120 is hue 72, which is (0.8, 1, 0). The colour button stays checked although
        // the slider is disabled, so that button alone does not tell whether the slider can be
        // used.
        button("sizeButton")->click();
        // The colour of the slider's position is written, and the slider stops.
        QCOMPARE(stored("freehandColor"), (QStringList{"0.8", "1", "0"}));
        QVERIFY(button("colorButton")->isChecked());
        QVERIFY(!slider()->isEnabled());
    }

    // The text tool has no stored colour of its own, so a drag sends settingsChanged but leaves
    // the preferences as they were. Switching the colour off still resets the other tools'
    // colours, here the pen from red to black.
    void textToolColourStoresNothing() {
        Preferences::updateKeyValue("freehandColor", QStringList{"1", "0", "0"});
        run({"textButton", "colorButton"});
        QVERIFY(slider()->isEnabled());
        QCOMPARE(slider()->value(), 100);
        // A copy, not a reference: it has to keep the old values for the comparison after the
        // drag.
        const QMap<QString, QVariant> before = Preferences::data();
        QSignalSpy spy(m_box, &ToolBoxWidget::settingsChanged);
        dragSlider(120);
        releaseSlider();
        QVERIFY(spy.count() >= 1);
        QCOMPARE(Preferences::data(), before);
        button("colorButton")->click();
        QCOMPARE(stored("freehandColor"), (QStringList{"0", "0", "0"}));
    }

    // Switching the marker off with the size on leaves the slider enabled while no tool is active.
    // Dragging it then must not write to the marker's size or to any other key.
    void sliderLeftEnabledAfterToolOffStoresNothing() {
        run({"markerButton", "sizeButton", "markerButton"});
        QVERIFY(slider()->isEnabled());
        const QMap<QString, QVariant> before = Preferences::data();
        QSignalSpy spy(m_box, &ToolBoxWidget::settingsChanged);
        dragSlider(140);
        releaseSlider();
        QVERIFY(spy.count() >= 1);
        QCOMPARE(Preferences::data(), before);
    }

    // The marker rows rely on the default colour, yellow, because paintedPictures() stores a
    // colour for the pen only.
    void paintedPictures_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<int>("theme");
        QTest::addColumn<QColor>("ring");
        QTest::newRow("pen, light theme") << "freehandButton" << 1 << QColor(255, 0, 0);
        // Dark pages keep hue, and the ring shows what the page will.
        QTest::newRow("pen, dark theme keeps red") << "freehandButton" << 0 << QColor(255, 0, 0);
        QTest::newRow("marker, dark theme keeps yellow")
            << "markerButton" << 0 << QColor(255, 255, 0);
    }

    void paintedPictures() {
        QFETCH(QString, tool);
        QFETCH(int, theme);
        QFETCH(QColor, ring);
        Preferences::updateKeyValue("comboBoxThemeSelect", theme);
        Preferences::updateKeyValue("freehandColor", QStringList{"1", "0", "0"});
        // One size is stored as an integer and the other as text, so the painting has to cope with
        // both forms.
        Preferences::updateKeyValue("freehandSize", 150);
        Preferences::updateKeyValue("markerSize", "150");
        run({tool});
        // The top of the ring, in the 13 x 13 square at (95, 179).
        QImage image = m_box->grab().toImage();
        // The square is 13 wide, so its middle column is x = 95 + 6 = 101, and y = 179 is its top
        // row. The centre checked below is six pixels further down, at y = 185.
        QVERIFY2(near(image.pixelColor(101, 179), ring),
                 qPrintable(image.pixelColor(101, 179).name()));
        QVERIFY(!near(image.pixelColor(101, 185), ring)); // the ring's middle stays empty

        // A text request replaces the ring with a coloured area, sampled at two heights near the
        // left edge. Cancelling has to remove that area and hide the text field again.
        m_box->handleTextInputRequest(request(QString()));
        image = m_box->grab().toImage();
        QVERIFY(near(image.pixelColor(7, 100), QColor(14, 125, 145)));
        QVERIFY(near(image.pixelColor(7, 183), QColor(14, 125, 145)));
        QVERIFY(!near(image.pixelColor(101, 179), ring));
        QVERIFY(m_box->textEdit()->isVisible());
        m_box->handleCancelButton();
        image = m_box->grab().toImage();
        QVERIFY(!near(image.pixelColor(7, 100), QColor(14, 125, 145)));
        QVERIFY(!m_box->textEdit()->isVisible());
    }

    // Empties the store and then writes values of the wrong kind for theme, colour and size. The
    // ring must still be drawn, at the same place and in the default black.
    void paintingSurvivesBadPreferences() {
        Preferences::data().clear();
        Preferences::updateKeyValue("comboBoxThemeSelect", "dark");
        Preferences::updateKeyValue("freehandColor", "oops");
        Preferences::updateKeyValue("freehandSize", QStringList{"1"});
        run({"freehandButton"});
        const QImage image = m_box->grab().toImage();
        QVERIFY(near(image.pixelColor(101, 179), QColor(0, 0, 0)));
    }

    // The box follows the mouse only after a left press and while the left button alone is held.
    // The middle row tells the two conditions apart: left is held during its moves, but the press
    // came from another button.
    void dragging_data() {
        QTest::addColumn<int>("press"); // Qt::MouseButton, 0 for no press
        QTest::addColumn<int>("held");  // Qt::MouseButtons during the moves
        QTest::addColumn<bool>("moves");
        QTest::newRow("left") << int(Qt::LeftButton) << int(Qt::LeftButton) << true;
        QTest::newRow("right") << int(Qt::RightButton) << int(Qt::RightButton) << false;
        QTest::newRow("left and right held")
            << int(Qt::LeftButton) << int(Qt::LeftButton | Qt::RightButton) << false;
        QTest::newRow("no press") << 0 << int(Qt::LeftButton) << false;
        QTest::newRow("middle") << int(Qt::MiddleButton) << int(Qt::LeftButton) << false;
    }

    void dragging() {
        QFETCH(int, press);
        QFETCH(int, held);
        QFETCH(bool, moves);
        const QPoint start = m_box->pos();
        // The buttons and the slider start at y = 30, so (10, 10) hits the box itself and not a
        // child that would take the press.
        const QPoint grip = m_box->mapToGlobal(QPoint(10, 10)); // empty part of the tool box
        if (press)
            sendMouse(QEvent::MouseButtonPress, grip, Qt::MouseButton(press),
                      Qt::MouseButtons(press));
        sendMouse(QEvent::MouseMove, grip + QPoint(-30, 15), Qt::NoButton, Qt::MouseButtons(held));
        sendMouse(QEvent::MouseMove, grip + QPoint(-40, 35), Qt::NoButton, Qt::MouseButtons(held));
        // The second offset is the total distance from the press. If the moves were added up
        // instead, the box would end at (-70, 50) rather than (-40, 35).
        QCOMPARE(m_box->pos(), moves ? start + QPoint(-40, 35) : start);
    }

    // The left button stays held throughout, so it is the right press that must end the drag. The
    // box keeps the 10 pixels it has moved and ignores the later move to 30.
    void rightPressEndsADrag() {
        const QPoint start = m_box->pos();
        const QPoint grip = m_box->mapToGlobal(QPoint(10, 10));
        sendMouse(QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton);
        sendMouse(QEvent::MouseMove, grip + QPoint(10, 0), Qt::NoButton, Qt::LeftButton);
        sendMouse(QEvent::MouseButtonPress, grip + QPoint(10, 0), Qt::RightButton,
                  Qt::LeftButton | Qt::RightButton);
        sendMouse(QEvent::MouseMove, grip + QPoint(30, 0), Qt::NoButton, Qt::LeftButton);
        QCOMPARE(m_box->pos(), start + QPoint(10, 0));
    }
};

// Supplies main(), which sets up the temporary home before it creates the QApplication, and that
// before the test object, since widgets need an application. The .moc file is included after the
// class because the Q_OBJECT class is defined in this .cpp file and not in a header.
QUIRN_TEST_MAIN(TestToolBox)
#include "test_toolbox.moc"
