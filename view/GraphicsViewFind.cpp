// Find in the view: the hit shown, its marks, and stepping from hit to hit.

#include "GraphicsViewHandler.h"

#include "QPdfView.h"
#include "Renderer.h"
#include "markdownBox.h"
#include "openDocument.h"
#include "pageFinder.h"
#include "pdfAnnot.h"
#include "pdfEngine.h"
#include "textBox.h"

#include <QGraphicsRectItem>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTimer>
#include <iostream>

namespace {

// Tells the view's find marks from the other children of a page item.
constexpr int MARKKEY = 0x51;
// Partly transparent, so the text under a mark stays readable.
const QColor MARKCOLOR(0, 100, 255, 110);
// A note's mark: its own key, holding the number of the showNote that made it.
constexpr int NOTEMARKKEY = 0x52;
// How long a note's mark stays, in milliseconds.
constexpr int NOTEMARKMS = 1500;

} // namespace

// Begins a new search from the current page even if the same text is already shown; findNext is
// the one that steps on.
void GraphicsViewHandler::pageFind(const QString& findStr) {
    startFind(findStr, false, std::nullopt);
}

// Steps within the hits of the page shown last, and searches other pages only when those run out.
// The stored hits count only if the text matches, their page still exists and it belongs to the
// document shown now; otherwise a new search starts.
void GraphicsViewHandler::findNext(const QString& findStr, bool backwards) {
    // The search ignores case, so the hits of "Word" are those of "word".
    if (shownHit.text.compare(findStr, Qt::CaseInsensitive) == 0 && shownHit.page.isValid() &&
        shownHit.page.engine() == &documentShown->engine()) {
        // With three hits and index 2, going forward gives 3, which is out of range, so the search
        // moves to the following page. Going backwards from index 0 gives -1 and moves to the page
        // before.
        const int next = shownHit.index + (backwards ? -1 : 1);
        const int pageNumber = shownHit.page.number();
        if (next >= 0 && next < int(shownHit.hits.size())) {
            showHit(pageNumber, shownHit.hits, next, findStr);
            return;
        }
        // The page of the last hit is searched last: with no other page
        // holding the text, its hits come round again.
        startFind(findStr, backwards, pageNumber + (backwards ? -1 : 1));
        return;
    }
    startFind(findStr, backwards, std::nullopt);
}

void GraphicsViewHandler::startFind(const QString& text, bool backwards,
                                    std::optional<int> firstPage) {
    if (!documentShown->engine().hasDocument())
        return;
    // The finder is made on first use and kept. Connecting inside this block ties each signal
    // once; doing it per search would repeat every message and hit.
    if (!finder) {
        finder = new PageFinder(this);
        connect(finder, &PageFinder::found, this,
                [this](int page, const PageFinder::Hits& hits, const QString& found) {
                    // Clears the progress message left by the search.
                    emit statusMessage(QString());
                    if (!hits.empty())
                        showHit(page, hits, finder->backwards() ? int(hits.size()) - 1 : 0, found);
                });
        connect(finder, &PageFinder::notFound, this, [this](const QString& missing) {
            emit statusMessage(tr("\"%1\" not found").arg(missing));
        });
        connect(finder, &PageFinder::progress, this, [this](int searched, int total) {
            emit statusMessage(
                tr("Searching page %1 of %2 (Esc cancels)").arg(searched).arg(total));
        });
        connect(finder, &PageFinder::cancelled, this,
                [this] { emit statusMessage(tr("Search cancelled")); });
    }
    clearFindMarks();
    // Without a hit to go on from, the search starts on the page on screen.
    if (!firstPage) {
        // The page number can be absent, and then the search starts at the first page.
        const std::optional<int> current = getCurrentPageNumber();
        firstPage = current ? *current : 0;
    }
    finder->start(documentShown->sharedEngine(), text, *firstPage,
                  backwards ? PageFinder::Direction::Backward : PageFinder::Direction::Forward);
}

// Does nothing before the first search, while there is no finder yet.
void GraphicsViewHandler::cancelFind() {
    if (finder)
        finder->cancel();
}

bool GraphicsViewHandler::findRunning() const {
    return finder && finder->running();
}

void GraphicsViewHandler::showHit(int pageNumber, const PageFinder::Hits& hits, int index,
                                  const QString& text) {
    // Old marks go first, even if the checks below then return. In that case shownHit keeps its
    // former value.
    clearFindMarks();
    const auto it = rendererWorker->pages.find(pageNumber);
    if (it == rendererWorker->pages.end() || index < 0 || index >= int(hits.size()))
        return;
    QPdfView* item = it->second;
    // When findNext steps, hits refers to shownHit.hits itself. The braces build a complete copy
    // before the assignment, so the loops below still read the same hits.
    shownHit = {item->page, text, hits, index};

    for (const QVector<QRectF>& hit : hits)
        for (const QRectF& rect : hit) {
            // As a child of the page item, the mark uses page coordinates, moves with the page and
            // is deleted with it. All hits on the page are marked alike, not just the current one.
            auto* mark = new QGraphicsRectItem(rect, item);
            mark->setPen(Qt::NoPen);
            mark->setBrush(MARKCOLOR);
            // Lets clicks pass through to the page beneath.
            mark->setAcceptedMouseButtons(Qt::NoButton);
            mark->setData(MARKKEY, true);
        }
    marksShown = true;

    // A hit can consist of several rectangles; their union is what gets scrolled into view.
    // Uniting with the initial null rectangle simply gives the other one.
    QRectF target;
    for (const QRectF& rect : hits[size_t(index)])
        target = target.united(item->mapRectToScene(rect));
    // Centred vertically; sideways only as far as it takes to show it.
    const QPointF centre = mapToScene(viewport()->rect().center());
    centerOn(QPointF(centre.x(), target.center().y()));
    ensureVisible(target, 20, 20);
    viewport()->update();
    updateRenderedPages();
}

// Frames a note for a short time and scrolls to it. Find marks and shownHit are left alone, so a
// search can go on afterwards.
void GraphicsViewHandler::showNote(int pageNumber, const QRectF& rect) {
    const auto it = rendererWorker->pages.find(pageNumber);
    if (it == rendererWorker->pages.end())
        return;
    QPdfView* item = it->second;
    // The number tells this mark from later ones. If note 2 is shown one second after note 1, mark
    // 1 is removed at once, and the timer of note 1 then drops only marks up to 1, leaving mark 2
    // its full time.
    const int mark = ++noteMarkShown;
    auto dropMarks = [this](int upTo) {
        // Children without this key read as 0 and are skipped. childItems returns a list of its
        // own, so deleting a child does not disturb the loop.
        for (const auto& entry : rendererWorker->pages)
            for (QGraphicsItem* child : entry.second->childItems())
                if (child->data(NOTEMARKKEY).toInt() > 0 &&
                    child->data(NOTEMARKKEY).toInt() <= upTo)
                    delete child;
        viewport()->update();
    };
    dropMarks(mark - 1);
    // A note with no area still gets a mark to see.
    const QRectF area = rect.normalized().adjusted(-4, -4, 4, 4);
    auto* frame = new QGraphicsRectItem(area, item);
    frame->setPen(QPen(MARKCOLOR.darker(), 2));
    frame->setBrush(MARKCOLOR);
    frame->setAcceptedMouseButtons(Qt::NoButton);
    frame->setData(NOTEMARKKEY, mark);
    const QRectF target = item->mapRectToScene(area);
    const QPointF centre = mapToScene(viewport()->rect().center());
    centerOn(QPointF(centre.x(), target.center().y()));
    ensureVisible(target, 20, 20);
    viewport()->update();
    updateRenderedPages();
    // The timer carries the number rather than the frame pointer, because the page may have been
    // deleted with its children by then. With the view as context, it does not fire once the view
    // is gone.
    QTimer::singleShot(NOTEMARKMS, this, [dropMarks, mark] { dropMarks(mark); });
}

// Returns false when the box is invalid, belongs to another document or is on a page without an
// item, and also when reading it throws.
bool GraphicsViewHandler::openBoxForEdit(const AnnotRef& box) {
    if (!box.isValid() || box.page().engine() != &documentShown->engine())
        return false;
    const auto it = rendererWorker->pages.find(box.page().number());
    if (it == rendererWorker->pages.end())
        return false;
    try {
        const PagePoint pos(pdfAnnot::rect(box).center());
        // The page item opens whatever box lies at a position, not a given one. If another box
        // covers the centre of this one, the wrong text would be opened, so the lookup must return
        // this very box.
        if (textBox::boxAt(box.page(), pos) != box && markdownBox::boxAt(box.page(), pos) != box)
            return false;
        return it->second->openTextBoxForEdit(pos);
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
        return false;
    }
}

// Removes the marks but keeps shownHit, so findNext continues from the same hit after a click has
// cleared them. The flag saves walking through all pages when nothing is marked.
void GraphicsViewHandler::clearFindMarks() {
    if (!marksShown)
        return;
    marksShown = false;
    for (const auto& entry : rendererWorker->pages)
        for (QGraphicsItem* child : entry.second->childItems())
            if (child->data(MARKKEY).toBool())
                delete child;
}

// Only looks at the event and does not consume it. Clicks, pen presses and real keys end the
// marks; other events, such as wheel scrolling, leave them in place.
void GraphicsViewHandler::dropFindMarksOn(const QEvent& event) {
    if (!marksShown)
        return;
    switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TabletPress:
        clearFindMarks();
        break;
    case QEvent::KeyPress:
        // A modifier alone is half of a key, maybe Shift+F3.
        switch (static_cast<const QKeyEvent&>(event).key()) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_Meta:
            break;
        default:
            clearFindMarks();
        }
        break;
    default:
        break;
    }
}
