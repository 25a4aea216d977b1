#pragma once

#include "editMode.h"
#include "imageHelper.h"

#include <QObject>
#include <QPixmap>
#include <QRectF>
#include <QSizeF>
#include <map>
#include <memory>
#include <set>
#include <vector>

class GraphicsViewHandler;
class EventHelper;
class QPdfView;
struct PreviewStyle;
class pdfEngine;

// Lays out one page item per page of the view's document, renders page images
// at the view's zoom and keeps the page map numbered. It never touches the
// scene: new items go to the view through itemRenderFinished.
class Renderer : public QObject {
    Q_OBJECT
public:
    static constexpr int DEFAULTPAGESPACE = 7;

    explicit Renderer(GraphicsViewHandler* parentView);
    ~Renderer() override;

    QSizeF getPageSize(int page = 0);

    void delayedRenderer();
    // Runs a layout that is still waiting for the event loop at once (the
    // document given at start, laid out before the window's first paint).
    // False when none was waiting.
    bool layOutNow();
    QPdfView* loadPdfPageToCurrentView(int pageNumber, double posX, double posY, double zoom);
    QPdfView* loadBlankImageToCurrentView(int pageNumber, double posX, double posY, double width,
                                          double height);
    void connectPageSignals(QPdfView* page);
    void removePdfPageFromCurrentView(QPdfView* pdfView);
    // The most pixels of one page image. At a zoom where the whole page
    // would take more, only the part in view and around it is rendered.
    static constexpr double MAXPAGEPIXELS = 32.0 * 1024 * 1024;

    // False when the page could not be rendered; the item keeps its image. A
    // page whose render ran over the engine's time limit is not rendered again
    // (each try would freeze the window as long) until retryPage.
    bool updatePage(QPdfView* pdfViewInstance, double zoom);
    void retryPage(QPdfView* item) { abandoned.erase(item); }
    // True when the item shows an image of this zoom that covers what of the
    // page is in view.
    bool upToDate(QPdfView* item, double zoom) const;
    // The 1 x 1 placeholder; the item still covers width x height (its page slot).
    void updateEmptyPdf(QPdfView* pdfViewInstance, double width = 0, double height = 0);
    // Gives a rendered page's image back: it shows the placeholder again and
    // is rendered anew when it comes near the visible pages.
    void releasePage(QPdfView* pdfViewInstance);
    // Pages currently holding a rendered image.
    const std::set<QPdfView*>& renderedPages() const { return rendered; }
    // Forgets an item that is about to be deleted.
    void forgetItem(QPdfView* item);
    // The layout renders its start page at once and the pages around it
    // once the first page is on screen: these are rendered now.
    void renderDeferredPages();
    bool hasDeferredPages() const { return !deferred.empty(); }

    void stopBackgroundRenderer() { enableBackgroundRendering = false; }
    void enableBackgroundRenderer() { enableBackgroundRendering = true; }

    std::map<int, QPdfView*> pages;
    double absZoomFactor = 1.0;
    // The edit mode every new item follows: the window's, given by the view.
    SharedEditMode editMode = std::make_shared<EditModeState>();
    // Shared with a split view, which shows the same document.
    std::shared_ptr<pdfEngine> pdf;
    ::imageHelper imageHelper;
    GraphicsViewHandler* const parentView;
    int startPage = 0;
    int nextRenderingPage = 0;
    bool enableBackgroundRendering = false;

public slots:
    void renderPdfToCurrentView(int startPage);

signals:
    void itemRenderFinished(QPdfView* item, int posX, int posY);
    void pdfRenderFinished();

private:
    QPdfView* newItem(int pageNumber);
    void connectHelper(EventHelper* helper);

    // The page's area in view, in page space; empty when none is.
    QRectF visiblePart(QPdfView* item, const QSizeF& pageSize) const;
    // What to render of a page too large for one image at this zoom.
    QRectF partToRender(QPdfView* item, const QSizeF& pageSize, double zoom) const;

    std::set<QPdfView*> rendered;
    std::set<QPdfView*> abandoned;
    std::vector<QPdfView*> deferred;
    // Signals of every page item this renderer creates.
    EventHelper* pageEvents;
    QPixmap placeholder;
    // Set while a layout runs: the styles every new item starts with.
    const PreviewStyle* layoutStyle = nullptr;
    void layOut();

    int pendingLayouts = 0;
    int staleLayouts = 0;
};
