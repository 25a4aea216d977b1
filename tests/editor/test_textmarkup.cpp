/*
 * Drives the text markup gesture, and the move, eraser and note-inserting tools, against small
 * PDFs generated in memory, then checks the annotations that end up on the page. Characters are
 * set at computed positions, so a test can name a character by line and index and derive both the
 * pointer position and the expected quad from it. A test writes a PDF to a temporary directory,
 * opens it through a Sheet, runs gestures on its view and reads the annotations back. The undo
 * history and the preferences are shared by all tests, so init() resets both before each one.
 */
#include "QPdfView.h"
#include "eraserTool.h"
#include "formsTool.h"
#include "freehandTool.h"
#include "historyHandler.h"
#include "markdownBox.h"
#include "markerTool.h"
#include "moveTool.h"
#include "pageEdits.h"
#include "pdfAnnot.h"
#include "pdfEngine.h"
#include "pdfTextSelect.h"
#include "pdfTools.h"
#include "preferences.h"
#include "testmain.h"
#include "textBox.h"
#include "textMarkupTool.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <cmath>

namespace pa = pdfAnnot;

// Built on the first call and alive until the program ends, so it outlives each Sheet whose view
// holds a pointer to it. Gestures record into its history and the tests undo and redo through the
// same object.
DocumentEdits& testEdits() {
    static DocumentEdits edits;
    return edits;
}

// QtTest carries data columns as metatypes, so types used with addColumn and QFETCH here have to
// be declared to the metatype system.
Q_DECLARE_METATYPE(pa::Type)
Q_DECLARE_METATYPE(Qt::KeyboardModifiers)

namespace {

// Courier 12: every character is 7.2 points wide, so where each one stands
// is known without asking a PDF reader.
constexpr double CHAR = 7.2;
constexpr double LEFT = 72;
// The lengths are 19, 18 and 16 characters with spaces counted, 53 in all. The character indices
// and the count in selection() depend on these exact strings.
const QStringList LINES{"alpha bravo charlie", "delta echo foxtrot", "golf hotel india"};
// Baselines, from the top of the unrotated page.
double baseline(int line) {
    return 100 + 30 * line;
}

// A 595 x 842 page with LINES in Courier, or nothing when `text` is false.
QByteArray textPdf(int rotate, bool text = true, const QByteArray& extra = {}) {
    QByteArray content;
    if (text)
        for (int i = 0; i < LINES.size(); ++i)
            content += "BT /F1 12 Tf " + QByteArray::number(LEFT) + " " +
                       QByteArray::number(842 - baseline(i)) + " Td (" + LINES[i].toLatin1() +
                       ") Tj ET\n";
    content += extra;
    // The references such as "3 0 R" assume objects are numbered from 1 in the order of this list,
    // so inserting or reordering an entry means renumbering them. /Length counts only the content,
    // not the line feeds around it.
    return quirn::test::pdfFromObjects(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Rotate " +
             QByteArray::number(rotate) +
             " /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
         "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content +
             "\nendstream"});
}

// Page space of a point given on the unrotated page (x right, y down from
// the top): /Rotate 90 turns the page clockwise.
QPointF onPage(const QPointF& p, int rotate) {
    // For example, the point (87.4, 127) on the unrotated page lands at (715, 87.4) on the turned
    // one. unrotated() is the inverse for rectangles.
    return rotate == 90 ? QPointF(842 - p.y(), p.x()) : p;
}

// Just inside the left or right edge of character `index` of a line, at
// mid-height of the letters.
QPointF charLeft(int line, int index) {
    return QPointF(LEFT + CHAR * index + 1, baseline(line) - 3);
}
QPointF charRight(int line, int index) {
    return QPointF(LEFT + CHAR * (index + 1) - 1, baseline(line) - 3);
}

// The point is taken as page space without going through onPage(). The charLeft and charRight
// positions therefore fit only unrotated pages here, which is what the gesture tests use.
PageInput at(const QPointF& p, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    PageInput input = PageInput::at(PagePoint(p));
    input.modifiers = modifiers;
    return input;
}

// An opened document with its first page shown in a view that records into the shared history. The
// engine is declared before the view, so the view, which holds a page obtained from the engine, is
// destroyed first.
struct Sheet {
    pdfEngine engine;
    QPdfView item;

    explicit Sheet(const QString& file) {
        engine.openPdf(file);
        item.setPage(engine.getPage(0), 0);
        item.setDocumentEdits(&testEdits());
        item.setAsOrigin();
    }
    // Reads the list from the page again on each call. Tests call it anew after undo or redo,
    // because the annotation may have been removed and made again.
    std::vector<AnnotRef> annots() { return engine.annotations(item.page); }
    // Plays a whole press, move, release sequence and returns what finish() reports. The press
    // carries no modifiers; they arrive with the moves and the release, so the kind of markup has
    // to follow the keys held after the press.
    bool drag(const QPointF& from, const QPointF& to,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        TextMarkupGesture gesture(item, at(from));
        gesture.move(at((from + to) / 2, modifiers));
        gesture.move(at(to, modifiers));
        return gesture.finish(at(to, modifiers));
    }
};

// The span along the unrotated line (x) and across it (y) of a quad in
// page space.
QRectF unrotated(const QPolygonF& quad, int rotate) {
    // Undoes the quarter turn of onPage(): page y becomes x along the line, and 842 minus page x
    // becomes y. Left and right swap roles under the subtraction, which is why r.right() supplies
    // the new top and the rectangle stays normalised.
    QRectF r = quad.boundingRect();
    if (rotate == 90)
        r = QRectF(QPointF(r.top(), 842 - r.right()), QPointF(r.bottom(), 842 - r.left()));
    return r;
}

// The tolerance of 0.3 points is small against the 7.2 point character width, so a selection off
// by one character still fails.
bool near(double a, double b, double tolerance = 0.3) {
    return std::abs(a - b) <= tolerance;
}

} // namespace

// The text highlight tool on generated pages whose characters' places are
// known: what it selects, what it stores, and how undo, move and erase treat it.
class TestTextMarkup : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    int serial = 0;

    // The serial number gives each document its own name, so a test never overwrites a file made
    // earlier in the run. A failed write yields an empty path.
    QString file(const QByteArray& bytes) {
        const QString path = dir.filePath(QString("doc%1.pdf").arg(++serial));
        return quirn::test::writeBytes(path, bytes) ? path : QString();
    }

private slots:
    // QtTest calls this before each test function and again for each data row. Clearing the
    // preferences drops a "textMarkupKind" or author set by an earlier row, and emptying the
    // history keeps undo from reaching edits of a previous document. The marker size, colour and
    // author set here are the values the tests compare against.
    void init() {
        Preferences::data().clear();
        Preferences::updateKeyValue("markerSize", 90);
        Preferences::updateKeyValue("markerColor", QStringList{"1", "1", "0"});
        Preferences::updateKeyValue("author", "Test Author");
        testEdits().history.clear();
        testEdits().history.resetHistoryChanges();
    }

    void selection_data() {
        QTest::addColumn<int>("rotate");
        QTest::addColumn<QPointF>("from");
        QTest::addColumn<QPointF>("to");
        QTest::addColumn<QString>("text");
        // Per line: first and last character index covered.
        QTest::addColumn<QList<QPoint>>("lines");
        // Each case runs on an upright and a turned page with the same unrotated coordinates;
        // selection() maps the points to page space and the resulting quads back.
        for (int rotate : {0, 90}) {
            const QByteArray r = rotate ? " rotated" : "";
            QTest::newRow("second line's first words" + r)
                << rotate << charLeft(1, 0) << charRight(1, 9) << "delta echo"
                << QList<QPoint>{{0, 9}};
            QTest::newRow("from the middle of a word" + r)
                << rotate << charLeft(1, 2) << charRight(1, 9) << "lta echo"
                << QList<QPoint>{{2, 9}};
            // Pressing at the right edge of character 10 and releasing at the left edge of
            // character 6 must give the same text as dragging forwards.
            QTest::newRow("backwards" + r) << rotate << charRight(0, 10) << charLeft(0, 6)
                                           << "bravo" << QList<QPoint>{{6, 10}};
            // The first line is covered from the press to its last character, 18, and the second
            // from its start to the release. The lines are joined by a line feed in the text.
            QTest::newRow("two lines" + r)
                << rotate << charLeft(0, 6) << charRight(1, 9) << "bravo charlie\ndelta echo"
                << QList<QPoint>{{6, 18}, {0, 9}};
        }
    }
    // Whole characters from the press to the release, one quad per line
    // covering exactly them, the text they spell.
    void selection() {
        QFETCH(int, rotate);
        QFETCH(QPointF, from);
        QFETCH(QPointF, to);
        QFETCH(QString, text);
        QFETCH(QList<QPoint>, lines);
        Sheet sheet(file(textPdf(rotate)));
        const pdfText::PageText pageText(sheet.item.page);
        // 19 + 18 + 16: only the characters drawn on the page count, with no extra one for a line
        // break.
        QCOMPARE(pageText.charCount(), 53);
        const pdfText::Selection selected =
            pageText.select(onPage(from, rotate), onPage(to, rotate));
        QCOMPARE(selected.text, text);
        QCOMPARE(selected.lines.size(), lines.size());
        const int firstLine =
            from.y() < to.y() ? int((from.y() - 100) / 30 + 0.5) : int((to.y() - 100) / 30 + 0.5);
        for (int i = 0; i < lines.size(); ++i) {
            const QRectF r = unrotated(selected.lines[i], rotate);
            QVERIFY2(near(r.left(), LEFT + CHAR * lines[i].x()),
                     qPrintable(QString::number(r.left())));
            QVERIFY2(near(r.right(), LEFT + CHAR * (lines[i].y() + 1)),
                     qPrintable(QString::number(r.right())));
            // Covers the letters of its own line and nothing of the next.
            const double base = baseline(firstLine + i);
            QVERIFY(r.top() < base - 7 && r.bottom() > base);
            QVERIFY(r.top() > base - 20 && r.bottom() < base + 10);
        }
    }

    // `stored` is the preferred kind as a number, with -1 leaving the preference unset. The rows
    // fix the precedence: modifiers win over the stored choice, and a missing or out of range
    // choice such as 9 means a highlight.
    void dragWritesMarkup_data() {
        QTest::addColumn<int>("stored");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<pa::Type>("kind");
        QTest::newRow("plain") << -1 << Qt::KeyboardModifiers() << pa::Type::Highlight;
        QTest::newRow("Shift") << -1 << Qt::KeyboardModifiers(Qt::ShiftModifier)
                               << pa::Type::Underline;
        QTest::newRow("Ctrl") << 0 << Qt::KeyboardModifiers(Qt::ControlModifier)
                              << pa::Type::StrikeOut;
        QTest::newRow("Shift+Ctrl")
            << 0 << Qt::KeyboardModifiers(Qt::ShiftModifier | Qt::ControlModifier)
            << pa::Type::Squiggly;
        QTest::newRow("chosen kind") << 1 << Qt::KeyboardModifiers() << pa::Type::Underline;
        QTest::newRow("chosen kind, Ctrl")
            << 3 << Qt::KeyboardModifiers(Qt::ControlModifier) << pa::Type::StrikeOut;
        QTest::newRow("unreadable choice") << 9 << Qt::KeyboardModifiers() << pa::Type::Highlight;
    }
    // One annotation of the kind asked for, in the marker colour, with the
    // text as its contents; undo removes it, redo brings back the same.
    void dragWritesMarkup() {
        QFETCH(int, stored);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(pa::Type, kind);
        if (stored >= 0)
            Preferences::updateKeyValue("textMarkupKind", stored);
        const QString path = file(textPdf(0));
        Sheet sheet(path);
        QVERIFY(sheet.drag(charLeft(1, 0), charRight(1, 9), modifiers));
        // The live preview showed the selection.
        QCOMPARE(sheet.annots().size(), size_t(1));
        const AnnotRef annot = sheet.annots()[0];
        QCOMPARE(pa::type(annot), kind);
        QCOMPARE(pa::contents(annot), QString("delta echo"));
        QCOMPARE(pa::color(annot), (pa::Color{1, 1, 0}));
        QCOMPARE(pa::author(annot), QString("Test Author"));
        QVERIFY(pa::parsePdfDate(pa::createdText(annot)).isValid());
        // Taken before undo because the annotation itself is about to be removed; the redone one
        // is compared with this copy.
        const pa::Snapshot made = pa::snapshot(annot);
        QCOMPARE(made.quads.size(), 1);

        testEdits().history.undo();
        QVERIFY(sheet.annots().empty());
        testEdits().history.redo();
        QCOMPARE(sheet.annots().size(), size_t(1));
        const pa::Snapshot again = pa::snapshot(sheet.annots()[0]);
        QCOMPARE(again.type, kind);
        QCOMPARE(again.contents, made.contents);
        QCOMPARE(again.quads, made.quads);

        // Saving after the redo lets the external checkers read the file from disk and judge the
        // redone annotation as it was written.
        QVERIFY(sheet.engine.savePdf().has_value());
        QVERIFY(quirn::test::qpdfAccepts(path));
        QVERIFY(quirn::test::popplerRenders(path));
    }

    // Checks what the view shows while a drag is still going on. Selected text and the band
    // exclude each other, and cancelled gestures leave no annotation behind.
    void preview() {
        Sheet sheet(file(textPdf(0)));
        TextMarkupGesture gesture(sheet.item, at(charLeft(0, 6)));
        gesture.move(at(charRight(1, 9)));
        QCOMPARE(sheet.item.previewSelection().size(), 2);
        QVERIFY(sheet.item.previewBand().isEmpty());
        // From the text to below it: the text to its end, as readers select.
        gesture.move(at(QPointF(400, 500)));
        QCOMPARE(sheet.item.previewSelection().size(), 3);
        gesture.cancel();
        // Wholly off the text: the band a marker would draw.
        TextMarkupGesture margin(sheet.item, at(QPointF(100, 500)));
        margin.move(at(QPointF(300, 502)));
        QVERIFY(sheet.item.previewSelection().isEmpty());
        QVERIFY(!sheet.item.previewBand().isEmpty());
        margin.cancel();
        QVERIFY(sheet.annots().empty());
    }

    // The rows reach the fallback in three ways: no text on the page, a drag away from the text,
    // and a page with too much text. The last one drags across "delta echo" itself and still
    // expects an annotation without contents.
    void fallsBackToBand_data() {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<QPointF>("from");
        QTest::addColumn<QPointF>("to");
        QTest::newRow("page without text")
            << textPdf(0, false) << charLeft(1, 0) << charRight(1, 9);
        QTest::newRow("margin of a text page")
            << textPdf(0) << QPointF(100, 500) << QPointF(300, 502);
        // Far too many characters to select on every move: treated as none.
        QByteArray flood = "BT /F1 1 Tf 10 10 Td ";
        // 1100 runs of 200 characters add 220,000 to the page. Each run is moved up by 0.7 points,
        // so they stay within the page height: 10 + 1100 * 0.7 = 780.
        for (int i = 0; i < 1100; ++i)
            flood += "(" + QByteArray(200, 'x') + ") Tj 0 0.7 Td ";
        flood += "ET\n";
        QTest::newRow("flood of text")
            << textPdf(0, true, flood) << charLeft(1, 0) << charRight(1, 9);
    }
    // Where the drag selects no text the tool still marks: the marker band.
    void fallsBackToBand() {
        QFETCH(QByteArray, pdf);
        QFETCH(QPointF, from);
        QFETCH(QPointF, to);
        Sheet sheet(file(pdf));
        QVERIFY(sheet.drag(from, to));
        QCOMPARE(sheet.annots().size(), size_t(1));
        const AnnotRef band = sheet.annots()[0];
        QCOMPARE(pa::type(band), pa::Type::Highlight);
        QVERIFY(pa::contents(band).isEmpty());
        const QRectF quad = pa::quadPoints(band).first().boundingRect();
        // The 90 has to match the "markerSize" set in init(), since the gesture takes its size
        // from the preferences while this call passes it directly.
        QCOMPARE(quad, highlight::bandFor(PagePoint(from), PagePoint(to), 90));
        testEdits().history.undo();
        QVERIFY(sheet.annots().empty());
    }

    // Moving shifts the quads and the drawing; erasing and its undo bring
    // back the same kind, text, author and dates.
    void moveAndErase() {
        Sheet sheet(file(textPdf(0)));
        QVERIFY(sheet.drag(charLeft(0, 6), charRight(1, 9), Qt::ShiftModifier));
        AnnotRef annot = sheet.annots()[0];
        const pa::Snapshot before = pa::snapshot(annot);
        QCOMPARE(before.quads.size(), 2);
        // The centre of the quad over "bravo charlie", a spot certain to lie on the annotation.
        // The same point serves for the move and, once the move is undone, for the eraser.
        const QPointF grab = before.quads[0].boundingRect().center();
        {
            // Finishes without a move in between, so the release position alone must determine the
            // shift. The inner block ends the gesture before the result is read and the history is
            // used.
            MoveGesture gesture(sheet.item, PagePoint(grab), annot);
            QVERIFY(gesture.finish(at(grab + QPointF(30, 200))));
        }
        const pa::Snapshot moved = pa::snapshot(annot);
        // Corners are compared one by one, so a move that kept the outline but changed the corner
        // order would fail too.
        for (int i = 0; i < 2; ++i)
            for (int k = 0; k < 4; ++k)
                QCOMPARE(moved.quads[i][k], before.quads[i][k] + QPointF(30, 200));
        QCOMPARE(moved.contents, before.contents);
        testEdits().history.undo();
        // The same handle is read after the move and its undo, so both must edit the annotation in
        // place. Erasing removes it, which is why the list is fetched again further down.
        QCOMPARE(pa::snapshot(annot).quads, before.quads);

        {
            EraserGesture eraser(sheet.item.page, testEdits().history);
            // Touching the first quad must remove the whole annotation, including its second quad
            // on the next line.
            eraser.move(at(grab));
            QVERIFY(eraser.finish(at(grab)));
        }
        QVERIFY(sheet.annots().empty());
        testEdits().history.undo();
        QCOMPARE(sheet.annots().size(), size_t(1));
        const pa::Snapshot back = pa::snapshot(sheet.annots()[0]);
        QCOMPARE(back.type, pa::Type::Underline);
        QCOMPARE(back.quads, before.quads);
        QCOMPARE(back.contents, before.contents);
        QCOMPARE(back.author, before.author);
        // Undoing an erase restores the stored creation date instead of stamping a new one, unlike
        // redoing a drag, which toolsSignTheirNotes() expects to sign again.
        QCOMPARE(back.created, before.created);
    }

    void toolsSignTheirNotes_data() {
        QTest::addColumn<int>("tool");
        QTest::newRow("text box") << 0;
        QTest::newRow("text box arrow") << 1;
        QTest::newRow("markdown box") << 2;
        QTest::newRow("ink") << 3;
        QTest::newRow("line") << 4;
        QTest::newRow("marker") << 5;
        QTest::newRow("text markup") << 6;
    }
    // Every note a tool writes names the author from the preferences and
    // when it was made; so does the one redo makes again.
    void toolsSignTheirNotes() {
        QFETCH(int, tool);
        Sheet sheet(file(textPdf(0)));
        const PdfPage page = sheet.item.page;
        // Whole seconds, because the dates read back are compared as seconds. Taken before and
        // after the tool runs, the two values bracket any date it can have written.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        switch (tool) {
        case 0:
            QVERIFY(textBox::insert(page, PagePoint(300, 400), "note", std::nullopt).isValid());
            break;
        case 1:
            QVERIFY(
                textBox::insert(page, PagePoint(300, 400), "note", PagePoint(100, 500)).isValid());
            break;
        case 2:
            QVERIFY(markdownBox::insert(page, PagePoint(300, 400), "**bold**", 1).isValid());
            break;
        case 3:
            QVERIFY(ink::addInkAnnot(page, {{QPointF(100, 300), QPointF(200, 310)}}, 0).isValid());
            break;
        case 4:
            QVERIFY(
                shapes::addLine(page, QPointF(100, 300), QPointF(200, 300), QString()).isValid());
            break;
        case 5:
            // This drag runs through the empty area below the text, so it yields the marker band
            // and not a text markup.
            QVERIFY(sheet.drag(QPointF(100, 500), QPointF(300, 502)));
            break;
        case 6:
            QVERIFY(sheet.drag(charLeft(1, 0), charRight(1, 9)));
            // Changing the author between undo and redo shows which name redo uses: it must be the
            // current preference, not the one in force at the first drag.
            testEdits().history.undo();
            Preferences::updateKeyValue("author", "Redo Author");
            testEdits().history.redo();
            break;
        }
        const qint64 after = QDateTime::currentSecsSinceEpoch();
        QVERIFY(!sheet.annots().empty());
        // Loops over the whole list, so a tool that leaves more than one annotation has to sign
        // and date each of them.
        for (const AnnotRef& annot : sheet.annots()) {
            QCOMPARE(pa::author(annot), QString(tool == 6 ? "Redo Author" : "Test Author"));
            for (const QString& date : {pa::createdText(annot), pa::modifiedText(annot)}) {
                const qint64 when = pa::parsePdfDate(date).toSecsSinceEpoch();
                QVERIFY2(when >= before && when <= after, qPrintable(date));
            }
        }
    }

    void joinLines_data() {
        QTest::addColumn<pa::Quads>("pieces");
        QTest::addColumn<int>("lines");
        // Corners go top left, top right, bottom left, bottom right as seen along the text. The
        // first two corners therefore give the reading direction.
        auto box = [](double x0, double y0, double x1, double y1) {
            return QPolygonF({{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}});
        };
        // Downwards text, as on a page turned a quarter.
        auto down = [](double x0, double y0, double x1, double y1) {
            // The same corner order for text running down the page: the first edge goes from (x1,
            // y0) to (x1, y1), so the letters' tops face right.
            return QPolygonF({{x1, y0}, {x1, y1}, {x0, y0}, {x0, y1}});
        };
        // The tops differ by one point, 10 against 9, and a gap of 5 separates the words; neither
        // may split the line.
        QTest::newRow("words of one line")
            << pa::Quads{box(10, 10, 40, 22), box(45, 9, 80, 22)} << 1;
        QTest::newRow("two lines") << pa::Quads{box(10, 10, 40, 22), box(10, 40, 80, 52)} << 2;
        // Both pieces share x from 10 to 22 and follow each other in y, so they continue one line.
        // In the next row the x ranges are apart, which makes two.
        QTest::newRow("turned line") << pa::Quads{down(10, 10, 22, 40), down(10, 45, 22, 80)} << 1;
        QTest::newRow("turned, two lines")
            << pa::Quads{down(10, 10, 22, 40), down(40, 10, 52, 80)} << 2;
    }
    void joinLines() {
        QFETCH(pa::Quads, pieces);
        QFETCH(int, lines);
        const pa::Quads joined = pdfText::joinLines(pieces);
        QCOMPARE(joined.size(), lines);
        // Joining may merge quads but not lose or add area at the edges: the bounding box of the
        // result has to equal that of the pieces. For the first row that is (10, 9) to (80, 22).
        QRectF all, covered;
        for (const QPolygonF& q : pieces)
            all |= q.boundingRect();
        for (const QPolygonF& q : joined)
            covered |= q.boundingRect();
        QCOMPARE(covered, all);
    }
};

// The Q_OBJECT class is defined in a source file and not a header, so the code moc generates for
// it has to be included here, after the class definition.
QUIRN_TEST_MAIN(TestTextMarkup)
#include "test_textmarkup.moc"
