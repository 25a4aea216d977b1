/*
 * Tests dialog helpers that block until the user answers, by queuing the answer beforehand.
 * whenDialogShown() posts a callback, the helper call then opens its dialog and runs an event
 * loop, and the callback inspects and closes the dialog from inside that loop so that the call can
 * return. The callback must therefore be queued before the helper is called. The tests of printed
 * output also redirect std::cout for the length of the call.
 */
#include "guiHelper.h"
#include "testmain.h"

#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <iostream>
#include <sstream>

namespace {
// Acts on the modal dialog once it is shown.
void whenDialogShown(std::function<void(QWidget*)> act) {
    // The timer fires only when an event loop runs, which is the dialog's own. By then this
    // function has returned, so act is captured by copy. The wait covers the case where the timer
    // fires before the dialog has become the active modal widget.
    QTimer::singleShot(0, [act] {
        QTRY_VERIFY(QApplication::activeModalWidget());
        act(QApplication::activeModalWidget());
    });
}
} // namespace

class TestGuiHelper : public QObject {
    Q_OBJECT

private slots:
    void confirm_data() {
        // Non-negative answers are button codes; -1 and -2 stand for the keys Esc and Return,
        // which the callback sends instead of clicking a button.
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("expected");
        QTest::newRow("yes") << int(QMessageBox::Yes) << true;
        QTest::newRow("no") << int(QMessageBox::No) << false;
        QTest::newRow("escape") << -1 << false;
        // Enter out of habit must not confirm a deletion.
        QTest::newRow("enter takes the default") << -2 << false;
    }
    void confirm() {
        QFETCH(int, answer);
        QFETCH(bool, expected);
        GuiHelper helper;
        whenDialogShown([answer](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            QVERIFY(box);
            QCOMPARE(box->windowTitle(), "Warning");
            // Has to be tested before the general negative case, or -2 would send Esc and the
            // default button would go untested.
            if (answer == -2)
                QTest::keyClick(box, Qt::Key_Return);
            else if (answer < 0)
                QTest::keyClick(box, Qt::Key_Escape);
            else
                box->button(QMessageBox::StandardButton(answer))->click();
        });
        QCOMPARE(helper.confirmDialog("Warning", "Are you sure?"), expected);
    }

    void integerInputAcceptsNegatives() {
        GuiHelper helper;
        whenDialogShown([](QWidget* w) {
            auto* dialog = qobject_cast<QInputDialog*>(w);
            QVERIFY(dialog);
            QCOMPARE(dialog->intValue(), 0);
            // setIntValue() limits the number to the dialog's range, so -12 survives only if the
            // helper allows negative numbers; with a minimum of 0 the result would be 0.
            dialog->setIntValue(-12);
            dialog->accept();
        });
        const auto result =
            helper.openInputDialog("Goto Page", "Page Number (<3): ", GuiHelper::InputType::Int);
        QVERIFY(result.accepted);
        QCOMPARE(result.value.toInt(), -12);
    }

    void textInputCancelled() {
        GuiHelper helper;
        whenDialogShown([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
        const auto result = helper.openInputDialog("Find", "", GuiHelper::InputType::Text);
        QVERIFY(!result.accepted);
    }

    void cancelledFileDialogPrintsNothing() {
        GuiHelper helper;
        std::ostringstream captured;
        // The old buffer is kept and put back before the checks, since std::cout must not go on
        // pointing at a local stream after the test ends.
        auto* old = std::cout.rdbuf(captured.rdbuf());
        whenDialogShown([](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            QVERIFY(dialog);
            QCOMPARE(dialog->windowTitle(), "Open File");
            QCOMPARE(dialog->nameFilters(), QStringList{"PDF File (*.pdf)"});
            dialog->reject();
        });
        const QString name = helper.openFileNameDialog("PDF File (*.pdf)");
        std::cout.rdbuf(old);
        QCOMPARE(name, QString());
        QCOMPARE(captured.str(), std::string());
    }

    void saveDialogPrintsChosenName() {
        GuiHelper helper;
        QTemporaryDir dir;
        // The directory is new and empty, so no question about overwriting gets in the way.
        const QString target = dir.filePath("copy.pdf");
        std::ostringstream captured;
        auto* old = std::cout.rdbuf(captured.rdbuf());
        whenDialogShown([target](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            QVERIFY(dialog);
            QCOMPARE(dialog->windowTitle(), "Save File");
            QCOMPARE(dialog->nameFilters(), QStringList{"All Files (*)"});
            // This is the object name inside Qt's own file dialog; a native system dialog would
            // have no such child to find.
            auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
            QVERIFY(edit);
            edit->setText(target);
            QTest::keyClick(edit, Qt::Key_Return);
        });
        const QString name = helper.saveFileDialog();
        std::cout.rdbuf(old);
        QCOMPARE(name, target);
        QCOMPARE(QString::fromStdString(captured.str()), target + "\n");
    }

    // A name typed without the suffix gets it before the dialog checks for an
    // existing file: the question is about the file that will be written,
    // and only Yes returns its name.
    void saveDialogAsksAboutTheNameWithItsSuffix_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }
    void saveDialogAsksAboutTheNameWithItsSuffix() {
        QFETCH(bool, yes);
        GuiHelper helper;
        QTemporaryDir dir;
        const QString existing = dir.filePath("report.pdf");
        // An empty file is enough: its existence alone triggers the question about overwriting.
        QFile file(existing);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QString asked;
        // Capturing dir and asked by reference works because saveFileDialog() does not return
        // until the callback has closed the dialog, while both are still alive.
        whenDialogShown([&dir, &asked, yes](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            QVERIFY(dialog);
            auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
            QVERIFY(edit);
            edit->setText(dir.filePath("report"));
            // The question runs an event loop of its own.
            QTimer::singleShot(0, dialog, [dialog, &asked, yes] {
                QTRY_VERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                asked = box->text();
                box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
                // After No the file dialog stays open, so it has to be cancelled too. A further
                // timer does this once the question has closed.
                if (!yes)
                    QTimer::singleShot(0, dialog, &QDialog::reject);
            });
            QTest::keyClick(edit, Qt::Key_Return);
        });
        const QString name = helper.saveFileDialog("PDF File (*.pdf)", "pdf");
        // Only "report" was typed, so finding "report.pdf" in the question shows that the suffix
        // was added before the check.
        QVERIFY2(asked.contains("report.pdf"), qPrintable(asked));
        QCOMPARE(name, yes ? existing : QString());
    }
};

QUIRN_TEST_MAIN(TestGuiHelper)
#include "test_guihelper.moc"
