#include "markerTool.h"

#include "QPdfView.h"
#include "historyEntries.h"
#include "pdfAnnot.h"
#include "preferences.h"
#include "styledef.h"
#include "toolAnnots.h"

#include <algorithm>

namespace highlight {

QRectF bandFor(const QPointF& start, const QPointF& end, std::optional<int> markerSize) {
    double yMin = std::min(start.y(), end.y());
    double yMax = std::max(start.y(), end.y());
    const double xMin = std::min(start.x(), end.x());
    const double xMax = std::max(start.x(), end.x());
    const double h = markerSize ? style::pdf_annots::defaultMarkerSize * double(*markerSize) /
                                      style::pdf_annots::markerScale
                                : style::pdf_annots::defaultMarkerSize;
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
    void press(QPdfView& item, const PageInput& input) const override {
        item.startMarkText(input.pos);
        item.tempPoints.clear();
    }
    void move(QPdfView& item, const PageInput& input) const override {
        item.addPreviewPoint(input.previewPos);
    }
    bool release(QPdfView& item, const PageInput& input) const override {
        return item.stopMarkText(input.pos);
    }
};

} // namespace

const StrokeTool& tools::marker() {
    static const MarkerTool tool;
    return tool;
}

void QPdfView::startMarkText(const QPointF& qpos) {
    ongoingEdit = true;
    startPos = qpos;
}

bool QPdfView::stopMarkText(const QPointF& qpos) {
    ongoingEdit = false;
    endPos = qpos;
    return updateMarkText();
}

bool QPdfView::updateMarkText() {
    const QRectF rect =
        highlight::bandFor(startPos, endPos, Preferences::intValue(QStringLiteral("markerSize")));
    const AnnotRef annot = addHighlightAnnot(rect);
    if (!annot.isValid())
        return false;
    historyEntries::recordCreation(history(), annot, [rect](const PdfPage& onPage) {
        return highlight::addHighlightAnnot(onPage, rect);
    });
    return true;
}

AnnotRef QPdfView::addHighlightAnnot(const QRectF& rect) {
    return highlight::addHighlightAnnot(page, rect);
}

void QPdfView::deleteHighlightAnnot(const AnnotRef& annot) {
    deleteAnnot(annot);
}
