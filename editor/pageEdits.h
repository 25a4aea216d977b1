#pragma once

#include "historyHandler.h"
#include "pdfPage.h"

#include <QObject>

class QImage;
class QRectF;
class pdfEngine;

// Tells every view of a document which of its pages changed, whoever changed
// them: a page command, its undo or its redo.
class PageChanges : public QObject {
    Q_OBJECT
signals:
    void inserted(const pdfEngine* engine, int pageNumber);
    void removed(const pdfEngine* engine, int pageNumber);
    void moved(const pdfEngine* engine, int from, int to);
    void resized(const pdfEngine* engine, int pageNumber);
    // The page's content changed (an undone or redone paste; the paste itself
    // is shown by the view that made it).
    void contentChanged(const pdfEngine* engine, int pageNumber);
    // The page's annotations changed: created, removed, moved or edited,
    // or such a change undone or redone (from the history's entries).
    void annotationsChanged(const pdfEngine* engine, int pageNumber);
};

// What the editing code of one document records into and announces
// through, whichever view an edit came from: the document's undo history and
// its page changes. Undo entries hold a pointer to it: they live in it.
struct DocumentEdits {
    DocumentEdits() {
        QObject::connect(&history, &History::annotationsChanged, &pages,
                         &PageChanges::annotationsChanged);
    }
    History history;
    PageChanges pages;
};

// Page commands as undoable work: each changes the document in memory
// through the engine, records a history entry and announces the change
// through the document's PageChanges; nothing is saved. Undo and redo act on engine
// references, so they put a page back with its annotations in its place and
// do nothing (one printed line) once the page or document is gone. Engine
// errors are thrown; nothing is recorded then.
namespace pageEdits {

// An empty page at `pageNumber`.
PdfPage insertPage(DocumentEdits& edits, pdfEngine& engine, int pageNumber);
// Refuses (throws) the only page of the document.
void deletePage(DocumentEdits& edits, const PdfPage& page);
// Enlarges the page as pdfEngine::resizePage does.
void extendPage(DocumentEdits& edits, const PdfPage& page, double width, double height);
void movePage(DocumentEdits& edits, const PdfPage& page, int to);
// pdfEngine::insertImage.
void pasteImage(DocumentEdits& edits, const PdfPage& page, const QRectF& rect, const QImage& image);

} // namespace pageEdits
