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

std::optional<AnnotRef> moving::moveAnnot(History& history, const AnnotRef& annot,
                                          const PagePoint& from,
                                          const PagePoint& to) {
    const std::optional<QPointF> moved = moveBy(annot, to.toPointF() - from.toPointF());
    if (!moved)
        return std::nullopt;
    historyEntries::recordMove(history, annot, *moved);
    return annot;
}

MoveGesture::MoveGesture(QPdfView& item, const PagePoint& start, const AnnotRef& annot)
    : item_(item), start_(start), annot_(annot) {}

bool MoveGesture::finish(const PageInput& input) {
    bool moved = false;
    if (annot_.isValid()) {
        emit item_.eh->deleteLastIndicatorPoint();
        moved = bool(moving::moveAnnot(item_.history(), annot_, start_, input.pos));
        annot_ = AnnotRef();
    }
    // A click without movement on a text box opens it for editing.
    if (start_ == input.pos)
        item_.openTextBoxForEdit(input.pos);
    return moved;
}

void MoveGesture::cancel() {
    if (annot_.isValid())
        emit item_.eh->deleteLastIndicatorPoint();
    annot_ = AnnotRef();
}
