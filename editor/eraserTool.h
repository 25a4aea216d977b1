#pragma once

#include "annotEdit.h"
#include "pageInput.h"
#include "pdfPage.h"

class History;

#include <QVector>
#include <memory>
#include <vector>

// What one eraser stroke took off a page, so that undo puts it back with the
// same content, look and box-arrow links and redo erases it again. An arrow
// erased without its box is linked again to the box that stayed.
class ErasedAnnots {
public:
    explicit ErasedAnnots(PdfPage page) : page_(std::move(page)) {}

    // Deletes the annotation with its arrow and keeps what was removed.
    void erase(const AnnotRef& annot);
    bool isEmpty() const { return removed_.isEmpty(); }
    bool pageValid() const { return page_.isValid(); }
    const PdfPage& page() const { return page_; }

    // Puts everything back; returns the new references.
    std::vector<AnnotRef> restore();
    // Deletes what the last restore put back, where it is still on the page.
    void eraseAgain();

private:
    PdfPage page_;
    QVector<annotEdit::Removed> removed_;
    // Boxes that stayed on the page and named an erased arrow, with its old number.
    std::vector<std::pair<AnnotRef, int>> stayingBoxes_;
    std::vector<AnnotRef> restored_;
};

// Records what was erased as one undo entry: undo puts it back, redo erases
// it again.
void recordErasure(History& history, std::shared_ptr<ErasedAnnots> erased);

// An eraser sweep: every annotation under one of its points goes when it is
// released, in one undoable step.
class EraserGesture : public Gesture {
public:
    EraserGesture(PdfPage page, History& history) : page_(std::move(page)), history_(history) {}
    void add(const PagePoint& point) { points_.push_back(point); }
    void move(const PageInput& input) override { add(input.pos); }
    // True when something was erased. The sweep is used once.
    bool finish(const PageInput& input) override;

private:
    PdfPage page_;
    History& history_;
    std::vector<PagePoint> points_;
};
