#pragma once

#include "filters.h"
#include "pageInput.h"
#include "pdfPage.h"

#include <QPointF>
#include <QString>
#include <optional>

class QPdfView;

// Straight lines from strokes, on a page handle so that undo and redo never
// need the page item.
namespace shapes {

// Stored line width at the shape size `formSize` (0.6 when unreadable).
float lineWidth(std::optional<int> formSize);
// Creates the line in the shape colour and size from the preferences.
AnnotRef addLine(const PdfPage& page, const QPointF& fStart, const QPointF& fEnd,
                 const QString& subj);

} // namespace shapes

// A shape stroke: a straight line from its press to its last move (snapped
// by FormEstimator), shown in the live preview as it would be stored.
class FormsGesture : public Gesture {
public:
    explicit FormsGesture(QPdfView& item);
    void move(const PageInput& input) override;
    // The line, undoable; true when one was created.
    bool finish(const PageInput& input) override;

private:
    QPdfView& item_;
    PdfPage page_;
    std::optional<PagePoint> first_;
    PagePoint last_;
};
