/*
 * Finds annotations by point, path or object number, and deletes and restores them together with
 * the arrow a text box names in its subject. The lookups test annotation rectangles in page
 * coordinates; an engine error is printed and becomes an empty or invalid result. Deletion lists
 * what it removed, arrow before box, and restoring follows that order, then rewrites the links.
 * The page item's corner marks at the end come and go in fours.
 */
#include "QPdfView.h"
#include "annotEdit.h"
#include "markdownBox.h"
#include "pdfEngine.h"

#include <QLineF>
#include <exception>
#include <iostream>

namespace annotEdit {

namespace {

void printError(const std::exception& e) {
    std::cout << e.what() << std::endl;
}

std::vector<pdfAnnot::Placed> annotationsOf(const PdfPage& page) {
    if (!page.isValid())
        return {};
    return pdfAnnot::annotationsOn(page);
}

} // namespace

// The edges count as inside: in a rectangle from x = 10 to x = 20 both 10 and 20 hit. One of
// negative width or height contains no point.
bool pointInArea(const PagePoint& qpos, const QRectF& frect) {
    if (qpos.x < frect.left() || qpos.y < frect.top())
        return false;
    if (qpos.x > frect.right() || qpos.y > frect.bottom())
        return false;
    return true;
}

// Where annotations overlap, the first in the page's list wins.
AnnotRef annotAtPos(const PdfPage& page, const PagePoint& qpos) {
    try {
        for (const pdfAnnot::Placed& a : annotationsOf(page))
            if (pointInArea(qpos, a.rect))
                return a.ref;
    } catch (const std::exception& e) {
        printError(e);
    }
    return AnnotRef();
}

std::vector<AnnotRef> annotsAtPoints(const PdfPage& page, const std::vector<PagePoint>& points) {
    std::vector<AnnotRef> hits;
    try {
        for (const pdfAnnot::Placed& a : annotationsOf(page)) {
            for (const PagePoint& p : points) {
                if (pointInArea(p, a.rect)) {
                    hits.push_back(a.ref);
                    // One point is enough; going on would list the annotation again for the next
                    // point inside it.
                    break;
                }
            }
        }
    } catch (const std::exception& e) {
        printError(e);
        // A partial list is dropped, so a caller never acts on half of the hits.
        hits.clear();
    }
    return hits;
}

// Catches a fast sweep whose points lie on either side of the area: from (0, 5) to (30, 5) neither
// end is inside x 10 to 20, y 0 to 10, yet the left edge is crossed at x = 10.
bool segmentMeetsArea(const PagePoint& a, const PagePoint& b, const QRectF& frect) {
    // Needed besides the edge tests, since a segment wholly inside the area crosses no edge.
    if (pointInArea(a, frect) || pointInArea(b, frect))
        return true;
    const QLineF path(a.toPointF(), b.toPointF());
    const QPointF corners[] = {frect.topLeft(), frect.topRight(), frect.bottomRight(),
                               frect.bottomLeft()};
    // The remainder closes the outline: the edge from corner 3 ends at corner 0.
    for (int i = 0; i < 4; ++i) {
        const QLineF edge(corners[i], corners[(i + 1) % 4]);
        // Bounded means that the crossing lies on both segments, not merely on their extensions.
        if (path.intersects(edge, nullptr) == QLineF::BoundedIntersection)
            return true;
    }
    return false;
}

std::vector<AnnotRef> annotsOnPath(const PdfPage& page, const std::vector<PagePoint>& points) {
    // A lone press has no segment and is tested as a point; an empty list gives no hits.
    if (points.size() < 2)
        return annotsAtPoints(page, points);
    std::vector<AnnotRef> hits;
    try {
        for (const pdfAnnot::Placed& a : annotationsOf(page)) {
            for (size_t i = 0; i + 1 < points.size(); ++i) {
                if (segmentMeetsArea(points[i], points[i + 1], a.rect)) {
                    hits.push_back(a.ref);
                    break;
                }
            }
        }
    } catch (const std::exception& e) {
        printError(e);
        hits.clear();
    }
    return hits;
}

AnnotRef annotWithXref(const PdfPage& page, int xRef) {
    try {
        if (page.isValid())
            return page.engine()->annotRef(page, xRef);
    } catch (const std::exception& e) {
        printError(e);
    }
    return AnnotRef();
}

// Follows the link from a box to its arrow, never the other way. A FreeText with the subject "42"
// yields object 42 of the same page if that is a Line; a subject such as "note", or a number of 0
// or less, names no arrow.
AnnotRef correspondingAnnot(const AnnotRef& annot) {
    QString subject;
    try {
        if (!annot.isValid() || pdfAnnot::type(annot) != pdfAnnot::Type::FreeText)
            return AnnotRef();
        subject = pdfAnnot::subject(annot);
    } catch (const std::exception& e) {
        std::cout << "While deleting Annot\t" << e.what() << std::endl;
        return AnnotRef();
    }
    bool ok = false;
    const int number = subject.toInt(&ok);
    if (!ok || number <= 0)
        return AnnotRef();
    const AnnotRef linked = annotWithXref(annot.page(), number);
    try {
        // The number alone proves nothing: it may belong to another kind of annotation.
        if (linked.isValid() && pdfAnnot::type(linked) == pdfAnnot::Type::Line)
            return linked;
    } catch (const std::exception& e) {
        printError(e);
    }
    return AnnotRef();
}

namespace {
void removeOne(const AnnotRef& ref, QVector<Removed>& removed) {
    try {
        Removed r;
        r.objectNumber = ref.objectNumber();
        r.snapshot = pdfAnnot::snapshot(ref);
        // Without a valid snapshot the annotation cannot be rebuilt from its content, so the
        // object itself is taken off and kept for putBack.
        if (!r.snapshot.isValid()) {
            r.taken = pdfNotes::takeNote(ref);
            r.whole = true;
            removed << r;
            return;
        }
        // Read while the annotation still exists; restoring needs it to render the box again.
        r.markdown = markdownBox::isMarkdownBox(ref);
        // Recorded only after a successful removal, or undo would add a second copy of one that
        // stayed.
        if (pdfAnnot::remove(ref))
            removed << r;
    } catch (const RejectedValueError&) {
    } catch (const std::exception& e) {
        printError(e);
    }
}
} // namespace

// The arrow is looked up first because its number is read from the box. The two removals are
// independent: if the arrow's fails, the box still goes.
QVector<Removed> deleteAnnot(const AnnotRef& annot) {
    QVector<Removed> removed;
    const AnnotRef linked = correspondingAnnot(annot);
    if (linked.isValid())
        removeOne(linked, removed);
    removeOne(annot, removed);
    return removed;
}

// An entry that cannot be restored is skipped, so the result can be shorter than `removed` and
// positions then no longer match.
std::vector<AnnotRef> restoreRemoved(const PdfPage& page, const QVector<Removed>& removed) {
    std::vector<AnnotRef> restored;
    QMap<int, int> newNumbers; // old object number -> new one
    for (const Removed& r : removed) {
        try {
            if (r.whole) {
                // The same object again: its number, and links to it, hold.
                const AnnotRef ref = pdfNotes::putBack(r.taken);
                newNumbers[r.objectNumber] = ref.objectNumber();
                restored.push_back(ref);
                continue;
            }
            const AnnotRef ref = pdfAnnot::restore(page, r.snapshot);
            if (r.markdown)
                markdownBox::renderAgain(ref, r.snapshot.fontSize);
            newNumbers[r.objectNumber] = ref.objectNumber();
            restored.push_back(ref);
        } catch (const RejectedValueError&) {
        } catch (const std::exception& e) {
            printError(e);
        }
    }
    // A box names its arrow by object number; the restored arrow has a new one.
    for (const AnnotRef& ref : restored) {
        try {
            if (pdfAnnot::type(ref) != pdfAnnot::Type::FreeText)
                continue;
            bool ok = false;
            const int old = pdfAnnot::subject(ref).toInt(&ok);
            // If arrow 12 came back as 40, the subject "12" becomes "40". This takes a second
            // pass, when all new numbers are known. A box whose arrow is not among the restored
            // keeps its subject.
            if (ok && newNumbers.contains(old)) {
                pdfAnnot::setSubject(ref, QString::number(newNumbers[old]));
                const pdfAnnot::Color border = pdfAnnot::boxBorder(ref);
                if (!border.isEmpty())
                    pdfAnnot::writeBoxAppearance(ref, border);
            }
        } catch (const std::exception& e) {
            printError(e);
        }
    }
    return restored;
}

} // namespace annotEdit

// ---------------------------------------------------------------- page item

void QPdfView::visualizeCorners(const AnnotRef& annot) {
    QRectF r;
    try {
        r = pdfAnnot::rect(annot);
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
        return;
    }
    // The marks are dots on whole scene pixels, as before.
    const int left = int(int(r.left()) + xOrigin);
    // The coordinate is cut to a whole number before the origin is added, and the sum is cut
    // again: 100.7 with an origin of 20.5 gives 120, not 121.
    const int right = int(int(r.right()) + xOrigin);
    const int top = int(int(r.top()) + yOrigin);
    const int bottom = int(int(r.bottom()) + yOrigin);
    // Offsets put the view's 8 x 8 dots onto the corners.
    emit eh->addIndicatorPoint(left - 6, top - 6);
    emit eh->addIndicatorPoint(right - 3, top - 6);
    emit eh->addIndicatorPoint(left - 6, bottom - 2);
    emit eh->addIndicatorPoint(right - 3, bottom - 2);
}

// Matches the four dots of visualizeCorners, provided no other indicator point was added since.
void QPdfView::removeVisualCorners() {
    for (int i = 0; i < 4; ++i)
        emit eh->deleteLastIndicatorPoint();
}
