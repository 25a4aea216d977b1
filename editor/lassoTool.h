#pragma once

#include "pageInput.h"
#include "pdfPage.h"

#include <QPolygonF>

class QPdfView;

// The select tool's gestures. A press on a selected note drags the whole
// selection; a press anywhere else draws a loop, shown as it is drawn, that
// selects the notes it takes on release (nothing, for a click outside).
class LassoGesture : public Gesture {
public:
    LassoGesture(QPdfView& item, const PageInput& press);
    void move(const PageInput& input) override;
    // Selects; the page never changes.
    bool finish(const PageInput& input) override;

private:
    QPdfView& item_;
    PdfPage page_;
    QPolygonF loop_;
};

class SelectionMoveGesture : public Gesture {
public:
    SelectionMoveGesture(QPdfView& item, const PagePoint& start) : item_(item), start_(start) {}
    // Moves the selection by the distance from the press; true when it moved.
    bool finish(const PageInput& input) override;

private:
    QPdfView& item_;
    PagePoint start_;
};
