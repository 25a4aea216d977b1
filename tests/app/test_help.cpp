/*
 * Drives the Help menu's receivers on a real Quirn object and checks what the user would get:
 * dialog texts, opened pages, status messages, printed lines and the manual window. Where a dialog
 * or a page is expected, capture swaps in handlers that only record, so it has to run before the
 * receiver is called and the record is read afterwards. The receivers take the address or path as
 * an argument, which lets a test play a build with or without pages, and a manual that is missing
 * or too big. The tests share one application context but build their own Quirn.
 */
#include "appContext.h"
#include "appFixtures.h"
#include "helpCommands.h"
#include "quirn.h"
#include "quirn_receivers.h"
#include "testmain.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QMainWindow>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QUrl>

using namespace quirn::test;

// The Help menu works without a network and without addresses the build
// was not given; the manual ships with the program and knows its keys.
class TestHelp : public QObject {
    Q_OBJECT

    ApplicationContext ctx{QStringLiteral(QUIRN_BUILD_DIR)};

    // Titles and texts grow together, one entry per dialog, so equal indexes belong to the same
    // dialog.
    struct Shown {
        QStringList titles, texts;
        QList<QUrl> opened;
    };
    // Both handlers keep a reference to shown, which has to stay alive for as long as receivers
    // may call them. Calling this again replaces the handlers, so later dialogs and pages go to
    // the newer record. Passing false for browserWorks plays a desktop where the page cannot be
    // opened.
    static void capture(Receivers& r, Shown& shown, bool browserWorks = true) {
        r.dialogs.inform = [&shown](const QString& title, const QString& text) {
            shown.titles << title;
            shown.texts << text;
        };
        r.dialogs.openUrl = [&shown, browserWorks](const QUrl& url) {
            shown.opened << url;
            return browserWorks;
        };
    }

private slots:
    void about_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("expected");
        // The ampersand matters: the address ends up inside HTML, so the one between a=1 and b=2
        // has to come out as an entity.
        QTest::newRow("address given")
            << "https://src.example/quirn?a=1&b=2"
            << "<a href=\"https://src.example/quirn?a=1&amp;b=2\">";
        QTest::newRow("no address") << "" << "ask whoever gave you this copy";
    }
    void about() {
        QFETCH(QString, source);
        QFETCH(QString, expected);
        Quirn quirn(&ctx, QString());
        Shown shown;
        capture(*quirn.receivers(), shown);
        quirn.receivers()->aboutReceiver(source);
        QCOMPARE(shown.titles, QStringList{"About Quirn"});
        const QString text = shown.texts.value(0);
        QVERIFY(text.contains("Quirn " + QCoreApplication::applicationVersion()));
        QVERIFY(text.contains("AGPL-3.0-or-later"));
        QVERIFY2(text.contains(expected), qPrintable(text));
        // Nothing is fetched from the web.
        QVERIFY(shown.opened.isEmpty());
    }

    void updatesAndDonation() {
        Quirn quirn(&ctx, QString());
        Receivers& r = *quirn.receivers();
        Shown shown;
        capture(r, shown);
        // No update page: the answer is local.
        r.checkForUpdatesReceiver(QString());
        QCOMPARE(shown.titles, QStringList{"Check for Updates"});
        QVERIFY(shown.texts.value(0).contains("system's packages"));
        QVERIFY(shown.opened.isEmpty());
        r.donateReceiver(QString());
        QVERIFY(shown.opened.isEmpty());
        // Pages the build names are opened, and only those.
        r.checkForUpdatesReceiver(QStringLiteral("https://up.example/quirn"));
        r.donateReceiver(QStringLiteral("https://give.example/quirn"));
        QCOMPARE(shown.opened, (QList<QUrl>{QUrl("https://up.example/quirn"),
                                            QUrl("https://give.example/quirn")}));
        // Still the one dialog from the first call: neither the donation call with an empty
        // address nor the two opened pages raised another.
        QCOMPARE(shown.titles.size(), 1);
        // The donation entry is offered only with a page behind it.
        QCOMPARE(quirn.layout().actionHelpDonate->isVisible(), !App::DONATEURL.isEmpty());

        Shown failed;
        capture(r, failed, false);
        StdoutCapture out;
        r.checkForUpdatesReceiver(QStringLiteral("https://up.example/quirn"));
        // Comparing the whole list also rules out a second printed line.
        QCOMPARE(out.lines(),
                 QStringList{"Unable to open https://up.example/quirn in a web browser"});
    }

    // Every key of the window's menus is in the manual's table, so the two
    // cannot drift apart unnoticed.
    void manualShowsAndKnowsTheKeys() {
        Quirn quirn(&ctx, QString());
        QSignalSpy messages(quirn.receivers(), &Receivers::statusMessage);
        // Triggering the action instead of calling the receiver also covers the connection from
        // the menu entry to the window.
        quirn.layout().actionHelpManual->trigger();
        // A manual that cannot be shown is reported through statusMessage, as unreadableManual
        // checks, so silence here means it was found and read.
        QCOMPARE(messages.count(), 0);
        auto* window = quirn.mainWindow()->findChild<ManualWindow*>();
        QVERIFY(window);
        QVERIFY(window->isVisible());
        const QString text = window->browser()->toPlainText();
        QVERIFY(text.contains("Quirn manual"));
        const int table = text.indexOf("Keyboard shortcuts");
        // A missing heading gives -1. Position 0 fails too, since other text has to come before
        // the table.
        QVERIFY(table > 0);
        // Searching from the heading onwards keeps a key that only the text above it mentions from
        // counting as listed.
        const QString keys = text.mid(table);
        int checked = 0;
        for (QMenu* menu : quirn.mainWindow()->findChildren<QMenu*>()) {
            for (QAction* action : menu->actions()) {
                for (const QKeySequence& key : action->shortcuts()) {
                    // The portable form is the same in every locale, such as Ctrl+O, so the result
                    // does not depend on the language of the machine running the test.
                    const QString name = key.toString(QKeySequence::PortableText);
                    QVERIFY2(keys.contains(name), qPrintable(action->text() + ": " + name));
                    ++checked;
                }
            }
        }
        // Without menus or shortcuts the loops would check nothing and pass, so a minimum number
        // of comparisons is required.
        QVERIFY(checked > 20);
        QCOMPARE(quirn.layout().actionHelpManual->shortcut(), QKeySequence(Qt::Key_F1));
    }

    void unreadableManual_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("exists");
        QTest::newRow("missing") << QByteArray() << false;
        // One byte past the limit is the smallest size that counts as too large.
        QTest::newRow("too large") << QByteArray(ManualWindow::MAXBYTES + 1, 'x') << true;
    }
    void unreadableManual() {
        QFETCH(QByteArray, content);
        QFETCH(bool, exists);
        QTemporaryDir dir;
        const QString path = dir.filePath("manual.md");
        if (exists) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        Quirn quirn(&ctx, QString());
        QSignalSpy messages(quirn.receivers(), &Receivers::statusMessage);
        StdoutCapture out;
        quirn.receivers()->manualReceiver(path);
        // One failure is told twice, to the user as a status message and on standard output with
        // the path, and exactly once in each place.
        QCOMPARE(messages.count(), 1);
        QVERIFY(messages.at(0).at(0).toString().startsWith("The manual cannot be shown"));
        QCOMPARE(out.lines().size(), 1);
        QVERIFY(out.lines().at(0).startsWith("Unable to show the manual " + path));
        auto* window = quirn.mainWindow()->findChild<ManualWindow*>();
        // Both outcomes are accepted: no window was created, or one exists but stays hidden.
        QVERIFY(!window || !window->isVisible());
    }
};

QUIRN_TEST_MAIN(TestHelp)
#include "test_help.moc"
