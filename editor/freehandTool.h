#pragma once

#include "pageInput.h"
#include "pdfAnnot.h"
#include "pdfPage.h"

#include <QPointF>
#include <QVector>
#include <optional>
#include <vector>

class QPdfView;

// Freehand ink: the width rule and the ink annotation, on a page handle so
// that undo and redo never need the page item.
namespace ink {

// The width of a stroke of mean pressure 1 over that of the tool size.
constexpr float PRESSUREMULTIPLIER = 1.6f;

// The pressure sum a stroke is drawn with. Input without pressure (the mouse,
// or a pen that reports none: every pressure 0) counts as a mean pressure of
// 0.5, so it looks like a pen stroke of medium pressure at the same size.
float effectivePressureSum(float avPressure, int points);
// Stroke width for a pressure sum (1 + the pressures) over `points` points at
// the tool size `freehandSize`; 1 when the size is unreadable.
float strokeWidth(float pressureSum, int points, std::optional<int> freehandSize);

// Applies the drawing choice of the preferences to a collected stroke before
// it is stored. The pressure sum is scaled to
// the number of points kept, so the stroke keeps the width it was drawn (and
// previewed) with; input without pressure then no longer has the sum 1.
void applyDrawingChoice(std::vector<StrokePoint>& points, float& pressureSum);

// The pen pressures of a stroke's points for the pen look; empty when no
// point has any (mouse input keeps one width).
QVector<float> penPressures(const std::vector<StrokePoint>& points);

// Creates the ink annotation in the freehand colour and size from the
// preferences, its width following `pressures` (per point of each stroke of
// pointList) when given, else one width. An invalid reference when the engine
// refuses it; a runtime error is printed.
AnnotRef addInkAnnot(const PdfPage& page, const QVector<QVector<QPointF>>& pointList,
                     float pressure, const pdfAnnot::Pressures& pressures = {});

} // namespace ink

// A freehand stroke from press to release: its points with their pressures,
// shown in the item's live preview as they come.
class FreehandGesture : public Gesture {
public:
    explicit FreehandGesture(QPdfView& item);

    // A point of the stroke, shown in the preview at `previewPos` (item space).
    void add(const StrokePoint& point, const QPointF& previewPos);
    void move(const PageInput& input) override;
    bool finish(const PageInput& input) override;
    // A stroke whose release happened on another page goes on.
    bool resumesOnPress() const override { return true; }

    // Stores the stroke (after the drawing choice) as an ink annotation,
    // undoably; true when one was created. The points are used once.
    bool store();
    const std::vector<StrokePoint>& points() const { return points_; }

private:
    QPdfView& item_;
    PdfPage page_;
    std::vector<StrokePoint> points_;
    // 1 plus the pressures, from which the width is taken.
    float pressureSum_ = 1;
};
