#include "GraphicsViewHandler.h"
#include "appContext.h"
#include "appFixtures.h"
#include "authorName.h"
#include "documentTabs.h"
#include "historyEntries.h"
#include "notesFixture.h"
#include "notesModel.h"
#include "notesPanel.h"
#include "openDocument.h"
#include "pageEdits.h"
#include "pdfAnnot.h"
#include "pdfEngine.h"
#include "pdfNotes.h"
#include "preferences.h"
#include "quirn.h"
#include "quirn_receivers.h"
#include "testmain.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTreeView>

using namespace quirn::test;
namespace notes = quirn::test::notes;

namespace {

// The note rows under `parent`, depth first.
QModelIndexList noteRows(const QAbstractItemModel* model, const QModelIndex& parent = {}) {
    // Collects note rows at any depth. Page rows are left out but still searched, and since it
    // relies on roles alone it works on the NotesModel and on the filter.
    QModelIndexList rows;
    for (int r = 0; r < model->rowCount(parent); ++r) {
        const QModelIndex i = model->index(r, 0, parent);
        if (!i.data(NotesModel::IsPageRole).toBool())
            rows << i;
        rows << noteRows(model, i);
    }
    return rows;
}

// Looks for a part of the search text, not for the whole of it, and takes the first hit in
// depth-first order, so the words passed in have to single out one note. An invalid index means
// that no row matched, which tests also use as proof that a note is gone.
QModelIndex rowWithText(const QAbstractItemModel* model, const QString& text) {
    for (const QModelIndex& i : noteRows(model))
        if (i.data(NotesModel::SearchRole).toString().contains(text))
            return i;
    return {};
}

// Pages are the top-level rows, and a page without notes has no row. The list therefore shows both
// which pages carry notes and how they are numbered at the moment.
QStringList pageNumbers(const QAbstractItemModel* model) {
    QStringList pages;
    for (int r = 0; r < model->rowCount(); ++r)
        pages << model->index(r, 0).data().toString();
    return pages;
}

} // namespace

// The notes panel of the real window on a file with every kind of note.
class TestNotesPanel : public QObject {
    Q_OBJECT

    ApplicationContext ctx{QStringLiteral(QUIRN_BUILD_DIR)};
    // Held by pointer so that init() can replace it: assigning a new directory destroys the
    // previous one together with its files.
    std::unique_ptr<QTemporaryDir> dir;
    QString path;

    void start(Quirn& quirn) {
        quirn.mainWindow()->resize(1000, 700);
        quirn.mainWindow()->show();
        QVERIFY(QTest::qWaitForWindowExposed(quirn.mainWindow()));
        // The stored window state is applied some time after show(), so the panel is toggled once
        // that has settled.
        QTest::qWait(800);
        // The action flips the panel, so this counts on it being hidden; a second call to start()
        // on the same window would close it again.
        quirn.notesPanel()->toggleViewAction()->trigger();
        QTRY_VERIFY(quirn.notesPanel()->isVisible());
    }

private slots:
    void init() {
        // Preferences and the panel's visibility outlive a Quirn, so they are reset before the
        // test builds its window.
        resetProgramState();
        dir = std::make_unique<QTemporaryDir>();
        path = writeNotesPdf(dir->filePath("notes.pdf"));
        QVERIFY(!path.isEmpty());
    }

    // Hidden, the panel reads nothing of the document (a long one's notes
    // would delay the first page); shown, it lists them all.
    void hiddenPanelReadsWhenShown() {
        Quirn quirn(&ctx, path);
        quirn.mainWindow()->resize(1000, 700);
        quirn.mainWindow()->show();
        QVERIFY(QTest::qWaitForWindowExposed(quirn.mainWindow()));
        QTest::qWait(200);
        QVERIFY(!quirn.notesPanel()->isVisible());
        NotesModel* model = quirn.notesPanel()->model();
        QCOMPARE(model->rowCount(), 0);
        // Nor are its widgets made while hidden.
        QVERIFY(quirn.notesPanel()->findChildren<QTreeView*>().isEmpty());
        QVERIFY(quirn.notesPanel()->findChildren<QLineEdit*>().isEmpty());
        quirn.notesPanel()->toggleViewAction()->trigger();
        QTRY_VERIFY(quirn.notesPanel()->isVisible());
        QCOMPARE(pageNumbers(model), QStringList({"Page 1", "Page 2"}));
        QCOMPARE(quirn.notesPanel()->findChildren<QTreeView*>().size(), 1);
        QVERIFY(quirn.notesPanel()->tree()->isVisible());
        QCOMPARE(noteRows(quirn.notesPanel()->filter()).size(), model->noteCount());
        // Shown from the keyboard's shortcut, the filter line has the keys.
        QTRY_VERIFY(quirn.notesPanel()->filterText()->hasFocus());
        // Hidden again, it keeps following the document.
        quirn.notesPanel()->toggleViewAction()->trigger();
        QTRY_VERIFY(!quirn.notesPanel()->isVisible());
        QCOMPARE(pageNumbers(model), QStringList({"Page 1", "Page 2"}));
    }

    // A panel the stored window state shows is made and filled as the
    // window comes back, not only when asked for.
    void panelShownByStoredStateLists() {
        QByteArray state;
        {
            Quirn first(&ctx, path);
            first.mainWindow()->resize(1000, 700);
            first.mainWindow()->show();
            QVERIFY(QTest::qWaitForWindowExposed(first.mainWindow()));
            first.notesPanel()->toggleViewAction()->trigger();
            QTRY_VERIFY(first.notesPanel()->isVisible());
            state = first.mainWindow()->saveState();
        }
        Quirn quirn(&ctx, path);
        quirn.mainWindow()->resize(1000, 700);
        quirn.mainWindow()->show();
        QVERIFY(QTest::qWaitForWindowExposed(quirn.mainWindow()));
        QVERIFY(quirn.mainWindow()->restoreState(state));
        QTRY_VERIFY(quirn.notesPanel()->isVisible());
        QCOMPARE(quirn.notesPanel()->findChildren<QTreeView*>().size(), 1);
        QTRY_VERIFY(quirn.notesPanel()->tree()->isVisible());
        NotesModel* model = quirn.notesPanel()->model();
        QCOMPARE(pageNumbers(model), QStringList({"Page 1", "Page 2"}));
        QCOMPARE(noteRows(quirn.notesPanel()->filter()).size(), model->noteCount());
    }

    void listsEveryNoteByPageAndThread() {
        Quirn quirn(&ctx, path);
        start(quirn);
        NotesModel* model = quirn.notesPanel()->model();
        QCOMPARE(pageNumbers(model), QStringList({"Page 1", "Page 2"}));
        // Nine notes on page 1 and eight on page 2 make the 17 that other tests count with.
        QCOMPARE(model->noteCount(), notes::page1Kinds.size() + notes::page2Kinds.size());
        // Page 1: two of its notes are replies, shown under what they answer.
        const QModelIndex page1 = model->index(0, 0);
        // Two of the nine are nested replies, which leaves seven rows directly under the page.
        QCOMPARE(model->rowCount(page1), notes::page1Kinds.size() - 2);
        const QModelIndex sticky = model->index(0, NotesModel::AuthorColumn, page1);
        QCOMPARE(sticky.data().toString(), QString("Ana"));
        QCOMPARE(model->index(0, NotesModel::TextColumn, page1).data().toString(), notes::sticky);
        // The panel shows local time, so the expected text is converted from 11:00 UTC in the same
        // way. A fixed string would match only where the local offset happens to fit.
        QCOMPARE(model->index(0, NotesModel::DateColumn, page1).data().toString(),
                 QDateTime(QDate(2024, 1, 31), QTime(11, 0), Qt::UTC)
                     .toLocalTime()
                     .toString("yyyy-MM-dd HH:mm"));
        QVERIFY(!sticky.data(Qt::DecorationRole).value<QIcon>().isNull());
        QCOMPARE(model->rowCount(sticky), 1);
        const QModelIndex reply = model->index(0, NotesModel::TextColumn, sticky);
        QCOMPARE(reply.data().toString(), notes::firstReply);
        // Children belong to column 0, so the index of the text cell is moved back there before
        // its own replies are counted.
        QCOMPARE(model->rowCount(reply.siblingAtColumn(0)), 1);
        QCOMPARE(
            model->index(0, NotesModel::TextColumn, reply.siblingAtColumn(0)).data().toString(),
            notes::secondReply);
        // The highlight shows the words it covers.
        QVERIFY(rowWithText(model, notes::coveredWords).isValid());
        // The panel's tree shows them too.
        QCOMPARE(noteRows(quirn.notesPanel()->filter()).size(), model->noteCount());
    }

    // The column shown counts note rows, including notes that stay visible just because a reply
    // below them passes. Text found in the second reply gives 3: the reply, the reply it answers
    // and the sticky note at the top.
    void filters_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("thisPage");
        QTest::addColumn<int>("shown");
        QTest::newRow("everything") << ""
                                    << "All kinds" << false << 17;
        // A reply that passes shows the notes it answers.
        QTest::newRow("text of the last reply")
            << QString::fromUtf8("réponse") << "All kinds" << false << 3;
        QTest::newRow("author, any case") << "ana"
                                          << "All kinds" << false << 3;
        QTest::newRow("non-ASCII text") << QString::fromUtf8("東京") << "All kinds" << false << 1;
        QTest::newRow("covered text") << "covered"
                                      << "All kinds" << false << 1;
        QTest::newRow("kind") << ""
                              << "Highlight" << false << 1;
        QTest::newRow("kind and text") << "note"
                                       << "Stamp" << false << 1;
        // After the start the view is on the first page, so this leaves its nine notes.
        QTest::newRow("this page") << ""
                                   << "All kinds" << true << 9;
        // The ink note is on page 2, so both conditions together leave nothing.
        QTest::newRow("this page, kind of the other page") << ""
                                                           << "Ink" << true << 0;
        QTest::newRow("no match") << "nothing like it"
                                  << "All kinds" << false << 0;
    }
    void filters() {
        QFETCH(QString, text);
        QFETCH(QString, kind);
        QFETCH(bool, thisPage);
        QFETCH(int, shown);
        Quirn quirn(&ctx, path);
        start(quirn);
        NotesPanel* panel = quirn.notesPanel();
        // The three settings narrow the list jointly: "note" occurs in several notes, but together
        // with the kind Stamp one is left.
        panel->filterText()->setText(text);
        panel->kindChoice()->setCurrentText(kind);
        panel->thisPageOnly()->setChecked(thisPage);
        QCOMPARE(noteRows(panel->filter()).size(), shown);
    }

    // A click on a row of page 2 brings page 2 into view and marks the note.
    void clickShowsTheNote() {
        Quirn quirn(&ctx, path);
        start(quirn);
        GraphicsViewHandler* view = quirn.layout().graphicsView;
        // The view counts pages from 0, and value_or(-1) makes a missing page number fail the
        // comparison.
        QCOMPARE(view->getCurrentPageNumber().value_or(-1), 0);
        NotesPanel* panel = quirn.notesPanel();
        const QModelIndex stamp = rowWithText(panel->filter(), "Stamp note");
        QVERIFY(stamp.isValid());
        // visualRect() of a row scrolled out of sight lies outside the viewport, and a click there
        // would miss it.
        panel->tree()->scrollTo(stamp);
        const QRect at = panel->tree()->visualRect(stamp);
        QTest::mouseClick(panel->tree()->viewport(), Qt::LeftButton, {}, at.center());
        QTRY_COMPARE(view->getCurrentPageNumber().value_or(-1), 1);
    }

    // Delete on a row takes the note off, with its popup; undo puts it back
    // whole, redo takes it again; the list follows each step.
    void deleteAndUndo_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("stamp") << "Stamp note";
        QTest::newRow("sticky note with popup and replies") << notes::sticky;
        QTest::newRow("text kept in its popup") << notes::popupText;
    }
    void deleteAndUndo() {
        QFETCH(QString, text);
        Quirn quirn(&ctx, path);
        start(quirn);
        NotesPanel* panel = quirn.notesPanel();
        NotesModel* model = panel->model();
        pdfEngine& engine = engineOf(quirn);
        // Taken from the filter because it becomes the tree's current index, and the tree works on
        // that model.
        const QModelIndex row = rowWithText(panel->filter(), text);
        QVERIFY(row.isValid());
        // Read before the deletion, as the index is of no use once its row has gone.
        const int page = row.data(NotesModel::PageRole).toInt();
        // Counts the raw annotations of the page, popups included, which the model's noteCount()
        // does not show.
        const size_t annotsBefore = engine.annotations(engine.getPage(page)).size();
        panel->tree()->setFocus();
        panel->tree()->setCurrentIndex(row);
        QTest::keyClick(panel->tree(), Qt::Key_Delete);
        QVERIFY(!rowWithText(model, text).isValid());
        // Exactly one note fewer, 17 to 16, also for the sticky note with replies: these stay in
        // the list when the note they answer is deleted.
        QCOMPARE(model->noteCount(), 16);
        // Less than, and not exactly one less, because a popup goes together with its note.
        QVERIFY(engine.annotations(engine.getPage(page)).size() < annotsBefore);
        historyOf(quirn).undo();
        QVERIFY(rowWithText(model, text).isValid());
        QCOMPARE(model->noteCount(), 17);
        QCOMPARE(engine.annotations(engine.getPage(page)).size(), annotsBefore);
        // Replies still answer it.
        QCOMPARE(noteRows(model, model->index(0, 0)).size(), notes::page1Kinds.size());
        historyOf(quirn).redo();
        QVERIFY(!rowWithText(model, text).isValid());
        // A second undo after the redo shows that the note can be taken and restored more than
        // once.
        historyOf(quirn).undo();
        QVERIFY(rowWithText(model, text).isValid());
    }

    // Page insertions and deletions renumber the rows; a stroke and its undo
    // come and go; a replaced document is read again.
    void followsTheDocument() {
        Quirn quirn(&ctx, path);
        start(quirn);
        OpenDocument& document = quirn.layout().graphicsView->document();
        NotesModel* model = quirn.notesPanel()->model();
        pdfEngine& engine = document.engine();

        pageEdits::insertPage(document.edits(), engine, 0);
        // The blank page went in at the front, so both pages with notes move up by one number. It
        // has no notes and therefore no row of its own.
        QCOMPARE(pageNumbers(model), QStringList({"Page 2", "Page 3"}));
        // Index 1 is now the page that was first. With it gone the former second page is back at
        // number 2 and is the only row left.
        pageEdits::deletePage(document.edits(), engine.getPage(1));
        QCOMPARE(pageNumbers(model), QStringList({"Page 2"}));
        document.history().undo(); // the deletion
        QCOMPARE(pageNumbers(model), QStringList({"Page 2", "Page 3"}));
        QCOMPARE(model->noteCount(), 17);
        document.history().undo(); // the insertion
        QCOMPARE(pageNumbers(model), QStringList({"Page 1", "Page 2"}));

        // A stroke on the empty page... there is none: on page 2.
        const PdfPage page = engine.getPage(1);
        const AnnotRef ink = pdfAnnot::createInk(page, {{QPointF(10, 10), QPointF(50, 60)}});
        // The stroke already exists at this point. The history receives its reference and a
        // function that can draw it again on a page. After the undo the test checks counts and no
        // longer uses ink, as a stroke drawn again need not be the same annotation.
        historyEntries::recordCreation(document.history(), ink, [](const PdfPage& p) {
            return pdfAnnot::createInk(p, {{QPointF(10, 10), QPointF(50, 60)}});
        });
        QCOMPARE(model->noteCount(), 18);
        QVERIFY(model->indexOf(ink).isValid());
        document.history().undo();
        QCOMPARE(model->noteCount(), 17);
        document.history().redo();
        QCOMPARE(model->noteCount(), 18);

        // Another file in the same tab.
        const QString other = dir->filePath("other.pdf");
        QVERIFY(!writeRawPdf(other, 2).isEmpty());
        // The stroke has left unsaved changes, so loading another file asks about them, and the
        // answer has to be in place before loadPdf().
        answerDialogs(quirn, Receivers::SaveAnswer::Discard);
        QVERIFY(quirn.receivers()->loadPdf(other));
        QCOMPARE(model->noteCount(), 0);
        QCOMPARE(model->rowCount(), 0);
    }

    // A double click edits another program's note in a dialog; the context
    // menu's Reply answers it; both are undone.
    void editAndReply() {
        Quirn quirn(&ctx, path);
        start(quirn);
        NotesPanel* panel = quirn.notesPanel();
        NotesModel* model = panel->model();
        QString shown;
        // Replaces the text dialog, which would otherwise wait for a user. It notes the text it
        // was offered and returns the same new text for the edit and for the reply further down.
        panel->askText = [&shown](const QString&, const QString& text) -> std::optional<QString> {
            shown = text;
            return QString::fromUtf8("Geändert");
        };
        const QModelIndex square = rowWithText(panel->filter(), "Square note");
        QVERIFY(square.isValid());
        panel->editNote(square);
        QCOMPARE(shown, QString("Square note"));
        QVERIFY(rowWithText(model, QString::fromUtf8("Geändert")).isValid());
        historyOf(quirn).undo();
        QVERIFY(rowWithText(model, "Square note").isValid());

        // A reply is signed with the "Author" preference.
        Preferences::updateKeyValue(authorName::key, QStringLiteral("Rita Reviewer"));
        const QModelIndex caret = rowWithText(panel->filter(), "Caret note");
        panel->replyTo(caret);
        // Looked up anew in the NotesModel, since caret belongs to the filter and the reply has
        // just changed the rows.
        const QModelIndex answered = rowWithText(model, "Caret note");
        QCOMPARE(model->rowCount(answered), 1);
        QCOMPARE(model->index(0, NotesModel::TextColumn, answered).data().toString(),
                 QString::fromUtf8("Geändert"));
        QCOMPARE(model->index(0, NotesModel::AuthorColumn, answered).data().toString(),
                 QString("Rita Reviewer"));
        historyOf(quirn).undo();
        QCOMPARE(model->rowCount(rowWithText(model, "Caret note")), 0);
    }

    // The list is of the document on screen, tab by tab.
    void followsTabs() {
        Quirn quirn(&ctx, path);
        start(quirn);
        NotesModel* model = quirn.notesPanel()->model();
        const QString other = dir->filePath("other.pdf");
        QVERIFY(!writeRawPdf(other, 1).isEmpty());
        QVERIFY(quirn.receivers()->openInNewTab(other));
        // The new tab is now the active one and its file has no notes. Going back to tab 0 has to
        // bring back the 17.
        QCOMPARE(model->noteCount(), 0);
        quirn.tabs()->activate(0);
        QCOMPARE(model->noteCount(), 17);
        QCOMPARE(model->document(), &quirn.tabs()->active());
    }

    // Shown at quit, shown at the next start; hidden, hidden.
    void visibilityRemembered() {
        // The order matters: the second pass starts from a stored "shown", so it also proves that
        // hiding the panel overwrites what was stored before.
        for (const bool shown : {true, false}) {
            {
                Quirn quirn(&ctx, path);
                quirn.mainWindow()->show();
                QTest::qWait(300); // the stored window state is applied
                QAction* toggle = quirn.notesPanel()->toggleViewAction();
                // The starting state differs between the passes, so the action is triggered only
                // when the panel is not yet as wanted.
                if (toggle->isChecked() != shown)
                    toggle->trigger();
                QCOMPARE(quirn.notesPanel()->isVisible(), shown);
                // Does what the application does on quitting, while the test process goes on. The
                // window is then destroyed at the end of the block, before the next one is built.
                quirn.onQApplicationQuit();
            }
            Quirn again(&ctx, path);
            again.mainWindow()->show();
            QTest::qWait(300);
            QCOMPARE(again.notesPanel()->isVisible(), shown);
            QCOMPARE(again.notesPanel()->toggleViewAction()->isChecked(), shown);
        }
    }

    void exportNotes() {
        Quirn quirn(&ctx, path);
        start(quirn);
        const QString target = dir->filePath("notes.md");
        // Replaces the file dialog. The target is handed over only if the suggested name is
        // notes.md beside the document, so the checks on the text depend on the suggestion too.
        quirn.askNotesFile = [&](const QString& suggested) {
            return suggested == dir->filePath("notes.md") ? target : QString();
        };
        quirn.exportNotes();
        const QString text = QString::fromUtf8(readBytes(target));
        QVERIFY2(text.startsWith("# Notes: notes.pdf\n"), qPrintable(text));
        QVERIFY(text.contains(notes::sticky));
        QVERIFY(text.contains("    - **Text** by Ana"));
        // A file that cannot be written: said in the status bar.
        quirn.askNotesFile = [&](const QString&) { return dir->filePath("missing/notes.md"); };
        quirn.exportNotes();
        QVERIFY(quirn.mainWindow()->statusBar()->currentMessage().startsWith(
            "Cannot write the notes to"));
    }
};

QUIRN_TEST_MAIN(TestNotesPanel)
#include "test_notespanel.moc"
