#pragma once

#include <QGraphicsView>
#include <QList>
#include <QScroller>
#include <memory>
#include <optional>
#include <vector>

class QGraphicsEllipseItem;
class QTouchEvent;
class QPdfView;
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

    // Opens a PDF file and lays it out later on the event loop. Engine errors
    // go to the caller; the view then keeps what it showed.
    void loadPdfToCurrentView(const QString& pdfFilePath, int startPage = 0);
    // Shows an engine that another view already opened (split view).
    void loadPdfInstanceToCurrentView(std::shared_ptr<pdfEngine> pdfInstance, int startPage = 0);
    // Writes a new one-page document to fileName (".pdf" appended) and opens it.
    void createNewPdf(const QString& fileName);
    void renderPdfToCurrentView(int startPage = 0);

    // Re-renders the visible pages whose image is stale (all of them when
    // forced) and the draft pages within three of them; pages far from the
    // visible ones give their images back.
    void updateRenderedPages(int onlyPage = -1, bool force = false);
    std::pair<double, double> getPageSize(int page = 0);

    // The engine's result: the file written, or nothing.
    std::optional<QString> saveCurrentPdf(bool cleanup = true);
    // Engine errors go to the caller.
    void saveCurrentPdfAs(const QString& fileName);

    static QPointF mapFromGlobalHighRes(const QPoint& localPos, const QPoint& globalPos,
                                        double globalHighResPosX, double globalHighResPosY);
    std::optional<int> getCurrentPageNumber();
    // Scrolls page pageNumber (counted from 1; 0 also means the first page)
    // to the top; -1 or a number out of range goes to the start page.
    void pageGoto(int pageNumber = -1);
    // Saves at quit when the preferences ask for it and there are changes.
    void terminate();

    // Page items (and indicator points) meeting the visible area, topmost first.
    QList<QGraphicsItem*> visibleItems() const;

    Renderer* const rendererWorker;
    // Seconds on a steady clock when the last load was requested.
    double start_time = 0;
    QGraphicsScene* scene = nullptr;
    int startPage = 0;
    QScroller* scroller = nullptr;
    // Indicator points of every view, oldest first.
    static QList<QGraphicsEllipseItem*> tempObj;
    bool updateIndicator = false;

public slots:
    void retrieveRenderedItem(QPdfView* renderedItem, int posX, int posY);
    void rendererFinished();

    void scrollerStateChanged(QScroller::State newState);
    void toolBoxTextInputEvent(int x, int y, int pageNumber, bool result, const QString& content);
    void toolBoxTextInputRequestedEvent(int x, int y, int pageNumber,
                                        const QString& currentContent);
    void editModeChangeRequest(const QString& editModeUpdate);
    void addIndicatorPoint(int x, int y);
    void deleteLastIndicatorPoint();
    void updateSuggested();
    void settingsUpdateSuggested();
    // A page item changed its page through the mouse: only that page is
    // rendered anew, then its live preview gives way to the rendered page.
    void pageEdited(int pageNumber);

signals:
    void renderPdf(int startPage);
    void requestTextInput(int x, int y, int pageNumber, const QString& currentContent);
    void changesMade(bool made);
    void settingsChanged();

protected:
    bool viewportEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void tabletEvent(QTabletEvent* event) override;

private:
    void setupScene();
    void instructRenderer();
    // Takes the pages of the previous document out of the scene and the map.
    void clearPages();
    void releaseFarPages(int lowest, int highest);
    void scaleBy(double factor);
    // Two fingers moving closer zoom out, moving apart zoom in.
    void pinchZoom(const QTouchEvent& event);
    // Control + right click: the clipboard's content onto the page under the pointer.
    void pasteClipboardAt(const QPoint& viewportPos);
    // Scene position of the viewport's visible area (its top-left corner).
    QPointF visibleSceneOrigin() const;
    // New items reach the scene together on the next turn of the event loop,
    // one posted call for a whole layout rather than one per page.
    void queueRenderedItem(QPdfView* renderedItem, int posX, int posY);
    void placePendingItems();

    struct PendingItem {
        QPdfView* item;
        int x;
        int y;
    };
    std::vector<PendingItem> pendingItems;
    // The pages around the start page are rendered after the first paint.
    bool renderAfterPaint = false;
};
