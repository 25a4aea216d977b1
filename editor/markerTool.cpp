#include "markerTool.h"

#include "QPdfView.h"
#include "historyEntries.h"
#include "pdfAnnot.h"
#include "preferences.h"
#include "styledef.h"
#include "toolAnnots.h"

#include <algorithm>

namespace highlight {

double bandHeight(std::optional<int> markerSize) {
    return markerSize ? style::pdf_annots::defaultMarkerSize * double(*markerSize) /
                            style::pdf_annots::markerScale
                      : style::pdf_annots::defaultMarkerSize;
}

QRectF bandFor(const PagePoint& start, const PagePoint& end, std::optional<int> markerSize) {
    double yMin = std::min(start.y, end.y);
    double yMax = std::max(start.y, end.y);
    const double xMin = std::min(start.x, end.x);
    const double xMax = std::max(start.x, end.x);
    const double h = bandHeight(markerSize);
    if (yMax - yMin < h) {
        yMin -= h / 2;
        yMax += h / 2;
    }
    // Page space already has the page's rotation applied, so a tall band
    // needs no turning either.
    return QRectF(QPointF(xMin, yMin), QPointF(xMax, yMax));
}

AnnotRef addHighlightAnnot(const PdfPage& page, const QRectF& rect) {
    return toolAnnots::created([&] { return pdfAnnot::createHighlight(page, rect); },
                               [&](const AnnotRef& annot) {
                                   pdfAnnot::setColor(
                                       annot, toolAnnots::toolColor(QStringLiteral("markerColor")));
                                   pdfAnnot::update(annot);
                               });
}

} // namespace highlight

namespace {

class MarkerTool : public StrokeTool {
public:
    std::unique_ptr<Gesture> begin(QPdfView& item, const PageInput& press) const override {
        return std::make_unique<MarkerGesture>(item, press.pos);
    }
};

} // namespace

const StrokeTool& tools::marker() {
    static const MarkerTool tool;
    return tool;
}

MarkerGesture::MarkerGesture(QPdfView& item, const PagePoint& start)
    : item_(item), page_(item.page), start_(start),
      markerSize_(Preferences::intValue(QStringLiteral("markerSize"))) {
    item_.tempPoints.clear();
}

void MarkerGesture::move(const PageInput& input) {
    item_.showPreviewBand(highlight::bandFor(start_, input.pos, markerSize_));
}

void MarkerGesture::cancel() {
    item_.showPreviewBand(QRectF());
}

bool MarkerGesture::finish(const PageInput& input) {
    const QRectF rect = highlight::bandFor(start_, input.pos, markerSize_);
    const AnnotRef annot = highlight::addHighlightAnnot(page_, rect);
    if (!annot.isValid())
        return false;
    historyEntries::recordCreation(item_.history(), annot, [rect](const PdfPage& onPage) {
        return highlight::addHighlightAnnot(onPage, rect);
    });
    return true;
}
