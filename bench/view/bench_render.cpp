// What page rendering costs the event loop:
// (a) the longest event-loop turn (one event's handling: a wheel step, a
//     timer, a paint, a finished render) while mixed-200.pdf is scrolled top
//     to bottom at fit-width zoom by wheel steps, the loop running between
//     steps as it does between a wheel's notches;
// (b) the pen preview cost per move (tablet event plus the events it leaves)
//     while every visible page is rendered anew every tenth move, as an undo
//     or a change of look does.
// Goals: (a) at most 16 ms, one frame; (b) no higher than the cost of a move
// with nothing rendering.
//
// Usage: bench_render [corpus folder]   Runs offscreen; prints figures only.

#include "GraphicsViewHandler.h"
#include "QPdfView.h"
#include "Renderer.h"
#include "benchSupport.h"
#include "editMode.h"
#include "openDocument.h"
#include "pdfEngine.h"
#include "preferences.h"
#include "viewBench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QScrollBar>
#include <QTabletEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using bench::fitWidth;
using bench::median;
using bench::Quiet;

const QSize VIEWSIZE(1480, 950);

// Times every event the application hands out from the event loop itself
// (not the ones sent while handling another).
class TimedApp : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (depth > 0 || !timing)
            return QApplication::notify(receiver, event);
        ++depth;
        QElapsedTimer timer;
        timer.start();
        const bool result = QApplication::notify(receiver, event);
        const double ms = bench::msSince(timer);
        --depth;
        if (ms > longest) {
            longest = ms;
            longestType = event->type();
            longestStep = step;
        }
        turns.push_back(ms);
        return result;
    }
    bool timing = false;
    int depth = 0;
    double longest = 0;
    int longestType = 0;
    // The wheel step under way, set by the scrolling loop.
    int step = 0;
    int longestStep = 0;
    std::vector<double> turns;
};

TimedApp* app() {
    return static_cast<TimedApp*>(QCoreApplication::instance());
}

void setPreferences() {
    Preferences::updateKeyValue("comboBoxThemeSelect", 1);
    Preferences::updateKeyValue("radioButtonAffectsPDF", "False");
    Preferences::updateKeyValue("radioButtonPenDrawOnly", "True");
    Preferences::updateKeyValue("penSeen", "True");
    Preferences::updateKeyValue("radioButtonUsePenAsDefault", "False");
    Preferences::updateKeyValue("freehandSize", 3);
}

// Runs the event loop for `ms` milliseconds, sleeping while nothing comes.
void runLoop(int ms) {
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
                                        int(ms - wait.elapsed()) + 1);
}

void scrollTurns(const QString& path) {
    GraphicsViewHandler view;
    view.resize(VIEWSIZE);
    view.show();
    Quiet quiet;
    view.loadPdfToCurrentView(path);
    bench::settle(800);
    fitWidth(view);
    bench::settle(300);
    QScrollBar* bar = view.verticalScrollBar();
    QElapsedTimer total;
    total.start();
    app()->turns.clear();
    app()->longest = 0;
    app()->timing = true;
    int steps = 0;
    while (bar->value() < bar->maximum()) {
        const QPointF at(view.viewport()->width() / 2.0, view.viewport()->height() / 2.0);
        QWheelEvent* wheel =
            new QWheelEvent(at, view.viewport()->mapToGlobal(at.toPoint()), QPoint(),
                            QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                            false);
        QCoreApplication::postEvent(view.viewport(), wheel);
        runLoop(8);
        app()->step = ++steps;
    }
    bench::settle(300);
    app()->timing = false;
    const double seconds = double(total.elapsed()) / 1000;
    std::vector<double> turns = app()->turns;
    std::sort(turns.begin(), turns.end());
    const double p99 = turns.empty() ? 0 : turns[turns.size() * 99 / 100];
    std::fprintf(stdout,
                 "(a) scrolling %s at fit width (zoom %.3f, view %dx%d): %d wheel steps in %.1f s\n"
                 "    longest event-loop turn %.1f ms (event type %d, wheel step %d), "
                 "99th percentile %.2f ms, turns over 16 ms: %ld\n",
                 path.section('/', -1).toUtf8().constData(), view.rendererWorker->absZoomFactor,
                 VIEWSIZE.width(), VIEWSIZE.height(), steps, seconds, app()->longest,
                 app()->longestType, app()->longestStep, p99,
                 long(std::count_if(turns.begin(), turns.end(), [](double t) { return t > 16; })));
    std::fflush(stdout);
}

void penWhileRendering(const QString& path) {
    GraphicsViewHandler view;
    view.resize(VIEWSIZE);
    view.show();
    Quiet quiet;
    view.loadPdfToCurrentView(path);
    bench::settle(800);
    fitWidth(view);
    bench::settle(500);
    view.editMode().setMode(EditMode::Freehand);
    QPdfView* page = view.rendererWorker->pages.at(0);
    auto pen = [&](QEvent::Type type, const QPointF& pagePoint) {
        const QPointF at = view.mapFromScene(page->mapToScene(pagePoint));
        const QPointF global = view.viewport()->mapToGlobal(QPoint(0, 0)) + at;
        QTabletEvent event(type, at, global, QTabletEvent::Stylus, QTabletEvent::Pen,
                           type == QEvent::TabletRelease ? 0 : 0.6, 0, 0, 0, 0, 0, Qt::NoModifier,
                           1, Qt::LeftButton,
                           type == QEvent::TabletRelease ? Qt::NoButton : Qt::LeftButton);
        QApplication::sendEvent(view.viewport(), &event);
    };
    constexpr int MOVES = 600;
    auto stroke = [&](bool rendering) {
        std::vector<double> costs;
        pen(QEvent::TabletPress, QPointF(60, 200));
        for (int i = 0; i < MOVES; ++i) {
            if (rendering && i % 10 == 0)
                QTimer::singleShot(0, &view, [&view] { view.updateRenderedPages(-1, true); });
            QElapsedTimer timer;
            timer.start();
            pen(QEvent::TabletMove, QPointF(60 + i * 0.7, 200 + (i % 40)));
            QCoreApplication::processEvents();
            costs.push_back(bench::msSince(timer));
            runLoop(2);
        }
        pen(QEvent::TabletRelease, QPointF(60 + MOVES * 0.7, 200));
        bench::settle(300);
        std::sort(costs.begin(), costs.end());
        std::fprintf(stdout,
                     "    %-26s per move: median %6.3f ms, 90th percentile %6.3f ms, "
                     "longest %6.1f ms\n",
                     rendering ? "visible pages rendering" : "nothing rendering", median(costs),
                     costs[costs.size() * 9 / 10], costs.back());
        std::fflush(stdout);
    };
    std::fprintf(stdout, "(b) pen preview on page 1 of %s at fit width, %d moves\n",
                 path.section('/', -1).toUtf8().constData(), MOVES);
    stroke(false);
    stroke(true);
    view.document().history().clear();
}

// What stays on the GUI thread per page: reading it into a drawing.
void recordCosts(const QString& path) {
    Quiet quiet;
    pdfEngine engine;
    engine.openPdf(path);
    std::vector<std::pair<double, int>> costs;
    for (int number = 0; number < engine.pageCount(); ++number) {
        QElapsedTimer timer;
        timer.start();
        engine.recordPage(number);
        costs.emplace_back(bench::msSince(timer), number + 1);
    }
    std::sort(costs.rbegin(), costs.rend());
    std::vector<double> all;
    for (const auto& cost : costs)
        all.push_back(cost.first);
    std::fprintf(stdout, "(c) reading each page of %s into a drawing (GUI thread): median %.2f ms, "
                 "slowest %.1f ms (page %d), %.1f ms (page %d), %.1f ms (page %d)\n",
                 path.section('/', -1).toUtf8().constData(), median(all), costs[0].first,
                 costs[0].second, costs[1].first, costs[1].second, costs[2].first,
                 costs[2].second);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Preferences of its own: the user's stay untouched.
    QTemporaryDir home(QDir::tempPath() + "/quirn-bench-XXXXXX");
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toLocal8Bit());
    TimedApp application(argc, argv);
    setPreferences();
    const QString path = bench::corpusFolder(argc, argv) + "/mixed-200.pdf";
    recordCosts(path);
    scrollTurns(path);
    penWhileRendering(path);
    return 0;
}
