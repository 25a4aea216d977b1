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

PageChanges& PageChanges::instance() {
    static PageChanges changes;
    return changes;
}

namespace pageEdits {

namespace {

void cannot(const char* action) {
    std::cout << "Cannot " << action << ": the page is no longer there" << std::endl;
}

// Runs one half of an entry; an error is printed, never thrown at the
// undo button.
template <class F> void guarded(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
    }
}

// Undo and redo of a page that is in the document in one state and out of it
// in the other: `page` while it is in, `taken` while it is out.
struct PageInOut {
    PdfPage page;
    TakenPage taken;
    int number = 0;

    void takeOut(const char* action) {
        pdfEngine* engine = page.engine();
        if (!engine)
            return cannot(action);
        guarded([&] {
            number = page.number();
            taken = engine->takePage(page);
            emit PageChanges::instance().removed(engine, number);
        });
    }
    void putBack(const char* action) {
        pdfEngine* engine = taken.engine();
        if (!engine)
            return cannot(action);
        guarded([&] {
            page = engine->putBackPage(taken, number);
            taken = TakenPage();
            emit PageChanges::instance().inserted(engine, number);
        });
    }
};

void record(std::function<void()> undo, std::function<void()> redo) {
    History::addToHistory([undo](const QVariant&) { undo(); }, QVariant(),
                          [redo](const QVariant&) -> QVariant {
                              redo();
                              return QVariant();
                          },
                          QVariant());
}

} // namespace

PdfPage insertPage(pdfEngine& engine, int pageNumber) {
    const PdfPage page = engine.insertPage(pageNumber);
    emit PageChanges::instance().inserted(&engine, pageNumber);
    auto state = std::make_shared<PageInOut>();
    state->page = page;
    record([state] { state->takeOut("undo"); }, [state] { state->putBack("redo"); });
    return page;
}

void deletePage(const PdfPage& page) {
    pdfEngine* engine = page.engine();
    if (!engine)
        throw StaleHandleError("The page to delete is no longer there");
    auto state = std::make_shared<PageInOut>();
    state->number = page.number();
    state->taken = engine->takePage(page);
    emit PageChanges::instance().removed(engine, state->number);
    record([state] { state->putBack("undo"); }, [state] { state->takeOut("redo"); });
}

void extendPage(const PdfPage& page, double width, double height) {
    pdfEngine* engine = page.engine();
    if (!engine)
        throw StaleHandleError("The page to enlarge is no longer there");
    const pdfEngine::PageBoxes before = engine->pageBoxes(page);
    engine->resizePage(page, width, height);
    const pdfEngine::PageBoxes after = engine->pageBoxes(page);
    emit PageChanges::instance().resized(engine, page.number());
    auto setBoxes = [page](const pdfEngine::PageBoxes& boxes, const char* action) {
        pdfEngine* e = page.engine();
        if (!e)
            return cannot(action);
        guarded([&] {
            e->setPageBoxes(page, boxes);
            emit PageChanges::instance().resized(e, page.number());
        });
    };
    record([setBoxes, before] { setBoxes(before, "undo"); },
           [setBoxes, after] { setBoxes(after, "redo"); });
}

void movePage(const PdfPage& page, int to) {
    pdfEngine* engine = page.engine();
    if (!engine)
        throw StaleHandleError("The page to move is no longer there");
    const int from = page.number();
    if (!engine->movePage(from, to))
        throw std::out_of_range("The page cannot move to number " + std::to_string(to));
    if (from == to)
        return;
    emit PageChanges::instance().moved(engine, from, to);
    auto moveTo = [page](int target, const char* action) {
        pdfEngine* e = page.engine();
        if (!e)
            return cannot(action);
        guarded([&] {
            const int now = page.number();
            if (e->movePage(now, target) && now != target)
                emit PageChanges::instance().moved(e, now, target);
        });
    };
    record([moveTo, from] { moveTo(from, "undo"); }, [moveTo, to] { moveTo(to, "redo"); });
}

void pasteImage(const PdfPage& page, const QRectF& rect, const QImage& image) {
    pdfEngine* engine = page.engine();
    if (!engine)
        throw StaleHandleError("The page of the image is no longer there");
    const PastedImage pasted = engine->insertImage(page, rect, image);
    auto change = [pasted](bool restore, const char* action) {
        const PdfPage on = pasted.page();
        pdfEngine* e = on.engine();
        if (!e)
            return cannot(action);
        guarded([&] {
            if (restore ? e->restoreImage(pasted) : e->removeImage(pasted))
                emit PageChanges::instance().contentChanged(e, on.number());
            else
                std::cout << "Cannot " << action << ": the page's content changed since"
                          << std::endl;
        });
    };
    record([change] { change(false, "undo"); }, [change] { change(true, "redo"); });
}

} // namespace pageEdits
