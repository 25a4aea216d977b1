#include "Renderer.h"

#include "QPdfView.h"
#include "openDocument.h"
#include "pageLayout.h"
#include "pageTiles.h"
#include "pdfEngine.h"

#include <QImage>
#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <utility>

Renderer::Renderer(QObject* parent)
    : QObject(parent), document(std::make_shared<OpenDocument>()),
      m_pageEvents(new EventHelper(this)) {
    darkPages = previewStyle::invertedTheme();
    qRegisterMetaType<QPdfView*>("QPdfView*");
    // One placeholder shared by every draft: pixmaps share their data.
    QImage blank(1, 1, QImage::Format_Mono);
    blank.fill(0);
    placeholder = QPixmap::fromImage(blank);
    // One drawing thread for whole pages: the GUI thread keeps the other
    // core, and images arrive in the order they were asked for. Tiles may
    // come in any order, each to its own place; their threads leave the GUI
    // thread a core.
    drawingThread.setMaxThreadCount(1);
    tileThreads.setMaxThreadCount(std::clamp(QThread::idealThreadCount() - 1, 1, MAXTILETHREADS));
}

pdfEngine& Renderer::engine() const {
    return document->engine();
}

void Renderer::applyPreviewStyle() {
    const PreviewStyle style = PreviewStyle::fromPreferences();
    for (const auto& entry : pages)
        entry.second->applyPreviewStyle(style);
}

bool Renderer::pageLookChanged() {
    const bool dark = previewStyle::invertedTheme();
    if (dark == darkPages)
        return false;
    darkPages = dark;
    // Each keeps its image until it is rendered again, so nothing flashes.
    for (QPdfView* item : rendered) {
        item->setAsDraft();
        // Tiles are held by generation: these are of the old look.
        if (!item->tiles().empty()) {
            generations[item] = nextGeneration++;
            cancelTileRenders(item);
        }
    }
    return true;
}

Renderer::~Renderer() {
    // No render outlives the renderer it reports to.
    stopRenders();
    // Items in a scene belong to it; the others are still on their way to the view.
    for (const auto& entry : pages)
        if (!entry.second->scene())
            delete entry.second;
}

void Renderer::renderPdfToCurrentView(int newStartPage) {
    startPage = newStartPage;
    ++pendingLayouts;
    QTimer::singleShot(0, this, &Renderer::delayedRenderer);
}

void Renderer::delayedRenderer() {
    // Calls posted before a layout that already ran (layOutNow) lay out nothing.
    if (staleLayouts > 0) {
        --staleLayouts;
        return;
    }
    // Of several load requests in a row only the last one is laid out.
    if (--pendingLayouts > 0)
        return;
    layOut();
}

bool Renderer::layOutNow() {
    if (pendingLayouts <= 0)
        return false;
    staleLayouts += pendingLayouts;
    pendingLayouts = 0;
    layOut(false);
    return true;
}

void Renderer::layOut(bool finishFirst) {
    stopRenders();
    if (!engine().hasDocument())
        return;
    const int pageCount = engine().pageCount();
    std::vector<QSizeF> sizes;
    try {
        sizesEstimated = pageCount > EXACTSIZES;
        if (sizesEstimated)
            sizes.assign(size_t(pageCount),
                         engine().getPageSize(std::clamp(startPage, 0, pageCount - 1)));
        else
            sizes = engine().pageSizes();
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
        sizesEstimated = false;
        return;
    }
    std::cout << "Rendering PDF from page " << startPage << std::endl;
    const int count = int(sizes.size());
    // The zoom is set before anything is rendered: the first page is
    // rendered once, at the zoom it is shown at.
    emit layoutStarting(QSizeF(pageLayout::columnWidth(sizes),
                               pageLayout::columnHeight(sizes, DEFAULTPAGESPACE)));
    const PreviewStyle style = PreviewStyle::fromPreferences();
    layoutStyle = &style;
    // Pages beyond a viewport's height of the start page wait for the view's
    // own pass: their images would only take memory.
    const QSizeF viewport = viewportSize ? viewportSize() : QSizeF();
    const double reach = viewport.height() > 0 && absZoomFactor > 0
                             ? viewport.height() / absZoomFactor
                             : std::numeric_limits<double>::infinity();
    const auto layout = pageLayout::layoutSlots(sizes, startPage, DEFAULTPAGESPACE, reach);
    pageSizes = sizes;
    // The page shown first is rendered before anything reaches the screen;
    // the others near it wait until it is there (renderDeferredPages).
    const int shownFirst = std::min(startPage, count - 1);
    deferred.clear();
    for (const pageLayout::Slot& slot : layout) {
        if (slot.rendered && slot.pageNumber == shownFirst) {
            loadPdfPageToCurrentView(slot.pageNumber, slot.x, slot.y, absZoomFactor, true);
        } else {
            const QSizeF size = pageLayout::usableSize(sizes[size_t(slot.pageNumber)]);
            QPdfView* item = loadBlankImageToCurrentView(slot.pageNumber, slot.x, slot.y,
                                                         size.width(), size.height());
            item->setAsDraft();
            if (slot.rendered)
                deferred.push_back(item);
        }
    }
    layoutStyle = nullptr;
    if (finishFirst)
        finishFirstPage();
    emit pdfRenderFinished();
    enableBackgroundRendering = true;
}

bool Renderer::beginFirstPage(QPdfView* item, double zoom) {
    const auto [width, height] = item->getSize();
    if (abandoned.count(item) || isTiled(width, height, zoom))
        return false;
    // Shown as a draft if it cannot be read or drawn.
    updateEmptyPdf(item, width, height);
    item->setAsDraft();
    if (!readDrawing(item))
        return true;
    auto job = std::make_shared<PageRender>(drawings[item], QTransform::fromScale(zoom, zoom),
                                            QRectF(), item->pageNumber);
    inFlight[item] = Pending{job, zoom, generationOf(item), false};
    first.item = item;
    first.job = job;
    first.dark = previewStyle::invertedTheme();
    first.done = std::make_shared<QSemaphore>();
    // Waited for by finishFirstPage, or by stopRenders. The thread stays for
    // the renders that follow, with its own MuPDF context.
    first.task.reset(QRunnable::create([job, dark = first.dark, done = first.done] {
        job->run();
        if (dark)
            turnDark(*job);
        done->release();
    }));
    // Kept here: taken back when no thread could run it.
    first.task->setAutoDelete(false);
    drawingThread.start(first.task.get());
    return true;
}

void Renderer::finishFirstPage() {
    if (!first.job)
        return;
    // Not started (no thread could be had): drawn here.
    if (drawingThread.tryTake(first.task.get()))
        first.task->run();
    first.done->acquire();
    const FirstPage done = std::move(first);
    first = FirstPage();
    deliver(done.item, done.job, done.dark);
}

QPdfView* Renderer::newItem(int pageNumber) {
    auto* item = new QPdfView(layoutStyle ? *layoutStyle : PreviewStyle::fromPreferences(),
                              m_pageEvents, editMode, selection);
    // The handle loads no page until the page is used.
    item->setPage(engine().getPage(pageNumber), pageNumber);
    item->setDocumentEdits(&document->edits());
    return item;
}

QPdfView* Renderer::loadPdfPageToCurrentView(int pageNumber, double posX, double posY,
                                             double zoom, bool beside) {
    QPdfView* item = newItem(pageNumber);
    // A page that cannot be rendered still takes its place, as a draft.
    if (!(beside && beginFirstPage(item, zoom)) && !updatePage(item, zoom, Delivery::Now)) {
        const auto [width, height] = item->getSize();
        updateEmptyPdf(item, width, height);
        item->setAsDraft();
    }
    pageLayout::makeRoomAt(pages, pageNumber);
    pages[pageNumber] = item;
    connectPageSignals(item);
    emit itemRenderFinished(item, posX, posY);
    return item;
}

QPdfView* Renderer::loadBlankImageToCurrentView(int pageNumber, double posX, double posY,
                                                double width, double height) {
    QPdfView* item = newItem(pageNumber);
    updateEmptyPdf(item, width, height);
    pages[pageNumber] = item;
    connectPageSignals(item);
    emit itemRenderFinished(item, posX, posY);
    return item;
}

void Renderer::connectPageSignals(QPdfView* page) {
    // The helper shared by this renderer's items is connected once, at start.
    if (page->eh != m_pageEvents)
        connectHelper(page->eh);
}

void Renderer::connectHelper(EventHelper* helper) {
    // Passed on: whoever follows this renderer's pages follows this one too.
    connect(helper, &EventHelper::requestTextInput, m_pageEvents, &EventHelper::requestTextInput);
    connect(helper, &EventHelper::addIndicatorPoint, m_pageEvents, &EventHelper::addIndicatorPoint);
    connect(helper, &EventHelper::deleteLastIndicatorPoint, m_pageEvents,
            &EventHelper::deleteLastIndicatorPoint);
    connect(helper, &EventHelper::pageEdited, m_pageEvents, &EventHelper::pageEdited);
    connect(helper, &EventHelper::mouseDrawingRefused, m_pageEvents,
            &EventHelper::mouseDrawingRefused);
    connect(helper, &EventHelper::textEntryWaits, m_pageEvents, &EventHelper::textEntryWaits);
}

void Renderer::removePdfPageFromCurrentView(QPdfView* pdfView) {
    pageLayout::closeGapAt(pages, pdfView->pageNumber);
    forgetItem(pdfView);
}

// The rendered samples as an image, without copying them: the image keeps
// the pixel map alive. Pages are large, and each copy of one costs as much
// as a good part of rendering it.
static QImage imageOf(const Pixmap& pixmap) {
    if (pixmap.isNull() || pixmap.width() <= 0 || pixmap.height() <= 0)
        return QImage();
    const size_t rowBytes = size_t(pixmap.width()) * size_t(pixmap.components());
    const size_t stride = size_t(pixmap.stride());
    if (stride < rowBytes || !pixmap.samples() ||
        pixmap.sampleBytes() < stride * size_t(pixmap.height() - 1) + rowBytes)
        throw std::invalid_argument("Pixel map samples too short");
    auto* keep = new Pixmap(pixmap);
    // Writable, so that the theme and the pixel ratio change it in place: the
    // image is the only user of these pixels once the caller's copy is gone.
    return QImage(
        const_cast<uchar*>(pixmap.samples()), pixmap.width(), pixmap.height(), int(stride),
        pixmap.alpha() ? QImage::Format_RGBA8888 : QImage::Format_RGB888,
        [](void* held) { delete static_cast<Pixmap*>(held); }, keep);
}

QRectF Renderer::visiblePart(QPdfView* item, const QSizeF& pageSize) const {
    if (!visibleArea)
        return QRectF();
    const QRectF inView = visibleArea();
    return item->mapRectFromScene(inView) & QRectF(QPointF(0, 0), pageSize);
}

QRectF Renderer::tiledArea(QPdfView* item, const QSizeF& pageSize, double zoom) const {
    const QRectF visible = visiblePart(item, pageSize);
    if (!visible.isEmpty())
        return visible;
    const QSizeF viewport = (viewportSize ? viewportSize() : QSizeF()) / zoom;
    return QRectF(QPointF(0, 0), viewport) & QRectF(QPointF(0, 0), pageSize);
}

bool Renderer::isTiled(double width, double height, double zoom) const {
    // Counted in floating point: a hostile page size overflows any integer.
    return width * zoom * height * zoom > std::min(tiledAbove, MAXPAGEPIXELS);
}

bool Renderer::upToDate(QPdfView* item, double zoom) const {
    if (item->isDraft)
        return false;
    const auto [width, height] = item->getSize();
    if (isTiled(width, height, zoom))
        return tilesCover(item, QSizeF(width, height), zoom, 1);
    // Tiles left over from a larger zoom go once the whole image is new.
    return item->lastZoomFactor == float(zoom) && item->tiles().empty();
}

bool Renderer::shownInView(QPdfView* item, double zoom) const {
    const auto [width, height] = item->getSize();
    if (!item->isDraft && isTiled(width, height, zoom))
        return tilesCover(item, QSizeF(width, height), zoom, 0);
    return upToDate(item, zoom);
}

bool Renderer::tilesCover(QPdfView* item, const QSizeF& pageSize, double zoom, int ring) const {
    if (item->tilesZoom() != zoom)
        return false;
    const QSize grid = pageTiles::pixelSize(pageSize, zoom);
    const quint64 generation = generationOf(item);
    const auto& held = item->tiles();
    for (const QPoint& tile :
         pageTiles::covering(tiledArea(item, pageSize, zoom), zoom, grid, ring)) {
        const auto it = held.find({tile.x(), tile.y()});
        if (it == held.end() || it->second.generation != generation)
            return false;
    }
    return true;
}

quint64 Renderer::generationOf(QPdfView* item) const {
    const auto it = generations.find(item);
    return it == generations.end() ? 0 : it->second;
}

bool Renderer::updatePage(QPdfView* item, double zoom, Delivery delivery) {
    if (abandoned.count(item))
        return false;
    const auto [width, height] = item->getSize();
    if (isTiled(width, height, zoom))
        return updateTiles(item, zoom, QSizeF(width, height), delivery);
    // Tiles already shown stay until the whole image replaces them.
    cancelTileRenders(item);
    const quint64 generation = generationOf(item);
    if (const auto it = inFlight.find(item); it != inFlight.end()) {
        const Pending& pending = it->second;
        // Already on its way.
        if (delivery == Delivery::Later && pending.zoom == zoom &&
            pending.generation == generation && !pending.tiles)
            return true;
        if (pending.job)
            pending.job->cancel();
        inFlight.erase(it);
    }
    if (delivery == Delivery::Later && !drawings[item].isCurrent()) {
        // Read on a later turn of the event loop, one page a turn: reading
        // stays on this thread, and several pages read at once would hold
        // up the scrolling that asked for them.
        inFlight[item] = Pending{nullptr, zoom, generation, false};
        recordQueue.push_back(item);
        if (!recordPosted) {
            recordPosted = true;
            QTimer::singleShot(0, this, &Renderer::recordNext);
        }
        return true;
    }
    return startRender(item, zoom, generation, delivery);
}

void Renderer::recordNext() {
    recordPosted = false;
    while (!recordQueue.empty()) {
        QPdfView* item = recordQueue.front();
        recordQueue.pop_front();
        const auto it = inFlight.find(item);
        // Dropped meanwhile (scrolled away, changed, forgotten), or started.
        if (it == inFlight.end() || it->second.job)
            continue;
        const Pending pending = it->second;
        inFlight.erase(it);
        if (pending.tiles) {
            if (readDrawing(item))
                updatePage(item, pending.zoom);
        } else {
            startRender(item, pending.zoom, pending.generation, Delivery::Later);
        }
        break;
    }
    if (!recordQueue.empty() && !recordPosted) {
        recordPosted = true;
        QTimer::singleShot(0, this, &Renderer::recordNext);
    }
}

bool Renderer::readDrawing(QPdfView* item) {
    PageDrawing& drawing = drawings[item];
    if (drawing.isCurrent())
        return true;
    try {
        drawing = engine().recordPage(item->pageNumber);
        return true;
    } catch (const RenderAbortedError& e) {
        drawings.erase(item);
        abandonPage(item, QString::fromUtf8(e.what()));
    } catch (const std::exception& e) {
        drawings.erase(item);
        std::cout << e.what() << std::endl;
    }
    finishSettling(item);
    return false;
}

bool Renderer::startRender(QPdfView* item, double zoom, quint64 generation, Delivery delivery) {
    if (!readDrawing(item))
        return false;
    auto job = std::make_shared<PageRender>(drawings[item], QTransform::fromScale(zoom, zoom),
                                            QRectF(), item->pageNumber);
    inFlight[item] = Pending{job, zoom, generation, false};
    if (delivery == Delivery::Now) {
        job->run();
        return deliver(item, job, false);
    }
    // The renderer waits for the drawing thread before it goes, so `this`
    // outlives the call; a result for an item forgotten meanwhile is dropped.
    // Dark pages are turned there too: a whole page's pixels cost the
    // window's thread several milliseconds. A change of look meanwhile
    // renders every page again (pageLookChanged).
    const bool dark = previewStyle::invertedTheme();
    drawingThread.start([this, item, job, dark] {
        job->run();
        if (dark)
            turnDark(*job);
        QMetaObject::invokeMethod(
            this, [this, item, job, dark] { deliver(item, job, dark); }, Qt::QueuedConnection);
    });
    return true;
}

bool Renderer::deliver(QPdfView* item, const std::shared_ptr<PageRender>& job, bool turned) {
    const auto it = inFlight.find(item);
    // Replaced by a newer render, dropped by an edit, or the item is gone.
    if (it == inFlight.end() || it->second.job != job)
        return false;
    const Pending pending = it->second;
    inFlight.erase(it);
    if (pending.generation != generationOf(item))
        return false;
    switch (job->outcome()) {
    case PageRender::Outcome::Done:
        try {
            show(item, job->pixmap(), pending.zoom, turned);
        } catch (const std::invalid_argument&) {
            finishSettling(item);
            return false;
        }
        finishSettling(item);
        emit pageRendered(item);
        return true;
    case PageRender::Outcome::Stale:
        // The document was read again (after a save): read the page anew.
        drawings.erase(item);
        return updatePage(item, absZoomFactor);
    case PageRender::Outcome::TimedOut:
        abandonPage(item, job->error());
        break;
    case PageRender::Outcome::Failed:
        std::cout << job->error().toStdString() << std::endl;
        break;
    case PageRender::Outcome::Waiting:
    case PageRender::Outcome::Cancelled:
        break;
    }
    finishSettling(item);
    return false;
}

void Renderer::abandonPage(QPdfView* item, const QString& why) {
    std::cout << why.toStdString() << std::endl;
    abandoned.insert(item);
    cancelTileRenders(item);
    emit statusMessage(why);
}

void Renderer::turnDark(const PageRender& job) {
    if (job.outcome() != PageRender::Outcome::Done)
        return;
    try {
        QImage image = imageOf(job.pixmap());
        imageHelper::turnLightness(image);
    } catch (const std::invalid_argument&) {
        // Refused again, and reported, when it is shown.
    }
}

QPixmap Renderer::shownImage(const Pixmap& pixmap, double zoom, bool turned) {
    QImage image = imageOf(pixmap);
    image.setDevicePixelRatio(zoom);
    if (!turned)
        imageHelper.applyTheme(image);
    // Kept in the rendered format: a conversion would copy the page once more.
    return QPixmap::fromImage(std::move(image), Qt::NoFormatConversion);
}

void Renderer::show(QPdfView* item, const Pixmap& pixmap, double zoom, bool turned) {
    item->updatePixMap(shownImage(pixmap, zoom, turned), float(zoom));
    item->clearTiles();
    item->isDraft = false;
    rendered.insert(item);
}

void Renderer::cancelRender(QPdfView* item) {
    cancelTileRenders(item);
    const auto it = inFlight.find(item);
    if (it == inFlight.end())
        return;
    if (it->second.job)
        it->second.job->cancel();
    inFlight.erase(it);
}

void Renderer::pageChanged(QPdfView* item) {
    generations[item] = nextGeneration++;
    drawings.erase(item);
    cancelRender(item);
}

void Renderer::allPagesChanged() {
    for (const auto& entry : pages)
        pageChanged(entry.second);
    drawings.clear();
}

void Renderer::settleAfterRender(QPdfView* item) {
    if (inFlight.count(item) || tileRenders.count(item))
        settling.insert(item);
    else
        item->RenderingFinished();
}

void Renderer::finishSettling(QPdfView* item) {
    if (settling.erase(item))
        item->RenderingFinished();
}

void Renderer::cancelRendersExcept(const std::set<QPdfView*>& wanted) {
    std::vector<QPdfView*> away;
    for (const auto& entry : inFlight)
        if (!wanted.count(entry.first))
            away.push_back(entry.first);
    for (const auto& entry : tileRenders)
        if (!wanted.count(entry.first))
            away.push_back(entry.first);
    for (QPdfView* item : away) {
        cancelRender(item);
        finishSettling(item);
    }
    // A preview waiting for an image that no render brings any more.
    std::vector<QPdfView*> waiting;
    for (QPdfView* item : settling)
        if (!inFlight.count(item) && !tileRenders.count(item))
            waiting.push_back(item);
    for (QPdfView* item : waiting)
        finishSettling(item);
}

void Renderer::stopRenders() {
    for (const auto& entry : inFlight)
        if (entry.second.job)
            entry.second.job->cancel();
    inFlight.clear();
    for (const auto& entry : tileRenders)
        for (const auto& tile : entry.second)
            tile.second.job->cancel();
    tileRenders.clear();
    recordQueue.clear();
    drawingThread.clear();
    tileThreads.clear();
    drawingThread.waitForDone();
    tileThreads.waitForDone();
    // Its render was in flight above: cancelled, and waited for.
    first = FirstPage();
    drawings.clear();
    generations.clear();
    settling.clear();
}

void Renderer::updateEmptyPdf(QPdfView* item, double width, double height) {
    item->updatePixMap(placeholder);
    item->setPlaceholderExtent(width, height);
    rendered.erase(item);
}

bool Renderer::holdsDrawing(QPdfView* item) const {
    const auto it = drawings.find(item);
    return it != drawings.end() && !it->second.isNull();
}

std::vector<QPdfView*> Renderer::heldPages() const {
    std::vector<QPdfView*> held(rendered.begin(), rendered.end());
    for (const auto& [item, drawing] : drawings)
        if (!drawing.isNull() && !rendered.count(item))
            held.push_back(item);
    return held;
}

void Renderer::releasePage(QPdfView* item) {
    cancelRender(item);
    finishSettling(item);
    drawings.erase(item);
    const QRectF extent = item->boundingRect();
    updateEmptyPdf(item, extent.width(), extent.height());
    item->clearTiles();
    item->setAsDraft();
}

void Renderer::forgetItem(QPdfView* item) {
    cancelRender(item);
    drawings.erase(item);
    generations.erase(item);
    settling.erase(item);
    rendered.erase(item);
    abandoned.erase(item);
    deferred.erase(std::remove(deferred.begin(), deferred.end(), item), deferred.end());
}

void Renderer::completeSizes() {
    if (!std::exchange(sizesEstimated, false))
        return;
    std::vector<QSizeF> exact;
    try {
        exact = engine().pageSizes();
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
        return;
    }
    // A page command since the layout has placed its pages already.
    if (exact.size() != pageSizes.size() || exact == pageSizes)
        return;
    pageSizes = std::move(exact);
    for (const auto& [number, item] : pages)
        if (!rendered.count(item) && size_t(number) < pageSizes.size()) {
            const QSizeF size = pageLayout::usableSize(pageSizes[size_t(number)]);
            item->setPlaceholderExtent(size.width(), size.height());
        }
    emit pageSizesChanged();
}

void Renderer::renderDeferredPages() {
    completeSizes();
    const std::vector<QPdfView*> pending = std::move(deferred);
    deferred.clear();
    // A page that failed to render stays a draft and is tried again.
    for (QPdfView* item : pending)
        if (item->isDraft)
            updatePage(item, absZoomFactor);
}
