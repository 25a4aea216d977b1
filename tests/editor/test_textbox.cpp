/*
 * Drives text boxes and their arrows through a document on disk, the way the user interface would.
 * A gesture or a right click makes the item emit a text request, a signal spy catches it, and the
 * test hands the same request back with the typed text; the item then creates, changes or deletes
 * the annotations and records that in the history. A spy therefore has to exist before the action
 * it observes. History and preferences are shared between tests and reset in init(). Checks that
 * use qpdf or poppler read the saved file, so savePdf() comes before them.
 */
#include "QPdfView.h"
#include "editMode.h"
#include "editorFixtures.h"
#include "historyEntries.h"
#include "historyHandler.h"
#include "preferences.h"
#include "testmain.h"
#include "textBox.h"

#include <QSignalSpy>
#include <QTemporaryDir>

using namespace editorFixtures;
namespace pa = pdfAnnot;

namespace {
// Black text, anti-aliased or not, but not the blue border.
bool isTextInk(QRgb c) {
    // Gray level alone is not enough: pure blue has a qGray of 39 and would pass as ink. Its blue
    // exceeds its red by 255, so the second condition rejects it, while a neutral gray has a
    // difference of 0.
    return qGray(c) < 110 && qBlue(c) - qRed(c) < 40;
}

// Compares the axes separately, with room for small rounding in arrow ends that were moved or
// restored.
bool near(const QPointF& a, const QPointF& b) {
    return std::abs(a.x() - b.x()) < 0.01 && std::abs(a.y() - b.y()) < 0.01;
}
} // namespace

// Text boxes with arrows: geometry, creation through the text exchange,
// editing, the look in MuPDF and poppler, and undo/redo of all of it.
class TestTextBox : public QObject {
    Q_OBJECT

    QTemporaryDir* dir = nullptr;
    // The directory is new for each test and data row, so file names can be reused between them.
    QString path(const QString& name) const { return dir->filePath(name); }

    // Unpacks the first argument of the newest signal. The spy must have caught at least one,
    // because last() may not be called on an empty list.
    static TextRequest lastRequest(const QSignalSpy& requests) {
        return requests.last().at(0).value<TextRequest>();
    }

    // The gesture and text input as the view delivers them.
    static AnnotRef newBox(QPdfView& item, const QPointF& press, const QPointF& release,
                           const QString& text) {
        // A spy records only what is emitted after its construction, so it is set up before the
        // gesture. Equal press and release points give a box without an arrow, and an empty text
        // cancels. The returned annotation is looked up at the release point, so after a cancel it
        // is not a new box.
        QSignalSpy requests(item.eh, &EventHelper::requestTextInput);
        item.editMode().setMode(EditMode::NewTextBox);
        TextBoxGesture(item, PagePoint(press), TextRequest::Kind::NewBox)
            .finish(PageInput::at(PagePoint(release)));
        item.textInputReceived(lastRequest(requests), text);
        return annotEdit::annotAtPos(item.page, PagePoint(release));
    }

    // A right click on the box at `pos` and the tool box's answer.
    static void answerEdit(QPdfView& item, const QPointF& pos, const QString& text) {
        QSignalSpy requests(item.eh, &EventHelper::requestTextInput);
        // QVERIFY leaves the enclosing function with a plain return, which works here because the
        // helper returns void.
        QVERIFY(item.openTextBoxForEdit(PagePoint(pos)));
        item.textInputReceived(lastRequest(requests), text);
    }

    // Gives one "type:contents" string per annotation in the order the document lists them, so a
    // single comparison covers number, order and text.
    static QStringList texts(Document& doc) {
        QStringList result;
        for (const pa::Placed& a : doc.annots())
            result << pa::typeName(a.ref) + ":" + pa::contents(a.ref);
        return result;
    }

private slots:
    void init() {
        dir = new QTemporaryDir();
        QVERIFY(dir->isValid());
        Preferences::data().clear();
        // Tests compare recentChanges() with exact numbers, so the entries and the change count
        // both start afresh.
        testEdits().history.clear();
        testEdits().history.resetHistoryChanges();
    }
    void cleanup() {
        // Deleting the QTemporaryDir also removes the folder with the PDFs written by the test. Qt
        // Test runs this after a failed test as well.
        delete dir;
        dir = nullptr;
    }

    void bounds_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("textSize");
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("width");
        QTest::newRow("five characters") << "abcde"
                                         << "100" << 14.0 << 130.0;
        // The height is not rounded up to whole lines: 14 + 110 / 130 * 14 is about 25.85, a
        // little less than the 28 of two lines.
        QTest::newRow("twenty characters") << "abcdefghijklmnopqrst"
                                           << "100" << 14 + 110 / 130.0 * 14 << 130.0;
        QTest::newRow("two lines") << "ab\ncd"
                                   << "100" << 28.0 << 130.0;
        // Scaled once: a 6 pt text gets a box of 7, not 3.5.
        QTest::newRow("size 50") << "abcde"
                                 << "50" << 7.0 << 65.0;
        QTest::newRow("size 200") << "abcde"
                                  << "200" << 28.0 << 260.0;
        // A size that cannot be read counts as 100, hence the same 14 by 130 as in the first row.
        QTest::newRow("size not a number") << "abcde"
                                           << "big" << 14.0 << 130.0;
    }
    void bounds() {
        QFETCH(QString, text);
        QFETCH(QString, textSize);
        QFETCH(double, height);
        QFETCH(double, width);
        Preferences::updateKeyValue("textSize", textSize);
        QPdfView item;
        // sizeFactor() depends on the stored text size, so the preference is set before this call.
        // The pair comes back as height first, then width.
        const auto [h, w] = textBox::calculateTextRectBounds(text, textBox::sizeFactor());
        QVERIFY2(std::abs(h - height) < 0.01, qPrintable(QString::number(h)));
        QCOMPARE(w, width);
    }

    void position_data() {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<QRectF>("placed");
        // The page is 595 wide and the box would end at 630, so it moves left by 35, from 500 to
        // 465. The bottom edge works alike: 842 - 14 = 828.
        QTest::newRow("right edge") << QRectF(500, 100, 130, 14) << QRectF(465, 100, 130, 14);
        QTest::newRow("top edge") << QRectF(100, 3 - 7, 130, 14) << QRectF(100, 0, 130, 14);
        QTest::newRow("left edge") << QRectF(-10, 100, 130, 14) << QRectF(0, 100, 130, 14);
        QTest::newRow("bottom edge") << QRectF(100, 840, 130, 14) << QRectF(100, 828, 130, 14);
        // When both sides cannot fit, the right edge wins: the box starts at 595 - 700 = -105 and
        // sticks out on the left.
        QTest::newRow("wider than the page")
            << QRectF(10, 100, 700, 14) << QRectF(595 - 700, 100, 700, 14);
        QTest::newRow("on the page") << QRectF(10, 10, 130, 14) << QRectF(10, 10, 130, 14);
    }
    void position() {
        QFETCH(QRectF, rect);
        QFETCH(QRectF, placed);
        QCOMPARE(textBox::calculateTextRectPos(rect, QSizeF(595, 842)), placed);
    }

    void arrowPoints_data() {
        QTest::addColumn<QPointF>("spot");
        QTest::addColumn<QPointF>("end");
        // The box spans x 100 to 230 and y 93 to 107. On either axis the arrow ends at the near
        // edge if the spot lies outside the box, and at the middle if it lies within. For the spot
        // (150, 200), x is within and gives 165, y is beyond and gives 107.
        QTest::newRow("above left") << QPointF(50, 50) << QPointF(100, 93);
        QTest::newRow("below") << QPointF(150, 200) << QPointF(165, 107);
        QTest::newRow("inside") << QPointF(150, 100) << QPointF(165, 100);
        QTest::newRow("right") << QPointF(300, 100) << QPointF(230, 100);
    }
    void arrowPoints() {
        QFETCH(QPointF, spot);
        QFETCH(QPointF, end);
        QPdfView item;
        // The start comes back untouched; only the end is worked out from the box.
        const auto [s, e] = textBox::recalculateLinePoints(QRectF(100, 93, 130, 14), spot);
        QCOMPARE(s, spot);
        QCOMPARE(e, end);
    }

    // Press, release, text: box and arrow as the storage model says, the
    // arrow named in the box's subject, both indicator points removed, mode
    // none; the file is valid and reads back.
    void createWithArrow() {
        const QString file = path("new.pdf");
        Document doc(file);
        QPdfView& item = doc.item();
        QSignalSpy requests(item.eh, &EventHelper::requestTextInput);
        QSignalSpy dots(item.eh, &EventHelper::deleteLastIndicatorPoint);
        const AnnotRef box = newBox(item, QPointF(50, 50), QPointF(100, 100), "Hello");
        QCOMPARE(requests.size(), 1);
        const TextRequest request = lastRequest(requests);
        QVERIFY(request.kind == TextRequest::Kind::NewBox);
        QVERIFY(request.page == item.page);
        // The release point places the box and the press point becomes the spot the arrow points
        // at.
        QCOMPARE(request.pos, PagePoint(100, 100));
        QCOMPARE(request.arrowStart, std::optional<PagePoint>(PagePoint(50, 50)));
        QVERIFY(request.content.isEmpty());
        // One indicator point goes for the press and one for the release.
        QCOMPARE(dots.size(), 2);
        QCOMPARE(item.editMode().mode(), EditMode::None);
        // Box and arrow count as a single change, so one undo takes both away.
        QCOMPARE(testEdits().history.recentChanges(), 1);

        QVERIFY(box.isValid());
        QCOMPARE(pa::type(box), pa::Type::FreeText);
        // The release point marks the left edge and the vertical middle of a one-line box, so the
        // top is 100 - 14 / 2 = 93. "Hello" has five characters and gets the smallest size, 130 by
        // 14.
        QCOMPARE(pa::rect(box), QRectF(100, 93, 130, 14));
        QCOMPARE(pa::fontSize(box), 12.f);
        QCOMPARE(pa::borderDashes(box), QVector<float>{1});
        QVERIFY(std::abs(pa::borderWidth(box) - 0.6f) < 0.001);
        QCOMPARE(pa::color(box), (pa::Color{1, 1, 1}));
        QCOMPARE(pa::textColor(box), (pa::Color{0, 0, 0}));
        const AnnotRef arrow = annotEdit::correspondingAnnot(box);
        QVERIFY(arrow.isValid());
        // The link runs one way: the box's subject holds the arrow's object number, and the
        // arrow's own subject stays empty.
        QCOMPARE(pa::subject(box), QString::number(arrow.objectNumber()));
        QCOMPARE(pa::subject(arrow), QString());
        QCOMPARE(pa::lineStart(arrow), QPointF(50, 50));
        QCOMPARE(pa::lineEnd(arrow), QPointF(100, 93));
        QCOMPARE(pa::lineStartEnding(arrow), pa::LineEnding::Circle);
        QCOMPARE(pa::lineEndEnding(arrow), pa::LineEnding::Circle);
        QCOMPARE(pa::borderWidth(arrow), 1.f);

        // qpdf and poppler open the file itself, so the new annotations have to be written out
        // first.
        QVERIFY(doc.engine.savePdf().has_value());
        QVERIFY(qpdfAccepts(file));
        // At 144 dpi a page unit of 1/72 inch is 2 pixels, which is the scale passed to the checks
        // below.
        const QImage img = popplerPage(file, 1, 144);
        QVERIFY(anyIn(img, QRectF(120, 92.5, 60, 1), 2, isBlueish)); // dashed border
        QVERIFY(anyIn(img, QRectF(102, 95, 30, 10), 2, isDark));     // text
        // The arrow runs from (50, 50) to (100, 93). At x 75 it is at y 71.5, inside this square.
        QVERIFY(anyIn(img, QRectF(70, 70, 10, 10), 2, isBlueish));   // arrow
    }

    void noArrowAndCancel() {
        Document doc(path("n.pdf"));
        QPdfView& item = doc.item();
        // Press and release coincide, so no arrow is made: the subject stays empty and the page
        // holds one annotation.
        const AnnotRef box = newBox(item, QPointF(100, 100), QPointF(100, 100), "alone");
        QCOMPARE(pa::subject(box), QString());
        QCOMPARE(int(doc.annots().size()), 1);
        QSignalSpy dots(item.eh, &EventHelper::deleteLastIndicatorPoint);
        newBox(item, QPointF(10, 10), QPointF(300, 300), QString()); // Cancel
        // Cancelling still cleans up both indicator points and the mode. It adds no history entry,
        // so the count below remains at the 1 of the first box.
        QCOMPARE(dots.size(), 2);
        QCOMPARE(int(doc.annots().size()), 1);
        QCOMPARE(item.editMode().mode(), EditMode::None);
        QCOMPARE(testEdits().history.recentChanges(), 1);
    }

    void textSizes_data() {
        QTest::addColumn<QString>("textSize");
        QTest::newRow("50") << "50";
        QTest::newRow("100") << "100";
        QTest::newRow("300") << "300";
    }
    // The text shows inside the box, not cut away and not spilling, in MuPDF
    // and in poppler.
    void textSizes() {
        QFETCH(QString, textSize);
        Preferences::updateKeyValue("textSize", textSize);
        const QString file = path("sizes.pdf");
        Document doc(file);
        const AnnotRef box = newBox(doc.item(), QPointF(40, 300), QPointF(40, 300), "Hg Hg");
        const QRectF r = pa::rect(box);
        QVERIFY(doc.engine.savePdf().has_value());
        const double scale = 4;
        // 288 dpi is 4 pixels per page unit, the same scale as the MuPDF image, so one set of
        // coordinates serves both renderers.
        for (const QImage& img : {popplerPage(file, 1, 288), mupdfImage(doc.engine, scale)}) {
            const QRectF inner = r.adjusted(0, -1, 0, 1);
            // "H" to the foot of "g" is about 0.9 of the font size: all of it shows.
            int top = img.height(), bottom = -1;
            // Finds the highest and the lowest row with ink. Without ink, top stays at the image
            // height and bottom at -1, so the span is negative and the check after the loops
            // fails.
            for (int y = int(inner.top() * scale); y < int(inner.bottom() * scale); ++y)
                for (int x = int(inner.left() * scale); x < int(inner.right() * scale); ++x)
                    if (isTextInk(img.pixel(x, y))) {
                        top = std::min(top, y);
                        bottom = std::max(bottom, y);
                    }
            // For the 12 pt font of text size 100 the ink must span at least 0.8 * 12 = 9.6 page
            // units; clipped text would fall short.
            QVERIFY2((bottom - top) / scale >= 0.8 * pa::fontSize(box),
                     qPrintable(QString("%1 %2").arg(top).arg(bottom)));
            // The strips below and above the box start one unit away from it, which keeps its
            // border out of the check for spilled text.
            QVERIFY(!anyIn(img, QRectF(r.left(), r.bottom() + 1, r.width(), 20), scale, isDark));
            QVERIFY(!anyIn(img, QRectF(r.left(), r.top() - 21, r.width(), 20), scale, isDark));
        }
    }

    // Right click opens the box with its text; a new text resizes it from its
    // top-left corner and keeps the arrow; the change is undoable; an empty
    // text deletes box and arrow, undoably, link included.
    void editAndDelete() {
        const QString file = path("e.pdf");
        Document doc(file);
        QPdfView& item = doc.item();
        const AnnotRef box = newBox(item, QPointF(50, 50), QPointF(100, 100), "Hello");
        const AnnotRef arrow = annotEdit::correspondingAnnot(box);

        QSignalSpy requests(item.eh, &EventHelper::requestTextInput);
        QSignalSpy corners(item.eh, &EventHelper::addIndicatorPoint);
        // A spot without an annotation opens nothing and reports false, so a right click there can
        // be told apart from one on a box.
        QVERIFY(!item.openTextBoxForEdit(PagePoint(QPointF(10, 10))));
        QVERIFY(item.openTextBoxForEdit(PagePoint(QPointF(110, 100))));
        const TextRequest request = lastRequest(requests);
        QVERIFY(request.kind == TextRequest::Kind::EditBox);
        QVERIFY(request.box == box);
        QCOMPARE(request.content, QString("Hello"));
        // Opening marks the box with four indicator points, and the answer has to remove the same
        // number again.
        QCOMPARE(corners.size(), 4);
        QCOMPARE(item.editMode().mode(), EditMode::EditTextBox);
        QSignalSpy removed(item.eh, &EventHelper::deleteLastIndicatorPoint);
        item.textInputReceived(request, "Hello\nWorld");
        QCOMPARE(removed.size(), 4);
        QCOMPARE(item.editMode().mode(), EditMode::None);
        QCOMPARE(pa::contents(box), QString("Hello\nWorld"));
        // Two lines need 2 * 14 = 28. The top-left corner stays at (100, 93), so the arrow still
        // ends there.
        QCOMPARE(pa::rect(box), QRectF(100, 93, 130, 28));
        QCOMPARE(pa::lineEnd(arrow), QPointF(100, 93));
        QVERIFY(!pa::boxBorder(box).isEmpty());

        testEdits().history.undo();
        QCOMPARE(pa::contents(box), QString("Hello"));
        QCOMPARE(pa::rect(box), QRectF(100, 93, 130, 14));
        testEdits().history.redo();
        QCOMPARE(pa::contents(box), QString("Hello\nWorld"));

        // The first answer reset the mode to none. The old request is then answered once more,
        // which works because it names the box itself and that box still exists.
        item.editMode().setMode(EditMode::EditTextBox);
        item.textInputReceived(request, QString());
        QVERIFY(doc.annots().empty());
        testEdits().history.undo();
        QCOMPARE(int(doc.annots().size()), 2);
        // The old references belong to the deleted annotations, so the restored pair is looked up
        // again by position and by its link.
        const AnnotRef back = annotEdit::annotAtPos(item.page, PagePoint(QPointF(110, 100)));
        QCOMPARE(pa::contents(back), QString("Hello\nWorld"));
        QVERIFY(!pa::boxBorder(back).isEmpty());
        const AnnotRef backArrow = annotEdit::correspondingAnnot(back);
        QVERIFY(backArrow.isValid());
        QCOMPARE(pa::lineStart(backArrow), QPointF(50, 50));
        testEdits().history.redo();
        QVERIFY(doc.annots().empty());
        // Brings the pair back once more, so that the saved file contains restored annotations.
        testEdits().history.undo();
        QVERIFY(doc.engine.savePdf().has_value());
        QVERIFY(qpdfAccepts(file));
        // The arrow is listed before its box and has no text of its own.
        QCOMPARE(texts(doc), (QStringList{"Line:", "FreeText:Hello\nWorld"}));
    }

    // The text goes to the box that was opened, wherever it is by then: the
    // other box at the clicked spot keeps its own text, also on Delete.
    void editActsOnTheOpenedBox() {
        Document doc(path("o.pdf"));
        QPdfView& item = doc.item();
        const QPointF spot(110, 100);
        // This box spans x 100 to 230 and the next one x 90 to 220, both y 93 to 107, so the
        // clicked spot (110, 100) lies in both.
        const AnnotRef opened =
            textBox::insert(item.page, PagePoint(100, 100), "first", std::nullopt);
        const AnnotRef under =
            textBox::insert(item.page, PagePoint(90, 100), "under", std::nullopt);
        QSignalSpy requests(item.eh, &EventHelper::requestTextInput);
        QVERIFY(item.openTextBoxForEdit(PagePoint(spot)));
        // Dragged away while its text is being typed.
        textBox::moveWithArrow(opened, QPointF(200, 300));
        // By now the clicked spot holds just the other box. Finding the target by position again
        // would change the wrong text.
        item.textInputReceived(lastRequest(requests), "changed");
        QCOMPARE(pa::contents(opened), QString("changed"));
        QCOMPARE(pa::contents(under), QString("under"));
        // The drag was not recorded, so this undo takes back the text and leaves the box where it
        // was dragged.
        testEdits().history.undo();
        QCOMPARE(pa::contents(opened), QString("first"));

        QVERIFY(item.openTextBoxForEdit(PagePoint(spot + QPointF(200, 300))));
        // Puts the box back on top of the other one before the empty answer, so a deletion by
        // position could hit either of them.
        textBox::moveWithArrow(opened, QPointF(-200, -300));
        item.textInputReceived(lastRequest(requests), QString());
        QVERIFY(!opened.isValid());
        QCOMPARE(pa::contents(under), QString("under"));
    }

    // Another program's sticky note gets its new text where it is: only a
    // text box is sized to its text. Undo and redo keep it in place too.
    void stickyNoteStaysInPlace() {
        Document doc(path("s.pdf"));
        QPdfView& item = doc.item();
        pa::Snapshot note;
        note.type = pa::Type::Text;
        note.rect = QRectF(300, 122, 20, 20);
        note.contents = "sticky";
        // The note is built from a snapshot and not through textBox, as an annotation of foreign
        // origin would be.
        const AnnotRef sticky = pa::restore(item.page, note);
        // Later checks compare with the rectangle as it reads back from the annotation, not with
        // the one asked for above.
        const QRectF before = pa::rect(sticky);
        answerEdit(item, QPointF(310, 130), "a much longer text than the note had");
        QCOMPARE(pa::contents(sticky), QString("a much longer text than the note had"));
        QCOMPARE(pa::rect(sticky), before);
        testEdits().history.undo();
        QCOMPARE(pa::contents(sticky), QString("sticky"));
        QCOMPARE(pa::rect(sticky), before);
        testEdits().history.redo();
        QCOMPARE(pa::rect(sticky), before);
    }

    // A moved box takes its arrow along: the arrow keeps the spot it points at
    // and ends at the box again; undo and redo move both.
    void moveWithArrow() {
        const QString file = path("m.pdf");
        Document doc(file);
        QPdfView& item = doc.item();
        const AnnotRef box = newBox(item, QPointF(50, 50), QPointF(100, 100), "Hello");
        const AnnotRef arrow = annotEdit::correspondingAnnot(box);
        const QPointF delta(100, 200);
        textBox::moveWithArrow(box, delta);
        // Moving and recording are separate steps: without this call the undo below would meet the
        // creation of the box instead of its move.
        historyEntries::recordMove(testEdits().history, box, delta);
        QCOMPARE(pa::rect(box), QRectF(200, 293, 130, 14));
        QCOMPARE(annotEdit::correspondingAnnot(box), arrow);
        // The spot stays at (50, 50). It is still above and left of the moved box, so the arrow
        // ends at the new top-left corner, (200, 293).
        QVERIFY(near(pa::lineStart(arrow), QPointF(50, 50)));
        QVERIFY(near(pa::lineEnd(arrow), QPointF(200, 293)));
        QVERIFY(!pa::boxBorder(box).isEmpty());
        testEdits().history.undo();
        QCOMPARE(pa::rect(box), QRectF(100, 93, 130, 14));
        QVERIFY(near(pa::lineEnd(arrow), QPointF(100, 93)));
        testEdits().history.redo();
        QCOMPARE(pa::rect(box), QRectF(200, 293, 130, 14));
        QVERIFY(doc.engine.savePdf().has_value());
        QVERIFY(qpdfAccepts(file));
        const QImage img = popplerPage(file, 1, 144);
        QVERIFY(anyIn(img, QRectF(220, 292.5, 60, 1), 2, isBlueish));
        // The old place of the top border must be empty. The arrow crosses this height near x 76,
        // outside the strip from 120 to 180.
        QVERIFY(!anyIn(img, QRectF(120, 92.5, 60, 1), 2, isBlueish));
    }

    // Redo brings back the same arrow whatever gestures happened since.
    void redoKeepsTheArrow() {
        Document doc(path("r.pdf"));
        QPdfView& item = doc.item();
        newBox(item, QPointF(50, 50), QPointF(100, 100), "Hello");
        testEdits().history.undo();
        QVERIFY(doc.annots().empty());
        // Another gesture leaves other points behind.
        TextBoxGesture(item, PagePoint(QPointF(300, 300)), TextRequest::Kind::NewBox)
            .finish(PageInput::at(PagePoint(QPointF(300, 300))));
        testEdits().history.redo();
        // Redo creates the annotations anew, so the box is found by position. Its arrow must start
        // at the original (50, 50), not at the later gesture's (300, 300).
        const AnnotRef box = annotEdit::annotAtPos(item.page, PagePoint(QPointF(110, 100)));
        const AnnotRef arrow = annotEdit::correspondingAnnot(box);
        QVERIFY(arrow.isValid());
        QVERIFY(near(pa::lineStart(arrow), QPointF(50, 50)));
        testEdits().history.undo();
        QVERIFY(doc.annots().empty());
    }

    void staleEntries_data() {
        QTest::addColumn<QString>("event");
        QTest::newRow("erased") << "erase";
        QTest::newRow("page deleted") << "deletePage";
        QTest::newRow("other document") << "reload";
        QTest::newRow("saved") << "save";
    }
    // Undo and redo after the box's annotation or page went away do nothing
    // and say so in one line; after a save they act on the same box. Nothing
    // else on the page is ever touched.
    void staleEntries() {
        QFETCH(QString, event);
        const QString file = path("s.pdf");
        Document doc(file, 2);
        QPdfView& item = doc.item(1);
        // One bystander shares the page with the box and the other is on the first page, so an
        // undo that hits the wrong annotation or the wrong page shows up.
        const AnnotRef keep = pa::createInk(doc.engine.getPage(1), {{QPointF(400, 400)}});
        const AnnotRef other = pa::createInk(doc.engine.getPage(0), {{QPointF(400, 400)}});
        const AnnotRef box = newBox(item, QPointF(50, 50), QPointF(100, 100), "Hello");
        const AnnotRef arrow = annotEdit::correspondingAnnot(box);
        // The event acts directly on the annotation or the engine, so the newest history entry is
        // still the creation of the box.
        if (event == "erase")
            annotEdit::deleteAnnot(box);
        else if (event == "deletePage")
            QVERIFY(doc.engine.deletePage(1));
        else if (event == "reload")
            doc.engine.openPdf(file);
        else
            QVERIFY(doc.engine.savePdf().has_value());

        // Capturing starts after the event, so the lines counted below come from undo and redo.
        quirn::test::StdoutCapture out;
        testEdits().history.undo();
        if (event == "save") {
            QVERIFY(out.lines().isEmpty());
            QVERIFY(!doc.engine.annotExists(box) && !doc.engine.annotExists(arrow));
            QVERIFY(doc.engine.annotExists(keep));
            testEdits().history.redo();
            // Three annotations are the bystander ink, the box and its arrow; after the undo the
            // ink is left alone.
            QCOMPARE(int(doc.annots(1).size()), 3);
            testEdits().history.undo();
            QCOMPARE(int(doc.annots(1).size()), 1);
        } else if (event == "erase") {
            // The page is still there: redo makes the box anew, undo removes that one.
            QCOMPARE(out.lines().size(), 1);
            testEdits().history.redo();
            QCOMPARE(int(doc.annots(1).size()), 3);
            testEdits().history.undo();
            QCOMPARE(int(doc.annots(1).size()), 1);
            QCOMPARE(out.lines().size(), 1);
        } else {
            // The captured lines add up: one for this undo, then one each for the redo and the
            // second undo, 3 in total.
            QCOMPARE(out.lines().size(), 1);
            testEdits().history.redo();
            testEdits().history.undo();
            QCOMPARE(out.lines().size(), 3);
        }
        // After a reload the references taken earlier belong to the document that was replaced, so
        // they are not checked.
        if (event != "reload") {
            QVERIFY(doc.engine.annotExists(other));
            QCOMPARE(int(doc.annots(0).size()), 1);
        }
        // The ink on the box's page disappears with a deleted page, and the save case has checked
        // it above, which leaves this case.
        if (event == "erase")
            QVERIFY(doc.engine.annotExists(keep));
    }
};

QUIRN_TEST_MAIN(TestTextBox)
#include "test_textbox.moc"
