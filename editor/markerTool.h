#pragma once

#include "pageInput.h"
#include "pdfPage.h"

#include <QPointF>
#include <QRectF>
#include <optional>

class QPdfView;

// Highlights from marker strokes, on a page handle so that undo and redo
// never need the page item.
namespace highlight {

// The height of a band at the marker size `markerSize` (15 when unreadable).
double bandHeight(std::optional<int> markerSize);
// The band a stroke from `start` to `end` marks at the marker size
// `markerSize`: at least as high as the size allows, centred on the stroke.
QRectF bandFor(const PagePoint& start, const PagePoint& end, std::optional<int> markerSize);
// Creates the highlight in the marker colour from the preferences.
AnnotRef addHighlightAnnot(const PdfPage& page, const QRectF& rect);

} // namespace highlight

// A marker stroke: the band from where it was pressed to where it is
// released, the band so far shown in the live preview.
class MarkerGesture : public Gesture {
public:
    MarkerGesture(QPdfView& item, const PagePoint& start);
    // The preview shows the band the stroke would store now.
    void move(const PageInput& input) override;
    // The highlight, undoable; true when one was created.
    bool finish(const PageInput& input) override;
    void cancel() override;

private:
    QPdfView& item_;
    PdfPage page_;
    PagePoint start_;
    // Read once, so the band stored is the one previewed.
    std::optional<int> markerSize_;
};
