#pragma once

// Waiting for the page view, for the tests of the view.

#include "GraphicsViewHandler.h"
#include "Renderer.h"
#include "openDocument.h"

#include <QSignalSpy>
#include <QString>

namespace quirn::test {

// Starts loading `path` into the view and waits up to 5 s for its page
// layout; whether the layout arrived.
inline bool loadAndWaitForLayout(GraphicsViewHandler& view, const QString& path) {
    QSignalSpy finished(&view, &GraphicsViewHandler::layoutFinished);
    view.loadPdfToCurrentView(path);
    return finished.wait(5000);
}

} // namespace quirn::test
