#pragma once

#include "QPdfView.h"
#include "editMode.h"
#include "imageHelper.h"
#include "noteSelection.h"
#include "pageRender.h"

#include <QObject>
#include <QPixmap>
#include <QRectF>
#include <QSizeF>
#include <QSemaphore>
#include <QThreadPool>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

class OpenDocument;
class EventHelper;
struct PreviewStyle;
class pdfEngine;

// Lays out one page item per page of a document, renders page images at the
// view's zoom and keeps the page map numbered. A page is read into a drawing
// on the GUI thread (kept while the page is near, so a zoom reads nothing
// again) and drawn into pixels on a drawing thread; the image reaches its
// item through the event loop, and meanwhile the item shows its last image
// (scaled) or its draft. It knows nothing of the view:
// new items go out through itemRenderFinished, the page items' signals
// through pageEvents(), and what it needs of the view comes through
// visibleArea and layoutStarting.
class Renderer : public QObject {
    Q_OBJECT
public:
    static constexpr int DEFAULTPAGESPACE = 7;
    // Up to this many pages every page's size is read before the layout.
    // A longer document is laid out with its start page's size for every
    // page, and its real sizes are read once the first page is on screen
    // (reading them costs about 6 microseconds a page).
    static constexpr int EXACTSIZES = 200;

    explicit Renderer(QObject* parent = nullptr);
    ~Renderer() override;

    void delayedRenderer();
    // Runs a layout that is still waiting for the event loop at once (the
    // document given at start, laid out before the window's first paint).
    // False when none was waiting.
    bool layOutNow();
    // Shows the page a layout drew first on the drawing thread, waiting for
    // it (layOutNow leaves it to its caller, which places the other pages
    // meanwhile). Nothing when none is drawing.
    void finishFirstPage();
    // `beside`: a layout's first page, drawn while the layout goes on
    // (beginFirstPage).
    QPdfView* loadPdfPageToCurrentView(int pageNumber, double posX, double posY, double zoom,
                                       bool beside = false);
    QPdfView* loadBlankImageToCurrentView(int pageNumber, double posX, double posY, double width,
                                          double height);
    void connectPageSignals(QPdfView* page);
    void removePdfPageFromCurrentView(QPdfView* pdfView);
    // The most pixels of one page image.
    static constexpr double MAXPAGEPIXELS = 32.0 * 1024 * 1024;
    // A page whose image at the zoom would have more pixels than this is
    // drawn as tiles (pageTiles): those in view and one ring around them.
    // A letter or A4 page fitted to a 1920 px wide view (about 5 MP) stays
    // one image; from there on an image would grow with the square of the
    // zoom while the tiles a view needs stay about 2 to 3 times its size.
    static constexpr double TILEDPIXELS = 8.0 * 1024 * 1024;
    void setTiledAbove(double pixels) { tiledAbove = pixels; }
    // How long a zoom change waits for the tiles in view (INVIEWWAITMS).
    void setInViewWait(int milliseconds) { inViewWait = milliseconds; }

    // How updatePage hands over the image: from the drawing thread through
    // the event loop, or before it returns (a layout's first page, shown
    // before anything else).
    enum class Delivery { Later, Now };
    // False when the page could not be rendered (with Delivery::Now: was not
    // shown); the item keeps its image. A page whose render ran over the
    // engine's time limit is not rendered again (each try would freeze the
    // window as long) until retryPage. The item stops being a draft when
    // its image is shown.
    bool updatePage(QPdfView* pdfViewInstance, double zoom, Delivery delivery = Delivery::Later);
    // The page's content changed (an edit, undo, a resize): its kept drawing
    // goes and a render of it under way is dropped; the next updatePage reads
    // it anew. Without an item: every page.
    void pageChanged(QPdfView* item);
    void allPagesChanged();
    // The item's live preview goes once its next image is shown, or at once
    // when no render of it is under way (a failed one).
    void settleAfterRender(QPdfView* item);
    // Drops the renders under way of pages other than these (scrolled
    // away): they stay as they are and are rendered when they come back.
    void cancelRendersExcept(const std::set<QPdfView*>& wanted);
    // True while a render is on its way to an item.
    bool rendersPending() const { return !inFlight.empty() || !tileRenders.empty(); }
    // Waits until the drawing threads have finished what they were given;
    // the images they made still reach their items through the event loop.
    void waitForDrawingThread() {
        drawingThread.waitForDone();
        tileThreads.waitForDone();
    }
    void retryPage(QPdfView* item) { abandoned.erase(item); }
    // True when the item shows an image of this zoom, or, drawn as tiles,
    // holds every tile of this zoom and of its current content in view and
    // in the ring around it.
    bool upToDate(QPdfView* item, double zoom) const;
    // True when what of the item is in view shows this zoom (the ring
    // around it, for tiles, may still be on its way).
    bool shownInView(QPdfView* item, double zoom) const;
    // The 1 x 1 placeholder; the item still covers width x height (its page slot).
    void updateEmptyPdf(QPdfView* pdfViewInstance, double width = 0, double height = 0);
    // A page out of view keeps only the tiles next to the view (those of a
    // page just scrolled past); its whole image, if any, stays.
    void keepTilesNearView(QPdfView* item);
    // Gives a rendered page's image back: it shows the placeholder again and
    // is rendered anew when it comes near the visible pages.
    void releasePage(QPdfView* pdfViewInstance);
    // Pages currently holding a rendered image.
    const std::set<QPdfView*>& renderedPages() const { return rendered; }
    // True when the page's drawing is kept (read for a render, which may
    // since have been cancelled).
    bool holdsDrawing(QPdfView* item) const;
    // Pages holding an image or a drawing: what releasePage gives back.
    std::vector<QPdfView*> heldPages() const;
    // Forgets an item that is about to be deleted.
    void forgetItem(QPdfView* item);
    // The layout renders its start page at once and the pages around it
    // once the first page is on screen: these are rendered now.
    void renderDeferredPages();
    bool hasDeferredPages() const { return !deferred.empty() || sizesEstimated; }

    void stopBackgroundRenderer() { enableBackgroundRendering = false; }
    void enableBackgroundRenderer() { enableBackgroundRendering = true; }

    std::map<int, QPdfView*> pages;
    // The size of each laid-out page, by page number: where the column puts
    // it (pageLayout). Page commands keep it in step with `pages`.
    std::vector<QSizeF> pageSizes;
    double absZoomFactor = 1.0;
    // The edit mode every new item follows: the window's, given by the view.
    SharedEditMode editMode = std::make_shared<EditModeState>();
    // The notes selected in this view, shown by every item it creates.
    std::shared_ptr<NoteSelection> selection = std::make_shared<NoteSelection>();
    // The document shown; a split view shows the same one.
    std::shared_ptr<OpenDocument> document;
    pdfEngine& engine() const;
    ::imageHelper imageHelper;
    // The scene area in view and the viewport's size in pixels: what of a
    // large page is rendered. Nothing is in view while unset.
    std::function<QRectF()> visibleArea;
    std::function<QSizeF()> viewportSize;
    // Signals of every page item this renderer creates.
    EventHelper* pageEvents() const { return m_pageEvents; }
    int startPage = 0;
    int nextRenderingPage = 0;
    bool enableBackgroundRendering = false;

public slots:
    void renderPdfToCurrentView(int startPage);
    // The preferences changed: every page item takes the new preview styles.
    void applyPreviewStyle();

public:
    // True when the pages' look (dark or not) changed since the last call:
    // every rendered page is then stale and rendered anew when in view.
    bool pageLookChanged();

signals:
    // A layout is about to place the pages in a column of this size: the
    // zoom set now is the one the pages are rendered at.
    void layoutStarting(const QSizeF& column);
    void itemRenderFinished(QPdfView* item, double posX, double posY);
    // pageSizes changed from the layout's estimate to the real sizes: the
    // page items go where these put them.
    void pageSizesChanged();
    void pdfRenderFinished();
    // A page image just reached its item.
    void pageRendered(QPdfView* item);
    // A tile render of the item was started, and one reached the item.
    void tileRequested(QPdfView* item, const QPoint& tile);
    void tileShown(QPdfView* item, const QPoint& tile);
    // A short message for the window's status bar.
    void statusMessage(const QString& message);

private:
    QPdfView* newItem(int pageNumber);
    void connectHelper(EventHelper* helper);

    // The page's area in view, in page space; empty when none is.
    QRectF visiblePart(QPdfView* item, const QSizeF& pageSize) const;
    // What of a tiled page is wanted: the part in view, or for a page out
    // of view (a neighbour) its top, a viewport's worth.
    QRectF tiledArea(QPdfView* item, const QSizeF& pageSize, double zoom) const;
    bool isTiled(double width, double height, double zoom) const;

    std::set<QPdfView*> rendered;
    std::set<QPdfView*> abandoned;

    // A render on its way to an item, and what it was asked for.
    struct Pending {
        std::shared_ptr<PageRender> job;
        double zoom = 1;
        quint64 generation = 0;
        // Tiles wait for the page's drawing to be read (job is null).
        bool tiles = false;
    };
    std::map<QPdfView*, Pending> inFlight;
    // The tile renders on their way, per item and tile.
    struct TileRender {
        std::shared_ptr<PageRender> job;
        double zoom = 1;
        quint64 generation = 0;
    };
    std::map<QPdfView*, std::map<QPdfView::TileKey, TileRender>> tileRenders;
    double tiledAbove = TILEDPIXELS;
    int inViewWait = INVIEWWAITMS;
    // The drawings of the pages near the view, read once for every zoom.
    std::map<QPdfView*, PageDrawing> drawings;
    // Per page, changed by every edit of it: what was rendered before is dropped.
    std::map<QPdfView*, quint64> generations;
    quint64 nextGeneration = 1;
    std::set<QPdfView*> settling;
    // Whole pages, one at a time, in the order asked for.
    QThreadPool drawingThread;
    // Tiles, several at once: a zoomed view needs 12 to 20 of them at once,
    // each a small piece of the same drawing.
    QThreadPool tileThreads;
    // At most this many tile threads. A page of images or drawings gains
    // with each (the 15 tiles of a view: 12 ms on one, 4.5 on four); a page
    // of text hardly does, its threads taking turns at MuPDF's glyph cache.
    static constexpr int MAXTILETHREADS = 4;

    // Pages waiting to be read, one per turn of the event loop.
    std::deque<QPdfView*> recordQueue;
    bool recordPosted = false;
    void recordNext();
    // The page a layout shows first is drawn on the drawing thread while the
    // items of the others are made; the layout shows it before it ends
    // (finishFirstPage), so the first paint has it. False when it is not
    // drawn so (drawn as tiles): the caller renders it itself.
    bool beginFirstPage(QPdfView* item, double zoom);
    struct FirstPage {
        QPdfView* item = nullptr;
        std::shared_ptr<PageRender> job;
        std::shared_ptr<QSemaphore> done;
        std::unique_ptr<QRunnable> task;
        bool dark = false;
    };
    FirstPage first;
    // Reads the page when its drawing is not current and starts its render.
    bool startRender(QPdfView* item, double zoom, quint64 generation, Delivery delivery);
    // The page's drawing, read now when it is not current; false when it
    // cannot be read.
    bool readDrawing(QPdfView* item);
    // Drawn as tiles: drops those out of the ring, renders those missing.
    bool updateTiles(QPdfView* item, double zoom, const QSizeF& pageSize, Delivery delivery);
    bool tilesCover(QPdfView* item, const QSizeF& pageSize, double zoom, int ring) const;
    // The tiles in view of a new zoom, which the GUI thread waits for a
    // little: those done by then are shown before the view first paints,
    // where it would otherwise paint the old image scaled up (for a page
    // fitted to a 1920 px view, longer than drawing the tiles takes).
    struct TileBatch;
    static constexpr int INVIEWWAITMS = 8;
    // A tile in view goes ahead of every ring tile still waiting for a thread.
    void startTile(QPdfView* item, const QPoint& tile, const QSize& grid, double zoom,
                   quint64 generation, Delivery delivery, bool inView,
                   const std::shared_ptr<TileBatch>& batch);
    void awaitTiles(QPdfView* item, TileBatch& batch);
    bool deliverTile(QPdfView* item, const QPdfView::TileKey& key,
                     const std::shared_ptr<PageRender>& job, bool turned);
    void cancelTileRenders(QPdfView* item);
    QPixmap shownImage(const Pixmap& pixmap, double zoom, bool turned);
    // A page whose render ran over the time limit is not rendered again
    // (each try would freeze the window as long) until retryPage: one line
    // and a status message say why.
    void abandonPage(QPdfView* item, const QString& why);
    // Makes a finished render's pixels dark in place (on the drawing thread).
    static void turnDark(const PageRender& job);

    quint64 generationOf(QPdfView* item) const;
    void cancelRender(QPdfView* item);
    void finishSettling(QPdfView* item);
    // Stops every render and forgets every drawing (another document).
    void stopRenders();
    // Takes a finished render: shown when it is still the one the item waits for.
    // `turned`: the drawing thread made the pixels dark already.
    bool deliver(QPdfView* item, const std::shared_ptr<PageRender>& job, bool turned);
    void show(QPdfView* item, const Pixmap& pixmap, double zoom, bool turned);
    bool darkPages = false;
    bool sizesEstimated = false;
    // Reads the real page sizes of a layout that estimated them.
    void completeSizes();
    std::vector<QPdfView*> deferred;
    EventHelper* m_pageEvents;
    QPixmap placeholder;
    // Set while a layout runs: the styles every new item starts with.
    const PreviewStyle* layoutStyle = nullptr;
    // `finishFirst` false: the page shown first may still be drawing (layOutNow).
    void layOut(bool finishFirst = true);

    int pendingLayouts = 0;
    int staleLayouts = 0;
};
