#include "GraphicsViewHandler.h"
#include "QPdfView.h"
#include "Renderer.h"
#include "editMode.h"
#include "formsTool.h"
#include "historyHandler.h"
#include "openDocument.h"
#include "pdfAnnot.h"
#include "pdfEngine.h"
#include "pdfFixtures.h"
#include "preferences.h"
#include "testmain.h"
#include "viewFixtures.h"

#include <QScrollBar>
#include <QTabletEvent>
#include <QTemporaryDir>
#include <cmath>

// What the pointer passes is what the page keeps: strokes driven through the
// view with pointer positions between pixels, at zooms where a page unit is
// one and three device pixels, are stored at those positions from the press
// on, and the live preview shows what is stored.
class TestStrokeFidelity : public QObject {
    Q_OBJECT

public:
    enum class Source { Mouse, Pen };

private:
    QTemporaryDir dir;
    int serial = 0;
    std::unique_ptr<GraphicsViewHandler> view;

    // A page with a black square at (200, 240) to (300, 340) in page space.
    QString freshFile() {
        return quirn::test::writeRawPdf(dir.filePath(QString("doc%1.pdf").arg(++serial)),
                                        QStringList{"0 g 200 502 100 100 re f\n"});
    }

    // The document at `zoom`, scrolled by an odd number of device pixels so
    // that page units fall between pixels.
    void open(double zoom) {
        view = std::make_unique<GraphicsViewHandler>();
        QVERIFY(quirn::test::showLoaded(*view, freshFile()));
        view->setZoom(zoom);
        view->horizontalScrollBar()->setValue(int(37 * zoom));
        view->verticalScrollBar()->setValue(int(123 * zoom));
        view->updateRenderedPages(-1, true);
        QVERIFY(!page()->isDraft);
    }

    QPdfView* page() { return view->rendererWorker->pages.at(0); }
    std::vector<pdfAnnot::Placed> annots() {
        return pdfAnnot::annotationsOn(view->document().engine().getPage(0));
    }

    // Page space of a viewport position, by the view's transform alone.
    QPointF toPage(const QPointF& viewportPos) {
        return view->viewportTransform().inverted().map(viewportPos) - page()->scenePos();
    }
    QPointF toViewport(const QPointF& pagePos) {
        return view->viewportTransform().map(pagePos + page()->scenePos());
    }

    void send(Source source, QEvent::Type type, const QPointF& pos) {
        QWidget* viewport = view->viewport();
        const QPointF global = QPointF(viewport->mapToGlobal(QPoint(0, 0))) + pos;
        if (source == Source::Mouse) {
            const Qt::MouseButton button =
                type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
            const Qt::MouseButtons buttons =
                type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
            QMouseEvent event(type, pos, pos, global, button, buttons, Qt::NoModifier);
            QApplication::sendEvent(viewport, &event);
            return;
        }
        const QEvent::Type tabletType = type == QEvent::MouseButtonPress     ? QEvent::TabletPress
                                        : type == QEvent::MouseButtonRelease ? QEvent::TabletRelease
                                                                             : QEvent::TabletMove;
        const Qt::MouseButtons buttons =
            tabletType == QEvent::TabletRelease ? Qt::NoButton : Qt::LeftButton;
        QTabletEvent event(tabletType, pos, global, QTabletEvent::Stylus, QTabletEvent::Pen,
                           tabletType == QEvent::TabletRelease ? 0 : 0.5, 0, 0, 0, 0, 0,
                           Qt::NoModifier, 1, Qt::LeftButton, buttons);
        QApplication::sendEvent(viewport, &event);
    }

    void useSource(Source source) {
        Preferences::updateKeyValue("radioButtonPenDrawOnly",
                                    source == Source::Pen ? "True" : "False");
    }

    // Presses at the first point, moves through the others; the release at
    // the last point is left to the caller, so the preview can be judged.
    void dragWithoutRelease(Source source, const QVector<QPointF>& path) {
        send(source, QEvent::MouseButtonPress, path.first());
        for (int i = 1; i < path.size(); ++i)
            send(source, QEvent::MouseMove, path[i]);
    }
    void release(Source source, const QPointF& at) {
        send(source, QEvent::MouseButtonRelease, at);
        QTRY_VERIFY(page()->tempPoints.isEmpty());
    }

    // Viewport positions between pixels: from (61.45, 93.55) in steps of
    // `step` device pixels.
    static QVector<QPointF> path(const QPointF& step, int count = 12) {
        QVector<QPointF> points;
        for (int i = 0; i < count; ++i)
            points << QPointF(61.45, 93.55) + step * i;
        return points;
    }

    // The preview's points in page space (item space is page space while the
    // item has not moved).
    QVector<QPointF> previewOnPage() {
        QVector<QPointF> points;
        for (const QPointF& p : page()->tempPoints.points())
            points << page()->pagePointFromItem(p).toPointF();
        return points;
    }

    // Distance in device pixels.
    double apart(const QPointF& a, const QPointF& b, double zoom) {
        return std::hypot(a.x() - b.x(), a.y() - b.y()) * zoom;
    }

    static QString text(const QPointF& p) { return QString("(%1, %2)").arg(p.x()).arg(p.y()); }

    void strokeTable() {
        QTest::addColumn<Source>("source");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QPointF>("step");
        for (const Source source : {Source::Mouse, Source::Pen})
            for (const double zoom : {1.0, 3.0})
                for (const auto& [name, step] : {std::pair("straight", QPointF(17.3, 0)),
                                                 std::pair("diagonal", QPointF(13.27, 9.41))})
                    QTest::addRow("%s %s zoom %g", source == Source::Mouse ? "mouse" : "pen", name,
                                  zoom)
                        << source << zoom << step;
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        qRegisterMetaType<Source>();
    }

    void init() {
        Preferences::data().clear();
        Preferences::updateKeyValue("comboBoxThemeSelect", 1);
        Preferences::updateKeyValue("radioButtonAffectsPDF", "False");
        Preferences::updateKeyValue("radioButtonPenDrawOnly", "False");
        Preferences::updateKeyValue("radioButtonUsePenAsDefault", "False");
        Preferences::updateKeyValue("comboBoxDrawingMode", 0);
        Preferences::updateKeyValue("freehandSize", 90);
        Preferences::updateKeyValue("markerSize", 90);
        Preferences::updateKeyValue("formSize", 100);
        Preferences::updateKeyValue("markerColor", QStringList{"1", "0.8", "0"});
    }

    void cleanup() { view.reset(); }

    // Freehand ink: the press point is the first point, every point is the
    // input's position with its fractions, the preview runs through the
    // stored points and is as wide as the stored stroke.
    void inkIsStoredAsDrawn_data() { strokeTable(); }
    void inkIsStoredAsDrawn() {
        QFETCH(Source, source);
        QFETCH(double, zoom);
        QFETCH(QPointF, step);
        open(zoom);
        useSource(source);
        view->editMode().setMode(EditMode::Freehand);
        const QVector<QPointF> input = path(step);
        dragWithoutRelease(source, input);
        const QVector<QPointF> preview = previewOnPage();
        const float previewWidth = page()->freehandPreviewWidth();
        release(source, input.last());

        const auto placed = annots();
        QCOMPARE(placed.size(), size_t(1));
        const QVector<QPointF> stored = pdfAnnot::inkList(placed[0].ref).value(0);
        QCOMPARE(stored.size(), input.size());
        QCOMPARE(preview.size(), input.size());
        for (int i = 0; i < input.size(); ++i) {
            const QPointF wanted = toPage(input[i]);
            // Far finer than a pixel: a position cut to whole units or pixels
            // is up to a pixel off.
            QVERIFY2(apart(stored[i], wanted, zoom) < 0.05,
                     qPrintable(QString("point %1 stored at %2 for %3")
                                    .arg(i)
                                    .arg(text(stored[i]), text(wanted))));
            QVERIFY2(apart(preview[i], stored[i], zoom) < 0.5,
                     qPrintable(QString("point %1 previewed at %2, stored at %3")
                                    .arg(i)
                                    .arg(text(preview[i]), text(stored[i]))));
        }
        QVERIFY(std::abs(pdfAnnot::borderWidth(placed[0].ref) - previewWidth) < 0.001);
    }

    // Straight lines run from the press to the release, as the preview
    // showed them (snapped or not) and as wide.
    void lineIsStoredAsDrawn_data() { strokeTable(); }
    void lineIsStoredAsDrawn() {
        QFETCH(Source, source);
        QFETCH(double, zoom);
        QFETCH(QPointF, step);
        open(zoom);
        useSource(source);
        view->editMode().setMode(EditMode::Forms);
        const QVector<QPointF> input = path(step);
        dragWithoutRelease(source, input);
        const QVector<QPointF> preview = previewOnPage();
        QVERIFY(!preview.isEmpty());
        release(source, input.last());

        const auto placed = annots();
        QCOMPARE(placed.size(), size_t(1));
        QCOMPARE(placed[0].type, pdfAnnot::Type::Line);
        const QPointF start = pdfAnnot::lineStart(placed[0].ref);
        const QPointF end = pdfAnnot::lineEnd(placed[0].ref);
        QVERIFY2(apart(start, toPage(input.first()), zoom) < 0.05,
                 qPrintable(text(start) + " for " + text(toPage(input.first()))));
        QVERIFY2(apart(end, toPage(input.last()), zoom) < 0.05,
                 qPrintable(text(end) + " for " + text(toPage(input.last()))));
        QVERIFY2(apart(preview.first(), start, zoom) < 0.5 &&
                     apart(preview.last(), end, zoom) < 0.5,
                 qPrintable(text(preview.first()) + " to " + text(preview.last())));
        QVERIFY(std::abs(pdfAnnot::borderWidth(placed[0].ref) - page()->previewStyle().formSize) <
                0.001);
    }

    // The highlighter's band reaches from the press to the release.
    void bandIsStoredAsDrawn_data() { strokeTable(); }
    void bandIsStoredAsDrawn() {
        QFETCH(Source, source);
        QFETCH(double, zoom);
        QFETCH(QPointF, step);
        open(zoom);
        useSource(source);
        view->editMode().setMode(EditMode::Marker);
        // Tall enough to be a band of its own height, not the marker's.
        const QVector<QPointF> input = path(QPointF(step.x(), step.y() * 2));
        dragWithoutRelease(source, input);
        release(source, input.last());
        const auto placed = annots();
        QCOMPARE(placed.size(), size_t(1));
        QCOMPARE(placed[0].type, pdfAnnot::Type::Highlight);
        const QRectF band = pdfAnnot::quadPoints(placed[0].ref).value(0).boundingRect();
        const QPointF from = toPage(input.first());
        const QPointF to = toPage(input.last());
        QVERIFY2(std::abs(band.left() - from.x()) * zoom < 0.05 &&
                     std::abs(band.right() - to.x()) * zoom < 0.05,
                 qPrintable(QString("band %1 to %2 for %3 to %4")
                                .arg(band.left())
                                .arg(band.right())
                                .arg(from.x())
                                .arg(to.x())));
        if (step.y() > 0)
            QVERIFY(std::abs(band.top() - from.y()) * zoom < 0.05 &&
                    std::abs(band.bottom() - to.y()) * zoom < 0.05);
    }

    // The highlighter's preview is the band it stores: as high, in its
    // colour, multiplied with the page so that what is under it still
    // shows; on screen it looks as the stored highlight does.
    void highlighterPreviewShowsTheBand_data() {
        QTest::addColumn<double>("zoom");
        QTest::newRow("zoom 1") << 1.0;
        QTest::newRow("zoom 3") << 3.0;
    }
    void highlighterPreviewShowsTheBand() {
        QFETCH(double, zoom);
        open(zoom);
        view->editMode().setMode(EditMode::Marker);
        // Across the left edge of the black square, at y 260 on the page.
        const QPointF from = toViewport(QPointF(160.3, 260.4));
        const QPointF to = toViewport(QPointF(230.6, 260.4));
        dragWithoutRelease(Source::Mouse, {from, (from + to) / 2, to});
        const QImage preview = view->viewport()->grab().toImage();
        release(Source::Mouse, to);
        const QImage stored = view->viewport()->grab().toImage();
        QCOMPARE(annots().size(), size_t(1));

        // The band's height in the column at page x 180 (over white).
        auto bandHeight = [&](const QImage& image) {
            const int x = int(toViewport(QPointF(180, 0)).x());
            int rows = 0;
            for (int y = 0; y < image.height(); ++y) {
                const QColor c = image.pixelColor(x, y);
                if (c.blue() < 128 && c.red() > 200)
                    ++rows;
            }
            return rows;
        };
        const double expected = 15 * zoom;
        QVERIFY2(std::abs(bandHeight(preview) - expected) <= 2,
                 qPrintable(QString("preview band %1 px high, stored %2, expected %3")
                                .arg(bandHeight(preview))
                                .arg(bandHeight(stored))
                                .arg(expected)));
        QVERIFY(std::abs(bandHeight(preview) - bandHeight(stored)) <= 2);
        // Over white the band has the marker's colour; over the black square
        // the square still shows.
        const QPoint overWhite = toViewport(QPointF(180, 260.4)).toPoint();
        const QPoint overBlack = toViewport(QPointF(215, 260.4)).toPoint();
        for (const QImage* image : {&preview, &stored}) {
            const QColor white = image->pixelColor(overWhite);
            QVERIFY2(white.red() > 235 && std::abs(white.green() - 204) < 20 && white.blue() < 30,
                     qPrintable(white.name()));
            QVERIFY2(qGray(image->pixel(overBlack)) < 40,
                     qPrintable(image->pixelColor(overBlack).name()));
        }
    }

    // The eraser takes what lies under the press, not only under the moves.
    void eraserTakesWhatThePressTouches_data() {
        QTest::addColumn<Source>("source");
        QTest::newRow("mouse") << Source::Mouse;
        QTest::newRow("pen") << Source::Pen;
    }
    void eraserTakesWhatThePressTouches() {
        QFETCH(Source, source);
        open(3);
        useSource(source);
        const QPointF spot = toPage(QPointF(101.5, 150.5));
        pdfAnnot::createInk(view->document().engine().getPage(0),
                            {{spot - QPointF(1, 0), spot + QPointF(1, 0)}});
        view->editMode().setMode(EditMode::Eraser);
        // Away from the short stroke after the press.
        dragWithoutRelease(source,
                           {QPointF(101.5, 150.5), QPointF(101.5, 250.5), QPointF(101.5, 350.5)});
        release(source, QPointF(101.5, 350.5));
        QVERIFY(annots().empty());
    }
};

Q_DECLARE_METATYPE(TestStrokeFidelity::Source)

QUIRN_TEST_MAIN(TestStrokeFidelity)
#include "test_strokefidelity.moc"
