/*
 * Collects an eraser sweep as points, deletes on release the annotations its path meets and
 * records them as a single undo entry. One shared ErasedAnnots serves both directions: undo fills
 * its list of restored references, redo deletes those and empties the list. The original object
 * numbers tie the steps together, since a restored annotation can get a new one.
 */
#include "eraserTool.h"

#include "QPdfView.h"
#include "historyEntries.h"
#include "historyHandler.h"
#include "pdfAnnot.h"
#include "pdfEngine.h"
#include "textBox.h"

#include <QMap>
#include <algorithm>
#include <iostream>
#include <memory>

namespace {

// A reference whose page has no engine counts as gone.
bool onPage(const AnnotRef& annot) {
    pdfEngine* engine = annot.page().engine();
    return engine && engine->annotExists(annot);
}

class EraserTool : public StrokeTool {
public:
    std::unique_ptr<Gesture> begin(QPdfView& item, const PageInput& press) const override {
        auto gesture = std::make_unique<EraserGesture>(item.page, item.history());
        // With the press itself in the sweep, a click without a move erases too.
        gesture->add(press.pos);
        return gesture;
    }
};

} // namespace

const StrokeTool& tools::eraser() {
    static const EraserTool tool;
    return tool;
}

void ErasedAnnots::erase(const AnnotRef& annot) {
    // A box that stays keeps naming an arrow erased alone; undo names the
    // arrow's new number there again.
    try {
        // The boxes are searched before the deletion, while a box can still be resolved to this
        // arrow.
        if (pdfAnnot::type(annot) == pdfAnnot::Type::Line) {
            const QString number = QString::number(annot.objectNumber());
            for (const pdfAnnot::Placed& placed : pdfAnnot::annotationsOn(page_))
                if (placed.type == pdfAnnot::Type::FreeText &&
                    annotEdit::correspondingAnnot(placed.ref) == annot)
                    stayingBoxes_.emplace_back(placed.ref, annot.objectNumber());
        }
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
    }
    // Can add two records, arrow first, when the annotation is a linked box.
    removed_ << annotEdit::deleteAnnot(annot);
}

std::vector<AnnotRef> ErasedAnnots::restore() {
    restored_ = annotEdit::restoreRemoved(page_, removed_);
    // Restored in the order removed, unless one failed (printed).
    QMap<int, int> newNumbers;
    // Pairing by position holds only for equal sizes: with one of three missing, later numbers
    // would go to the wrong annotations, so no staying box is relinked then.
    if (int(restored_.size()) == removed_.size())
        for (int i = 0; i < removed_.size(); ++i)
            newNumbers[removed_[i].objectNumber] = restored_[size_t(i)].objectNumber();
    for (const auto& [box, oldNumber] : stayingBoxes_) {
        try {
            // Both lists keep the first number, so repeated undo works: arrow 12 may return as 40
            // and later as 55, and the box is given the latest. A box erased later in the same
            // sweep fails the page check; restoreRemoved has relinked it.
            if (onPage(box) && newNumbers.contains(oldNumber)) {
                pdfAnnot::setSubject(box, QString::number(newNumbers[oldNumber]));
                textBox::refreshLook(box);
            }
        } catch (const std::exception& e) {
            std::cout << e.what() << std::endl;
        }
    }
    return restored_;
}

void ErasedAnnots::eraseAgain() {
    for (const AnnotRef& annot : restored_) {
        try {
            if (!historyEntries::stillThere(annot, "redo"))
                continue;
            // What was taken off whole is taken off whole again, so that
            // the next undo can put it back once more.
            auto taken = std::find_if(removed_.begin(), removed_.end(), [&](const auto& r) {
                // Matching by number works for whole objects because putBack keeps it.
                return r.whole && r.objectNumber == annot.objectNumber();
            });
            if (taken != removed_.end())
                taken->taken = pdfNotes::takeNote(annot);
            else
                pdfAnnot::remove(annot);
        } catch (const std::exception& e) {
            std::cout << e.what() << std::endl;
        }
    }
    // These references are used up; the next undo fills the list anew.
    restored_.clear();
}

// Both steps share ownership of `erased`, which therefore lives as long as the entry.
void recordErasure(History& history, std::shared_ptr<ErasedAnnots> erased) {
    history.addToHistory(
        [erased](const QVariant&) {
            if (erased->pageValid())
                erased->restore();
            else
                std::cout << "Cannot undo: the page is no longer there" << std::endl;
        },
        QVariant(),
        [erased](const QVariant&) {
            erased->eraseAgain();
            return QVariant();
        },
        QVariant(), erased->page());
}

bool EraserGesture::finish(const PageInput&) {
    auto erased = std::make_shared<ErasedAnnots>(page_);
    const std::vector<PagePoint> sweep = std::move(points_);
    // Leaves the vector definitely empty after the move, so a second finish erases nothing.
    points_.clear();
    for (const AnnotRef& annot : annotEdit::annotsOnPath(page_, sweep))
        // The arrow of a box erased before it is gone already.
        if (onPage(annot))
            erased->erase(annot);
    // A sweep over nothing leaves no empty step in the history.
    if (erased->isEmpty())
        return false;
    recordErasure(history_, erased);
    return true;
}
