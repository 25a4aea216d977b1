#include "editorFixtures.h"
#include "historyEntries.h"
#include "historyHandler.h"
#include "noteSelection.h"
#include "textBox.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <map>

using namespace quirn::test;

// The notes of one page that a loop takes, and what the selection then does
// to them: on a page with an ink stroke, a box with its arrow, a line,
// another program's square and a link.
class TestLasso : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    int serial = 0;
    std::unique_ptr<pdfEngine> engine;
    std::map<QString, AnnotRef> note;
    QString file;

    PdfPage page() { return engine->getPage(0); }
    size_t count() { return pdfAnnot::annotationsOn(page()).size(); }

    // Page space, y down on an 842 high page: the square's /Rect becomes
    // (300, 282)-(360, 342), the link's (50, 742)-(100, 792).
    void open() {
        file = dir.filePath(QString("lasso%1.pdf").arg(++serial));
        QVERIFY(writeBytes(
            file,
            pdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>",
                            "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
                            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << >> "
                            "/Annots [4 0 R 5 0 R] >>",
                            "<< /Type /Annot /Subtype /Square /Rect [300 500 360 560] /C [0 0 1] "
                            "/Border [0 0 2] >>",
                            "<< /Type /Annot /Subtype /Link /Rect [50 50 100 100] "
                            "/A << /S /URI /URI (https://example.org) >> >>"})));
        engine = std::make_unique<pdfEngine>();
        engine->openPdf(file);
        note.clear();
        for (const pdfAnnot::Placed& placed : pdfAnnot::annotationsOn(page()))
            if (pdfAnnot::typeName(placed.ref) == "Square")
                note["square"] = placed.ref;
        QVERIFY(note.count("square"));
        QVector<QPointF> stroke;
        for (int i = 0; i <= 10; ++i)
            stroke << QPointF(100 + 10 * i, 100);
        note["ink"] = pdfAnnot::createInk(page(), {stroke});
        pdfAnnot::setColor(note["ink"], {0, 0, 0});
        pdfAnnot::setBorderWidth(note["ink"], 4);
        pdfAnnot::update(note["ink"]);
        note["box"] = textBox::insert(page(), PagePoint(100, 300), "note", PagePoint(60, 420));
        note["arrow"] = annotEdit::correspondingAnnot(note["box"]);
        QVERIFY(note["arrow"].isValid());
        note["line"] = pdfAnnot::createLine(page(), QPointF(300, 150), QPointF(400, 150));
        QCOMPARE(count(), size_t(5)); // MuPDF lists no link among the annotations
    }

    QStringList names(const std::vector<AnnotRef>& refs) {
        QStringList found;
        for (const AnnotRef& ref : refs)
            for (const auto& [name, known] : note)
                if (known == ref)
                    found << name;
        found.sort();
        return found;
    }

    static QPolygonF box(double x0, double y0, double x1, double y1) {
        return QPolygonF(QRectF(QPointF(x0, y0), QPointF(x1, y1)));
    }

    std::unique_ptr<NoteSelection> selectionOf(const QStringList& names) {
        std::vector<AnnotRef> refs;
        for (const QString& n : names)
            refs.push_back(note.at(n));
        auto selection = std::make_unique<NoteSelection>();
        selection->select(refs);
        return selection;
    }

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }
    void cleanup() { noteCopy::forget(); }

    void loopTakes_data() {
        QTest::addColumn<QPolygonF>("loop");
        QTest::addColumn<QStringList>("taken");
        QTest::newRow("ink and line") << box(80, 80, 420, 170) << QStringList{"ink", "line"};
        QTest::newRow("most of the ink") << box(80, 80, 162, 120) << QStringList{"ink"};
        QTest::newRow("half the ink is not enough") << box(80, 80, 148, 120) << QStringList{};
        QTest::newRow("box without its arrow") << box(95, 280, 200, 320) << QStringList{"box"};
        QTest::newRow("the other program's square")
            << box(310, 290, 350, 330) << QStringList{"square"};
        QTest::newRow("the square's edge is not its centre")
            << box(340, 270, 380, 360) << QStringList{};
        QTest::newRow("a link never") << box(40, 740, 120, 800) << QStringList{};
        QTest::newRow("everything that moves")
            << box(0, 0, 595, 842) << QStringList{"arrow", "box", "ink", "line", "square"};
        // A free loop, not a rectangle: a triangle around the line's centre
        // that misses the ink's points.
        QTest::newRow("triangle") << QPolygonF(QVector<QPointF>{
                                         QPointF(350, 120), QPointF(400, 200), QPointF(300, 200)})
                                  << QStringList{"line"};
        QTest::newRow("too few points")
            << QPolygonF(QVector<QPointF>{QPointF(0, 0), QPointF(595, 842)}) << QStringList{};
    }
    void loopTakes() {
        QFETCH(QPolygonF, loop);
        QFETCH(QStringList, taken);
        open();
        QCOMPARE(names(lasso::notesInLoop(page(), loop)), taken);
    }

    // The selection moves together in one undo step; a box alone re-aims
    // its arrow at the spot it points to, a box with its arrow takes it along.
    void moveTogether_data() {
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<bool>("arrowStartMoves");
        QTest::newRow("box without its arrow") << QStringList{"box", "ink", "square"} << false;
        QTest::newRow("box with its arrow") << QStringList{"arrow", "box", "ink"} << true;
    }
    void moveTogether() {
        QFETCH(QStringList, selected);
        QFETCH(bool, arrowStartMoves);
        open();
        History history;
        const QPointF arrowStart = pdfAnnot::lineStart(note["arrow"]);
        std::map<QString, QRectF> before;
        for (const auto& [name, ref] : note)
            before[name] = pdfAnnot::rect(ref);
        auto selection = selectionOf(selected);
        const QPointF delta(30, 40);
        QVERIFY(selection->moveBy(history, delta));
        QCOMPARE(int(history.timeline().size()), 1);
        for (const QString& name : selected)
            QVERIFY2((pdfAnnot::rect(note[name]).center() - before[name].center() - delta)
                             .manhattanLength() < 0.5,
                     qPrintable(name));
        QCOMPARE(pdfAnnot::rect(note["line"]), before["line"]);
        QCOMPARE(annotEdit::correspondingAnnot(note["box"]), note["arrow"]);
        QCOMPARE(pdfAnnot::lineStart(note["arrow"]),
                 arrowStartMoves ? arrowStart + delta : arrowStart);
        // The outlines follow the notes.
        QVERIFY(selection->hitAt(page(), PagePoint(before["ink"].center() + delta)));

        history.undo();
        for (const auto& [name, ref] : note)
            QVERIFY2((pdfAnnot::rect(ref).center() - before[name].center()).manhattanLength() < 0.5,
                     qPrintable(name));
        QCOMPARE(pdfAnnot::lineStart(note["arrow"]), arrowStart);
        QCOMPARE(annotEdit::correspondingAnnot(note["box"]), note["arrow"]);
    }

    // Delete removes what undo can put back: another program's square,
    // which could not be recreated, stays.
    // Another program's square goes too and comes back whole, as often as
    // undo and redo alternate.
    void deleteThenUndo() {
        open();
        History history;
        auto selection = selectionOf({"box", "ink", "square"});
        QVERIFY(selection->remove(history));
        QVERIFY(selection->isEmpty());
        // The box's arrow goes with it.
        QCOMPARE(count(), size_t(1));
        QCOMPARE(int(history.timeline().size()), 1);
        for (int round = 0; round < 2; ++round) {
            history.undo();
            QCOMPARE(count(), size_t(5));
            QStringList kinds;
            AnnotRef box, square;
            for (const pdfAnnot::Placed& placed : pdfAnnot::annotationsOn(page())) {
                kinds << pdfAnnot::typeName(placed.ref);
                if (placed.type == pdfAnnot::Type::FreeText)
                    box = placed.ref;
                if (pdfAnnot::typeName(placed.ref) == "Square")
                    square = placed.ref;
            }
            kinds.sort();
            QCOMPARE(kinds, (QStringList{"FreeText", "Ink", "Line", "Line", "Square"}));
            QVERIFY(annotEdit::correspondingAnnot(box).isValid());
            QCOMPARE(pdfAnnot::color(square), (pdfAnnot::Color{0, 0, 1}));
            history.redo();
            QCOMPARE(count(), size_t(1));
        }
    }

    void recolorThenUndo() {
        open();
        History history;
        const pdfAnnot::Color red{1, 0, 0};
        const pdfAnnot::Color boxText = pdfAnnot::textColor(note["box"]);
        auto selection = selectionOf({"box", "ink", "line", "square"});
        QVERIFY(selection->recolor(history, red));
        QCOMPARE(int(history.timeline().size()), 1);
        for (const char* name : {"ink", "line", "square"})
            QCOMPARE(pdfAnnot::color(note[name]), red);
        QCOMPARE(pdfAnnot::textColor(note["box"]), red);
        history.undo();
        QCOMPARE(pdfAnnot::color(note["ink"]), (pdfAnnot::Color{0, 0, 0}));
        QCOMPARE(pdfAnnot::color(note["square"]), (pdfAnnot::Color{0, 0, 1}));
        QCOMPARE(pdfAnnot::textColor(note["box"]), boxText);
        // The colour a note has already changes nothing and records nothing.
        auto inkAlone = selectionOf({"ink"});
        history.redo();
        QCOMPARE(pdfAnnot::color(note["ink"]), red);
        const int at = history.pointer();
        QVERIFY(!inkAlone->recolor(history, red));
        QCOMPARE(history.pointer(), at);
        QCOMPARE(int(history.timeline().size()), 1);
    }

    // Copies stand alone: removing the originals leaves them, with the
    // box still pointing its own arrow, and other readers see them.
    void copyPasteMakesIndependentNotes() {
        open();
        History history;
        auto selection = selectionOf({"box", "ink"});
        QVERIFY(selection->copy());
        QVERIFY(noteCopy::waiting());
        const std::vector<AnnotRef> pasted = noteCopy::paste(history, page(), PagePoint(300, 600));
        // The box came with its arrow.
        QCOMPARE(pasted.size(), size_t(3));
        QCOMPARE(count(), size_t(8));
        QCOMPARE(int(history.timeline().size()), 1);
        AnnotRef pastedBox, pastedInk;
        for (const AnnotRef& ref : pasted) {
            if (pdfAnnot::type(ref) == pdfAnnot::Type::FreeText)
                pastedBox = ref;
            if (pdfAnnot::type(ref) == pdfAnnot::Type::Ink)
                pastedInk = ref;
        }
        QCOMPARE(pdfAnnot::contents(pastedBox), QStringLiteral("note"));
        QCOMPARE(pdfAnnot::color(pastedInk), (pdfAnnot::Color{0, 0, 0}));
        const AnnotRef pastedArrow = annotEdit::correspondingAnnot(pastedBox);
        QVERIFY(pastedArrow.isValid());
        QVERIFY(pastedArrow != note["arrow"]);
        // The ink moved as much as the rest.
        const QPointF shift =
            pdfAnnot::rect(pastedInk).center() - pdfAnnot::rect(note["ink"]).center();
        QVERIFY(
            ((pdfAnnot::rect(pastedBox).center() - pdfAnnot::rect(note["box"]).center()) - shift)
                .manhattanLength() < 0.5);

        annotEdit::deleteAnnot(note["box"]);
        pdfAnnot::remove(note["ink"]);
        QCOMPARE(count(), size_t(5));
        QCOMPARE(annotEdit::correspondingAnnot(pastedBox), pastedArrow);

        const QRectF inkAt = pdfAnnot::rect(pastedInk);
        QVERIFY(engine->savePdf());
        QVERIFY(qpdfAccepts(file));
        const QImage shown = popplerPage(file);
        QVERIFY(!shown.isNull());
        QVERIFY(quirn::test::darkIn(shown, inkAt));

        // Undo takes the copies away again.
        history.undo();
        QCOMPARE(count(), size_t(2));
    }

    // A copy is pasted only into its own document, and only while the
    // clipboard still holds what it held when the notes were copied.
    void pasteOnlyWhereItBelongs() {
        open();
        History history;
        auto selection = selectionOf({"ink"});
        QVERIFY(selection->copy());
        pdfEngine other;
        other.newPdf(dir.filePath("other.pdf"));
        QVERIFY(noteCopy::paste(history, other.getPage(0), std::nullopt).empty());
        QCOMPARE(int(history.timeline().size()), 0);

        QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
        QTRY_VERIFY(!noteCopy::waiting());
        QVERIFY(noteCopy::paste(history, page(), std::nullopt).empty());
        QCOMPARE(count(), size_t(5));
    }

    // A selected note taken away by undoing its creation is dropped: the
    // selection neither shows it nor acts on it.
    void goneNoteIsDropped() {
        open();
        History history;
        const AnnotRef made = pdfAnnot::createInk(page(), {{QPointF(50, 500), QPointF(90, 520)}});
        historyEntries::recordCreation(history, made, [](const PdfPage&) { return AnnotRef(); });
        auto selection = std::make_unique<NoteSelection>();
        selection->select({made, note["line"]});
        QCOMPARE(selection->outlines(page()).size(), size_t(2));
        history.undo();
        selection->markStale();
        QCOMPARE(selection->outlines(page()).size(), size_t(1));
        QCOMPARE(selection->notes().size(), size_t(1));
        const QRectF line = pdfAnnot::rect(note["line"]);
        QVERIFY(selection->moveBy(history, QPointF(10, 0)));
        QCOMPARE(pdfAnnot::rect(note["line"]).left(), line.left() + 10);

        // Everything gone: nothing happens, nothing is recorded.
        pdfAnnot::remove(note["line"]);
        const size_t entries = history.timeline().size();
        QVERIFY(!selection->moveBy(history, QPointF(10, 0)));
        QVERIFY(!selection->remove(history));
        QVERIFY(!selection->recolor(history, {1, 0, 0}));
        QVERIFY(!selection->copy());
        QVERIFY(selection->isEmpty());
        QCOMPARE(history.timeline().size(), entries);
    }
};

QUIRN_TEST_MAIN(TestLasso)
#include "test_lasso.moc"
