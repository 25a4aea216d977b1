#include "engineFixtures.h"
#include "pageRender.h"
#include "pdfEngine.h"
#include "renderWatch.h"
#include "testmain.h"

#include <QImage>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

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

// One A4 page of text set as one text object, as many writers do: lines of
// a few dozen glyphs each, with a few coloured blocks between them.
QByteArray textPdf() {
    QByteArray content = "0.9 0.8 0.2 rg 40 500 300 40 re f 0.2 0.5 0.9 rg 300 100 200 150 re f\n"
                         "0 g BT /F1 11 Tf 13 TL 36 800 Td\n";
    for (int line = 0; line < 55; ++line)
        content += "(Line " + QByteArray::number(line) +
                   ": the quick brown fox jumps over the lazy dog, twice over) '\n";
    content += "ET\n";
    return quirn::test::pdfFromObjects(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
         "/Resources << /Font << /F1 5 0 R >> >> >>",
         "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content +
             "\nendstream",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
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

    // The recorded drawing of a page that is slow to draw, for the tests of
    // the time limit, which they set as they need it.
    PageDrawing slowDrawing(pdfEngine& engine) {
        engine.openPdf(write("slow.pdf", colouredPdf("1 1 1", busyContent())));
        return engine.recordPage(0);
    }

private slots:
    // Long text is recorded in pieces: they draw what the page draws.
    void drawsWhatRenderPixmapDraws_data() {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QRectF>("clip");
        QTest::addColumn<bool>("text");
        QTest::newRow("whole, zoom 1") << 1.0 << QRectF() << false;
        QTest::newRow("whole, zoom 1.7") << 1.7 << QRectF() << false;
        QTest::newRow("part, zoom 2") << 2.0 << QRectF(100, 200, 150, 120) << false;
        QTest::newRow("text, whole, zoom 1.3") << 1.3 << QRectF() << true;
        QTest::newRow("text, clipped, zoom 6") << 6.0 << QRectF(150.3, 300.6, 60, 45) << true;
    }
    void drawsWhatRenderPixmapDraws() {
        QFETCH(double, zoom);
        QFETCH(QRectF, clip);
        QFETCH(bool, text);
        const QString path =
            text ? write("lines.pdf", textPdf())
                 : write("text.pdf", colouredPdf("0.2 0.6 0.9", "1 0 0 rg 50 50 200 300 re f"));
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

    // Tiles of one drawing run on several threads at once, as the view's
    // tile threads run them: each holds exactly the whole image's pixels at
    // its place (text and pixel-aligned blocks: no path edge is cut by a
    // tile's clip, so nothing may differ).
    void tilesOnThreadsMatchTheWholeImage() {
        const QString path = write("tiles.pdf", textPdf());
        pdfEngine engine;
        engine.openPdf(path);
        const PageDrawing drawing = engine.recordPage(0);
        const double zoom = 4;
        const QTransform mat = QTransform::fromScale(zoom, zoom);
        const QImage whole = imageOf(engine.renderPixmap(0, mat));
        const int edge = 256;
        std::vector<QRect> cells;
        for (int y = 0; y < whole.height(); y += edge)
            for (int x = 0; x < whole.width(); x += edge)
                cells.push_back(QRect(x, y, edge, edge) & whole.rect());
        std::vector<std::unique_ptr<PageRender>> renders;
        for (const QRect& cell : cells) {
            // A quarter pixel in: the engine rounds the clip out to the cell.
            const QRectF clip(QPointF(cell.left() + 0.25, cell.top() + 0.25) / zoom,
                              QPointF(cell.right() + 0.75, cell.bottom() + 0.75) / zoom);
            renders.push_back(std::make_unique<PageRender>(drawing, mat, clip, 0));
        }
        std::atomic<size_t> next{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&] {
                for (size_t i = next++; i < renders.size(); i = next++)
                    renders[i]->run();
            });
        for (std::thread& thread : threads)
            thread.join();
        for (size_t i = 0; i < cells.size(); ++i) {
            const PageRender& render = *renders[i];
            QCOMPARE(render.outcome(), PageRender::Outcome::Done);
            QCOMPARE(render.pixmap().origin(), cells[i].topLeft());
            QVERIFY2(
                imageOf(render.pixmap()) == whole.copy(cells[i]),
                qPrintable(
                    QString("tile at %1,%2 differs").arg(cells[i].left()).arg(cells[i].top())));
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
        pdfEngine engine;
        const PageDrawing drawing = slowDrawing(engine);
        const int kept = pdfEngine::renderTimeLimit();
        const auto restore = qScopeGuard([kept] { pdfEngine::setRenderTimeLimit(kept); });
        pdfEngine::setRenderTimeLimit(1);
        PageRender render(drawing, QTransform::fromScale(4, 4), QRectF(), 6);
        render.run();
        QCOMPARE(render.outcome(), PageRender::Outcome::TimedOut);
        QVERIFY(render.error().contains("Page 7 took longer than"));
        QVERIFY(render.pixmap().isNull());
    }

    // Each run keeps its own limit while others draw: a short one that
    // starts while a long one runs still ends in time.
    void eachRunKeepsItsLimit() {
        pdfEngine engine;
        const PageDrawing drawing = slowDrawing(engine);
        const int kept = pdfEngine::renderTimeLimit();
        const auto restore = qScopeGuard([kept] { pdfEngine::setRenderTimeLimit(kept); });
        pdfEngine::setRenderTimeLimit(60000);
        // Small, so that it soon starts drawing (and reads its limit), and
        // long to draw all the same.
        PageRender patient(drawing, QTransform(), QRectF(), 0);
        std::promise<void> starting;
        std::thread drawer([&] {
            starting.set_value();
            patient.run();
        });
        starting.get_future().wait();
        QThread::msleep(30);
        pdfEngine::setRenderTimeLimit(1);
        PageRender hurried(drawing, QTransform::fromScale(4, 4), QRectF(), 0);
        hurried.run();
        patient.cancel();
        drawer.join();
        QCOMPARE(hurried.outcome(), PageRender::Outcome::TimedOut);
        // Still drawing when the short run started and ended.
        QCOMPARE(patient.outcome(), PageRender::Outcome::Cancelled);
    }

    // The one watching thread keeps every run's limit: a run that starts
    // while another, past its time, has yet to end is stopped in time too
    // (the watcher, with no run left to watch, must be woken for it).
    void limitHoldsAfterAnExpiredRun() {
        fz_cookie first = {};
        fz_cookie second = {};
        auto expired = std::make_unique<engine_detail::RenderWatch>(first, 1);
        QTRY_VERIFY_WITH_TIMEOUT(__atomic_load_n(&first.abort, __ATOMIC_RELAXED) != 0, 5000);
        // The first run has not ended yet.
        const engine_detail::RenderWatch watch(second, 20);
        QTRY_VERIFY_WITH_TIMEOUT(__atomic_load_n(&second.abort, __ATOMIC_RELAXED) != 0, 5000);
        expired.reset();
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
