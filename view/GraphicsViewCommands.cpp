// The view's page commands, find, zoom and clipboard insertion.

#include "GraphicsViewHandler.h"

#include "QPdfView.h"
#include "Renderer.h"
#include "noteSelection.h"
#include "openDocument.h"
#include "pageEdits.h"
#include "pageFinder.h"
#include "pageLayout.h"
#include "pdfEngine.h"

#include <QApplication>
#include <QClipboard>
#include <QGraphicsScene>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>
#include <cmath>
#include <iostream>

namespace {

void printError(const std::exception& e) {
    std::cout << e.what() << std::endl;
}

// The size the column gives the page: its item's (what is drawn), which is
// read from the document.
QSizeF itemSize(QPdfView* item) {
    const auto [width, height] = item->getSize();
    return QSizeF(width, height);
}

} // namespace

QPdfView* GraphicsViewHandler::activePage() {
    QList<QGraphicsItem*> visible;
    try {
        visible = visibleItems();
    } catch (const std::exception& e) {
        printError(e);
        return nullptr;
    }
    // Ascending stacking order: the earliest added, normally the topmost page.
    for (auto it = visible.crbegin(); it != visible.crend(); ++it)
        if (QPdfView* page = qgraphicsitem_cast<QPdfView*>(*it))
            return page;
    return nullptr;
}

QPdfView* GraphicsViewHandler::commandPage() {
    QList<QGraphicsItem*> visible;
    try {
        visible = visibleItems();
    } catch (const std::exception& e) {
        printError(e);
        return nullptr;
    }
    // The page the centre is on; in the gap between two pages, the nearer.
    const double centre = mapToScene(viewport()->rect().center()).y();
    QPdfView* nearest = nullptr;
    double distance = 0;
    for (QGraphicsItem* item : visible) {
        QPdfView* page = qgraphicsitem_cast<QPdfView*>(item);
        if (!page)
            continue;
        const QRectF area = page->mapRectToScene(page->boundingRect());
        const double d = centre < area.top()      ? area.top() - centre
                         : centre > area.bottom() ? centre - area.bottom()
                                                  : 0;
        if (!nearest || d < distance || (d == distance && page->pageNumber < nearest->pageNumber)) {
            nearest = page;
            distance = d;
        }
    }
    return nearest;
}

std::optional<int> GraphicsViewHandler::commandPageNumber() {
    if (QPdfView* page = commandPage())
        return page->pageNumber;
    return std::nullopt;
}

void GraphicsViewHandler::placePages() {
    const auto& pages = rendererWorker->pages;
    // Positions and numbers only: an item that keeps its place keeps the
    // size it has read.
    for (const pageLayout::Slot& slot : pageLayout::layoutSlots(
             rendererWorker->pageSizes, -10, Renderer::DEFAULTPAGESPACE)) {
        const auto it = pages.find(slot.pageNumber);
        if (it == pages.end())
            continue;
        QPdfView* item = it->second;
        item->pageNumber = slot.pageNumber;
        if (item->pos() != QPointF(slot.x, slot.y)) {
            item->setPos(slot.x, slot.y);
            item->setAsOrigin();
        }
    }
    updateSceneRect();
}

bool GraphicsViewHandler::pageInsertHere() {
    cancelFind();
    QPdfView* active = commandPage();
    if (!active)
        return false;
    try {
        pageEdits::insertPage(documentShown->edits(), documentShown->engine(),
                              active->pageNumber + 1);
    } catch (const std::exception& e) {
        printError(e);
        emit statusMessage(tr("The page was not inserted"));
        return false;
    }
    return true;
}

void GraphicsViewHandler::applyPageInserted(int p) {
    Renderer& renderer = *rendererWorker;
    if (p < 0 || p > int(renderer.pageSizes.size()))
        return;
    // It joins the scene on the next turn of the event loop, where
    // placePages puts it now.
    QPdfView* item = renderer.loadPdfPageToCurrentView(p, 0, 0, renderer.absZoomFactor);
    renderer.pageSizes.insert(renderer.pageSizes.begin() + p, itemSize(item));
    item->isDraft = false;
    placePages();
}

bool GraphicsViewHandler::pageExtendActive() {
    cancelFind();
    QPdfView* active = commandPage();
    if (!active)
        return false;
    try {
        pageEdits::extendPage(documentShown->edits(), active->page, 10, 10);
    } catch (const std::exception& e) {
        printError(e);
        emit statusMessage(tr("The page was not enlarged"));
        return false;
    }
    return true;
}

void GraphicsViewHandler::applyPageResized(int pageNumber) {
    auto& pages = rendererWorker->pages;
    const auto it = pages.find(pageNumber);
    if (it == pages.end())
        return;
    QPdfView* item = it->second;
    item->setAsOrigin(); // the size is read from the document again
    auto& sizes = rendererWorker->pageSizes;
    if (pageNumber < int(sizes.size()))
        sizes[size_t(pageNumber)] = itemSize(item);
    // The pages below make room for the new size (or take back what it
    // gave); a new widest page moves them all.
    placePages();
    // The new size is shown at once: the column is placed by it, and an
    // image of the old size would overlap its neighbours until a new one came.
    rendererWorker->pageChanged(item);
    if (!item->isDraft)
        rendererWorker->updatePage(item, rendererWorker->absZoomFactor,
                                   Renderer::Delivery::Now);
    updateSceneRect();
}

std::optional<bool> GraphicsViewHandler::pageDeleteActive() {
    const std::optional<int> number = commandPageNumber();
    if (!number)
        return std::nullopt;
    return pageDelete(*number);
}

bool GraphicsViewHandler::pageDelete(int pageNumber) {
    cancelFind();
    pdfEngine& pdf = documentShown->engine();
    if (pdf.pageCount() == 1) {
        emit statusMessage(tr("The only page of a document cannot be deleted"));
        return false;
    }
    const auto it = rendererWorker->pages.find(pageNumber);
    bool deleted = false;
    try {
        if (it != rendererWorker->pages.end()) {
            pageEdits::deletePage(documentShown->edits(), it->second->page);
            deleted = true;
        }
    } catch (const std::exception& e) {
        printError(e);
    }
    if (!deleted)
        emit statusMessage(tr("The page was not deleted"));
    return deleted;
}

void GraphicsViewHandler::applyPageDeleted(int p) {
    Renderer& renderer = *rendererWorker;
    const auto it = renderer.pages.find(p);
    if (it == renderer.pages.end())
        return;
    QPdfView* removed = it->second;
    renderer.removePdfPageFromCurrentView(removed);
    if (p < int(renderer.pageSizes.size()))
        renderer.pageSizes.erase(renderer.pageSizes.begin() + p);
    pendingItems.erase(std::remove(pendingItems.begin(), pendingItems.end(), removed),
                       pendingItems.end());
    if (removed->scene())
        removed->scene()->removeItem(removed);
    delete removed;
    placePages();
    emit pagesRemoved();
}

bool GraphicsViewHandler::pageMoveActive(int to) {
    cancelFind();
    QPdfView* active = commandPage();
    if (!active)
        return false;
    const int from = active->pageNumber;
    if (from == to)
        return true;
    try {
        pageEdits::movePage(documentShown->edits(), active->page, to);
    } catch (const std::exception& e) {
        printError(e);
        emit statusMessage(tr("The page was not moved"));
        return false;
    }
    pageGoto(to + 1);
    return true;
}

void GraphicsViewHandler::applyPageMoved(int from, int to) {
    auto& pages = rendererWorker->pages;
    const int low = std::min(from, to);
    const int high = std::max(from, to);
    if (pages.find(low) == pages.end() || pages.find(high) == pages.end())
        return;
    QPdfView* moving = pages.at(from);
    const int step = from < to ? 1 : -1;
    for (int n = from; n != to; n += step)
        pages[n] = pages.at(n + step);
    pages[to] = moving;
    auto& sizes = rendererWorker->pageSizes;
    if (high < int(sizes.size())) {
        const auto first = sizes.begin() + low;
        const auto last = sizes.begin() + high + 1;
        if (from < to)
            std::rotate(first, first + 1, last);
        else
            std::rotate(first, last - 1, last);
    }
    placePages();
}

void GraphicsViewHandler::zoomIn() {
    scaleBy(1.1);
    updateRenderedPages();
}

void GraphicsViewHandler::zoomOut() {
    scaleBy(1 / 1.1);
    updateRenderedPages();
}

void GraphicsViewHandler::zoomToFit() {
    const std::vector<QSizeF>& sizes = rendererWorker->pageSizes;
    const double width = pageLayout::columnWidth(sizes);
    if (width <= 0 || viewport()->width() <= 0)
        return;
    const double zoom =
        fitZoom(width, pageLayout::columnHeight(sizes, Renderer::DEFAULTPAGESPACE));
    // The same fit as the layout's: a refit that changes nothing (the
    // window's first resize) renders nothing again.
    if (qFuzzyCompare(zoom, rendererWorker->absZoomFactor))
        return;
    setZoom(zoom);
    updateRenderedPages();
}

double GraphicsViewHandler::fitZoom(double columnWidth, double columnHeight) const {
    double width = viewport()->width();
    const double zoom = width / columnWidth;
    // The column at that zoom will need the vertical scroll bar, which then
    // takes its width from the viewport: the width the scroll area gives it,
    // its size hint (a style sheet can make it differ from the style's metric).
    if (!verticalScrollBar()->isVisible() && verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff &&
        columnHeight * zoom > viewport()->height())
        width -= verticalScrollBar()->sizeHint().width();
    return clampZoom(width / columnWidth);
}

double GraphicsViewHandler::clampZoom(double zoom) {
    if (std::isnan(zoom))
        return 1;
    return std::clamp(zoom, MINZOOM, MAXZOOM);
}

void GraphicsViewHandler::setZoom(double zoom) {
    if (!(zoom > 0))
        return;
    zoom = clampZoom(zoom);
    rendererWorker->absZoomFactor = zoom;
    setTransform(QTransform::fromScale(zoom, zoom));
}

void GraphicsViewHandler::releaseRenderedPages() {
    const std::set<QPdfView*> rendered = rendererWorker->renderedPages();
    for (QPdfView* page : rendered)
        rendererWorker->releasePage(page);
}

void GraphicsViewHandler::updateSceneRect() {
    QRectF extent;
    for (const auto& entry : rendererWorker->pages)
        extent |= entry.second->mapRectToScene(entry.second->boundingRect());
    for (QPdfView* pending : pendingItems)
        extent |= pending->mapRectToScene(pending->boundingRect());
    // An empty scene still gets a rectangle of its own: a null one would
    // hand the extent back to Qt, which remembers the longest column ever.
    pageScene->setSceneRect(extent.isEmpty() ? QRectF(0, 0, 1, 1) : extent);
}

bool GraphicsViewHandler::insertClipboardAt(const QPoint& viewportPos) {
    QPdfView* page = qgraphicsitem_cast<QPdfView*>(itemAt(viewportPos));
    if (!page)
        return false;
    bool inserted = false;
    bool scaledDown = false;
    try {
        inserted = page->insertContent(mapToScene(viewportPos), rendererWorker->absZoomFactor,
                                       &scaledDown);
    } catch (const std::exception& e) {
        printError(e);
        emit statusMessage(tr("The image was not pasted"));
        return false;
    }
    if (!inserted) {
        emit statusMessage(tr("The clipboard holds no image"));
        return false;
    }
    updateRenderedPages(-1, true);
    emit pageChanged(page->pageNumber);
    if (scaledDown)
        emit statusMessage(tr("The pasted image was scaled down to %n megapixels", nullptr,
                              int(QPdfView::MAXPASTEPIXELS / (1024 * 1024))));
    return true;
}

bool GraphicsViewHandler::insertClipboardOnActivePage() {
    // Notes copied last, the clipboard untouched since, go before its image.
    if (noteCopy::waiting())
        return pasteNotes();
    QPdfView* page = commandPage();
    if (!page)
        return false;
    const QImage image = QApplication::clipboard()->image();
    if (image.isNull()) {
        std::cout << "No image in clipboard" << std::endl;
        emit statusMessage(tr("The clipboard holds no image"));
        return false;
    }
    const double zoom = rendererWorker->absZoomFactor;
    const auto [width, height] = page->getSize();
    // Centred on the page at its on-screen size, scaled down to fit the page.
    QSizeF size(image.width() / zoom, image.height() / zoom);
    if (size.width() > width || size.height() > height)
        size.scale(QSizeF(width, height), Qt::KeepAspectRatio);
    const double shownZoom = image.width() / size.width();
    const QPointF topLeft((width - size.width()) / 2, (height - size.height()) / 2);
    bool scaledDown = false;
    try {
        scaledDown = page->insertImage(PagePoint(topLeft), shownZoom, image);
    } catch (const std::exception& e) {
        printError(e);
        emit statusMessage(tr("The image was not pasted"));
        return false;
    }
    updateRenderedPages(-1, true);
    emit pageChanged(page->pageNumber);
    if (scaledDown)
        emit statusMessage(tr("The pasted image was scaled down to %n megapixels", nullptr,
                              int(QPdfView::MAXPASTEPIXELS / (1024 * 1024))));
    return true;
}
