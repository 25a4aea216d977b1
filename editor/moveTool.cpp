#include "moveTool.h"

#include "QPdfView.h"
#include "historyEntries.h"
#include "historyHandler.h"
#include "pdfAnnot.h"
#include "pdfEngine.h"
#include "textBox.h"

#include <iostream>

namespace moving {

std::optional<QPointF> moveBy(const AnnotRef& annot, const QPointF& delta) {
    if (delta.isNull())
        return std::nullopt;
    try {
        if (!historyEntries::stillThere(annot, "move"))
            return std::nullopt;
        const PdfPage page = annot.page();
        const QRectF before = pdfAnnot::rect(annot);
        const QRectF after =
            textBox::calculateTextRectPos(before.translated(delta), page.bounds().size());
        const QPointF moved = after.topLeft() - before.topLeft();
        if (moved.isNull())
            return std::nullopt;
        // The arrow is looked up before the box moves: it points from its
        // spot to the box and follows the box's new edge.
        const AnnotRef arrow = annotEdit::correspondingAnnot(annot);
        pdfAnnot::move(annot, moved);
        if (arrow.isValid()) {
            // Re-pointed in place: the box keeps naming the same arrow, and
            // undo entries that refer to the arrow stay good.
            const QPointF spot = pdfAnnot::lineStart(arrow);
            const auto [start, end] = textBox::recalculateLinePoints(pdfAnnot::rect(annot), spot);
            pdfAnnot::setLine(arrow, start, end);
            pdfAnnot::update(arrow);
        }
        return moved;
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
        return std::nullopt;
    }
}

void recordMove(const AnnotRef& annot, const QPointF& moved) {
    History::addToHistory([annot, moved](const QVariant&) { moveBy(annot, -moved); }, QVariant(),
                          [annot, moved](const QVariant&) {
                              moveBy(annot, moved);
                              return QVariant();
                          },
                          QVariant());
}

} // namespace moving

void QPdfView::startMoveObject(const QPointF& qpos, const AnnotRef& annot) {
    ongoingEdit = true;
    moveUnderWay = true;
    startPos = qpos;
    currAnnot = annot;
}

bool QPdfView::stopMoveObject(const QPointF& qpos) {
    ongoingEdit = false;
    moveUnderWay = false;
    endPos = qpos;
    const std::optional<AnnotRef> moved = moveAnnotByDelta(startPos, endPos, currAnnot);
    currAnnot = moved ? *moved : AnnotRef();
    return bool(moved);
}

std::optional<AnnotRef> QPdfView::moveAnnotByDelta(const QPointF& startQPos, const QPointF& endQPos,
                                                   const AnnotRef& annot) {
    const std::optional<QPointF> moved = moving::moveBy(annot, endQPos - startQPos);
    if (!moved)
        return std::nullopt;
    moving::recordMove(annot, *moved);
    return annot;
}
