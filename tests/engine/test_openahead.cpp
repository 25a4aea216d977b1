#include "engineFixtures.h"
#include "engineImpl.h"
#include "openAhead.h"
#include "pdfAnnot.h"
#include "testmain.h"

#include <QImage>
#include <QTemporaryDir>
#include <thread>

using namespace fixtures;

namespace {

// `pages` A4 pages, page n filled with a grey of its own, so that a page
// drawn from the wrong file or the wrong page shows.
QByteArray greyPages(int pages) {
    QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>", QByteArray()};
    QByteArray kids;
    for (int n = 0; n < pages; ++n) {
        const QByteArray content =
            QByteArray::number(0.1 + 0.8 * n / pages) + " g 0 0 595 842 re f";
        kids += QByteArray::number(objects.size() + 1) + " 0 R ";
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents " +
                       QByteArray::number(objects.size() + 2) + " 0 R >>";
        objects << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" +
                       content + "\nendstream";
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>";
    return quirn::test::pdfFromObjects(objects);
}

QImage drawn(const PageDrawing& drawing, int pageNumber) {
    PageRender render(drawing, QTransform::fromScale(0.5, 0.5), QRectF(), pageNumber);
    std::thread([&] { render.run(); }).join();
    return render.outcome() == PageRender::Outcome::Done ? pdfEngine::getQImage(render.pixmap())
                                                         : QImage();
}

QImage rendered(pdfEngine& engine, int pageNumber) {
    return pdfEngine::getQImage(
        engine.renderPixmap(pageNumber, QTransform::fromScale(0.5, 0.5)));
}

} // namespace

// The file given at launch, read on a thread of its own before the engine
// opens it: the engine takes that read only for the same path, draws from it
// what the file holds, and a save still finds a file changed after the read.
class TestOpenAhead : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        return writeBytes(path, bytes) ? path : QString();
    }

private slots:
    void cleanup() {
        // Nothing read ahead passes from one test to the next.
        engine_detail::takeReadAhead(QString());
    }

    void firstPageDrawingIsTaken_data() {
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("aheadPage");
        QTest::newRow("first of one") << 1 << 0;
        QTest::newRow("last of three") << 3 << 2;
        QTest::newRow("beyond the last") << 2 << 5;
    }
    void firstPageDrawingIsTaken() {
        QFETCH(int, pages);
        QFETCH(int, aheadPage);
        const QString path = write("doc.pdf", greyPages(pages));
        openAhead::start(path, aheadPage);
        pdfEngine engine;
        engine.openPdf(path);
        QCOMPARE(engine.pageCount(), pages);
        pdfEngine::Impl* d = EngineAccess::implOf(engine);
        const bool onPage = aheadPage < pages;
        QCOMPARE(d->aheadPage, onPage ? aheadPage : -1);
        QCOMPARE(bool(d->aheadDrawing), onPage);
        for (int n = 0; n < pages; ++n)
            QCOMPARE(drawn(engine.recordPage(n), n), rendered(engine, n));
        // Taken once: the next open reads the file.
        QVERIFY(!d->aheadDrawing);
        engine.openPdf(path);
        QCOMPARE(engine.pageCount(), pages);
    }

    // Read ahead for one file, another opened: the other file's pages.
    void otherFileIsReadItself() {
        const QString first = write("first.pdf", greyPages(1));
        const QString second = write("second.pdf", greyPages(4));
        openAhead::start(first, 0);
        pdfEngine engine;
        engine.openPdf(second);
        QCOMPARE(engine.pageCount(), 4);
        QVERIFY(!EngineAccess::implOf(engine)->aheadDrawing);
        QCOMPARE(drawn(engine.recordPage(0), 0), rendered(engine, 0));
        engine.openPdf(first);
        QCOMPARE(engine.pageCount(), 1);
    }

    // What the document shows is what was read; the save that follows finds
    // that another program wrote the file since, and writes nothing.
    void fileChangedAfterTheReadIsNotWrittenOver() {
        const QString path = write("changed.pdf", greyPages(1));
        openAhead::start(path, 0);
        engine_detail::waitForReadAhead();
        const QByteArray theirs = greyPages(3);
        QVERIFY(writeBytes(path, theirs));
        pdfEngine engine;
        engine.openPdf(path);
        QCOMPARE(engine.pageCount(), 1);
        pdfAnnot::createInk(engine.getPage(0), {{QPointF(100, 100), QPointF(200, 200)}});
        VERIFY_THROWS(FileChangedError, engine.savePdf());
        QCOMPARE(readBytes(path), theirs);
    }

    // A note added before the page is first drawn shows on it.
    void changeBeforeTheFirstDrawingShows() {
        const QString path = write("noted.pdf", greyPages(1));
        openAhead::start(path, 0);
        pdfEngine engine;
        engine.openPdf(path);
        const QImage before = rendered(engine, 0);
        const AnnotRef ink = pdfAnnot::createInk(
            engine.getPage(0), {{QPointF(100, 100), QPointF(300, 400)}, {QPointF(50, 700)}});
        pdfAnnot::setBorderWidth(ink, 8);
        pdfAnnot::setColor(ink, {1, 0, 0});
        pdfAnnot::update(ink);
        const QImage after = rendered(engine, 0);
        QVERIFY(after != before);
        QCOMPARE(drawn(engine.recordPage(0), 0), after);
    }

    // A file the read ahead cannot open opens, or fails, as it does alone.
    void unreadableFileOpensAsAlone_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("opens");
        QTest::newRow("not a PDF") << QByteArray("plain text, no PDF at all\n") << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("bad startxref") << withBadStartxref(greyPages(2)) << true;
        QTest::newRow("cut in half") << greyPages(2).left(greyPages(2).size() / 2) << false;
    }
    void unreadableFileOpensAsAlone() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, opens);
        const QString path = write("odd.pdf", bytes);
        auto opened = [&path](pdfEngine& engine) {
            try {
                engine.openPdf(path);
                return true;
            } catch (const std::exception&) {
                return false;
            }
        };
        pdfEngine alone;
        QCOMPARE(opened(alone), opens);
        openAhead::start(path, 0);
        pdfEngine engine;
        QCOMPARE(opened(engine), opens);
        if (!opens)
            return;
        QCOMPARE(engine.pageCount(), alone.pageCount());
        QCOMPARE(drawn(engine.recordPage(0), 0), rendered(alone, 0));
    }

    // Folders and missing files are not read; the open says what is wrong.
    void noFileNoRead() {
        openAhead::start(dir.path(), 0);
        openAhead::start(dir.filePath("missing.pdf"), 0);
        pdfEngine engine;
        VERIFY_THROWS(std::exception, engine.openPdf(dir.filePath("missing.pdf")));
        QVERIFY(!engine_detail::takeReadAhead(dir.filePath("missing.pdf")));
    }
};

QUIRN_TEST_MAIN(TestOpenAhead)
#include "test_openahead.moc"
