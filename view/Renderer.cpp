#include "Renderer.h"

#include "GraphicsViewHandler.h"
#include "QPdfView.h"
#include "pageLayout.h"
#include "pdfEngine.h"

#include <QImage>
#include <QTimer>
#include <algorithm>
#include <iostream>
#include <stdexcept>

Renderer::Renderer(GraphicsViewHandler* parentView)
    : pdf(std::make_shared<pdfEngine>()), parentView(parentView),
      pageEvents(new EventHelper(this)) {
    qRegisterMetaType<QPdfView*>("QPdfView*");
    // One placeholder shared by every draft: pixmaps share their data.
    QImage blank(1, 1, QImage::Format_Mono);
    blank.fill(0);
    placeholder = QPixmap::fromImage(blank);
    connectHelper(pageEvents);
    // One connection for all pages rather than one per page item.
    connect(parentView, &GraphicsViewHandler::settingsChanged, this, [this] {
        const PreviewStyle style = PreviewStyle::fromPreferences();
        for (const auto& entry : pages)
            entry.second->applyPreviewStyle(style);
    });
}

Renderer::~Renderer() {
    // Items in a scene belong to it; the others are still on their way to the view.
    for (const auto& entry : pages)
        if (!entry.second->scene())
            delete entry.second;
}

QSizeF Renderer::getPageSize(int) {
    return pdf->getPageSize(0);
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
    layOut();
    return true;
}

void Renderer::layOut() {
    if (!pdf->hasDocument())
        return;
    QSizeF size;
    try {
        size = getPageSize();
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
        return;
    }
    std::cout << "Rendering PDF from page " << startPage << std::endl;
    const int pageCount = pdf->pageCount();
    // Fitted before anything is rendered: the first page is rendered once,
    // at the zoom it is shown at.
    if (const std::optional<double> kept = std::exchange(parentView->zoomOnNextLoad, std::nullopt))
        parentView->setZoom(*kept);
    else if (parentView->fitWidthOnLoad && parentView->isVisible() && size.width() > 0)
        parentView->setZoom(parentView->fitZoom(
            size.width(), pageLayout::columnHeight(pageCount, size.height(), DEFAULTPAGESPACE)));
    const PreviewStyle style = PreviewStyle::fromPreferences();
    layoutStyle = &style;
    const int count = pageCount;
    const auto layout = pageLayout::layoutSlots(count, startPage, size.height(), DEFAULTPAGESPACE);
    // The page shown first is rendered before anything reaches the screen;
    // the others of the five wait until it is there (renderDeferredPages).
    const int shownFirst = std::min(startPage, count - 1);
    deferred.clear();
    for (const pageLayout::Slot& slot : layout) {
        if (slot.rendered && slot.pageNumber == shownFirst) {
            loadPdfPageToCurrentView(slot.pageNumber, slot.x, slot.y, absZoomFactor);
        } else {
            QPdfView* item = loadBlankImageToCurrentView(slot.pageNumber, slot.x, slot.y,
                                                         size.width(), size.height());
            item->setAsDraft();
            if (slot.rendered)
                deferred.push_back(item);
        }
    }
    layoutStyle = nullptr;
    emit pdfRenderFinished();
    enableBackgroundRendering = true;
}

QPdfView* Renderer::newItem(int pageNumber) {
    auto* item =
        new QPdfView(layoutStyle ? *layoutStyle : PreviewStyle::fromPreferences(), pageEvents);
    // The handle loads no page until the page is used.
    item->setPage(pdf->getPage(pageNumber), pageNumber);
    return item;
}

QPdfView* Renderer::loadPdfPageToCurrentView(int pageNumber, double posX, double posY,
                                             double zoom) {
    QPdfView* item = newItem(pageNumber);
    updatePage(item, zoom);
    pageLayout::makeRoomAt(pages, pageNumber);
    pages[pageNumber] = item;
    connectPageSignals(item);
    emit itemRenderFinished(item, int(posX), int(posY));
    return item;
}

QPdfView* Renderer::loadBlankImageToCurrentView(int pageNumber, double posX, double posY,
                                                double width, double height) {
    QPdfView* item = newItem(pageNumber);
    updateEmptyPdf(item, width, height);
    pages[pageNumber] = item;
    connectPageSignals(item);
    emit itemRenderFinished(item, int(posX), int(posY));
    return item;
}

void Renderer::connectPageSignals(QPdfView* page) {
    // The helper shared by this renderer's items is connected once, at start.
    if (page->eh != pageEvents)
        connectHelper(page->eh);
}

void Renderer::connectHelper(EventHelper* helper) {
    connect(helper, &EventHelper::requestTextInput, parentView,
            &GraphicsViewHandler::toolBoxTextInputRequestedEvent);
    connect(helper, &EventHelper::addIndicatorPoint, parentView,
            &GraphicsViewHandler::addIndicatorPoint);
    connect(helper, &EventHelper::deleteLastIndicatorPoint, parentView,
            &GraphicsViewHandler::deleteLastIndicatorPoint);
    connect(helper, &EventHelper::pageEdited, parentView, &GraphicsViewHandler::pageEdited);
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

bool Renderer::updatePage(QPdfView* item, double zoom) {
    Pixmap pixmap;
    try {
        pixmap = pdf->renderPixmap(item->pageNumber, QTransform::fromScale(zoom, zoom));
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
        return false;
    }
    QImage image;
    try {
        image = imageOf(pixmap);
    } catch (const std::invalid_argument&) {
        return false;
    }
    image.setDevicePixelRatio(zoom);
    imageHelper.applyTheme(image);
    // Kept in the rendered format: a conversion would copy the page once more.
    const QPixmap page = QPixmap::fromImage(std::move(image), Qt::NoFormatConversion);
    item->updatePixMap(page, float(zoom));
    rendered.insert(item);
    return true;
}

void Renderer::updateEmptyPdf(QPdfView* item, double width, double height) {
    item->updatePixMap(placeholder);
    item->setPlaceholderExtent(width, height);
    rendered.erase(item);
}

void Renderer::releasePage(QPdfView* item) {
    const QRectF extent = item->boundingRect();
    updateEmptyPdf(item, extent.width(), extent.height());
    item->setAsDraft();
}

void Renderer::forgetItem(QPdfView* item) {
    rendered.erase(item);
    deferred.erase(std::remove(deferred.begin(), deferred.end(), item), deferred.end());
}

void Renderer::renderDeferredPages() {
    const std::vector<QPdfView*> pending = std::move(deferred);
    deferred.clear();
    for (QPdfView* item : pending) {
        // A page that failed to render stays a draft and is tried again.
        if (item->isDraft && updatePage(item, absZoomFactor))
            item->isDraft = false;
    }
}
