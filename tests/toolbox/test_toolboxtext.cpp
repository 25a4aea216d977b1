// The tool box's text entry: new and opened boxes, their buttons and keys.

#include "toolboxFixture.h"

using namespace toolboxTest;
using quirn::test::StdoutCapture;

class TestToolBoxText : public ToolBoxFixture {
    Q_OBJECT

private slots:
    void init() { QVERIFY(boxReady()); }
    void cleanup() { m_window.reset(); }

    void textEntry_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("finish");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("sent");
        QTest::newRow("new, OK") << ""
                                 << "hello"
                                 << "okButton" << true << "hello";
        QTest::newRow("new, Cancel gives the empty start text") << ""
                                                                << "hello"
                                                                << "cancelButton" << false << "";
        QTest::newRow("edit, OK") << "old"
                                  << " more"
                                  << "okButton" << true << "old more";
        QTest::newRow("edit, Delete sends the empty text") << "old"
                                                           << " more"
                                                           << "deleteButton" << false << "";
        QTest::newRow("rich content, OK sends plain text") << "<p><b>bold</b> <i>text</i></p>"
                                                           << ""
                                                           << "okButton" << true << "bold text";
        QTest::newRow("hidden Delete in new text does nothing")
            << ""
            << "x"
            << "deleteButton" << false << "<none>";
        QTest::newRow("hidden Cancel in edited text does nothing")
            << "old"
            << "x"
            << "cancelButton" << false << "<none>";
    }

    void textEntry() {
        QFETCH(QString, content);
        QFETCH(QString, typed);
        QFETCH(QString, finish);
        QFETCH(bool, result);
        QFETCH(QString, sent);
        run({"textButton"});
        QSignalSpy modeSpy(m_box, &ToolBoxWidget::editModeChange);
        QSignalSpy finished(m_box, &ToolBoxWidget::textInputFinished);

        m_box->handleTextInputRequest(request(content, QPointF(41, 57)));
        QVERIFY(m_box->pendingRequest());
        QVERIFY(m_box->editTextBox());
        QCOMPARE(m_box->editMode(),
                 content.isEmpty() ? EditMode::NewTextBox : EditMode::EditTextBox);
        QTextEdit* edit = m_box->textEdit();
        QVERIFY(edit->isVisible());
        QVERIFY(edit->isEnabled());
        QVERIFY(edit->hasFocus() || !QApplication::activeWindow());
        edit->moveCursor(QTextCursor::End);
        QTest::keyClicks(edit, typed);

        run({finish});
        QCOMPARE(modeSpy.count(), 0);
        if (sent == QLatin1String("<none>")) {
            QCOMPARE(finished.count(), 0);
            QVERIFY(m_box->editTextBox());
            return;
        }
        QCOMPARE(finished.count(), 1);
        const QList<QVariant> args = finished.first();
        QCOMPARE(requestIn(args).pos, PagePoint(41, 57));
        QCOMPARE(requestIn(args).content, content);
        QCOMPARE(args.at(1).toBool(), result);
        QCOMPARE(args.at(2).toString(), sent);

        QCOMPARE(m_box->editMode(), EditMode::None);
        QVERIFY(!m_box->editTextBox());
        QCOMPARE(visibleButtons(), sorted(stateNineButtons));
        QCOMPARE(checkedButtons(), QStringList());
        QVERIFY(!m_box->pendingRequest());
        QVERIFY(edit->isHidden());
        QVERIFY(!slider()->isHidden());
    }

    // The buttons that end a text entry work with the mouse while the text
    // field has the focus, also when the tool box is painted between the
    // press and the release (it used to take the focus back on paint, which
    // made the pressed button let go without a click).
    void clickEndsTextEntry_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("sent");
        QTest::newRow("OK, new box") << ""
                                     << "okButton" << true << "typed";
        QTest::newRow("Cancel, new box") << ""
                                         << "cancelButton" << false << "";
        QTest::newRow("OK, opened box") << "old"
                                        << "okButton" << true << "oldtyped";
        QTest::newRow("Delete, opened box") << "old"
                                            << "deleteButton" << false << "";
    }

    void clickEndsTextEntry() {
        QFETCH(QString, content);
        QFETCH(QString, button);
        QFETCH(bool, result);
        QFETCH(QString, sent);
        QApplication::setActiveWindow(m_window.get());
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        QSignalSpy finished(m_box, &ToolBoxWidget::textInputFinished);
        m_box->handleTextInputRequest(request(content));
        QTRY_VERIFY(m_box->textEdit()->hasFocus());
        m_box->textEdit()->moveCursor(QTextCursor::End);
        QTest::keyClicks(m_box->textEdit(), "typed");
        QPushButton* b = this->button(button);
        QVERIFY(b->isVisible() && b->isEnabled());
        QTest::mousePress(b, Qt::LeftButton);
        m_box->repaint();
        QCoreApplication::processEvents();
        QTest::mouseRelease(b, Qt::LeftButton);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().at(1).toBool(), result);
        QCOMPARE(finished.first().at(2).toString(), sent);
    }

    // Esc cancels the text entry open (an opened box keeps its text, though
    // its entry shows no Cancel button), else leaves the tool; with nothing
    // to leave it is left to others.
    void escape_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("sent"); // "<none>": no entry ended
        QTest::newRow("new box") << QStringList{"textButton", "request:"} << true << "";
        QTest::newRow("opened box") << QStringList{"request:old"} << true << "old";
        QTest::newRow("marker") << QStringList{"markerButton"} << true << "<none>";
        QTest::newRow("eraser after marker")
            << QStringList{"markerButton", "eraserButton"} << true << "<none>";
        QTest::newRow("no tool") << QStringList{} << false << "<none>";
    }

    void escape() {
        QFETCH(QStringList, steps);
        QFETCH(bool, taken);
        QFETCH(QString, sent);
        QApplication::setActiveWindow(m_window.get());
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        run(steps);
        QSignalSpy finished(m_box, &ToolBoxWidget::textInputFinished);
        QSignalSpy modes(m_box, &ToolBoxWidget::editModeChange);
        QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : m_window.get();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(focus, &press);
        QCOMPARE(press.isAccepted(), taken);
        QCOMPARE(finished.count(), sent == "<none>" ? 0 : 1);
        if (!finished.isEmpty()) {
            QCOMPARE(finished.first().at(1).toBool(), false);
            QCOMPARE(finished.first().at(2).toString(), sent);
        }
        QCOMPARE(m_box->editMode(), EditMode::None);
        QVERIFY(!m_box->pendingRequest());
        QCOMPARE(checkedButtons(), QStringList());
        QCOMPARE(visibleButtons(), sorted(stateNineButtons));
        if (sent == "<none>")
            QCOMPARE(modesOf(modes), taken ? QStringList{"none"} : QStringList{});
    }

    void typedTextHasPointSizeTen() {
        // The cursor ends inside large text; the next new box must not inherit it.
        m_box->handleTextInputRequest(
            request(QStringLiteral("<span style='font-size:30pt'>x</span>")));
        m_box->textEdit()->moveCursor(QTextCursor::End);
        QCOMPARE(m_box->textEdit()->textCursor().charFormat().fontPointSize(), 30.0);
        m_box->handleOkButton();
        m_box->handleTextInputRequest(request(QString()));
        QVERIFY(m_box->textEdit()->toPlainText().isEmpty());
        QTest::keyClicks(m_box->textEdit(), "abc");
        QCOMPARE(m_box->textEdit()->textCursor().charFormat().fontPointSize(), 10.0);
    }

    void newRequestReplacesThePendingOne() {
        QSignalSpy finished(m_box, &ToolBoxWidget::textInputFinished);
        m_box->handleTextInputRequest(request(QStringLiteral("first"), QPointF(1, 2)));
        m_box->handleTextInputRequest(request(QString(), QPointF(4, 5)));
        QCOMPARE(finished.count(), 0);
        QCOMPARE(visibleButtons(), sorted({"okButton", "cancelButton"}));
        m_box->handleCancelButton();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(requestIn(finished.first()).pos, PagePoint(4, 5));
        QCOMPARE(finished.first().mid(1), (QList<QVariant>{false, QString()}));
    }

    void endingWithoutTextEntryDoesNothing() {
        QSignalSpy finished(m_box, &ToolBoxWidget::textInputFinished);
        m_box->handleOkButton();
        run({"markerButton"});
        m_box->handleCancelButton();
        m_box->handleDeleteButton();
        QCOMPARE(finished.count(), 0);
        QCOMPARE(m_box->editMode(), EditMode::Marker);
    }

    // Typing goes to the text field; the confirming keys still reach the buttons.
    void textEntryKeys_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("sent");
        QTest::newRow("Ctrl+Return confirms") << "" << int(Qt::Key_Return) << true << "note";
        QTest::newRow("Esc cancels") << "" << int(Qt::Key_Escape) << false << "";
        QTest::newRow("Ctrl+Del deletes") << "old" << int(Qt::Key_Delete) << false << "";
    }

    void textEntryKeys() {
        QFETCH(QString, content);
        QFETCH(int, key);
        QFETCH(bool, result);
        QFETCH(QString, sent);
        QApplication::setActiveWindow(m_window.get());
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        QSignalSpy finished(m_box, &ToolBoxWidget::textInputFinished);
        m_box->handleTextInputRequest(request(content));
        QTRY_VERIFY(m_box->textEdit()->hasFocus());
        QTest::keyClicks(m_box->textEdit(), "note");
        QTest::keyClick(m_box->textEdit(), Qt::Key(key),
                        key == Qt::Key_Escape ? Qt::NoModifier : Qt::ControlModifier);
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.first().at(1).toBool(), result);
        QCOMPARE(finished.first().at(2).toString(), sent);
    }

    // Markdown is typed and sent as it stands: list markers and markup stay,
    // and a source with tags is not taken for rich text when it is opened.
    void markdownEntryKeepsTheSource() {
        QApplication::setActiveWindow(m_window.get());
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        QSignalSpy finished(m_box, &ToolBoxWidget::textInputFinished);
        m_box->handleTextInputRequest(request(QString(), QPointF(5, 6), true));
        QVERIFY(m_box->markdownEntry());
        QCOMPARE(m_box->editMode(), EditMode::NewTextBox);
        QTRY_VERIFY(m_box->textEdit()->hasFocus());
        QTest::keyClicks(m_box->textEdit(), "* item");
        QTest::keyClick(m_box->textEdit(), Qt::Key_Return);
        QTest::keyClicks(m_box->textEdit(), "- <b>x</b>");
        QTest::keyClick(m_box->textEdit(), Qt::Key_Return, Qt::ControlModifier);
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.first().at(2).toString(), QString("* item\n- <b>x</b>"));

        m_box->handleTextInputRequest(request("<b>bold</b> *x*", QPointF(5, 6), true));
        QCOMPARE(m_box->editMode(), EditMode::EditTextBox);
        QCOMPARE(m_box->textEdit()->toPlainText(), QString("<b>bold</b> *x*"));

        // The next plain text box is a text box again.
        m_box->handleTextInputRequest(request(QString(), QPointF(5, 6)));
        QVERIFY(!m_box->markdownEntry());
        QVERIFY(m_box->textEdit()->acceptRichText());
    }
};

QUIRN_TEST_MAIN(TestToolBoxText)
#include "test_toolboxtext.moc"
