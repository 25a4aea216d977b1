// The select tool's keys and actions on the notes selected in the view.

#include "GraphicsViewHandler.h"

#include "QPdfView.h"
#include "Renderer.h"
#include "noteSelection.h"
#include "openDocument.h"

#include <QCursor>
#include <QKeyEvent>
#include <exception>
#include <iostream>

NoteSelection& GraphicsViewHandler::selection() const {
    return *rendererWorker->selection;
}

bool GraphicsViewHandler::selectionKey(QKeyEvent& event) {
    if (selection().isEmpty())
        return false;
    if (event.key() == Qt::Key_Escape && event.modifiers() == Qt::NoModifier) {
        // The tool stays: a second Esc leaves it.
        selection().clear();
        event.accept();
        return true;
    }
    if (event.key() == Qt::Key_Delete && event.modifiers() == Qt::NoModifier) {
        deleteSelection();
        event.accept();
        return true;
    }
    if (event.matches(QKeySequence::Copy)) {
        copySelection();
        event.accept();
        return true;
    }
    return false;
}

namespace {
// The selection's page as the view numbers it, for the repaint.
int pageNumberOf(NoteSelection& selection) {
    const PdfPage page = selection.page();
    return page.isValid() ? page.number() : -1;
}
} // namespace

bool GraphicsViewHandler::deleteSelection() {
    const int pageNumber = pageNumberOf(selection());
    if (pageNumber < 0 || !selection().remove(document().history()))
        return false;
    updateRenderedPages(-1, true);
    emit pageChanged(pageNumber);
    return true;
}

bool GraphicsViewHandler::copySelection() {
    if (!selection().copy()) {
        emit statusMessage(tr("Nothing was copied: these notes cannot be copied"));
        return false;
    }
    return true;
}

bool GraphicsViewHandler::recolorSelection(const QColor& color) {
    const int pageNumber = pageNumberOf(selection());
    if (pageNumber < 0 || !color.isValid())
        return false;
    const pdfAnnot::Color c{float(color.redF()), float(color.greenF()), float(color.blueF())};
    if (!selection().recolor(document().history(), c))
        return false;
    updateRenderedPages(-1, true);
    emit pageChanged(pageNumber);
    return true;
}

bool GraphicsViewHandler::pasteNotes() {
    // The page under the pointer, the notes centred on it; else beside the
    // originals on the page in the centre of the view.
    QPdfView* page = nullptr;
    std::optional<PagePoint> centre;
    const QPoint pointer = viewport()->mapFromGlobal(QCursor::pos());
    if (viewport()->rect().contains(pointer)) {
        QGraphicsItem* under = itemAt(pointer);
        page = qgraphicsitem_cast<QPdfView*>(under ? under->topLevelItem() : nullptr);
        if (page)
            centre = page->pagePointFromScene(mapToScene(pointer));
    }
    if (!page)
        page = commandPage();
    if (!page)
        return false;
    std::vector<AnnotRef> pasted;
    try {
        pasted = noteCopy::paste(document().history(), page->page, centre);
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
    }
    if (pasted.empty()) {
        emit statusMessage(tr("The notes were not pasted"));
        return false;
    }
    // The copies are selected, ready to be moved into place.
    if (editMode().is(EditMode::Select))
        selection().select(pasted);
    updateRenderedPages(-1, true);
    emit pageChanged(page->pageNumber);
    return true;
}
