/*
 * Page commands run here in two ways. The first run changes the document directly and lets
 * exceptions out before record() is reached, so a failed command leaves no entry. Undo and redo
 * run later from closures, which ask their handle for the engine again, print what fails and emit
 * the same PageChanges signals to the views. Insert and delete share PageInOut, whose two handles
 * take turns; the other commands capture one handle together with the old and new values.
 */
#include "pageEdits.h"

#include "historyHandler.h"
#include "pdfEngine.h"

#include <QImage>
#include <QRectF>
#include <exception>
#include <functional>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

namespace pageEdits {

namespace {

void cannot(const char* action) {
    std::cout << "Cannot " << action << ": the page is no longer there" << std::endl;
}

// Runs one half of an entry; an error is printed, never thrown at the
// undo button.
template <class F> void guarded(F&& f) {
    // Steps that f finished before the throw are not rolled back. If takePage throws inside
    // takeOut, number is already updated, but taken is unchanged and no signal goes out.
    try {
        f();
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
    }
}

// Undo and redo of a page that is in the document in one state and out of it
// in the other: `page` while it is in, `taken` while it is out.
struct PageInOut {
    PageChanges* changes = nullptr;
    PdfPage page;
    TakenPage taken;
    // Where putBack inserts the page. Each takeOut refreshes it, so after insertPage it may stay 0
    // until the first undo.
    int number = 0;

    void takeOut(const char* action) {
        pdfEngine* engine = page.engine();
        if (!engine)
            return cannot(action);
        guarded([&] {
            // Must come before takePage, while the page still has a place in the document. It is
            // read anew because the number can differ from the one at recording time.
            number = page.number();
            taken = engine->takePage(page);
            emit changes->removed(engine, number);
        });
    }
    void putBack(const char* action) {
        pdfEngine* engine = taken.engine();
        if (!engine)
            return cannot(action);
        guarded([&] {
            // The page comes back under the handle returned here, which the next takeOut needs; in
            // an entry of deletePage, page is unset until this line.
            page = engine->putBackPage(taken, number);
            // A throw above skips this line, so taken is given up only once the page is back.
            taken = TakenPage();
            emit changes->inserted(engine, number);
        });
    }
};

void record(History& history, std::function<void()> undo, std::function<void()> redo) {
    // The closures carry their own state, so the QVariant values that History passes along are
    // empty and ignored.
    history.addToHistory([undo](const QVariant&) { undo(); }, QVariant(),
                         [redo](const QVariant&) -> QVariant {
                             redo();
                             return QVariant();
                         },
                         QVariant());
}

} // namespace

PdfPage insertPage(DocumentEdits& edits, pdfEngine& engine, int pageNumber) {
    const PdfPage page = engine.insertPage(pageNumber);
    emit edits.pages.inserted(&engine, pageNumber);
    // Shared, not copied: the page that undo stores in taken has to be the one redo finds there.
    auto state = std::make_shared<PageInOut>();
    state->changes = &edits.pages;
    state->page = page;
    record(
        edits.history, [state] { state->takeOut("undo"); }, [state] { state->putBack("redo"); });
    return page;
}

void deletePage(DocumentEdits& edits, const PdfPage& page) {
    pdfEngine* engine = page.engine();
    if (!engine)
        throw StaleHandleError("The page to delete is no longer there");
    auto state = std::make_shared<PageInOut>();
    state->changes = &edits.pages;
    // Only number and taken are filled, since this entry starts with the page out of the document
    // and its first step is putBack.
    state->number = page.number();
    state->taken = engine->takePage(page);
    emit edits.pages.removed(engine, state->number);
    record(
        edits.history, [state] { state->putBack("undo"); }, [state] { state->takeOut("redo"); });
}

void extendPage(DocumentEdits& edits, const PdfPage& page, double width, double height) {
    pdfEngine* engine = page.engine();
    if (!engine)
        throw StaleHandleError("The page to enlarge is no longer there");
    const pdfEngine::PageBoxes before = engine->pageBoxes(page);
    engine->resizePage(page, width, height);
    // Read back from the engine, so redo sets the boxes that resizePage really produced, not ones
    // worked out again from width and height.
    const pdfEngine::PageBoxes after = engine->pageBoxes(page);
    emit edits.pages.resized(engine, page.number());
    PageChanges* changes = &edits.pages;
    auto setBoxes = [page, changes](const pdfEngine::PageBoxes& boxes, const char* action) {
        pdfEngine* e = page.engine();
        if (!e)
            return cannot(action);
        guarded([&] {
            e->setPageBoxes(page, boxes);
            emit changes->resized(e, page.number());
        });
    };
    record(
        edits.history, [setBoxes, before] { setBoxes(before, "undo"); },
        [setBoxes, after] { setBoxes(after, "redo"); });
}

void movePage(DocumentEdits& edits, const PdfPage& page, int to) {
    pdfEngine* engine = page.engine();
    if (!engine)
        throw StaleHandleError("The page to move is no longer there");
    const int from = page.number();
    // Runs before the equality test, so a number the engine refuses throws. An accepted move to
    // the page's own number then returns without signal or entry.
    if (!engine->movePage(from, to))
        throw std::out_of_range("The page cannot move to number " + std::to_string(to));
    if (from == to)
        return;
    emit edits.pages.moved(engine, from, to);
    PageChanges* changes = &edits.pages;
    auto moveTo = [page, changes](int target, const char* action) {
        pdfEngine* e = page.engine();
        if (!e)
            return cannot(action);
        guarded([&] {
            // The start is looked up at each run. After a move from 2 to 5, undo finds 5, moves to
            // 2 and emits moved(5, 2); a page already at its target emits nothing.
            const int now = page.number();
            if (e->movePage(now, target) && now != target)
                emit changes->moved(e, now, target);
        });
    };
    record(
        edits.history, [moveTo, from] { moveTo(from, "undo"); },
        [moveTo, to] { moveTo(to, "redo"); });
}

void pasteImage(DocumentEdits& edits, const PdfPage& page, const QRectF& rect,
                const QImage& image) {
    pdfEngine* engine = page.engine();
    if (!engine)
        throw StaleHandleError("The page of the image is no longer there");
    const PastedImage pasted = engine->insertImage(page, rect, image);
    PageChanges* changes = &edits.pages;
    auto change = [pasted, changes](bool restore, const char* action) {
        const PdfPage on = pasted.page();
        pdfEngine* e = on.engine();
        if (!e)
            return cannot(action);
        guarded([&] {
            // Undo passes false and removes the image, redo passes true and restores it. A false
            // result from either prints a line and emits nothing.
            if (restore ? e->restoreImage(pasted) : e->removeImage(pasted))
                emit changes->contentChanged(e, on.number());
            else
                std::cout << "Cannot " << action << ": the page's content changed since"
                          << std::endl;
        });
    };
    record(
        edits.history, [change] { change(false, "undo"); }, [change] { change(true, "redo"); });
}

} // namespace pageEdits
