#pragma once

// Waiting for the page view, for the tests of the view.

#include "GraphicsViewHandler.h"
#include "Renderer.h"
#include "openDocument.h"

#include <QSignalSpy>
#include <QTest>
#include <QString>

namespace quirn::test {

// Starts loading `path` into the view and waits up to 5 s for its page
// layout; whether the layout arrived.
inline bool loadAndWaitForLayout(GraphicsViewHandler& view, const QString& path) {
    QSignalSpy finished(&view, &GraphicsViewHandler::layoutFinished);
    view.loadPdfToCurrentView(path);
    return finished.wait(5000);
}

// Waits up to 5 s until no page image is on its way to the view; whether
// none is.
inline bool waitForRenders(GraphicsViewHandler& view) {
    return QTest::qWaitFor([&] { return !view.rendererWorker->rendersPending(); }, 5000);
}

// Shows the view at 500 x 600, loads `path` and lets the first pages render
// (the view's timed scroll and re-render included); whether all of it came.
inline bool showLoaded(GraphicsViewHandler& view, const QString& path) {
    view.resize(500, 600);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view) || !loadAndWaitForLayout(view, path))
        return false;
    QTest::qWait(700);
    return waitForRenders(view);
}

} // namespace quirn::test
