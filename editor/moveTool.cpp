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
        textBox::moveWithArrow(annot, moved);
        return moved;
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
        return std::nullopt;
    }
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
    historyEntries::recordMove(history(), annot, *moved);
    return annot;
}
