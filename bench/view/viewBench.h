#pragma once

// What the view benchmarks share.

#include "GraphicsViewHandler.h"
#include "Renderer.h"
#include "openDocument.h"
#include "pdfEngine.h"

namespace bench {

// Zooms the loaded view so that its first page fills the viewport's width,
// as a reader would, and renders what is then in view.
inline void fitWidth(GraphicsViewHandler& view) {
    const double fit = view.mapToScene(view.viewport()->geometry()).boundingRect().width() /
                       view.document().engine().getPageSize(0).width();
    view.rendererWorker->absZoomFactor *= fit;
    view.scale(fit, fit);
    view.updateRenderedPages();
}

} // namespace bench
