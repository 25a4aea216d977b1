#include "Renderer.h"

#include "GraphicsViewHandler.h"
#include "QPdfView.h"
#include "pageLayout.h"
#include "pdfEngine.h"

#include <QImage>
#include <QTimer>
#include <iostream>
#include <stdexcept>

Renderer::Renderer(GraphicsViewHandler* parentView)
    : pdf(std::make_shared<pdfEngine>()), parentView(parentView) {
    qRegisterMetaType<QPdfView*>("QPdfView*");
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
    // Of several load requests in a row only the last one is laid out.
    if (--pendingLayouts > 0)
        return;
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
    const auto layout = pageLayout::layoutSlots(pdf->pageCount(), startPage, size.height(),
                                               DEFAULTPAGESPACE);
    for (const pageLayout::Slot& slot : layout) {
        if (slot.rendered) {
            loadPdfPageToCurrentView(slot.pageNumber, slot.x, slot.y, absZoomFactor);
        } else {
            QPdfView* item = loadBlankImageToCurrentView(slot.pageNumber, slot.x, slot.y,
                                                         size.width(), size.height());
            item->setAsDraft();
        }
    }
    emit pdfRenderFinished();
    enableBackgroundRendering = true;
}

QPdfView* Renderer::loadPdfPageToCurrentView(int pageNumber, double posX, double posY,
                                             double zoom) {
    auto* item = new QPdfView();
    item->setPage(pdf->getPage(pageNumber), pageNumber);
    updatePage(item, zoom);
    pageLayout::makeRoomAt(pages, pageNumber);
    pages[pageNumber] = item;
    connectPageSignals(item);
    emit itemRenderFinished(item, int(posX), int(posY));
    return item;
}

QPdfView* Renderer::loadBlankImageToCurrentView(int pageNumber, double posX, double posY,
                                                double width, double height) {
    auto* item = new QPdfView();
    // The handle loads no page until the page is used.
    item->setPage(pdf->getPage(pageNumber), pageNumber);
    updateEmptyPdf(item, width, height);
    pages[pageNumber] = item;
    connectPageSignals(item);
    emit itemRenderFinished(item, int(posX), int(posY));
    return item;
}

void Renderer::connectPageSignals(QPdfView* page) {
    connect(page->eh, &EventHelper::requestTextInput, parentView,
            &GraphicsViewHandler::toolBoxTextInputRequestedEvent);
    connect(page->eh, &EventHelper::addIndicatorPoint, parentView,
            &GraphicsViewHandler::addIndicatorPoint);
    connect(page->eh, &EventHelper::deleteLastIndicatorPoint, parentView,
            &GraphicsViewHandler::deleteLastIndicatorPoint);
    // The item is no QObject: the connection lives as long as its helper.
    connect(parentView, &GraphicsViewHandler::settingsChanged, page->eh,
            [page] { page->settingsChangedReceiver(); });
}

void Renderer::removePdfPageFromCurrentView(QPdfView* pdfView) {
    pageLayout::closeGapAt(pages, pdfView->pageNumber);
    rendered.erase(pdfView);
}

void Renderer::updatePage(QPdfView* item, double zoom) {
    Pixmap pixmap;
    try {
        pixmap = pdf->renderPixmap(item->pageNumber, QTransform::fromScale(zoom, zoom));
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
        return;
    }
    QImage image;
    try {
        image = pdfEngine::getQImage(pixmap);
    } catch (const std::invalid_argument&) {
        return;
    }
    image.setDevicePixelRatio(zoom);
    imageHelper.applyTheme(image);
    if (item->pageNumber != 0)
        item->setPixMap(image, item->pageNumber, float(zoom));
    else
        item->updatePixMap(image, float(zoom));
    rendered.insert(item);
}

void Renderer::updateEmptyPdf(QPdfView* item, double width, double height) {
    // One placeholder shared by every draft: pixmaps share their data.
    static const QImage placeholder = [] {
        QImage image(1, 1, QImage::Format_Mono);
        image.fill(0);
        return image;
    }();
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
}
