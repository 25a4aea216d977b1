/*
 * Checks how annotations are found by point and by object number, and how a text box is tied to
 * its arrow. The tie is plain text: the box's subject holds the object number of a Line,
 * correspondingAnnot resolves it, and deleteAnnot follows it and returns what it removed. The last
 * tests cover references whose annotation is gone and the signals a page item sends to mark a
 * box's corners. Every test that needs a document builds its own in a temporary directory.
 */
#include "QPdfView.h"
#include "annotEdit.h"
#include "editorFixtures.h"
#include "testmain.h"

#include <QSignalSpy>
#include <QTemporaryDir>

using namespace editorFixtures;
namespace pa = pdfAnnot;

// Finding annotations by position and by number, the box-arrow link, deletion
// with the link, and the corner marks.
class TestAnnotLookup : public QObject {
    Q_OBJECT

    QTemporaryDir* dir = nullptr;
    QString path(const QString& name) const { return dir->filePath(name); }

private slots:
    // Qt Test calls init and cleanup around every data row, so each row gets an empty directory
    // and can reuse a file name such as k.pdf. The path helper works only between the two calls,
    // while dir is set.
    void init() {
        dir = new QTemporaryDir();
        QVERIFY(dir->isValid());
    }
    void cleanup() {
        delete dir;
        dir = nullptr;
    }

    // The area tested spans x 100 to 230 and y 93 to 107, and its edges count as inside: y 107 is
    // a hit, y 107.1 is not.
    void pointInArea_data() {
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<bool>("inside");
        QTest::newRow("inside") << QPointF(150, 100) << true;
        QTest::newRow("top-left corner") << QPointF(100, 93) << true;
        QTest::newRow("right edge") << QPointF(230, 100) << true;
        QTest::newRow("bottom edge") << QPointF(150, 107) << true;
        QTest::newRow("left of it") << QPointF(99.9, 100) << false;
        QTest::newRow("below") << QPointF(150, 107.1) << false;
    }
    void pointInArea() {
        QFETCH(QPointF, point);
        QFETCH(bool, inside);
        QCOMPARE(annotEdit::pointInArea(PagePoint(point), QRectF(100, 93, 130, 14)), inside);
    }

    // Overlapping boxes: the first in page order wins; a set of points finds
    // each annotation once; a number finds its annotation.
    void lookUps() {
        Document doc(path("l.pdf"));
        QPdfView& item = doc.item();
        const PdfPage page = doc.engine.getPage(0);
        const AnnotRef first = pa::createFreeText(page, QRectF(100, 100, 100, 50), "first");
        const AnnotRef second = pa::createFreeText(page, QRectF(150, 120, 100, 50), "second");
        const AnnotRef ink = pa::createInk(page, {{QPointF(400, 400), QPointF(450, 420)}});
        // The first box covers (100, 100) to (200, 150) and the second (150, 120) to (250, 170).
        // The point (160, 130) is in both, so page order decides, while (240, 160) is only in the
        // second.
        QCOMPARE(annotEdit::annotAtPos(item.page, PagePoint(160, 130)), first);
        QCOMPARE(annotEdit::annotAtPos(item.page, PagePoint(240, 160)), second);
        QVERIFY(!annotEdit::annotAtPos(item.page, PagePoint(10, 10)).isValid());
        // The points reach the second box before the first and touch the first twice, yet the
        // result is in page order without repeats. The point (10, 10) hits nothing and adds no
        // invalid entry, and (425, 410) is the middle of the ink stroke.
        const auto hits = annotEdit::annotsAtPoints(
            item.page, {PagePoint(10, 10), PagePoint(240, 160), PagePoint(160, 130),
                        PagePoint(161, 131), PagePoint(425, 410)});
        QCOMPARE(hits, (std::vector<AnnotRef>{first, second, ink}));
        QCOMPARE(annotEdit::annotWithXref(item.page, ink.objectNumber()), ink);
        // An unknown number gives an invalid reference, which callers have to test for.
        QVERIFY(!annotEdit::annotWithXref(item.page, 99999).isValid());
    }

    void links_data() {
        QTest::addColumn<QString>("owner");   // kind of the annotation deleted
        QTest::addColumn<QString>("target");  // kind its subject names
        QTest::addColumn<QString>("subject"); // "#" stands for the target's number
        QTest::addColumn<bool>("linked");
        QTest::newRow("box to its arrow") << "FreeText"
                                          << "Line"
                                          << "#" << true;
        QTest::newRow("ink naming a line") << "Ink"
                                           << "Line"
                                           << "#" << false;
        QTest::newRow("box naming a box") << "FreeText"
                                          << "FreeText"
                                          << "#" << false;
        QTest::newRow("box naming an ink") << "FreeText"
                                           << "Ink"
                                           << "#" << false;
        QTest::newRow("line naming a box") << "Line"
                                           << "FreeText"
                                           << "#" << false;
        QTest::newRow("subject 0") << "FreeText"
                                   << "Line"
                                   << "0" << false;
        // If the target's number is 12, the subject becomes "12a": the leading digits alone must
        // not make a link.
        QTest::newRow("not a number") << "FreeText"
                                      << "Line"
                                      << "#a" << false;
        QTest::newRow("empty") << "FreeText"
                               << "Line"
                               << "" << false;
    }
    // Only a box's subject naming a Line links: deleting a note another
    // program wrote, whose subject happens to be another annotation's
    // number, leaves that annotation alone.
    void links() {
        QFETCH(QString, owner);
        QFETCH(QString, target);
        QFETCH(QString, subject);
        QFETCH(bool, linked);
        Document doc(path("k.pdf"));
        const PdfPage page = doc.engine.getPage(0);
        // Any kind other than Line and Ink becomes a text box. The different y values keep the
        // three annotations of a row apart.
        auto make = [&](const QString& kind, double y) {
            if (kind == "Line")
                return pa::createLine(page, QPointF(50, y), QPointF(90, y + 20));
            if (kind == "Ink")
                return pa::createInk(page, {{QPointF(50, y), QPointF(90, y + 20)}});
            return pa::createFreeText(page, QRectF(50, y, 100, 20), kind + " note");
        };
        const AnnotRef targetRef = make(target, 100);
        // No subject names this line, so it must survive in every row, also when the owner takes
        // its linked arrow along.
        const AnnotRef bystander = make("Line", 300);
        const AnnotRef ownerRef = make(owner, 200);
        // Only "#" is replaced, so the subjects "0" and "" reach the annotation unchanged.
        pa::setSubject(ownerRef,
                       QString(subject).replace("#", QString::number(targetRef.objectNumber())));
        // Has to be asked before the deletion, since the owner's subject can't be followed once
        // the owner is gone.
        QCOMPARE(annotEdit::correspondingAnnot(ownerRef).isValid(), linked);
        const auto removed = annotEdit::deleteAnnot(ownerRef);
        // Two removed means the owner and its arrow; an unlinked owner is the only one removed.
        QCOMPARE(removed.size(), linked ? 2 : 1);
        QVERIFY(!doc.engine.annotExists(ownerRef));
        QCOMPARE(doc.engine.annotExists(targetRef), !linked);
        QVERIFY(doc.engine.annotExists(bystander));
    }

    // Deleting the arrow alone keeps the box and its subject; deleting the box
    // then deletes nothing else. Both deletions survive a save.
    void deleteArrowAlone() {
        const QString file = path("a.pdf");
        Document doc(file);
        const PdfPage page = doc.engine.getPage(0);
        const AnnotRef arrow = pa::createLine(page, QPointF(50, 50), QPointF(100, 93));
        const AnnotRef box = pa::createFreeText(page, QRectF(100, 93, 130, 14), "box");
        pa::setSubject(box, QString::number(arrow.objectNumber()));
        const AnnotRef other = pa::createLine(page, QPointF(300, 300), QPointF(400, 400));
        // The link runs one way, from box to arrow: deleting the line does not take the box that
        // names it.
        QCOMPARE(annotEdit::deleteAnnot(arrow).size(), 1);
        // The subject still holds the number of the deleted line. The lookup must therefore notice
        // that no such annotation is left, and the box's own deletion below must count one, not
        // two.
        QCOMPARE(pa::subject(box), QString::number(arrow.objectNumber()));
        QVERIFY(!annotEdit::correspondingAnnot(box).isValid());
        QCOMPARE(annotEdit::deleteAnnot(box).size(), 1);
        QVERIFY(doc.engine.savePdf().has_value());
        QVERIFY(qpdfAccepts(file));
        pdfEngine reader;
        reader.openPdf(file);
        // A second engine reads the file, so this sees what was written and not the state in
        // memory. The untouched line is recognised by its object number, which the save keeps.
        const auto left = reader.annotations(reader.getPage(0));
        QCOMPARE(int(left.size()), 1);
        QCOMPARE(left[0].objectNumber(), other.objectNumber());
    }

    // A reference that is gone: nothing is deleted, no crash, nothing found.
    void goneReference() {
        Document doc(path("g.pdf"));
        QPdfView& item = doc.item();
        const AnnotRef box =
            pa::createFreeText(doc.engine.getPage(0), QRectF(100, 93, 130, 14), "box");
        QCOMPARE(annotEdit::deleteAnnot(box).size(), 1);
        quirn::test::StdoutCapture out;
        // The same reference is used again after its annotation is gone: the result is an empty
        // list, not an error.
        QCOMPARE(annotEdit::deleteAnnot(box).size(), 0);
        QVERIFY(!annotEdit::correspondingAnnot(box).isValid());
        QSignalSpy corners(item.eh, &EventHelper::addIndicatorPoint);
        item.visualizeCorners(box);
        QCOMPARE(corners.size(), 0);
    }

    void corners() {
        Document doc(path("c.pdf"));
        QPdfView& item = doc.item();
        const AnnotRef box =
            pa::createFreeText(doc.engine.getPage(0), QRectF(100.7, 93.4, 129.5, 14), "box");
        QSignalSpy added(item.eh, &EventHelper::addIndicatorPoint);
        QSignalSpy removed(item.eh, &EventHelper::deleteLastIndicatorPoint);
        item.visualizeCorners(box);
        QCOMPARE(added.size(), 4);
        // The marks come in the order top left, top right, bottom left, bottom right, as whole
        // numbers although the box has fractions. They lie 133 apart across and 18 down, around a
        // box of 129.5 by 14.
        QCOMPARE(added[0], (QVariantList{94, 87}));
        QCOMPARE(added[1], (QVariantList{227, 87}));
        QCOMPARE(added[2], (QVariantList{94, 105}));
        QCOMPARE(added[3], (QVariantList{227, 105}));
        item.removeVisualCorners();
        // Each signal takes away only the last mark, so removal needs as many as were added.
        QCOMPARE(removed.size(), 4);
    }
};

QUIRN_TEST_MAIN(TestAnnotLookup)
#include "test_annotlookup.moc"
