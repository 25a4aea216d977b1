/*
 * Drives pdfEngine through page moves, text lookup and image placement, and compares its own
 * answers with what other tools read from the saved PDF. A test gets a fresh temporary directory
 * and its own engine, loads or creates a document, makes its change and, where the file matters,
 * saves before calling qpdf, pdfinfo or poppler. That order is needed because those tools see only
 * the file, while handles and engine rendering show the state in memory. Raw page content counts y
 * from the bottom of the page, whereas the engine's rectangles and the sampled pixels count from
 * the top.
 */
#include "../view/pdfFixtures.h"
#include "engineFixtures.h"
#include "pdfEngine.h"
#include "testmain.h"

#include <QImage>
#include <QLineF>
#include <QPainter>
#include <QTemporaryDir>

using namespace fixtures;
using quirn::test::rawPdf;
using quirn::test::textLine;

using Baselines = QVector<QVector<QLineF>>;
// QTest columns and QFETCH carry values in a QVariant, so the nested vector must be a known
// metatype. The alias also keeps the template brackets out of the macros.
Q_DECLARE_METATYPE(Baselines)

namespace {

// Each channel may differ by up to 7, which leaves room for colour conversion and image
// compression: 248 passes for 255, 247 does not. Alpha is not compared, so this suits only pixels
// already drawn onto a page.
bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) < 8 && std::abs(a.green() - b.green()) < 8 &&
           std::abs(a.blue() - b.blue()) < 8;
}

// Something like a screenshot: flat areas, bars and lines of "text".
QImage screenshotLike(int width, int height, bool withAlpha) {
    // The alpha variant starts fully transparent, so the gaps between the bars stay see-through;
    // the opaque one starts light grey.
    QImage image(width, height, withAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(withAlpha ? Qt::transparent : QColor(240, 240, 240));
    QPainter painter(&image);
    painter.fillRect(0, 0, width, 40, QColor(40, 60, 120));
    // Bars are 9 high and start every 18 rows. Their place, length and colour come from y alone,
    // so each run gives the same pixels and the same compressed size. At width 1000 and y 60 the
    // bar starts at 20 + 420 % 40 = 40 and is 500 + 780 % 333 = 614 wide. The width must be at
    // least 3, or the modulo divides by zero.
    for (int y = 60; y < height; y += 18)
        painter.fillRect(20 + (y * 7) % 40, y, width / 2 + (y * 13) % (width / 3), 9,
                         QColor((y * 3) % 200, 90, 160));
    return image;
}

} // namespace

// Moving pages, searching page text and images placed into page content,
// each checked in the written file by qpdf and poppler.
class TestEngineContent : public QObject {
    Q_OBJECT

    QTemporaryDir* dir = nullptr;
    // Valid only between init and cleanup, while dir points to a directory.
    QString path(const QString& name) const { return dir->filePath(name); }

    // Returns a null string when the write fails, because QVERIFY leaves with a plain return and
    // so cannot be used in a function that returns a value.
    QString writeRaw(const QString& name, const QByteArray& bytes) {
        const QString file = path(name);
        if (!writeBytes(file, bytes))
            return QString();
        return file;
    }

private slots:
    // Qt Test runs this before each data row, not just once per test, so rows that use the same
    // file name do not meet.
    void init() {
        dir = new QTemporaryDir();
        QVERIFY(dir->isValid());
    }
    // Runs after a failed row too. The engine is local to the test and is gone by now, so nothing
    // of it still uses the directory when it is removed.
    void cleanup() {
        delete dir;
        dir = nullptr;
    }

    // In the order column the position is the new page index and the digit the old one. The target
    // is the index the page has afterwards: moving 0 to 3 lets the others close up first and gives
    // "1230". Moving 1 down and 2 up swap the same two pages, hence the equal results.
    void movePage_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("order");
        QTest::newRow("first to last") << 0 << 3 << "1230";
        QTest::newRow("last to first") << 3 << 0 << "3012";
        QTest::newRow("one down") << 1 << 2 << "0213";
        QTest::newRow("one up") << 2 << 1 << "0213";
        QTest::newRow("same place") << 2 << 2 << "0123";
    }

    // Annotations travel with their page, handles follow, and the saved file
    // holds the pages in the new order.
    void movePage() {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, order);
        const QString file = path("move.pdf");
        pdfEngine engine;
        // Each page carries its old number as annotation text, which is what identifies it in the
        // saved file.
        makeOpened(engine, file, 4, [](pdfEngine& maker) {
            for (int i = 0; i < 4; ++i)
                addFreeText(maker.getPage(i), QString::number(i));
        });
        // Taken before the move, so that the checks below see whether existing handles are
        // renumbered.
        QList<PdfPage> handles;
        for (int i = 0; i < 4; ++i)
            handles << engine.getPage(i);
        // Moving a page to its own place counts as success as well.
        QVERIFY(engine.movePage(from, to));
        QCOMPARE(handles[from].number(), to);
        QVERIFY(engine.savePdf().has_value());
        QString found;
        for (const QStringList& texts : annotationTexts(file))
            found += texts.join("");
        QCOMPARE(found, order);
        QVERIFY(qpdfAccepts(file));
        QCOMPARE(pdfinfoField(file, "Pages"), QString("4"));
        // Checked after the save, so the handles must outlast it. With "1230" the digit 0 stands
        // at index 3, so the first handle must now report 3.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(handles[i].number(), order.indexOf(QString::number(i)));
    }

    void moveOutOfRangeChangesNothing() {
        pdfEngine engine;
        engine.newPdf(path("range.pdf"));
        // A new document has one page, so index 1 is the first one past the end.
        QVERIFY(!engine.movePage(0, 1));
        QVERIFY(!engine.movePage(-1, 0));
        QCOMPARE(engine.pageCount(), 1);
    }

    // A page that inherited its size from one page-tree node keeps it under
    // another node.
    void movedPageKeepsInheritedSize() {
        const QString file = writeRaw("tree.pdf", rawPdf({"", "", "", ""}, true));
        pdfEngine engine;
        engine.openPdf(file);
        QCOMPARE(engine.getPageSize(0), QSizeF(300, 300));
        QCOMPARE(engine.getPageSize(3), QSizeF(500, 400));
        // Call the pages a b c d, with a from the 300 x 300 node and d from the 500 x 400 node.
        // This move gives b c d a, and the next one takes d from index 2 to the front: d b c a. A
        // page that merely changed parents would take on the size of its new node.
        QVERIFY(engine.movePage(0, 3));
        QCOMPARE(engine.getPageSize(3), QSizeF(300, 300));
        QVERIFY(engine.movePage(2, 0)); // a page of the second node to the first
        QCOMPARE(engine.getPageSize(0), QSizeF(500, 400));
        QVERIFY(engine.savePdf().has_value());
        QVERIFY(qpdfAccepts(file));
        QCOMPARE(pdfinfoField(file, "Pages"), QString("4"));
        const ToolResult sizes = runTool("pdfinfo", {"-f", "1", "-l", "4", file});
        QVERIFY(sizes.output.contains(QRegularExpression("Page\\s+1 size:\\s+500 x 400")));
        QVERIFY(sizes.output.contains(QRegularExpression("Page\\s+4 size:\\s+300 x 300")));
    }

    void search_data() {
        QTest::addColumn<QString>("needle");
        QTest::addColumn<QList<int>>("pages");
        QTest::newRow("one page") << "xylophonist" << QList<int>{2};
        QTest::newRow("any case") << "XyloPhonist" << QList<int>{2};
        QTest::newRow("several pages") << "harbour" << QList<int>{0, 3};
        // Page 1 draws "lazy" and "dog" as two separate lines, so a line break has to match the
        // space in the needle.
        QTest::newRow("across a line break") << "lazy dog" << QList<int>{1};
        // A run of spaces in the needle counts as one space.
        QTest::newRow("spaced needle") << "lazy   dog" << QList<int>{1};
        // The word is drawn by one TJ array in four strings. The numbers between them shift the
        // text by thousandths of the font size, at 12 points 0.24 right for -20 and 0.36 left for
        // 30, which is too little to count as a space.
        QTest::newRow("split into pieces") << "kerned word" << QList<int>{3};
        QTest::newRow("not words joined") << "harbourxylo" << QList<int>{};
        QTest::newRow("absent") << "zebra" << QList<int>{};
        // An empty needle is found nowhere, rather than on all pages.
        QTest::newRow("empty") << "" << QList<int>{};
    }

    void search() {
        QFETCH(QString, needle);
        QFETCH(QList<int>, pages);
        const QString file = writeRaw(
            "text.pdf", rawPdf({textLine("The harbour at dawn"),
                                textLine("the quick brown fox, lazy") + textLine("dog jumps", 120),
                                textLine("a xylophonist plays"),
                                "BT /F1 12 Tf 72 700 Td [(ker) -20 (ned) 30 ( wo) (rd)] TJ ET\n" +
                                    textLine("harbour", 300),
                                textLine("nothing here")}));
        pdfEngine engine;
        engine.openPdf(file);
        QList<int> found;
        for (int p = 0; p < engine.pageCount(); ++p)
            if (engine.pageContainsText(p, needle))
                found << p;
        QCOMPARE(found, pages);
    }

    // Each hit's parts as baselines: from the left to the right end of its
    // text, at the height of the text's baseline (page space).
    void textHits_data() {
        QTest::addColumn<QString>("needle");
        QTest::addColumn<Baselines>("hits");
        // Helvetica 12: "alpha" is 29.35 wide, "ALPHA" 39.35, "beta" 23.35
        // after "alpha " (32.69), "dog" 20.02.
        QTest::newRow("two hits, any case")
            << "alpha"
            << Baselines{{QLineF(72, 100, 101.35, 100)}, {QLineF(300, 500, 339.35, 500)}};
        // The left end is 72 + 32.69 = 104.69 and the right end 104.69 + 23.35 = 128.04.
        QTest::newRow("after a word") << "beta" << Baselines{{QLineF(104.69, 100, 128.04, 100)}};
        // One hit with two parts, since the match runs over two lines. The second starts at the
        // margin and ends at 72 + 20.02 = 92.02.
        QTest::newRow("across a line break")
            << "lazy dog" << Baselines{{QLineF(-1, 200, -1, 200), QLineF(72, 214, 92.02, 214)}};
        QTest::newRow("absent") << "zebra" << Baselines{};
        QTest::newRow("empty") << " " << Baselines{};
    }

    // The rectangles of a text's hits cover the words found, one per line of
    // a hit, in reading order.
    void textHits() {
        QFETCH(QString, needle);
        QFETCH(Baselines, hits);
        // The capitals are written at y 342 from the bottom; on a page 842 high that is the
        // baseline 500 expected from the top.
        const QString file = writeRaw(
            "hits.pdf",
            rawPdf({textLine("alpha beta", 100) + textLine("the quick lazy", 200) +
                    textLine("dog runs", 214) + "BT /F1 12 Tf 300 342 Td (ALPHA) Tj ET\n"}));
        pdfEngine engine;
        engine.openPdf(file);
        const std::vector<QVector<QRectF>> found = engine.textHits(0, needle);
        QCOMPARE(int(found.size()), hits.size());
        for (int h = 0; h < hits.size(); ++h) {
            QCOMPARE(found[size_t(h)].size(), hits[h].size());
            for (int i = 0; i < hits[h].size(); ++i) {
                const QRectF r = found[size_t(h)][i];
                // For a baseline at 100 the top must lie between 86 and 93 and the bottom from 100
                // to just under 105.
                const QLineF base = hits[h][i];
                const QString where = QString("hit %1 part %2: %3 %4 %5 %6")
                                          .arg(h)
                                          .arg(i)
                                          .arg(r.left())
                                          .arg(r.top())
                                          .arg(r.right())
                                          .arg(r.bottom());
                // Ends not given (-1) are only known to lie on the page.
                if (base.x1() >= 0)
                    QVERIFY2(std::abs(r.left() - base.x1()) < 1 &&
                                 std::abs(r.right() - base.x2()) < 1.5,
                             qPrintable(where));
                // This also holds for parts whose ends are not given, and the minimum width
                // rejects an empty or sliver rectangle.
                QVERIFY2(r.left() >= 0 && r.right() <= 595 && r.width() > 5, qPrintable(where));
                // From above the capitals to the descenders.
                QVERIFY2(r.top() < base.y1() - 7 && r.top() > base.y1() - 14 &&
                             r.bottom() >= base.y1() && r.bottom() < base.y1() + 5,
                         qPrintable(where));
            }
        }
    }

    // A page full of hits gives the first ones only, up to the cap.
    void textHitsAreCapped() {
        // 60 lines of ten words make 600 possible hits. The last baseline is 40 + 12 * 59 = 748,
        // so all of them are on the page.
        QString content;
        for (int line = 0; line < 60; ++line)
            content += textLine("ab ab ab ab ab ab ab ab ab ab", 40 + 12 * line);
        pdfEngine engine;
        engine.openPdf(writeRaw("many.pdf", rawPdf({content})));
        const auto all = engine.textHits(0, "ab");
        QCOMPARE(int(all.size()), pdfEngine::MAXHITSPERPAGE);
        QVERIFY(pdfEngine::MAXHITSPERPAGE < 600);
        // The last one kept is the last on the line the cap reaches.
        const int line = pdfEngine::MAXHITSPERPAGE / 10 - 1;
        QVERIFY(std::abs(all.back().first().bottom() - (40 + 12 * line)) < 5);
        // The caller can ask for fewer hits than the general cap.
        QCOMPARE(int(engine.textHits(0, "ab", 3).size()), 3);
    }

    void imageIsStoredCompressed_data() {
        QTest::addColumn<bool>("alpha");
        QTest::newRow("opaque") << false;
        QTest::newRow("with alpha") << true;
    }

    // A 1000 x 1000 screenshot adds far less than its 3 MB of pixels to an
    // incremental save, and shows where it was put, in MuPDF and in poppler.
    void imageIsStoredCompressed() {
        QFETCH(bool, alpha);
        const QString file = path("image.pdf");
        pdfEngine engine;
        engine.newPdf(file);
        engine.openPdf(file);
        const qint64 before = QFileInfo(file).size();
        QImage image = screenshotLike(1000, 1000, alpha);
        {
            // The inner block ends the painter before the image is handed to the engine.
            QPainter p(&image);
            p.fillRect(0, 0, 1000, 300, Qt::red);
            if (alpha) {
                // Under the default mode, painting with a transparent colour changes nothing.
                // Source mode replaces the pixels, alpha included.
                p.setCompositionMode(QPainter::CompositionMode_Source);
                p.fillRect(0, 700, 1000, 300, Qt::transparent);
            }
        }
        // 1000 pixels on 200 points make 5 pixels per point. The red band covers y 200 to 260 on
        // the page and the cleared band 340 to 400, which is why 220 and 390 are sampled below.
        engine.insertImage(engine.getPage(0), QRectF(100, 200, 200, 200), image);
        QVERIFY(engine.savePdf().has_value());
        // Only an appending save makes the growth of the file a measure of what the image costs.
        QVERIFY(engine.incremental());
        const qint64 added = QFileInfo(file).size() - before;
        QVERIFY2(added < 300 * 1024, qPrintable(QString("added %1 bytes").arg(added)));
        QVERIFY(qpdfAccepts(file));
        const QImage shown = popplerPage(file, 1);
        QVERIFY(!shown.isNull());
        QVERIFY(near(shown.pixelColor(150, 220), Qt::red));   // top band of the image
        QVERIFY(near(shown.pixelColor(150, 190), Qt::white)); // above it
        if (alpha) // transparent bottom band shows the page
            QVERIFY(near(shown.pixelColor(150, 390), Qt::white));
        const QImage mine = pdfEngine::getQImage(engine.renderPixmap(0));
        QVERIFY(near(mine.pixelColor(150, 220), Qt::red));
    }

    // Content that leaves a transformation in effect does not move the image;
    // its own drawing stays where it was.
    void imageIgnoresLeftoverTransformation() {
        const QString file = writeRaw(
            "cm.pdf",
            rawPdf({"0 0 1 rg 200 0 20 20 re f 2 0 0 2 0 0 cm 0 1 0 rg 0 0 50 50 re f\n"}));
        pdfEngine engine;
        engine.openPdf(file);
        QImage image(40, 40, QImage::Format_RGB32);
        image.fill(Qt::red);
        engine.insertImage(engine.getPage(0), QRectF(300, 300, 40, 40), image);
        // The second image goes onto content that the first insertion has already changed.
        engine.insertImage(engine.getPage(0), QRectF(400, 400, 20, 20), image);
        QVERIFY(engine.savePdf().has_value());
        QVERIFY(qpdfAccepts(file));
        const QImage shown = popplerPage(file, 1);
        QVERIFY(near(shown.pixelColor(320, 320), Qt::red));
        QVERIFY(near(shown.pixelColor(410, 410), Qt::red));
        // Just outside the first image, which ends at 340, so an enlarged image would show here.
        QVERIFY(near(shown.pixelColor(345, 345), Qt::white));
        QVERIFY(near(shown.pixelColor(210, 832), Qt::blue)); // before the cm
        // The green square is 50 units wide but drawn at double scale, so it reaches 100 points
        // from the corner. This point is 90 from the left and 90 from the bottom, and is green
        // only while the page's own scaling still applies.
        QVERIFY(near(shown.pixelColor(90, 752), Qt::green)); // after it
    }

    void pastedImageComesAndGoes_data() {
        QTest::addColumn<bool>("saveBetween");
        QTest::newRow("in memory") << false;
        QTest::newRow("saved between") << true;
    }

    // Taking a paste back leaves the page's content as it was (its own
    // drawing too); putting it back shows the image again, across saves.
    void pastedImageComesAndGoes() {
        QFETCH(bool, saveBetween);
        const QString file = writeRaw("undo.pdf", rawPdf({"0 0 1 rg 200 0 20 20 re f\n"}));
        pdfEngine engine;
        engine.openPdf(file);
        // Gives the object number of the page's Contents entry, or 0 if the entry is not a
        // reference. The page is looked up anew at each call, so no pointer is kept across a save.
        auto contents = [&engine] {
            pdf_page* p = EngineAccess::page(engine.getPage(0));
            return mu([&] {
                return pdf_to_num(muContext(),
                                  pdf_dict_get(muContext(), p->obj, PDF_NAME(Contents)));
            });
        };
        auto shown = [&engine](int x, int y) {
            return pdfEngine::getQImage(engine.renderPixmap(0)).pixelColor(x, y);
        };
        const int original = contents();
        QImage image(40, 40, QImage::Format_RGB32);
        image.fill(Qt::red);
        const PastedImage pasted =
            engine.insertImage(engine.getPage(0), QRectF(300, 300, 40, 40), image);
        QCOMPARE(pasted.page(), engine.getPage(0));
        QVERIFY(near(shown(320, 320), Qt::red));
        if (saveBetween)
            QVERIFY(engine.savePdf().has_value());
        QVERIFY(engine.removeImage(pasted));
        // A paste can be taken back only while it is on the page; restoreImage below likewise
        // refuses one that is already there.
        QVERIFY(!engine.removeImage(pasted));
        // The very same content object is in place again, not just one that looks alike.
        QCOMPARE(contents(), original);
        QVERIFY(near(shown(320, 320), Qt::white));
        QVERIFY(near(shown(210, 832), Qt::blue));
        if (saveBetween) {
            // This save writes the page without the image, and the restore below must still work
            // after it.
            QVERIFY(engine.savePdf().has_value());
            QVERIFY(qpdfAccepts(file));
            QVERIFY(near(popplerPage(file, 1).pixelColor(320, 320), Qt::white));
        }
        QVERIFY(engine.restoreImage(pasted));
        QVERIFY(!engine.restoreImage(pasted));
        QVERIFY(near(shown(320, 320), Qt::red));
        QVERIFY(engine.savePdf().has_value());
        QVERIFY(qpdfAccepts(file));
        const QImage saved = popplerPage(file, 1);
        QVERIFY(near(saved.pixelColor(320, 320), Qt::red));
        QVERIFY(near(saved.pixelColor(210, 832), Qt::blue));
    }

    void imageOnInvalidPageThrows() {
        pdfEngine engine;
        engine.newPdf(path("gone.pdf"));
        // The second page is needed because the engine refuses to delete the only one.
        engine.insertPage(1);
        const PdfPage page = engine.getPage(1);
        QVERIFY(engine.deletePage(1));
        QImage image(4, 4, QImage::Format_RGB32);
        VERIFY_THROWS(StaleHandleError, engine.insertImage(page, QRectF(0, 0, 4, 4), image));
    }
};

// The class has Q_OBJECT and is defined in a source file, so the moc output has to be included
// after it; without that its meta-object code would be missing at link time.
QUIRN_TEST_MAIN(TestEngineContent)
#include "test_enginecontent.moc"
