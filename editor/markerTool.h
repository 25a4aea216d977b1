#pragma once

#include "pdfPage.h"

#include <QPointF>
#include <QRectF>
#include <optional>

// Highlights from marker strokes, on a page handle so that undo and redo
// never need the page item.
namespace highlight {

// The band a stroke from `start` to `end` marks at the marker size
// `markerSize`: at least as high as the size allows, centred on the stroke.
QRectF bandFor(const QPointF& start, const QPointF& end, std::optional<int> markerSize);
// Creates the highlight in the marker colour from the preferences.
AnnotRef addHighlightAnnot(const PdfPage& page, const QRectF& rect);

} // namespace highlight
