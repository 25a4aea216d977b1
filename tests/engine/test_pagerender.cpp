#include "engineFixtures.h"
#include "pageRender.h"
#include "pdfEngine.h"
#include "testmain.h"

#include <QImage>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <future>
#include <thread>

using namespace fixtures;

namespace {

// One A4 page filled with `rgb` ("1 0 0"), with `extra` content after it.
QByteArray colouredPdf(const QByteArray& rgb, const QByteArray& extra = {}) {
    const QByteArray content = rgb + " rg 0 0 595 842 re f\n" + extra;
    return quirn::test::pdfFromObjects(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R >>",
         "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content +
             "\nendstream"});
}

// Content that takes a while to draw: many small overlapping shapes.
QByteArray busyContent() {
    QByteArray ops;
    for (int i = 0; i < 60000; ++i)
        ops += "0 0 1 rg " + QByteArray::number(i % 500) + " " + QByteArray::number(i % 700) +
               " 90 90 re f\n";
    return ops;
}

QImage imageOf(const Pixmap& pixmap) {
    return pdfEngine::getQImage(pixmap);
}

} // namespace

// Pages recorded on the GUI thread and drawn on others: the same pixels as a
// direct render, cancellation, the time limit, and drawings of a document
// the engine has let go.
class TestPageRender : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        return quirn::test::writeBytes(path, bytes) ? path : QString();
    }

private slots:
    void drawsWhatRenderPixmapDraws_data() {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QRectF>("clip");
        QTest::newRow("whole, zoom 1") << 1.0 << QRectF();
        QTest::newRow("whole, zoom 1.7") << 1.7 << QRectF();
        QTest::newRow("part, zoom 2") << 2.0 << QRectF(100, 200, 150, 120);
    }
    void drawsWhatRenderPixmapDraws() {
        QFETCH(double, zoom);
        QFETCH(QRectF, clip);
        const QString path = write("text.pdf", colouredPdf("0.2 0.6 0.9", "1 0 0 rg 50 50 200 300 re f"));
        pdfEngine engine;
        engine.openPdf(path);
        const QTransform mat = QTransform::fromScale(zoom, zoom);
        const Pixmap direct = engine.renderPixmap(0, mat, clip);
        PageRender render(engine.recordPage(0), mat, clip, 0);
        // On another thread, with that thread's own MuPDF context.
        std::thread([&] { render.run(); }).join();
        QCOMPARE(render.outcome(), PageRender::Outcome::Done);
        QCOMPARE(render.pixmap().origin(), direct.origin());
        QCOMPARE(imageOf(render.pixmap()), imageOf(direct));
    }

    // Each thread has a context of its own; two threads drawing at once both
    // get the page right.
    void threadsDrawAtOnce() {
        const QString path = write("two.pdf", colouredPdf("0 1 0"));
        pdfEngine engine;
        engine.openPdf(path);
        const PageDrawing drawing = engine.recordPage(0);
        auto contextOfThread = [] { return static_cast<void*>(muContext()); };
        void* mine = contextOfThread();
        auto other = std::async(std::launch::async, contextOfThread);
        QVERIFY(other.get() != mine);
        PageRender a(drawing, QTransform::fromScale(2, 2), QRectF(), 0);
        PageRender b(drawing, QTransform::fromScale(3, 3), QRectF(), 0);
        std::thread first([&] { a.run(); });
        std::thread second([&] { b.run(); });
        first.join();
        second.join();
        for (const PageRender* render : {&a, &b}) {
            QCOMPARE(render->outcome(), PageRender::Outcome::Done);
            const QImage image = imageOf(render->pixmap());
            QCOMPARE(image.pixel(image.width() / 2, image.height() / 2), qRgb(0, 255, 0));
        }
    }

    // Cancelled before it starts or while it draws, a render delivers no
    // image and says so; the drawing stays good for the next one.
    void cancelledRenderGivesNoImage() {
        const QString path = write("busy.pdf", colouredPdf("1 1 1", busyContent()));
        pdfEngine engine;
        engine.openPdf(path);
        const PageDrawing drawing = engine.recordPage(0);

        PageRender early(drawing, QTransform::fromScale(2, 2), QRectF(), 0);
        early.cancel();
        early.run();
        QCOMPARE(early.outcome(), PageRender::Outcome::Cancelled);
        QVERIFY(early.pixmap().isNull());

        PageRender underWay(drawing, QTransform::fromScale(2, 2), QRectF(), 0);
        std::thread drawer([&] { underWay.run(); });
        underWay.cancel();
        drawer.join();
        QCOMPARE(underWay.outcome(), PageRender::Outcome::Cancelled);
        QVERIFY(underWay.pixmap().isNull());

        PageRender again(drawing, QTransform::fromScale(0.5, 0.5), QRectF(), 0);
        again.run();
        QCOMPARE(again.outcome(), PageRender::Outcome::Done);
    }

    // The time limit of direct renders holds for recorded pages too.
    void runawayDrawingIsGivenUp() {
        const QString path = write("slow.pdf", colouredPdf("1 1 1", busyContent()));
        pdfEngine engine;
        engine.openPdf(path);
        const PageDrawing drawing = engine.recordPage(0);
        const int kept = pdfEngine::renderTimeLimit();
        const auto restore = qScopeGuard([kept] { pdfEngine::setRenderTimeLimit(kept); });
        pdfEngine::setRenderTimeLimit(1);
        PageRender render(drawing, QTransform::fromScale(4, 4), QRectF(), 6);
        render.run();
        QCOMPARE(render.outcome(), PageRender::Outcome::TimedOut);
        QVERIFY(render.error().contains("Page 7 took longer than"));
        QVERIFY(render.pixmap().isNull());
    }

    void tooLargeIsRefused() {
        const QString path = write("plain.pdf", colouredPdf("1 1 1"));
        pdfEngine engine;
        engine.openPdf(path);
        PageRender render(engine.recordPage(0), QTransform::fromScale(20, 20), QRectF(), 0);
        render.run();
        QCOMPARE(render.outcome(), PageRender::Outcome::Failed);
        QVERIFY(render.error().contains("too large"));
    }

    // Another document, the same one read again after a save, or the engine
    // closed: what was recorded from the old document is never drawn, and a
    // render of it under way ends before the document goes.
    void drawingsOfALetGoDocumentAreStale_data() {
        QTest::addColumn<int>("change");
        QTest::newRow("another file opened") << 0;
        QTest::newRow("saved and read again") << 1;
        QTest::newRow("closed") << 2;
    }
    void drawingsOfALetGoDocumentAreStale() {
        QFETCH(int, change);
        const QString red = write("red.pdf", colouredPdf("1 0 0", busyContent()));
        const QString blue = write("blue.pdf", colouredPdf("0 0 1"));
        pdfEngine engine;
        engine.openPdf(red);
        const PageDrawing drawing = engine.recordPage(0);
        QVERIFY(drawing.isCurrent());
        PageRender before(drawing, QTransform::fromScale(1, 1), QRectF(), 0);
        PageRender underWay(drawing, QTransform::fromScale(3, 3), QRectF(), 0);
        std::thread drawer([&] { underWay.run(); });
        if (change == 0) {
            engine.openPdf(blue);
        } else if (change == 1) {
            addFreeText(engine.getPage(0), "note");
            QVERIFY(engine.savePdf().has_value());
        } else {
            engine.dispose();
        }
        // Let go of the document: nothing of it is drawn from now on.
        QVERIFY(!drawing.isCurrent());
        drawer.join();
        QVERIFY(underWay.outcome() == PageRender::Outcome::Stale ||
                underWay.outcome() == PageRender::Outcome::Done);
        before.run();
        QCOMPARE(before.outcome(), PageRender::Outcome::Stale);
        QVERIFY(before.pixmap().isNull());
        if (change != 2) {
            PageRender fresh(engine.recordPage(0), QTransform(), QRectF(), 0);
            fresh.run();
            QCOMPARE(fresh.outcome(), PageRender::Outcome::Done);
        }
    }
};

QUIRN_TEST_MAIN(TestPageRender)
#include "test_pagerender.moc"
