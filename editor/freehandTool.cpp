#include "freehandTool.h"

#include "QPdfView.h"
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
    return pressureSum / float(points) * QPdfView::PRESSUREMULTIPLIER *
           style::pdf_annots::defaultPenSize * float(*freehandSize) /
           style::pdf_annots::freeHandScale;
}

void applyDrawingChoice(std::vector<std::array<float, 3>>& points, float& pressureSum) {
    const std::size_t collected = points.size();
    const auto mode = strokeSmoothing::modeFromIndex(
        Preferences::intValue(QStringLiteral("comboBoxDrawingMode"), 0));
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

QVector<float> penPressures(const std::vector<std::array<float, 3>>& points) {
    QVector<float> pressures;
    bool any = false;
    pressures.reserve(int(points.size()));
    for (const auto& point : points) {
        pressures << point[2];
        any = any || point[2] > 0;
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
    void press(QPdfView& item, const PageInput& input) const override {
        item.startDraw(input.pos, input.pressure);
    }
    void move(QPdfView& item, const PageInput& input) const override {
        item.updateDrawPoints(input.pos, input.pressure);
        item.addPreviewPoint(input.previewPos, input.pressure);
    }
    bool release(QPdfView& item, const PageInput& input) const override {
        return item.stopDraw(input.pos, input.pressure);
    }
    // A stroke left open on this page is finished by any release here.
    bool releaseNeedsPress() const override { return false; }
};

} // namespace

const StrokeTool& tools::freehand() {
    static const FreehandTool tool;
    return tool;
}

void QPdfView::startDraw(const QPointF&, float) {
    // A stroke whose release happened elsewhere goes on.
    if (!ongoingEdit)
        ongoingEdit = true;
}

void QPdfView::updateDrawPoints(const QPointF& qpos, float pressure) {
    drawPoints.push_back(qPointToFloatParirs(qpos, pressure));
    avPressure += pressure;
}

bool QPdfView::stopDraw(const QPointF&, float) {
    ink::applyDrawingChoice(drawPoints, avPressure);
    return applyDrawPoints();
}

float QPdfView::freehandPreviewWidth() const {
    if (drawPoints.empty())
        return style::pdf_annots::defaultPenSize;
    const int points = int(drawPoints.size());
    return ink::effectivePressureSum(avPressure, points) / float(points) * PRESSUREMULTIPLIER *
           freeHandSize;
}

bool QPdfView::applyDrawPoints() {
    // The points as stored, each with its pressure.
    const std::vector<std::array<float, 3>> stored = std::move(drawPoints);
    // The drawing choice has scaled the sum to the points kept, so the mean
    // width is the one the stroke was drawn and previewed with.
    const float pressure = ink::effectivePressureSum(avPressure, int(stored.size()));
    drawPoints.clear();
    ongoingEdit = false;
    avPressure = 1;
    if (stored.empty())
        return false;
    // Page space already has the page's rotation applied: what is drawn is
    // stored where it shows.
    const QVector<QVector<QPointF>> pointList{savgol.applySavgol(stored)};
    pdfAnnot::Pressures pressures;
    if (const QVector<float> pen = ink::penPressures(stored); !pen.isEmpty())
        pressures << pen;
    const AnnotRef annot = ink::addInkAnnot(page, pointList, pressure, pressures);
    if (!annot.isValid())
        return false;
    historyEntries::recordCreation(
        history(), annot, [pointList, pressure, pressures](const PdfPage& onPage) {
            return ink::addInkAnnot(onPage, pointList, pressure, pressures);
        });
    return true;
}

AnnotRef QPdfView::addInkAnnot(const QVector<QVector<QPointF>>& pointList, float pressure) {
    return ink::addInkAnnot(page, pointList, pressure);
}

void QPdfView::deleteInkAnnot(const AnnotRef& annot) {
    deleteAnnot(annot);
}
