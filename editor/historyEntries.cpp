#include "historyEntries.h"

#include "historyHandler.h"
#include "pdfEngine.h"
#include "textBox.h"

#include <exception>
#include <iostream>
#include <memory>

namespace historyEntries {

namespace {

void printError(const std::exception& e) {
    std::cout << e.what() << std::endl;
}

bool pageThere(const PdfPage& page, const char* action) {
    if (page.isValid())
        return true;
    std::cout << "Cannot " << action << ": the page is no longer there" << std::endl;
    return false;
}

} // namespace

bool stillThere(const AnnotRef& ref, const char* action) {
    bool there = false;
    try {
        there = ref.isValid() && ref.page().engine()->annotExists(ref);
    } catch (const std::exception&) {
        there = false;
    }
    if (!there)
        std::cout << "Cannot " << action << ": the annotation is no longer there" << std::endl;
    return there;
}

void recordCreation(History& history, const AnnotRef& created,
                    std::function<AnnotRef(const PdfPage& page)> recreate) {
    const PdfPage page = created.page();
    history.addToHistory(
        [](const QVariant& param) {
            const AnnotRef ref = param.value<AnnotRef>();
            if (stillThere(ref, "undo"))
                annotEdit::deleteAnnot(ref);
        },
        QVariant::fromValue(created),
        [page, recreate](const QVariant&) -> QVariant {
            if (!pageThere(page, "redo"))
                return QVariant();
            try {
                return QVariant::fromValue(recreate(page));
            } catch (const RejectedValueError&) {
            } catch (const std::exception& e) {
                printError(e);
            }
            return QVariant();
        },
        QVariant(), page);
}

void recordRemoval(History& history, const PdfPage& page,
                   const QVector<annotEdit::Removed>& removed) {
    if (removed.isEmpty())
        return;
    // What undo put back; redo removes exactly those.
    auto restored = std::make_shared<std::vector<AnnotRef>>();
    history.addToHistory(
        [page, removed, restored](const QVariant&) {
            if (!pageThere(page, "undo"))
                return;
            *restored = annotEdit::restoreRemoved(page, removed);
        },
        QVariant(),
        [restored](const QVariant&) -> QVariant {
            for (const AnnotRef& ref : *restored)
                if (stillThere(ref, "redo"))
                    pdfAnnot::remove(ref);
            restored->clear();
            return QVariant();
        },
        QVariant(), page);
}

void recordMove(History& history, const AnnotRef& ref, const QPointF& delta) {
    auto moveBy = [ref](const QPointF& d, const char* action) {
        if (!stillThere(ref, action))
            return;
        try {
            textBox::moveWithArrow(ref, d);
        } catch (const RejectedValueError&) {
        } catch (const std::exception& e) {
            printError(e);
        }
    };
    history.addToHistory([moveBy, delta](const QVariant&) { moveBy(-delta, "undo"); }, QVariant(),
                         [moveBy, delta](const QVariant&) -> QVariant {
                             moveBy(delta, "redo");
                             return QVariant();
                         },
                         QVariant(), ref.page());
}

void recordTextChange(History& history, const AnnotRef& box, const QString& textBefore,
                      const QRectF& rectBefore, const QString& textAfter, const QRectF& rectAfter) {
    auto setText = [box](const QString& text, const QRectF& rect, const char* action) {
        if (!stillThere(box, action))
            return;
        try {
            pdfAnnot::setContents(box, text);
            pdfAnnot::setRect(box, rect);
            textBox::refreshLook(box);
        } catch (const RejectedValueError&) {
        } catch (const std::exception& e) {
            printError(e);
        }
    };
    history.addToHistory([setText, textBefore,
                          rectBefore](const QVariant&) { setText(textBefore, rectBefore, "undo"); },
                         QVariant(),
                         [setText, textAfter, rectAfter](const QVariant&) -> QVariant {
                             setText(textAfter, rectAfter, "redo");
                             return QVariant();
                         },
                         QVariant(), box.page());
}

} // namespace historyEntries
