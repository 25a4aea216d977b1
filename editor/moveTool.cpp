#include "moveTool.h"

#include "QPdfView.h"
#include "historyHandler.h"
#include "pdfAnnot.h"
#include "pdfEngine.h"

#include <iostream>

namespace moving {

QRectF ontoPage(QRectF rect, const QSizeF& pageSize) {
    if (rect.right() > pageSize.width())
        rect.translate(-(rect.right() - pageSize.width()), 0);
    else if (rect.left() < 0)
        rect.translate(-rect.left(), 0);
    if (rect.bottom() > pageSize.height())
        rect.translate(0, -(rect.bottom() - pageSize.height()));
    else if (rect.top() < 0)
        rect.translate(0, -rect.top());
    return rect;
}

std::optional<QPointF> moveBy(const AnnotRef& annot, const QPointF& delta) {
    if (delta.isNull())
        return std::nullopt;
    try {
        const PdfPage page = annot.page();
        pdfEngine* engine = page.engine();
        if (!engine || !engine->annotExists(annot)) {
            std::cout << "The annotation is no longer on its page" << std::endl;
            return std::nullopt;
        }
        const QRectF before = pdfAnnot::rect(annot);
        const QRectF after = ontoPage(before.translated(delta), page.bounds().size());
        const QPointF moved = after.topLeft() - before.topLeft();
        if (moved.isNull())
            return std::nullopt;
        // The arrow is looked up before the box moves: it points from its
        // spot to the box and follows the box's new edge.
        const std::optional<AnnotRef> arrow = QPdfView::arrowOf(annot);
        pdfAnnot::move(annot, moved);
        if (arrow) {
            const QPointF spot = pdfAnnot::lineStart(*arrow);
            const auto [start, end] = QPdfView::recalculateLinePoints(pdfAnnot::rect(annot), spot);
            pdfAnnot::setLine(*arrow, start, end);
            pdfAnnot::update(*arrow);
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
