#include "eraserTool.h"

#include "QPdfView.h"
#include "historyHandler.h"
#include "pdfEngine.h"

#include <iostream>

namespace {

bool onPage(const AnnotRef& annot) {
    pdfEngine* engine = annot.page().engine();
    return engine && engine->annotExists(annot);
}

// FreeText annotations of the page whose subject names `objectNumber`.
std::vector<AnnotRef> boxesNaming(const PdfPage& page, int objectNumber) {
    std::vector<AnnotRef> boxes;
    const QString number = QString::number(objectNumber);
    for (const AnnotRef& annot : page.engine()->annotations(page))
        if (pdfAnnot::type(annot) == pdfAnnot::Type::FreeText &&
            pdfAnnot::subject(annot).trimmed() == number)
            boxes.push_back(annot);
    return boxes;
}

class EraserTool : public StrokeTool {
public:
    void press(QPdfView& item, const PageInput& input) const override {
        item.startEraser(input.pos);
    }
    void move(QPdfView& item, const PageInput& input) const override {
        item.updateEraserPoints(input.pos);
    }
    bool release(QPdfView& item, const PageInput& input) const override {
        // A release without its press (a pen coming from another page) has
        // swept nothing here.
        if (!item.ongoingEdit)
            return false;
        return item.stopEraser(input.pos);
    }
};

} // namespace

const StrokeTool& tools::eraser() {
    static const EraserTool tool;
    return tool;
}

int ErasedAnnots::add(const AnnotRef& annot, int linkedTo) {
    Entry entry;
    entry.snapshot = pdfAnnot::snapshot(annot);
    entry.linkedTo = linkedTo;
    if (entry.snapshot.type == pdfAnnot::Type::Line)
        entry.namedBy = boxesNaming(page_, annot.objectNumber());
    entries_.push_back(std::move(entry));
    return int(entries_.size()) - 1;
}

std::vector<AnnotRef> ErasedAnnots::restore() {
    restored_.clear();
    try {
        for (const Entry& entry : entries_)
            restored_.push_back(entry.snapshot.isValid() ? pdfAnnot::restore(page_, entry.snapshot)
                                                         : AnnotRef());
        for (size_t i = 0; i < entries_.size(); ++i) {
            const Entry& entry = entries_[i];
            const AnnotRef& now = restored_[i];
            if (!now.isValid())
                continue;
            const QString number = QString::number(now.objectNumber());
            if (entry.linkedTo >= 0 && restored_[size_t(entry.linkedTo)].isValid())
                pdfAnnot::setSubject(
                    now, QString::number(restored_[size_t(entry.linkedTo)].objectNumber()));
            for (const AnnotRef& box : entry.namedBy)
                if (onPage(box))
                    pdfAnnot::setSubject(box, number);
        }
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
    }
    return restored_;
}

void ErasedAnnots::eraseAgain() {
    for (const AnnotRef& annot : restored_) {
        try {
            pdfAnnot::remove(annot);
        } catch (const std::exception& e) {
            std::cout << e.what() << std::endl;
        }
    }
    restored_.clear();
}

void QPdfView::startEraser(const QPointF&) {
    ongoingEdit = true;
    eraserPoints.clear();
}

void QPdfView::updateEraserPoints(const QPointF& qpos) {
    eraserPoints.append(qpos);
}

bool QPdfView::stopEraser(const QPointF&) {
    ongoingEdit = false;
    return applyEraser();
}

bool QPdfView::applyEraser() {
    auto erased = std::make_shared<ErasedAnnots>(page);
    try {
        for (const AnnotRef& annot : getAnnotsAtPoints(eraserPoints)) {
            // The arrow of a box erased before it is gone already.
            if (!onPage(annot))
                continue;
            int linked = -1;
            if (const std::optional<AnnotRef> arrow = getCorrespondingAnnot(annot))
                if (onPage(*arrow))
                    linked = erased->add(*arrow);
            erased->add(annot, linked);
            deleteAnnot(annot);
        }
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
    }
    // The sweep is used once; a stray release must not erase with it again.
    eraserPoints.clear();
    if (erased->isEmpty())
        return false;
    History::addToHistory([erased](const QVariant&) { erased->restore(); }, QVariant(),
                          [erased](const QVariant&) {
                              erased->eraseAgain();
                              return QVariant();
                          },
                          QVariant());
    return true;
}
