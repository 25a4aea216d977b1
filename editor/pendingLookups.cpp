// Interim look-ups and text box gestures, replaced by the shared ones.
#include "QPdfView.h"
#include "pdfAnnot.h"
#include "pdfEngine.h"

#include <iostream>

// Edges count as inside. Unlike QRectF::contains, this also accepts points on a rectangle without
// width or height, such as that of a level line. A rectangle with left beyond right matches no
// ordinary point.
static bool inArea(const QPointF& p, const QRectF& r) {
    return !(p.x() < r.left() || p.y() < r.top() || p.x() > r.right() || p.y() > r.bottom());
}

// The first hit in the engine's order wins where annotations overlap. An engine error counts as no
// hit, whereas getAnnotsAtPoints lets it through.
std::optional<AnnotRef> QPdfView::getAnnotAtPos(const QPointF& qpos) {
    try {
        for (const AnnotRef& a : page.engine()->annotations(page))
            if (inArea(qpos, pdfAnnot::rect(a)))
                return a;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::vector<AnnotRef> QPdfView::getAnnotsAtPoints(const QList<QPointF>& qposList) {
    std::vector<AnnotRef> hits;
    for (const AnnotRef& a : page.engine()->annotations(page)) {
        const QRectF r = pdfAnnot::rect(a);
        for (const QPointF& p : qposList)
            if (inArea(p, r)) {
                hits.push_back(a);
                // One point is enough; going on would list the annotation once per point inside
                // it.
                break;
            }
    }
    return hits;
}

std::optional<AnnotRef> QPdfView::arrowOf(const AnnotRef& annot) {
    if (pdfAnnot::type(annot) != pdfAnnot::Type::FreeText)
        return std::nullopt;
    bool ok = false;
    // The subject of a text box may hold the number of its arrow on the same page: "12" leads to
    // annotation 12, accepted only if it is a Line. Other text fails toInt, and 0 is refused.
    const int number = pdfAnnot::subject(annot).toInt(&ok);
    if (!ok || number == 0)
        return std::nullopt;
    const AnnotRef arrow = annot.page().engine()->annotRef(annot.page(), number);
    if (!arrow.isValid() || pdfAnnot::type(arrow) != pdfAnnot::Type::Line)
        return std::nullopt;
    return arrow;
}

std::optional<AnnotRef> QPdfView::getCorrespondingAnnot(const AnnotRef& annot) {
    try {
        return arrowOf(annot);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void QPdfView::deleteAnnot(const AnnotRef& annot) {
    // The arrow is found through the subject of annot, so it has to be looked up before annot is
    // removed.
    if (const auto arrow = getCorrespondingAnnot(annot))
        pdfAnnot::remove(*arrow);
    pdfAnnot::remove(annot);
}

void QPdfView::visualizeCorners(const AnnotRef&) {}

std::optional<QString> QPdfView::getTextBoxContent(const QPointF&) {
    return std::nullopt;
}

void QPdfView::startNewTextBox(const QPointF& qpos) {
    ongoingEdit = true;
    startPos = qpos;
}

void QPdfView::stopNewTextBox(const QPointF& qpos) {
    ongoingEdit = false;
    endPos = qpos;
    emit eh->requestTextInput(int(qpos.x()), int(qpos.y()), pageNumber, QString());
}

// Each axis is settled alone: beyond an edge takes that edge, otherwise the centre. For a box from
// (0, 0) to (100, 40), s at (150, 10) gives (100, 20), and s at (150, 60) gives the corner (100,
// 40).
std::pair<QPointF, QPointF> QPdfView::recalculateLinePoints(const QRectF& r, const QPointF& s) {
    const double x = s.x() > r.right() ? r.right() : s.x() < r.left() ? r.left() : r.center().x();
    const double y = s.y() > r.bottom() ? r.bottom() : s.y() < r.top() ? r.top() : r.center().y();
    return {s, QPointF(x, y)};
}
