/*
 * Checks that NotesModel::readPage() brings a page's rows up to date in place and ends with what a
 * newly built model shows. Both tests write a small two-page PDF, open it in an OpenDocument and
 * change its annotations through pdfAnnot and pdfNotes. They then call readPage(0) and compare
 * dump() of the long-lived model with dump() of a second model set on the same document. An item
 * model tester stays attached throughout. The first test also uses signal spies, persistent
 * indexes and a selection to see how the rows changed, while the second repeats the comparison
 * over a long seeded run of edits.
 */
#include "annotEdit.h"
#include "notesModel.h"
#include "openDocument.h"
#include "pdfAnnot.h"
#include "pdfEngine.h"
#include "pdfNotes.h"
#include "pdfTools.h"
#include "testmain.h"

#include <QAbstractItemModelTester>
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QItemSelectionModel>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <algorithm>

namespace {

// Page 1: alpha, beta answering alpha, gamma answering beta, delta, epsilon;
// page 2: page two, other.
QByteArray modelPdf() {
    // The rectangle starts at x and is 20 wide, so notes placed 30 apart do not overlap: x = 40
    // gives [40 700 60 720]. What is passed as more goes into the dictionary as it stands, which
    // is how /IRT turns a note into a reply.
    auto note = [](int x, const QByteArray& text, const QByteArray& more = {}) {
        return "<< /Type /Annot /Subtype /Text /Rect [" + QByteArray::number(x) + " 700 " +
               QByteArray::number(x + 20) + " 720] /T (Ann) /C [1 1 0] /Contents (" + text +
               ") " + more + " >>";
    };
    QList<QByteArray> o;
    // Object numbers follow the position in this list, counted from 1: catalog 1, page tree 2,
    // pages 3 and 4, notes 5 to 11. Alpha is therefore 5, and beta's /IRT 5 0 R names it. An
    // object put in ahead of the notes would mean renumbering /Kids, /Annots and /IRT.
    o << "<< /Type /Catalog /Pages 2 0 R >>"
      << "<< /Type /Pages /Count 2 /Kids [3 0 R 4 0 R] >>"
      << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] "
         "/Annots [5 0 R 6 0 R 7 0 R 8 0 R 9 0 R] >>"
      << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Annots [10 0 R 11 0 R] >>"
      << note(10, "alpha") << note(40, "beta", "/IRT 5 0 R") << note(70, "gamma", "/IRT 6 0 R")
      << note(100, "delta") << note(130, "epsilon") << note(10, "page two") << note(40, "other");
    return quirn::test::pdfFromObjects(o);
}

// Every row as one line: depth, what it shows and its icon.
QStringList dump(const QAbstractItemModel& model, const QModelIndex& parent = {}, int depth = 0) {
    QStringList lines;
    for (int r = 0; r < model.rowCount(parent); ++r) {
        const QModelIndex i = model.index(r, 0, parent);
        QString line = QString(depth * 2, ' ');
        for (int c = 0; c < model.columnCount(parent); ++c)
            line += model.index(r, c, parent).data().toString() + " | ";
        const QIcon icon = i.data(Qt::DecorationRole).value<QIcon>();
        // The icon is reduced to the colour name of one pixel, column 8 of row 3 at size 16, so
        // two dumps can differ by icon while their texts agree.
        line += icon.isNull() ? QString("-")
                              : QColor(icon.pixmap(16).toImage().pixel(8, 3)).name();
        // Children follow their parent directly and one level deeper, so a reply that hangs under
        // the wrong note changes the list even when the set of rows is right.
        lines << line << dump(model, i, depth + 1);
    }
    return lines;
}

// Searches depth first for an exact text and returns the first hit. The text is compared in its
// own column, but the index returned is that of column 0, which is where the search looks for
// children and what the selection and the persistent indexes use.
QModelIndex rowWithText(const NotesModel& model, const QString& text,
                        const QModelIndex& parent = {}) {
    for (int r = 0; r < model.rowCount(parent); ++r) {
        const QModelIndex i = model.index(r, 0, parent);
        if (model.index(r, NotesModel::TextColumn, parent).data().toString() == text)
            return i;
        const QModelIndex below = rowWithText(model, text, i);
        if (below.isValid())
            return below;
    }
    return {};
}

// A text that is not found gives an invalid index, whose data is an empty QVariant, so the result
// is then a default AnnotRef.
AnnotRef refOf(const NotesModel& model, const QString& text) {
    return rowWithText(model, text).data(NotesModel::RefRole).value<AnnotRef>();
}

} // namespace

// The model follows a change of a page by changing only the rows that
// changed: what it shows then is what a fresh reading shows, rows that stay
// keep their place and selection, and the other page is not touched.
class TestNotesModel : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void followsChangesRowByRow_data() {
        // In the first data row the kept row and the gone text are the same note: the row has to
        // survive while the words "delta" disappear from it.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("kept"); // a row that stays selected
        QTest::addColumn<QStringList>("gone");
        QTest::newRow("text edited in place") << "text" << "delta" << QStringList{"delta"};
        QTest::newRow("colour changed") << "colour" << "delta" << QStringList();
        QTest::newRow("a reply's target removed")
            << "remove beta" << "alpha" << QStringList{"beta"};
        QTest::newRow("two removed and one added")
            << "remove two, add one" << "gamma" << QStringList{"delta", "epsilon"};
        QTest::newRow("a reply to a reply added") << "reply" << "gamma" << QStringList();
        // Alpha leaves with its replies beneath it and comes back, so the selection is put on
        // delta, a neighbour that has to sit through both changes.
        QTest::newRow("a note with replies taken and put back")
            << "take and put back" << "delta" << QStringList();
        QTest::newRow("nothing") << "nothing" << "beta" << QStringList();
    }
    void followsChangesRowByRow() {
        QFETCH(QString, change);
        QFETCH(QString, kept);
        QFETCH(QStringList, gone);
        // The data rows share one file name, so the copy left by the previous row is removed
        // before a new one is written.
        const QString path = dir.filePath("model.pdf");
        QFile::remove(path);
        QVERIFY(quirn::test::writeBytes(path, modelPdf()));
        OpenDocument document;
        document.open(path);
        pdfEngine& engine = document.engine();
        NotesModel model;
        model.setDocument(&document);
        // Attached before the first change, so it sees the signals of each update and reports a
        // breach of the item model rules as a test failure.
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.noteCount(), 7);
        QItemSelectionModel selection(&model);
        selection.select(rowWithText(model, kept),
                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // Persistent indexes are moved along when rows are inserted or removed around them, but
        // become invalid when their row is removed or the model is reset. Their validity at the
        // end shows that the row itself survived and was not replaced by a similar one.
        const QPersistentModelIndex keptRow(rowWithText(model, kept));
        const QPersistentModelIndex otherPage(rowWithText(model, "other"));
        const int otherRow = otherPage.row();
        // The spies start after setDocument(), so filling the model for the first time is not
        // counted.
        QSignalSpy resets(&model, &QAbstractItemModel::modelAboutToBeReset);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

        auto step = [&] { model.readPage(0); };
        if (change == "text") {
            pdfNotes::setText(refOf(model, "delta"), "changed");
        } else if (change == "colour") {
            pdfAnnot::setColor(refOf(model, "delta"), {0.f, 0.f, 1.f});
        } else if (change == "remove beta") {
            QVERIFY(pdfAnnot::remove(refOf(model, "beta")));
        } else if (change == "remove two, add one") {
            QVERIFY(pdfAnnot::remove(refOf(model, "delta")));
            QVERIFY(pdfAnnot::remove(refOf(model, "epsilon")));
            // With two notes gone and one new, page 1 goes from five notes to four within a single
            // reading, so removal and insertion have to be worked out together.
            pdfAnnot::createInk(engine.getPage(0), {{QPointF(30, 30), QPointF(80, 90)}});
        } else if (change == "reply") {
            pdfNotes::createReply(refOf(model, "gamma"), "zeta", "Zoe");
        } else if (change == "take and put back") {
            const pdfNotes::TakenNote taken = pdfNotes::takeNote(refOf(model, "alpha"));
            // The model has to read the page while alpha is away. Without this reading it would
            // see just the end state, in which the note is back.
            step();
            NotesModel between;
            between.setDocument(&document);
            QCOMPARE(dump(model), dump(between));
            QVERIFY(!rowWithText(model, "alpha").isValid());
            pdfNotes::putBack(taken);
        }
        step();

        NotesModel fresh;
        fresh.setDocument(&document);
        QCOMPARE(dump(model), dump(fresh));
        QCOMPARE(resets.count(), 0);
        // A removal signal carries the parent first. Page rows are at the top level, where the
        // parent is the invalid index.
        for (const auto& signal : removed)
            QVERIFY(signal[0].value<QModelIndex>().isValid()); // no page row went
        if (change == "text" || change == "colour" || change == "nothing") {
            QCOMPARE(removed.count(), 0);
            QCOMPARE(inserted.count(), 0);
            // One edited note may cause exactly one dataChanged, starting at column 0 of that row,
            // and an unchanged page none.
            QCOMPARE(changed.count(), change == "nothing" ? 0 : 1);
            if (!changed.isEmpty())
                QCOMPARE(changed[0][0].value<QModelIndex>(), QModelIndex(keptRow));
        }
        for (const QString& text : gone)
            QVERIFY(!rowWithText(model, text).isValid());
        QVERIFY(keptRow.isValid());
        QVERIFY(selection.isRowSelected(keptRow.row(), keptRow.parent()));
        QVERIFY(otherPage.isValid());
        QCOMPARE(otherPage.row(), otherRow);
        QCOMPARE(otherPage.sibling(otherRow, NotesModel::TextColumn).data().toString(),
                 QString("other"));
    }

    // Many edits in a row, replies to replies among them: after each one the
    // rows are what a fresh reading shows.
    void manyEditsInARow() {
        const QString path = dir.filePath("many-edits.pdf");
        QFile::remove(path);
        QVERIFY(quirn::test::writeBytes(path, modelPdf()));
        OpenDocument document;
        document.open(path);
        const PdfPage page = document.engine().getPage(0);
        NotesModel model;
        model.setDocument(&document);
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The seed is fixed, so a failure comes back with the same edits at the same step.
        QRandomGenerator random(20240131);
        std::vector<pdfNotes::TakenNote> taken;
        for (int step = 0; step < 80; ++step) {
            // The note is picked from the document and not from the model, so a wrong row cannot
            // influence which edit comes next.
            const auto notes = pdfNotes::notesOn(page);
            const AnnotRef some =
                notes.empty() ? AnnotRef() : notes[random.bounded(int(notes.size()))].ref;
            // On a page without notes the action is forced to 0, drawing a stroke, because that
            // one does not use the empty reference in some.
            const int action = notes.empty() ? 0 : random.bounded(6);
            const QString text = QString("step %1").arg(step);
            if (action == 0)
                pdfAnnot::createInk(page, {{QPointF(30, 30), QPointF(80, 90)}});
            else if (action == 1)
                pdfNotes::createReply(some, text, "Zoe");
            else if (action == 2)
                QVERIFY(pdfAnnot::remove(some));
            else if (action == 3)
                pdfNotes::setText(some, text);
            else if (action == 4)
                taken.push_back(pdfNotes::takeNote(some));
            else if (!taken.empty())
                pdfNotes::putBack(taken[size_t(random.bounded(int(taken.size())))]);
            // Entries that are no longer valid are dropped, so action 5 draws from notes that can
            // still be put back. When none are left, that step changes nothing and the comparison
            // still runs.
            taken.erase(std::remove_if(taken.begin(), taken.end(),
                                       [](const auto& t) { return !t.isValid(); }),
                        taken.end());
            model.readPage(0);
            NotesModel fresh;
            fresh.setDocument(&document);
            QCOMPARE(dump(model), dump(fresh));
        }
    }
};

QUIRN_TEST_MAIN(TestNotesModel)
#include "test_notesmodel.moc"
