/*
 * Gives FreeText annotations the look of a page drawn by Qt and checks that this look holds
 * through page updates, saves, reopening and moves, together with a private flag. The checks rest
 * on colour: MuPDF's own appearance for these annotations has a red fill and the drawn page is
 * black on white, so red pixels mean the old look came back. The tests go by the engine's
 * rendering and by what qpdf, pdftotext and poppler make of the saved file.
 */
#include "engineFixtures.h"
#include "pdfAnnot.h"
#include "pdfAppearance.h"
#include "pdfEngine.h"
#include "testmain.h"

#include <QBuffer>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

using namespace fixtures;

namespace {

// A one-page PDF as the program's renderers write it: a big line over a small
// one, both as embedded-font text.
QByteArray twoSizePage(const QSizeF& points) {
    // The writer sends the PDF into memory, and the bytes are complete only after painter.end()
    // has closed the document.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // At 72 dots per inch one painter unit is one point, so the positions and pixel sizes below
    // are in points too.
    writer.setResolution(72);
    // ExactMatch keeps Qt from swapping a nearby standard paper size for the size asked for.
    writer.setPageSize(QPageSize(points, QPageSize::Point, QString(), QPageSize::ExactMatch));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    painter.fillRect(QRectF(QPointF(0, 0), points), Qt::white);
    QFont big(QStringLiteral("DejaVu Sans"));
    // 24 against 8 for the small line is a ratio of three, which leaves room for the tests' demand
    // that the first band be more than twice as tall.
    big.setPixelSize(24);
    painter.setFont(big);
    // The y value is the baseline: 26 and 48 put the lines apart, with blank rows between them.
    painter.drawText(QPointF(4, 26), QStringLiteral("Heading"));
    QFont small(QStringLiteral("DejaVu Sans"));
    small.setPixelSize(8);
    painter.setFont(small);
    painter.drawText(QPointF(4, 48), QStringLiteral("tiny body words"));
    painter.end();
    return buffer.data();
}

// The wanted rectangle is cut to the image, so callers may pass one larger than the page. If
// nothing is left, no pixel is looked at and the answer is false.
bool hasRed(const QImage& image, const QRect& wanted) {
    const QRect area = wanted & image.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // White fails on its green and blue and black on its red; the margins still accept a
            // red that is slightly off.
            if (c.red() > 200 && c.green() < 80 && c.blue() < 80)
                return true;
        }
    return false;
}

} // namespace

// Appearances written from a PDF page: kept by MuPDF, saved, and read alike
// by poppler.
class TestPdfAppearance : public QObject {
    Q_OBJECT

    QTemporaryDir* dir = nullptr;

    QString path(const QString& name) const { return dir->filePath(name); }

    // The engine's own rendering of the page (MuPDF regenerating the
    // appearance would bring back the red fill of the FreeText).
    static QImage engineImage(pdfEngine& engine) {
        // RGB32 has no alpha channel, so pixelColor gives plain opaque colours to compare.
        return pdfEngine::getQImage(engine.renderPixmap(0)).convertToFormat(QImage::Format_RGB32);
    }

private slots:
    // Qt Test calls this before each test function and again for each data row, so rows that use
    // the same file name do not meet.
    void init() {
        dir = new QTemporaryDir();
        QVERIFY(dir->isValid());
    }
    void cleanup() {
        delete dir;
        dir = nullptr;
    }

    void appearanceSurvivesSaving_data() {
        QTest::addColumn<int>("rotate");
        QTest::addColumn<bool>("incremental");
        QTest::addColumn<bool>("cleanup");
        QTest::newRow("incremental") << 0 << true << false;
        QTest::newRow("full save, cleaned") << 0 << false << true;
        QTest::newRow("full save") << 0 << false << false;
        QTest::newRow("rotated page, incremental") << 90 << true << false;
    }
    void appearanceSurvivesSaving() {
        QFETCH(int, rotate);
        QFETCH(bool, incremental);
        // This local hides the cleanup() slot of the same name within the function.
        QFETCH(bool, cleanup);
        const QString file = path("a.pdf");
        const QRectF rect(100, 100, 150, 60);
        {
            // The block ends the engine's life before other programs and a second engine read the
            // file.
            pdfEngine engine;
            makeOpened(engine, file, 1, rotateFirstPage(rotate));
            // Whole-file saves, as a document that takes no appended update gets.
            auto save = [&] {
                // A failed savePdf gives an empty optional, which becomes false here and fails the
                // QVERIFY around the call.
                if (incremental)
                    return engine.savePdf(cleanup).has_value();
                engine.overwritePdf(cleanup);
                return true;
            };
            // The annotation's text differs from the words in the new look, so the checks below
            // can tell which of the two was read.
            const AnnotRef box =
                addFreeText(engine.getPage(0), QStringLiteral("source words"), rect);
            // The source page has the size of the annotation, 150 by 60, so the look fits without
            // being stretched.
            pdfAppearance::setFromPdf(box, twoSizePage(QSizeF(150, 60)));
            // Updating and reloading the page keeps the appearance.
            pdf_page* p = EngineAccess::page(engine.getPage(0));
            mu([&] { pdf_update_page(muContext(), p); });
            QVERIFY(!hasRed(engineImage(engine), QRect(0, 0, 595, 842)));
            QVERIFY(save());
            QVERIFY(!hasRed(engineImage(engine), QRect(0, 0, 595, 842)));
            // A second save after the reopen writes it once more unchanged.
            QVERIFY(save());
        }
        const QString saved = file;
        QVERIFY2(qpdfAccepts(saved), qPrintable(runTool("qpdf", {"--check", saved}).output));

        pdfEngine reopened;
        reopened.openPdf(saved);
        QCOMPARE(annotText(reopened.annotations(reopened.getPage(0)).at(0)),
                 QString("source words"));
        // The square of 842 covers the page both upright and turned, where it is shown 842 wide
        // and 595 high.
        QVERIFY(!hasRed(engineImage(reopened), QRect(0, 0, 842, 842)));

        const ToolResult text = runTool("pdftotext", {"-layout", saved, "-"});
        QVERIFY2(text.output.contains("Heading") && text.output.contains("tiny body words"),
                 qPrintable(text.output));
        // The annotation still holds these words, as compared above, but they must not be part of
        // what the page shows.
        QVERIFY(!text.output.contains("source words"));

        // Poppler shows the appearance where the annotation is, the big line
        // taller than the small one; on the turned page too (annotation
        // rectangles are given as the page is shown), so the text is upright.
        const int scale = 4;
        // 72 * 4 = 288 dots per inch makes four pixels of one point.
        const QImage image = popplerPage(saved, 1, 72 * scale);
        QCOMPARE(image.width(), (rotate ? 842 : 595) * scale);
        // Eight pixels, or two points, are left out on each side so that the edge does not count
        // as ink: x starts at 100 * 4 + 8 = 408 and the width is 150 * 4 - 16 = 584.
        const QRect inner(int(rect.left()) * scale + 8, int(rect.top()) * scale + 8,
                          int(rect.width()) * scale - 16, int(rect.height()) * scale - 16);
        QVERIFY(!hasRed(image, inner));
        // The two lines of text should come out as two separate bands of ink, the heading first.
        // Sideways text would not split this way.
        const auto bands = inkBands(image, inner);
        QCOMPARE(bands.size(), 2);
        QVERIFY2(bands[0].second > 2 * bands[1].second,
                 qPrintable(QString("%1 vs %2").arg(bands[0].second).arg(bands[1].second)));
    }

    // Moving keeps the look and fits it to the moved rectangle, on a turned
    // page too; the look survives the save after the move.
    void movingKeepsTheLook_data() {
        QTest::addColumn<int>("rotate");
        QTest::newRow("upright") << 0;
        QTest::newRow("turned") << 90;
    }
    void movingKeepsTheLook() {
        QFETCH(int, rotate);
        const QString file = path("m.pdf");
        pdfEngine engine;
        makeOpened(engine, file, 1, rotateFirstPage(rotate));
        const AnnotRef box = addFreeText(engine.getPage(0), QStringLiteral("source words"),
                                         QRectF(100, 100, 150, 60));
        pdfAppearance::setFromPdf(box, twoSizePage(QSizeF(150, 60)));
        // The point is an offset, not a new corner: 100 + 200 = 300 and 100 + 150 = 250, with the
        // size unchanged.
        pdfAnnot::move(box, QPointF(200, 150));
        QCOMPARE(pdfAnnot::rect(box), QRectF(300, 250, 150, 60));
        QVERIFY(!hasRed(engineImage(engine), QRect(0, 0, 842, 842)));
        QVERIFY(engine.savePdf().has_value());
        QVERIFY(qpdfAccepts(file));
        const int scale = 4;
        const QImage image = popplerPage(file, 1, 72 * scale);
        QVERIFY(!hasRed(image, image.rect()));
        const QRect inner(300 * scale + 8, 250 * scale + 8, 150 * scale - 16, 60 * scale - 16);
        const auto bands = inkBands(image, inner);
        QCOMPARE(bands.size(), 2);
        QVERIFY(bands[0].second > 2 * bands[1].second);
        // Nothing may remain drawn at the old place.
        QVERIFY(
            inkBands(image, QRect(100 * scale, 100 * scale, 150 * scale, 60 * scale)).isEmpty());
    }

    void badBytesLeaveTheAppearanceAlone_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("no PDF") << QByteArray("not a pdf at all");
    }
    void badBytesLeaveTheAppearanceAlone() {
        QFETCH(QByteArray, bytes);
        pdfEngine engine;
        makeOpened(engine, path("b.pdf"));
        const AnnotRef box = addFreeText(engine.getPage(0), QStringLiteral("text"));
        // Both inputs must be refused before the annotation is touched, which the red fill below
        // confirms.
        VERIFY_THROWS(std::exception, pdfAppearance::setFromPdf(box, bytes));
        // Still MuPDF's own appearance with its red fill.
        QVERIFY(hasRed(engineImage(engine), QRect(72, 72, 200, 60)));
        QVERIFY(engine.savePdf().has_value());
        QVERIFY(qpdfAccepts(path("b.pdf")));
    }

    void deletedAnnotationIsRefused() {
        pdfEngine engine;
        makeOpened(engine, path("d.pdf"));
        const AnnotRef box = addFreeText(engine.getPage(0), QStringLiteral("text"));
        // The handle outlives its annotation from here on; setting a look, setting a flag and
        // reading one must all refuse it.
        QVERIFY(EngineAccess::deleteAnnot(box));
        VERIFY_THROWS(StaleHandleError, pdfAppearance::setFromPdf(box, twoSizePage({100, 50})));
        VERIFY_THROWS(StaleHandleError, pdfAppearance::setPrivateFlag(box, "QuirnTest", true));
        VERIFY_THROWS(StaleHandleError, pdfAppearance::privateFlag(box, "QuirnTest"));
    }

    // The flag is saved, read back, removed, and never disturbs the look.
    void privateFlagRoundTrip() {
        const QString file = path("f.pdf");
        {
            pdfEngine engine;
            makeOpened(engine, file);
            const AnnotRef box = addFreeText(engine.getPage(0), QStringLiteral("text"));
            // A second annotation without the flag shows that the flag belongs to one annotation
            // and not to the page or document.
            const AnnotRef plain =
                addFreeText(engine.getPage(0), QStringLiteral("other"), QRectF(72, 300, 100, 40));
            pdfAppearance::setFromPdf(box, twoSizePage(QSizeF(200, 60)));
            pdfAppearance::setPrivateFlag(box, "QuirnTest", true);
            QVERIFY(pdfAppearance::privateFlag(box, "QuirnTest"));
            QVERIFY(!pdfAppearance::privateFlag(plain, "QuirnTest"));
            QVERIFY(engine.savePdf().has_value());
        }
        pdfEngine engine;
        engine.openPdf(file);
        // Handles are fetched anew because this is another engine. The flagged annotation was
        // added first and is expected at index 0.
        const std::vector<AnnotRef> annots = engine.annotations(engine.getPage(0));
        QCOMPARE(int(annots.size()), 2);
        QVERIFY(pdfAppearance::privateFlag(annots[0], "QuirnTest"));
        QVERIFY(!pdfAppearance::privateFlag(annots[1], "QuirnTest"));
        QVERIFY(!hasRed(engineImage(engine), QRect(72, 72, 200, 60)));
        // Removing the flag is checked on the reopened document, and the look is checked again
        // after a further save.
        pdfAppearance::setPrivateFlag(annots[0], "QuirnTest", false);
        QVERIFY(!pdfAppearance::privateFlag(annots[0], "QuirnTest"));
        QVERIFY(engine.savePdf().has_value());
        QVERIFY(qpdfAccepts(file));
        QVERIFY(!hasRed(engineImage(engine), QRect(72, 72, 200, 60)));
    }
};

QUIRN_TEST_MAIN(TestPdfAppearance)
#include "test_pdfappearance.moc"
