/*
 * Checks that page and annotation handles stay tied to their objects while pages are inserted,
 * removed, put back, resized and saved, and that they go dead once the object or document is gone.
 * The usual start is a three-page document whose annotations say "page 0" to "page 2", so a page
 * can be recognised after its number has changed. Handles are taken before an edit and questioned
 * after it; the saved file is then read back independently. The last tests cover rendering and the
 * step from raw samples to QImage, including buffers that are too short.
 */
#include "engineFixtures.h"
#include "pdfEngine.h"
#include "testmain.h"

#include <QTemporaryDir>

using namespace fixtures;

// Page handles, annotation references, page edits and rendering.
class TestEnginePages : public QObject {
    Q_OBJECT

    QTemporaryDir* dir = nullptr;

    QString path(const QString& name) const { return dir->filePath(name); }

    // Three pages, each with one FreeText "page <n>", opened from its file.
    void makeThreePages(pdfEngine& engine, const QString& file) {
        // The annotation text records the number a page had at the start, and later edits do not
        // change it.
        makeOpened(engine, file, 3, [](pdfEngine& maker) {
            for (int i = 0; i < 3; ++i)
                addFreeText(maker.getPage(i), QString("page %1").arg(i));
        });
    }

    // Looks the page up by its current number, so it tells which page now stands there,
    // independently of any older handle.
    static QStringList texts(pdfEngine& engine, int page) {
        QStringList result;
        for (const AnnotRef& ref : engine.annotations(engine.getPage(page)))
            result << annotText(ref);
        return result;
    }

private slots:
    // Runs before each data row, which therefore finds an empty directory.
    void init() {
        dir = new QTemporaryDir();
        QVERIFY(dir->isValid());
    }
    void cleanup() {
        delete dir;
        dir = nullptr;
    }

    // The document has pages 0 to 2, so 3 is the first number past the end.
    void getPageOutOfRange_data() {
        QTest::addColumn<int>("number");
        QTest::newRow("page count") << 3;
        QTest::newRow("negative") << -1;
    }
    void getPageOutOfRange() {
        QFETCH(int, number);
        pdfEngine engine;
        makeThreePages(engine, path("p.pdf"));
        // Capturing starts after the document is made, so only the message from getPage is
        // collected. getPage reports a bad number with an invalid handle and a printed line, while
        // the size and render calls throw.
        StdoutCapture out;
        QVERIFY(!engine.getPage(number).isValid());
        QCOMPARE(out.lines(), QStringList{"Unable to get page number " + QString::number(number)});
        VERIFY_THROWS(std::exception, engine.getPageSize(number));
        VERIFY_THROWS(std::exception, engine.renderPixmap(number));
    }

    void pageSizes() {
        pdfEngine engine;
        makeThreePages(engine, path("s.pdf"));
        engine.resizePage(engine.getPage(2), 10, 20);
        // Without an argument the size is that of page 0, not of the page last touched.
        QCOMPARE(engine.getPageSize(), QSizeF(595, 842));
        QCOMPARE(engine.getPageSize(0), QSizeF(595, 842));
        // The width grows once by its amount and the height twice: 595 + 10 = 605 and 842 + 2 * 20
        // = 882.
        QCOMPARE(engine.getPageSize(2), QSizeF(605, 882));
    }

    // The sizes of every page read at once, without loading the pages,
    // agree with each page's own bounds, whatever the boxes say.
    void allPageSizesAgreeWithBounds_data() {
        // An invalid size in the second column means that the row fixes no number and only asks
        // both ways of reading to agree.
        QTest::addColumn<QByteArray>("entries");
        QTest::addColumn<QSizeF>("size");
        QTest::newRow("plain") << QByteArray("/MediaBox [0 0 300 500]") << QSizeF(300, 500);
        QTest::newRow("turned 90") << QByteArray("/MediaBox [0 0 300 500] /Rotate 90")
                                   << QSizeF(500, 300);
        // -90 is the same quarter turn as 270, so width and height swap here too.
        QTest::newRow("turned 270") << QByteArray("/MediaBox [0 0 300 500] /Rotate -90")
                                    << QSizeF(500, 300);
        // The crop box decides over the media box: 110 - 10 = 100 wide and 60 - 10 = 50 high.
        QTest::newRow("cropped") << QByteArray("/MediaBox [0 0 300 500] /CropBox [10 10 110 60]")
                                 << QSizeF(100, 50);
        // Without a box of its own the page takes the 200 x 100 one from the Pages node.
        QTest::newRow("inherited") << QByteArray() << QSizeF(200, 100);
        QTest::newRow("user unit") << QByteArray("/MediaBox [0 0 300 500] /UserUnit 2")
                                   << QSizeF();
        QTest::newRow("box not an array") << QByteArray("/MediaBox (big)") << QSizeF();
    }
    void allPageSizesAgreeWithBounds() {
        QFETCH(QByteArray, entries);
        QFETCH(QSizeF, size);
        // An A4 page, the page under test, and a kid that is no page object.
        const QByteArray bytes = quirn::test::pdfFromObjects(
            {"<< /Type /Catalog /Pages 2 0 R >>",
             "<< /Type /Pages /Count 3 /Kids [3 0 R 4 0 R 9 0 R] /MediaBox [0 0 200 100] >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>",
             "<< /Type /Page /Parent 2 0 R " + entries + " >>"});
        const QString file = path("boxes.pdf");
        QVERIFY(quirn::test::writeBytes(file, bytes));
        pdfEngine engine;
        engine.openPdf(file);
        const std::vector<QSizeF> sizes = engine.pageSizes();
        // The node counts three kids but the third refers to object 9, which is not among the four
        // defined. It still needs an entry, or the list would no longer line up with the page
        // numbers.
        QCOMPARE(int(sizes.size()), engine.pageCount());
        QCOMPARE(sizes[0], QSizeF(595, 842));
        QCOMPARE(sizes[1], engine.getPageSize(1));
        if (size.isValid())
            QCOMPARE(sizes[1], size);
        // The kid that is no page still gets a size to be laid out at.
        QCOMPARE(int(sizes.size()), 3);
        QVERIFY(sizes[2].width() > 0 && sizes[2].height() > 0);
    }

    void resizeGrowsTheMediaBox() {
        pdfEngine engine;
        const QString file = path("r.pdf");
        makeThreePages(engine, file);
        const PdfPage page = engine.getPage(1);
        QCOMPARE(page.mediaBox(), QRectF(QPointF(0, 0), QPointF(595, 842)));
        // Resizing works in place and hands back the same page.
        QCOMPARE(engine.resizePage(page, 10, 10), page);
        // The left edge stays, the right one moves out by 10, and the bottom and top each move out
        // by 10. The box therefore starts at -10 and is 852 + 10 = 862 high, while bounds()
        // reports the same area starting from 0.
        QCOMPARE(page.mediaBox(), QRectF(QPointF(0, -10), QPointF(605, 852)));
        QCOMPARE(page.bounds(), QRectF(0, 0, 605, 862));
        // Growing again grows both edges again.
        engine.resizePage(page, 10, 10);
        QCOMPARE(page.mediaBox(), QRectF(QPointF(0, -20), QPointF(615, 862)));
        QVERIFY(engine.savePdf().has_value());
        // The handle is still good after the save and reads the same box.
        QCOMPARE(page.mediaBox(), QRectF(QPointF(0, -20), QPointF(615, 862)));
        const ToolResult info = runTool("pdfinfo", {"-f", "2", "-l", "2", "-box", file});
        QVERIFY2(info.output.contains(
                     QRegularExpression("Page +2 MediaBox: +0\\.00 +-20\\.00 +615\\.00 +862\\.00")),
                 qPrintable(info.output));
    }

    void insertAppendsWithTheFirstPageSize() {
        pdfEngine engine;
        const QString file = path("i.pdf");
        makeThreePages(engine, file);
        // Makes the last page 695 x 1042, so that a new page copying its neighbour would be told
        // apart from one copying page 0.
        engine.resizePage(engine.getPage(2), 100, 100);
        // Inserting at the page count is allowed and appends.
        const PdfPage added = engine.insertPage(3);
        QCOMPARE(added.number(), 3);
        QCOMPARE(engine.pageCount(), 4);
        QCOMPARE(engine.getPageSize(3), QSizeF(595, 842));
        QVERIFY(engine.savePdf().has_value());
        QCOMPARE(pdfinfoField(file, "Pages"), QString("4"));
        QVERIFY(qpdfAccepts(file));
        // There are four pages now, so the append position is 4 and 6 lies beyond it.
        VERIFY_THROWS(std::exception, engine.insertPage(6));
    }

    void deleteOutOfRangeChangesNothing_data() {
        QTest::addColumn<int>("number");
        QTest::newRow("page count") << 3;
        QTest::newRow("negative") << -1;
    }
    void deleteOutOfRangeChangesNothing() {
        QFETCH(int, number);
        pdfEngine engine;
        const QString file = path("del.pdf");
        makeThreePages(engine, file);
        // Comparing bytes is stricter than counting pages: the refused deletion must not even mark
        // the document as changed, or the save would write something.
        const QByteArray before = readBytes(file);
        QVERIFY(!engine.deletePage(number));
        QCOMPARE(engine.pageCount(), 3);
        // A save with nothing to write still succeeds and returns the path.
        QCOMPARE(engine.savePdf(), std::optional<QString>(file));
        QCOMPARE(readBytes(file), before);
    }

    // Handles are renumbered by page edits; the handle of a deleted page and
    // references to its annotations never write again.
    void handlesFollowInsertAndDelete() {
        pdfEngine engine;
        const QString file = path("h.pdf");
        makeThreePages(engine, file);
        // The names keep the original numbers: inserting at 0 turns 0, 1, 2 into 1, 2, 3, and
        // deleting number 2 then removes p1 and brings p2 back from 3 to 2.
        const PdfPage p0 = engine.getPage(0), p1 = engine.getPage(1), p2 = engine.getPage(2);
        const AnnotRef note1 = engine.annotations(p1).at(0);
        QCOMPARE(annotText(note1), QString("page 1"));

        const PdfPage fresh = engine.insertPage(0);
        QCOMPARE(fresh.number(), 0);
        QCOMPARE(p0.number(), 1);
        QCOMPARE(p1.number(), 2);
        QCOMPARE(p2.number(), 3);
        QCOMPARE(engine.getPage(2), p1);
        // MuPDF itself would hand out the old first page for number 0 here.
        QCOMPARE(texts(engine, 0), QStringList());
        QCOMPARE(texts(engine, 1), QStringList{"page 0"});
        QCOMPARE(annotText(note1), QString("page 1"));

        QVERIFY(engine.deletePage(2));
        QVERIFY(!p1.isValid());
        QCOMPARE(p1.number(), -1);
        QVERIFY(!note1.isValid());
        QVERIFY(!engine.annotExists(note1));
        // Access through a dead reference throws, whereas deleting through it just returns false.
        VERIFY_THROWS(StaleHandleError, EngineAccess::annot(note1));
        QVERIFY(!EngineAccess::deleteAnnot(note1));
        VERIFY_THROWS(StaleHandleError, engine.resizePage(p1, 10, 10));
        VERIFY_THROWS(StaleHandleError, addFreeText(p1, "lost"));
        QCOMPARE(p2.number(), 2);
        QCOMPARE(texts(engine, 2), QStringList{"page 2"});

        QVERIFY(engine.savePdf().has_value());
        // The empty first list is the inserted page, which has no annotations.
        QCOMPARE(annotationTexts(file), (QList<QStringList>{{}, {"page 0"}, {"page 2"}}));
        QVERIFY(qpdfAccepts(file));
    }

    void takeAndPutBack_data() {
        // The number selects both whether a save happens in between and its kind: 0 for none, 1
        // for a plain save, 2 for one with cleanup.
        QTest::addColumn<int>("saveBetween");
        QTest::newRow("in memory") << 0;
        QTest::newRow("incremental save between") << 1;
        // A full save with cleanup drops objects nothing reaches.
        QTest::newRow("cleanup save between") << 2;
    }

    // A page taken out comes back in its place with its annotations; its
    // handle and the references to its annotations work again, also when
    // the document was saved (and so reopened) in between.
    void takeAndPutBack() {
        QFETCH(int, saveBetween);
        pdfEngine engine;
        const QString file = path("t.pdf");
        makeThreePages(engine, file);
        const PdfPage p1 = engine.getPage(1), p2 = engine.getPage(2);
        const AnnotRef note = engine.annotations(p1).at(0);
        // Taking the page out makes its handle and annotation references invalid at once, and the
        // following page moves up from 2 to 1.
        const TakenPage taken = engine.takePage(p1);
        QVERIFY(taken.isValid());
        QCOMPARE(taken.engine(), &engine);
        QVERIFY(!p1.isValid());
        QVERIFY(!note.isValid());
        QCOMPARE(p2.number(), 1);
        QCOMPARE(engine.pageCount(), 2);
        if (saveBetween > 0) {
            if (saveBetween == 2)
                engine.savePdfAs(path("copy.pdf")); // later saves are full saves
            // The returned path is the one to read, because the cleanup row has already saved the
            // document under another name.
            const std::optional<QString> saved = engine.savePdf(saveBetween == 2);
            QVERIFY(saved);
            // While taken out, the page must not show up in the file, although the engine has to
            // keep enough to bring it back.
            QCOMPARE(annotationTexts(*saved), (QList<QStringList>{{"page 0"}, {"page 2"}}));
        }
        const PdfPage back = engine.putBackPage(taken, 1);
        // The old handle comes back to life instead of being replaced by a new one, and so does
        // the annotation reference checked below.
        QCOMPARE(back, p1);
        QCOMPARE(p1.number(), 1);
        QCOMPARE(p2.number(), 2);
        QCOMPARE(engine.getPage(1), p1);
        QVERIFY(engine.annotExists(note));
        QCOMPARE(annotText(note), QString("page 1"));
        // A taken page can be put back once. After that it is spent, so the same page cannot enter
        // the document twice.
        QVERIFY(!taken.isValid());
        VERIFY_THROWS(StaleHandleError, engine.putBackPage(taken, 0));
        QCOMPARE(engine.pageCount(), 3);
        const std::optional<QString> saved = engine.savePdf(saveBetween == 2);
        QVERIFY(saved);
        QVERIFY(qpdfAccepts(*saved));
        QCOMPARE(annotationTexts(*saved), (QList<QStringList>{{"page 0"}, {"page 1"}, {"page 2"}}));
    }

    // A page made since the last save is kept by the save that follows its
    // removal, so it can still come back.
    void newPageTakenOutSurvivesASave() {
        pdfEngine engine;
        const QString file = path("n.pdf");
        makeThreePages(engine, file);
        // This page has never been in the file, so no earlier revision could supply it later.
        const PdfPage fresh = engine.insertPage(3);
        addFreeText(fresh, "fresh");
        const TakenPage taken = engine.takePage(fresh);
        QVERIFY(engine.savePdf().has_value());
        // The save counts three pages, as the taken one is outside the page tree.
        QCOMPARE(pdfinfoField(file, "Pages"), QString("3"));
        engine.putBackPage(taken, 3);
        QVERIFY(engine.savePdf().has_value());
        QVERIFY(qpdfAccepts(file));
        QCOMPARE(annotationTexts(file),
                 (QList<QStringList>{{"page 0"}, {"page 1"}, {"page 2"}, {"fresh"}}));
    }

    // A document never loses its last page.
    void onlyPageStays() {
        pdfEngine engine;
        const QString file = path("one.pdf");
        makeOpened(engine, file, 1);
        const QByteArray before = readBytes(file);
        QVERIFY(!engine.deletePage(0));
        // takePage has to return a taken page and so refuses by throwing, where deletePage can
        // return false.
        VERIFY_THROWS(std::runtime_error, engine.takePage(engine.getPage(0)));
        QCOMPARE(engine.pageCount(), 1);
        QVERIFY(engine.savePdf().has_value());
        // Both refusals leave the document unchanged, so the save leaves the file byte for byte as
        // it was.
        QCOMPARE(readBytes(file), before);
    }

    // A taken page never goes into another document.
    void takenPageStaysWithItsDocument() {
        pdfEngine engine;
        const QString file = path("own.pdf");
        makeThreePages(engine, file);
        const TakenPage taken = engine.takePage(engine.getPage(0));
        // Opening the same path again counts as another document. The removal was never saved, so
        // all three pages are there and the taken one must not be added to them.
        engine.openPdf(file);
        QVERIFY(!taken.isValid());
        QCOMPARE(taken.engine(), nullptr);
        VERIFY_THROWS(StaleHandleError, engine.putBackPage(taken, 0));
        QCOMPARE(engine.pageCount(), 3);
        QCOMPARE(texts(engine, 0), QStringList{"page 0"});
    }

    // The rows differ in where the visible size comes from: the page's own media box, one on its
    // parent node, or a crop box.
    void pageBoxesRestoreTheSize_data() {
        QTest::addColumn<QString>("layout");
        QTest::newRow("own media box") << "own";
        QTest::newRow("inherited media box") << "inherited";
        QTest::newRow("own crop box") << "crop";
    }

    // Boxes read before an enlargement give the page its size back, and a
    // box that was inherited is inherited again.
    void pageBoxesRestoreTheSize() {
        QFETCH(QString, layout);
        pdfEngine engine;
        const QString file = path("boxes.pdf");
        makeOpened(engine, file, 2, [layout](pdfEngine& maker) {
            // These edits are made while the file is being built, so the engine under test meets
            // the boxes only as part of the opened document.
            pdf_page* p = EngineAccess::page(maker.getPage(0));
            const bool inherited = layout == "inherited", crop = layout == "crop";
            mu([&] {
                fz_context* ctx = muContext();
                if (inherited) {
                    pdf_obj* parent = pdf_dict_get(ctx, p->obj, PDF_NAME(Parent));
                    pdf_dict_put_rect(ctx, parent, PDF_NAME(MediaBox),
                                      fz_make_rect(0, 0, 595, 842));
                    // With its own box removed, the page falls back to the one just put on its
                    // parent.
                    pdf_dict_del(ctx, p->obj, PDF_NAME(MediaBox));
                }
                if (crop)
                    pdf_dict_put_rect(ctx, p->obj, PDF_NAME(CropBox), fz_make_rect(0, 0, 500, 700));
            });
        });
        const PdfPage page = engine.getPage(0);
        const QSizeF size = engine.getPageSize(0);
        const pdfEngine::PageBoxes before = engine.pageBoxes(page);
        // An empty optional means that the page has no such entry itself, not that it has no size.
        QCOMPARE(before.mediaBox.has_value(), layout != "inherited");
        QCOMPARE(before.cropBox.has_value(), layout == "crop");
        engine.resizePage(page, 10, 10);
        // The growth applies to the visible size in all three layouts. With the crop box 500 x 700
        // becomes 510 x 720.
        QCOMPARE(engine.getPageSize(0), size + QSizeF(10, 20));
        // Restoring an absent box must delete the one that resizing left on the page; writing the
        // old numbers there would give the right size but end the inheritance.
        engine.setPageBoxes(page, before);
        QCOMPARE(engine.getPageSize(0), size);
        const pdfEngine::PageBoxes after = engine.pageBoxes(page);
        QCOMPARE(after.mediaBox, before.mediaBox);
        QCOMPARE(after.cropBox, before.cropBox);
        QVERIFY(engine.savePdf().has_value());
        QVERIFY(qpdfAccepts(file));
        // pdfinfo adds the unit and perhaps a paper name, and the first three words are just the
        // numbers, such as "595 x 842".
        QCOMPARE(pdfinfoField(file, "Page size").section(' ', 0, 2),
                 QString("%1 x %2").arg(size.width()).arg(size.height()));
    }

    void annotationReferences() {
        pdfEngine engine;
        const QString file = path("a.pdf");
        makeThreePages(engine, file);
        const PdfPage page = engine.getPage(0);
        const AnnotRef added = addFreeText(page, "second", QRectF(72, 400, 200, 60));
        QCOMPARE(engine.annotations(page).size(), size_t(2));
        // A lookup by object number leads to a reference equal to the one already held; an unknown
        // number gives an invalid one instead of throwing.
        const AnnotRef same = engine.annotRef(page, added.objectNumber());
        QCOMPARE(same, added);
        QVERIFY(!engine.annotRef(page, 99999).isValid());

        // Object numbers survive saves (full ones with clean-up: below).
        QVERIFY(engine.savePdf().has_value());
        QCOMPARE(annotText(added), QString("second"));
        // Replacing the document ends all handles into the old one, even though its file still
        // exists.
        engine.newPdf(path("unrelated"));
        QVERIFY(!added.isValid());
        QVERIFY(!page.isValid());

        engine.openPdf(file);
        const PdfPage again = engine.getPage(0);
        // Annotations come in the order they were added, so index 1 is "second".
        const AnnotRef ref = engine.annotations(again).at(1);
        QCOMPARE(annotText(ref), QString("second"));
        QVERIFY(EngineAccess::deleteAnnot(ref));
        QVERIFY(!ref.isValid());
        // The first call removed the annotation, so repeating it reports that nothing was deleted.
        QVERIFY(!EngineAccess::deleteAnnot(ref));
        QCOMPARE(texts(engine, 0), QStringList{"page 0"});
        QVERIFY(engine.savePdf().has_value());
        QCOMPARE(annotationTexts(file).at(0), QStringList{"page 0"});
    }

    // Past the point where the engine forgets references nobody holds, held
    // ones keep their identity and forgotten ones are made again.
    void manyAnnotationReferences() {
        pdfEngine engine;
        engine.newPdf(path("many.pdf"));
        const PdfPage page = engine.getPage(0);
        std::vector<AnnotRef> held;
        // The modulo keeps the boxes on the page: they reach at most 499 + 20 = 519 across and 699
        // + 20 = 719 down.
        for (int i = 0; i < 1100; ++i)
            held.push_back(addFreeText(page, QString::number(i), QRectF(i % 500, i % 700, 20, 20)));
        QCOMPARE(engine.annotations(page), held);
        // A plain number holds no reference, so after the clear below nothing in the test keeps
        // the old ones in use.
        const int kept = held.back().objectNumber();
        held.clear();
        const std::vector<AnnotRef> again = engine.annotations(page);
        QCOMPARE(again.size(), size_t(1100));
        QCOMPARE(annotText(again.front()), QString("0"));
        // The lookup by number and the listing must agree on the annotation made last, number
        // 1099.
        QCOMPARE(engine.annotRef(page, kept), again.back());
        QVERIFY(EngineAccess::deleteAnnot(again.back()));
        QVERIFY(!engine.annotRef(page, kept).isValid());
    }

    void referencesSurviveCleanupSave() {
        pdfEngine engine;
        engine.newPdf(path("c.pdf"));
        const AnnotRef a = addFreeText(engine.getPage(0), "one");
        const AnnotRef b = addFreeText(engine.getPage(0), "two", QRectF(72, 300, 100, 40));
        // Deleting the first annotation leaves an object that nothing reaches, so the cleanup has
        // something to drop while b must still find its own object.
        QVERIFY(EngineAccess::deleteAnnot(a));
        engine.overwritePdf(true); // a whole-file save with clean-up
        QVERIFY(engine.annotExists(b));
        QCOMPARE(annotText(b), QString("two"));
        QCOMPARE(annotationTexts(path("c.pdf")), QList<QStringList>{{"two"}});
    }

    void documentReplacementInvalidatesHandles() {
        pdfEngine engine;
        makeThreePages(engine, path("x.pdf"));
        const PdfPage page = engine.getPage(1);
        // Reopening the same file is enough to end the old handles; a handle belongs to the loaded
        // document, not to the path.
        engine.openPdf(path("x.pdf"));
        QVERIFY(!page.isValid());
        VERIFY_THROWS(StaleHandleError, page.bounds());
        QVERIFY(engine.getPage(1).isValid());
        // Declared outside the block so that it outlives its engine. Asking isValid() afterwards
        // must work without reaching into the destroyed object.
        PdfPage outlived;
        {
            pdfEngine shortLived;
            makeThreePages(shortLived, path("y.pdf"));
            outlived = shortLived.getPage(0);
        }
        QVERIFY(!outlived.isValid());
        QVERIFY(!PdfPage().isValid());
    }

    void renderAndImage() {
        pdfEngine engine;
        makeThreePages(engine, path("img.pdf")); // red boxes at (72, 72, 272, 132)
        // Scale 2 turns 595 x 842 points into 1190 x 1684 pixels. Without alpha a pixel takes
        // three bytes, and the stride shows that rows are not padded.
        const Pixmap pix = engine.renderPixmap(0, QTransform::fromScale(2, 2));
        QCOMPARE(pix.width(), 1190);
        QCOMPARE(pix.height(), 1684);
        QCOMPARE(pix.stride(), 1190 * 3);
        const QImage image = pdfEngine::getQImage(pix);
        QCOMPARE(image.size(), QSize(1190, 1684));
        QCOMPARE(image.format(), QImage::Format_RGB888);
        QCOMPARE(image.pixelColor(10, 10), QColor(255, 255, 255));
        // The point (150, 110) lies inside the red box and has to be doubled along with the page.
        QCOMPARE(image.pixelColor(2 * 150, 2 * 110), QColor(255, 0, 0));

        // The clip rectangle sets the size of the result, so only that part is rendered.
        const Pixmap clipped = engine.renderPixmap(0, QTransform(), QRectF(0, 0, 100, 50));
        QCOMPARE(QSize(clipped.width(), clipped.height()), QSize(100, 50));

        // The empty clip means the whole page, and the last argument asks for alpha: unpainted
        // page areas stay transparent instead of white.
        const QImage transparent =
            pdfEngine::getQImage(engine.renderPixmap(0, QTransform(), {}, true));
        QVERIFY(transparent.hasAlphaChannel());
        QCOMPARE(transparent.pixelColor(10, 10).alpha(), 0);
        QCOMPARE(transparent.pixelColor(150, 110), QColor(255, 0, 0));
    }

    void imageFromSamples_data() {
        QTest::addColumn<bool>("alpha");
        QTest::addColumn<QByteArray>("samples");
        QTest::addColumn<bool>("valid");
        // The lengths are given because the data contains zero bytes, at which a plain C string
        // would end. Two pixels need 2 * 3 = 6 bytes, or 2 * 4 = 8 with alpha; the short rows have
        // 5 and 4.
        QTest::newRow("rgb") << false << QByteArray("\xff\x00\x00\x00\x80\x00", 6) << true;
        QTest::newRow("rgba") << true << QByteArray("\xff\x00\x00\xff\x00\x80\x00\x40", 8) << true;
        QTest::newRow("rgb too short") << false << QByteArray("\xff\x00\x00\x00\x80", 5) << false;
        QTest::newRow("rgba too short") << true << QByteArray("\xff\x00\x00\xff", 4) << false;
    }
    void imageFromSamples() {
        QFETCH(bool, alpha);
        QFETCH(QByteArray, samples);
        QFETCH(bool, valid);
        QImage image;
        {
            const Pixmap pix(2, 1, alpha, samples);
            if (!valid) {
                // Too few samples are refused before an image is made, since reading on would run
                // past the end of the buffer.
                VERIFY_THROWS(std::invalid_argument, pdfEngine::getQImage(pix));
                return;
            }
            image = pdfEngine::getQImage(pix);
        }
        // The image keeps its own pixels after the pixel map is gone.
        QCOMPARE(image.size(), QSize(2, 1));
        QCOMPARE(image.pixelColor(0, 0), QColor(255, 0, 0));
        // Green 128 with alpha 64 shows that the colours are not premultiplied, as a premultiplied
        // channel cannot exceed its alpha. Without alpha the pixel counts as fully opaque.
        QCOMPARE(image.pixelColor(1, 0), QColor(0, 128, 0, alpha ? 0x40 : 255));
    }
};

QUIRN_TEST_MAIN(TestEnginePages)
#include "test_enginepages.moc"
