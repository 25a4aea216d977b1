#pragma once

#include "editMode.h"
#include "pdfPage.h"
#include "textRequest.h"

#include <QGraphicsView>
#include <QList>
#include <QRectF>
#include <QScroller>
#include <QVector>
#include <map>
#include <memory>

namespace pageLayout {
struct Span;
}
#include <optional>
#include <vector>

class QGraphicsEllipseItem;
class NoteSelection;
class QTouchEvent;
class OpenDocument;
class QPdfView;
class PageFinder;
class Renderer;
class pdfEngine;

// The scrolling, zooming view of one document: one page item per page,
// stacked top to bottom in its scene. Scene units are PDF points; the view's
// transform is a uniform scale equal to the renderer's absZoomFactor.
class GraphicsViewHandler : public QGraphicsView {
    Q_OBJECT
public:
    explicit GraphicsViewHandler(QWidget* parent = nullptr);
    ~GraphicsViewHandler() override;

    // The document shown. Every view starts with an empty one of its own.
    OpenDocument& document() const { return *documentShown; }
    const std::shared_ptr<OpenDocument>& sharedDocument() const { return documentShown; }
    // The edit mode this view's pages follow: the window's, shared by its
    // views. Given before any document is shown; until then the view has
    // one of its own.
    void setEditMode(SharedEditMode mode);
    EditModeState& editMode() const;
    const SharedEditMode& sharedEditMode() const;

    // Opens a PDF file into the shown document and lays it out later on the
    // event loop. Engine errors go to the caller; the view then keeps what
    // it showed.
    void loadPdfToCurrentView(const QString& pdfFilePath, int startPage = 0);
    // Shows a document (the one another view shows, for the split view).
    void loadPdfInstanceToCurrentView(std::shared_ptr<OpenDocument> shown, int startPage = 0);
    // Writes a new one-page document to fileName (".pdf" appended) and opens
    // it into the shown document.
    void createNewPdf(const QString& fileName);
    void renderPdfToCurrentView(int startPage = 0);
    // Lays out and places at once what the last load left for the event loop,
    // so that the next paint already shows the start page.
    void layOutNow();

    // Re-renders the visible pages whose image is stale (all of them when
    // forced) and the draft pages within three of them; pages far from the
    // visible ones give their images back.
    void updateRenderedPages(int onlyPage = -1, bool force = false);

    std::optional<int> getCurrentPageNumber();
    // Scrolls page pageNumber (counted from 1; 0 also means the first page)
    // to the top; -1 or a number out of range goes to the start page.
    void pageGoto(int pageNumber = -1);
    // Saves at quit when the preferences ask for it and there are changes,
    // unless the user already decided about them (mayStillSave false).
    void terminate(bool mayStillSave = true);

    // Page commands on the page under the centre of the view (commandPage).
    // Each is a history entry like any other and changes the document in
    // memory only; every view of the document follows through PageChanges.
    // False when nothing changed (the reason is printed and, where the user
    // loses something, announced through statusMessage).
    bool pageInsertHere();
    bool pageExtendActive();
    // True when deleted, false when refused (the only page, an engine error),
    // nothing when no page is on screen.
    std::optional<bool> pageDeleteActive();
    bool pageDelete(int pageNumber);
    // Moves the command page to index `to` (0-based) and keeps it in view.
    bool pageMoveActive(int to);
    // A change of the shown document's pages, made by any view or by undo
    // and redo: only the page items follow, the document is not touched.
    void applyPageDeleted(int pageNumber);
    void applyPageMoved(int from, int to);
    // Searches from the page on screen onwards, wrapping around, and shows
    // the first hit found: scrolled into view, centred where it can be, and
    // every hit on its page marked until the next click or key press in the
    // view. Runs in slices on the event loop; Esc or cancelFind stops it.
    void pageFind(const QString& findStr);
    // The hit after (or before) the one shown last: hit by hit within its
    // page, then on to the next page with a hit, wrapping around at the
    // document's ends. Without a hit of that text shown, it starts as
    // pageFind does.
    void findNext(const QString& findStr, bool backwards = false);
    void cancelFind();
    // Scrolls to `rect` (page space) of page `pageNumber` (0-based) and marks
    // it for a moment: a note picked in a list.
    void showNote(int pageNumber, const QRectF& rect);
    // Opens one of our text or markdown boxes for editing through the tool
    // box, as a right click on it does; false for any other annotation.
    bool openBoxForEdit(const AnnotRef& box);
    bool findRunning() const;
    void zoomIn();
    void zoomOut();
    void zoomToFit();
    // Every zoom stays within these: a page a point wide would otherwise be
    // fitted at a zoom near 1000.
    static constexpr double MINZOOM = 0.05;
    static constexpr double MAXZOOM = 40;
    // Sets the zoom, within the limits; nothing for zero or less.
    void setZoom(double zoom);
    // Gives back every rendered page image (a hidden split view).
    void releaseRenderedPages();
    // Control + right click: the clipboard's image onto the page under the
    // viewport position. True when something was inserted.
    bool insertClipboardAt(const QPoint& viewportPos);
    // Insert Content: the clipboard's image centred on the command page.
    bool insertClipboardOnActivePage();
    std::optional<int> commandPageNumber();
    // Zoom to fit at every layout, applied before the first page is rendered.
    bool fitWidthOnLoad = false;
    // A zoom for the next layout only, in place of the fit (a document
    // reopened where it was left).
    std::optional<double> zoomOnNextLoad;

    // The current zoom (view scale).
    double zoom() const;
    // Page items laid out, by page number.
    const std::map<int, QPdfView*>& pageItems() const;
    int pageItemCount() const { return int(pageItems().size()); }
    // The notes selected with the select tool in this view. A tool change,
    // Esc or another document ends the selection.
    NoteSelection& selection() const;
    // Actions on the selection, each one undo entry; false when nothing
    // changed (the reason is printed).
    bool deleteSelection();
    bool copySelection();
    // The notes copied last onto the page under the pointer (or, with the
    // pointer outside the pages, beside where they were on the centre page).
    bool pasteNotes();
    // A pen or mouse gesture is under way on one of the pages.
    bool gestureUnderWay() const;

    Renderer* const rendererWorker;
    int startPage = 0;
    bool updateIndicator = false;
    // Indicator points shown in this view.
    int indicatorPointCount() const { return int(indicatorPoints.size()); }

public slots:
    // The tool box's answer to a text entry of this view's pages. The text
    // goes to the request's page (wherever it moved) and box; when they are
    // gone, or belong to another document, nothing is written and the entry
    // is announced as cancelled.
    void toolBoxTextInputEvent(const TextRequest& request, bool result, const QString& content);
    void editModeChangeRequest(EditMode editModeUpdate);
    // A colour chosen in the tool box while notes are selected.
    bool recolorSelection(const QColor& color);
    void updateSuggested();
    void settingsUpdateSuggested();
    // Another view of the same document changed this page.
    void pageEditedElsewhere(int pageNumber);

signals:
    void requestTextInput(const TextRequest& request);
    // Pages went away (a page deleted, another document shown): a text entry
    // opened for one of them cannot be answered any more.
    void pagesRemoved();
    void changesMade(bool made);
    // A layout of the shown document placed its pages.
    void layoutFinished();
    void settingsChanged();
    // A short message for the main window's status bar.
    void statusMessage(const QString& message);
    // A page was written on in this view; other views of the document show it stale.
    void pageChanged(int pageNumber);
    // A mouse drag with a drawing tool did nothing because of "Pen Draw Only".
    void mouseDrawingRefused();
    // The first tablet pen ever seen: "Pen Draw Only" holds from now on.
    void penSeen();

protected:
    bool viewportEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void tabletEvent(QTabletEvent* event) override;

private:
    // Delete, copy and Esc for the selection; true when the key was used.
    bool selectionKey(QKeyEvent& event);
    void applyPageInserted(int pageNumber);
    // The page's size changed: the pages below move with its lower edge.
    void applyPageResized(int pageNumber);
    static double clampZoom(double zoom);
    // The zoom at which the column (its widest page) fills the viewport's
    // width, within the limits.
    double fitZoom(double columnWidth, double columnHeight) const;
    // The scene's extent follows the page column (Qt's default only grows).
    void updateSceneRect();
    // The topmost page on screen: where the view is (its position, a split
    // view's start).
    QPdfView* activePage();
    // The page under the centre of the viewport (in a gap, the nearer page):
    // the page the page commands act on, as the user sees it.
    QPdfView* commandPage();
    // Page items (and indicator points) meeting the visible area, topmost first.
    QList<QGraphicsItem*> visibleItems() const;
    // Seconds on a steady clock when the last load was requested.
    double start_time = 0;
    QGraphicsScene* pageScene = nullptr;
    QScroller* scroller = nullptr;
    void retrieveRenderedItem(QPdfView* renderedItem, double posX, double posY);
    void rendererFinished();

    void scrollerStateChanged(QScroller::State newState);
    void toolBoxTextInputRequestedEvent(const TextRequest& request);
    void addIndicatorPoint(int x, int y);
    void deleteLastIndicatorPoint();
    // A page item changed its page through the mouse: only that page is
    // rendered anew, then its live preview gives way to the rendered page.
    void pageEdited(int pageNumber);
    void setupScene();
    // The background around the pages, set for the pages' look.
    void applyPageLook();
    void instructRenderer();
    // Takes the pages of the previous document out of the scene and the map.
    void clearPages();
    // Ends a text entry that can no longer be answered: a line on standard
    // output and in the status bar, its indicator points removed.
    void cancelTextEntry(const TextRequest& request, const QString& reason);
    void releaseFarPages(int lowest, int highest, const pageLayout::Span& inView,
                         double viewHeight);
    void scaleBy(double factor);
    // Two fingers moving closer zoom out, moving apart zoom in.
    void pinchZoom(const QTouchEvent& event);
    // New items reach the scene together on the next turn of the event loop,
    // one posted call for a whole layout rather than one per page.
    void queueRenderedItem(QPdfView* renderedItem, double posX, double posY);
    void placePendingItems();

    std::vector<QPdfView*> pendingItems;
    std::shared_ptr<OpenDocument> documentShown;
    std::vector<QMetaObject::Connection> documentConnections;
    // Follows the shown document's page changes, modification and
    // replacement; leaves the previous document's.
    void followDocument();
    // Indicator points of this view, oldest first.
    QList<QGraphicsEllipseItem*> indicatorPoints;
    // Puts every page item where the column of the renderer's page sizes
    // has it (after a page was inserted, deleted, moved or resized).
    void placePages();
    PageFinder* finder = nullptr;
    // The hit of the last search shown, with the other hits of its page.
    struct ShownHit {
        PdfPage page;
        QString text;
        std::vector<QVector<QRectF>> hits;
        int index = 0;
    };
    ShownHit shownHit;
    bool marksShown = false;
    int noteMarkShown = 0; // the latest showNote's mark
    // Searches from `firstPage` (the page on screen when not given).
    void startFind(const QString& text, bool backwards, std::optional<int> firstPage);
    void showHit(int pageNumber, const std::vector<QVector<QRectF>>& hits, int index,
                 const QString& text);
    void clearFindMarks();
    // Find marks go at a click, a pen press or a key press in the view.
    void dropFindMarksOn(const QEvent& event);
    // The pages around the start page are rendered after the first paint.
    bool renderAfterPaint = false;
    // The last layout fitted the zoom to its column.
    bool fittedAtLayout = false;
};
