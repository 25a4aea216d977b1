#include "freehandTool.h"

#include "QPdfView.h"
#include "filters.h"
#include "historyEntries.h"
#include "pdfAnnot.h"
#include "preferences.h"
#include "strokeSmoothing.h"
#include "styledef.h"
#include "toolAnnots.h"

#include <cmath>
#include <iostream>

namespace ink {

float effectivePressureSum(float avPressure, int points) {
    if (points > 0 && avPressure == 1)
        return 1 + 0.5f * float(points);
    return avPressure;
}

float strokeWidth(float pressureSum, int points, std::optional<int> freehandSize) {
    if (!freehandSize || points <= 0)
        return style::pdf_annots::defaultPenSize;
    return pressureSum / float(points) * PRESSUREMULTIPLIER * style::pdf_annots::defaultPenSize *
           float(*freehandSize) / style::pdf_annots::freeHandScale;
}

void applyDrawingChoice(std::vector<StrokePoint>& points, float& pressureSum) {
    const std::size_t collected = points.size();
    const auto mode = strokeSmoothing::modeFromIndex(
        Preferences::intValue(QStringLiteral("comboBoxDrawingMode"), 0));
    // Strokes stored as drawn keep every point exactly.
    if (mode == strokeSmoothing::Mode::Direct)
        return;
    points = strokeSmoothing::smoothStroke(points, mode);
    if (points.size() == collected)
        return;
    // The sum the width is taken from, per point, stays what it was.
    pressureSum =
        effectivePressureSum(pressureSum, int(collected)) * float(points.size()) / float(collected);
    // Exactly 1 would read as input without pressure.
    if (pressureSum == 1)
        pressureSum = std::nextafter(1.f, 2.f);
}

QVector<float> penPressures(const std::vector<StrokePoint>& points) {
    QVector<float> pressures;
    bool any = false;
    pressures.reserve(int(points.size()));
    for (const StrokePoint& point : points) {
        pressures << point.pressure;
        any = any || point.pressure > 0;
    }
    return any ? pressures : QVector<float>();
}

AnnotRef addInkAnnot(const PdfPage& page, const QVector<QVector<QPointF>>& pointList,
                     float pressure, const pdfAnnot::Pressures& pressures) {
    const int points = pointList.isEmpty() ? 0 : pointList.first().size();
    const float width =
        strokeWidth(pressure, points, Preferences::intValue(QStringLiteral("freehandSize")));
    return toolAnnots::created(
        [&] { return pdfAnnot::createInk(page, pointList); },
        [&](const AnnotRef& annot) {
            pdfAnnot::setBorderWidth(annot, width);
            pdfAnnot::setColor(annot, toolAnnots::toolColor(QStringLiteral("freehandColor")));
            // Pressures that do not fit the points leave one width: a stroke
            // is never lost for its look.
            try {
                if (!pressures.isEmpty())
                    pdfAnnot::setInkPressures(annot, pressures);
            } catch (const RejectedValueError&) {
            }
            pdfAnnot::update(annot);
        });
}

} // namespace ink

namespace {

class FreehandTool : public StrokeTool {
public:
    std::unique_ptr<Gesture> begin(QPdfView& item, const PageInput& press) const override {
        auto gesture = std::make_unique<FreehandGesture>(item);
        // The stroke starts where it was pressed, not at the first move.
        gesture->add(press.strokePoint(), press.previewPos);
        return gesture;
    }
};

} // namespace

const StrokeTool& tools::freehand() {
    static const FreehandTool tool;
    return tool;
}

FreehandGesture::FreehandGesture(QPdfView& item) : item_(item), page_(item.page) {}

void FreehandGesture::add(const StrokePoint& point, const QPointF& previewPos) {
    // A move that stays put (the first one after the press, often) adds a
    // point of no length to the stroke and the preview alike.
    if (!points_.empty() && points_.back().pos == point.pos)
        return;
    points_.push_back(point);
    pressureSum_ += point.pressure;
    item_.addPreviewPoint(previewPos, point.pressure);
}

void FreehandGesture::move(const PageInput& input) {
    add(input.strokePoint(), input.previewPos);
}

bool FreehandGesture::finish(const PageInput&) {
    return store();
}

float QPdfView::freehandPreviewWidth() const {
    if (tempPoints.isEmpty())
        return style::pdf_annots::defaultPenSize;
    const int points = tempPoints.size();
    return ink::effectivePressureSum(tempPoints.pressureSum(), points) / float(points) *
           ink::PRESSUREMULTIPLIER * style.freeHandSize;
}

bool FreehandGesture::store() {
    std::vector<StrokePoint> stored = std::move(points_);
    float pressureSum = pressureSum_;
    points_.clear();
    pressureSum_ = 1;
    if (stored.empty())
        return false;
    ink::applyDrawingChoice(stored, pressureSum);
    // The drawing choice has scaled the sum to the points kept, so the mean
    // width is the one the stroke was drawn and previewed with.
    const float pressure = ink::effectivePressureSum(pressureSum, int(stored.size()));
    // Page space already has the page's rotation applied: what is drawn is
    // stored where it shows.
    const QVector<QVector<QPointF>> pointList{Savgol().applySavgol(stored)};
    pdfAnnot::Pressures pressures;
    if (const QVector<float> pen = ink::penPressures(stored); !pen.isEmpty())
        pressures << pen;
    const AnnotRef annot = ink::addInkAnnot(page_, pointList, pressure, pressures);
    if (!annot.isValid())
        return false;
    historyEntries::recordCreation(
        item_.history(), annot, [pointList, pressure, pressures](const PdfPage& onPage) {
            return ink::addInkAnnot(onPage, pointList, pressure, pressures);
        });
    return true;
}
