#include "GraphicsViewHandler.h"

#include "QPdfView.h"
#include "Renderer.h"
#include "editMode.h"
#include "historyHandler.h"
#include "openDocument.h"
#include "pageLayout.h"
#include "pdfEngine.h"
#include "penProximity.h"
#include "preferences.h"
#include "styledef.h"

#include <QApplication>
#include <QGraphicsEllipseItem>
#include <QGraphicsScene>
#include <QScrollBar>
#include <QTabletEvent>
#include <QTimer>
#include <QTouchEvent>
#include <QWheelEvent>
#include <algorithm>
#include <chrono>
#include <iostream>
#include <utility>

namespace {

// The page items get mouse positions in whole pixels from QGraphicsView; while
// it passes a mouse event on, they can read the position with its fractions.
class ExactPointer {
public:
    ExactPointer(const QGraphicsView& view, EventHelper* pages, const QEvent& event) {
        switch (event.type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease: {
            const auto& mouse = static_cast<const QMouseEvent&>(event);
            pages_ = pages;
            pages_->exactPointer = EventHelper::ExactPointer{
                view.mapToScene(mouse.pos()),
                view.viewportTransform().inverted().map(mouse.localPos())};
            break;
        }
        default:
            break;
        }
    }
    ~ExactPointer() {
        if (pages_)
            pages_->exactPointer.reset();
    }
    ExactPointer(const ExactPointer&) = delete;
    ExactPointer& operator=(const ExactPointer&) = delete;

private:
    EventHelper* pages_ = nullptr;
};

} // namespace

static double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

GraphicsViewHandler::GraphicsViewHandler(QWidget* parent)
    : QGraphicsView(parent), rendererWorker(new Renderer(this)), start_time(now()),
      documentShown(rendererWorker->document) {
    setMouseTracking(true);
    setAttribute(Qt::WA_TabletTracking, true);
    // Watching the pen from the first view on.
    PenProximity::instance();
    setObjectName(QStringLiteral("graphicsView"));
    setRenderHint(QPainter::Antialiasing);
    setAttribute(Qt::WA_AcceptTouchEvents, true);
    viewport()->setAttribute(Qt::WA_AcceptTouchEvents, true);

    scroller = QScroller::scroller(viewport());
    QScroller::grabGesture(viewport(), QScroller::TouchGesture);
    connect(scroller, &QScroller::stateChanged, this, &GraphicsViewHandler::scrollerStateChanged);
    // A scroll bar dragged to a part of a page not rendered yet (drafts, or
    // beyond the part of a large page that has an image).
    for (QScrollBar* bar : {verticalScrollBar(), horizontalScrollBar()})
        connect(bar, &QScrollBar::sliderReleased, this, [this] { updateRenderedPages(); });
    QScrollerProperties properties = scroller->scrollerProperties();
    properties.setScrollMetric(QScrollerProperties::VerticalOvershootPolicy,
                               QScrollerProperties::OvershootAlwaysOff);
    properties.setScrollMetric(QScrollerProperties::HorizontalOvershootPolicy,
                               QScrollerProperties::OvershootAlwaysOff);
    scroller->setScrollerProperties(properties);

    connect(rendererWorker->selection.get(), &NoteSelection::changed, viewport(),
            qOverload<>(&QWidget::update));
    setupScene();
    instructRenderer();
    followDocument();
    applyPageLook();
}

GraphicsViewHandler::~GraphicsViewHandler() {
    for (const QMetaObject::Connection& c : documentConnections)
        disconnect(c);
    delete rendererWorker;
}

void GraphicsViewHandler::setupScene() {
    pageScene = new QGraphicsScene(this);
    // A column of pages needs no spatial index: a linear pass over thousands
    // of items costs less than building the index at the first paint.
    pageScene->setItemIndexMethod(QGraphicsScene::NoIndex);
    setScene(pageScene);
    // Painted through the items found in the exposed area: the scene's own
    // pass visits every top-level item and keeps each one's place in view,
    // a few hundred bytes per page of a long document that nobody sees.
    setOptimizationFlag(QGraphicsView::IndirectPainting, true);
    // A column narrower than the window stays in its middle.
    setAlignment(Qt::AlignHCenter | Qt::AlignTop);
}

void GraphicsViewHandler::instructRenderer() {
    Renderer* r = rendererWorker;
    connect(r, &Renderer::itemRenderFinished, this, &GraphicsViewHandler::queueRenderedItem,
            Qt::DirectConnection);
    connect(r, &Renderer::pdfRenderFinished, this, &GraphicsViewHandler::rendererFinished,
            Qt::DirectConnection);
    connect(r, &Renderer::statusMessage, this, &GraphicsViewHandler::statusMessage);
    connect(r, &Renderer::pageSizesChanged, this, [this] {
        placePages();
        // The fit was made for the estimated sizes: a wider page fits now.
        if (std::exchange(fittedAtLayout, false))
            zoomToFit();
    });
    connect(this, &GraphicsViewHandler::settingsChanged, r, &Renderer::applyPreviewStyle);
    // Fitted (or set back to where the document was left) before anything
    // is rendered.
    connect(
        r, &Renderer::layoutStarting, this,
        [this](const QSizeF& column) {
            fittedAtLayout = false;
            if (const std::optional<double> kept = std::exchange(zoomOnNextLoad, std::nullopt))
                setZoom(*kept);
            else if (fitWidthOnLoad && isVisible() && column.width() > 0) {
                setZoom(fitZoom(column.width(), column.height()));
                fittedAtLayout = true;
            }
        },
        Qt::DirectConnection);
    r->visibleArea = [this] { return mapToScene(viewport()->rect()).boundingRect(); };
    r->viewportSize = [this] { return QSizeF(viewport()->size()); };
    EventHelper* pages = r->pageEvents();
    connect(pages, &EventHelper::requestTextInput, this,
            &GraphicsViewHandler::toolBoxTextInputRequestedEvent);
    connect(pages, &EventHelper::addIndicatorPoint, this, &GraphicsViewHandler::addIndicatorPoint);
    connect(pages, &EventHelper::deleteLastIndicatorPoint, this,
            &GraphicsViewHandler::deleteLastIndicatorPoint);
    connect(pages, &EventHelper::pageEdited, this, &GraphicsViewHandler::pageEdited);
    connect(pages, &EventHelper::mouseDrawingRefused, this,
            &GraphicsViewHandler::mouseDrawingRefused);
    connect(pages, &EventHelper::textEntryWaits, this, [this] {
        emit statusMessage(tr("The text box is still open: OK (Ctrl+Return) keeps "

                              "the text, Esc cancels it"));
    });
}

void GraphicsViewHandler::clearPages() {
    selection().clear();
    // Every item is in the map, placed or still waiting to be placed.
    pendingItems.clear();
    for (const auto& entry : rendererWorker->pages) {
        QPdfView* item = entry.second;
        rendererWorker->forgetItem(item);
        if (item->scene())
            item->scene()->removeItem(item);
        delete item;
    }
    rendererWorker->pages.clear();
    rendererWorker->pageSizes.clear();
    updateSceneRect();
}

void GraphicsViewHandler::loadPdfToCurrentView(const QString& pdfFilePath, int newStartPage) {
    start_time = now();
    cancelFind();
    // Every view of the document drops its old pages when it is replaced.
    documentShown->open(pdfFilePath);
    renderPdfToCurrentView(newStartPage);
}

void GraphicsViewHandler::loadPdfInstanceToCurrentView(std::shared_ptr<OpenDocument> shown,
                                                       int newStartPage) {
    start_time = now();
    cancelFind();
    clearPages();
    documentShown = std::move(shown);
    rendererWorker->document = documentShown;
    followDocument();
    emit pagesRemoved();
    renderPdfToCurrentView(newStartPage);
}

void GraphicsViewHandler::createNewPdf(const QString& fileName) {
    start_time = now();
    cancelFind();
    documentShown->create(fileName);
    renderPdfToCurrentView(0);
}

void GraphicsViewHandler::followDocument() {
    for (const QMetaObject::Connection& c : documentConnections)
        disconnect(c);
    documentConnections.clear();
    OpenDocument* shown = documentShown.get();
    PageChanges& changes = shown->pageChanges();
    auto& c = documentConnections;
    c.push_back(connect(&changes, &PageChanges::inserted, this,
                        [this](const pdfEngine*, int n) { applyPageInserted(n); }));
    c.push_back(connect(&changes, &PageChanges::removed, this,
                        [this](const pdfEngine*, int n) { applyPageDeleted(n); }));
    c.push_back(connect(&changes, &PageChanges::moved, this,
                        [this](const pdfEngine*, int from, int to) { applyPageMoved(from, to); }));
    c.push_back(connect(&changes, &PageChanges::resized, this,
                        [this](const pdfEngine*, int n) { applyPageResized(n); }));
    c.push_back(connect(&changes, &PageChanges::contentChanged, this,
                        [this](const pdfEngine*, int n) { pageEditedElsewhere(n); }));
    c.push_back(
        connect(shown, &OpenDocument::modifiedChanged, this, &GraphicsViewHandler::changesMade));
    // Undo and redo may move or remove selected notes.
    c.push_back(connect(&shown->history(), &History::changed, rendererWorker->selection.get(),
                        &NoteSelection::markStale));
    // The old items and the undo entries point into the document replaced.
    c.push_back(connect(shown, &OpenDocument::replaced, this, [this] {
        cancelFind();
        clearPages();
        emit pagesRemoved();
    }));
    emit changesMade(shown->isModified());
}

void GraphicsViewHandler::renderPdfToCurrentView(int newStartPage) {
    startPage = newStartPage;
    rendererWorker->renderPdfToCurrentView(newStartPage);
}

void GraphicsViewHandler::layOutNow() {
    if (!rendererWorker->layOutNow())
        return;
    // While the page shown first is still drawing.
    placePendingItems();
    rendererWorker->finishFirstPage();
}

void GraphicsViewHandler::queueRenderedItem(QPdfView* renderedItem, double posX, double posY) {
    // Placed now, so that page commands before it joins the scene move it
    // with the others.
    renderedItem->setPos(posX, posY);
    renderedItem->setAsOrigin();
    pendingItems.push_back(renderedItem);
    if (pendingItems.size() == 1)
        QMetaObject::invokeMethod(this, &GraphicsViewHandler::placePendingItems,
                                  Qt::QueuedConnection);
}

void GraphicsViewHandler::placePendingItems() {
    // Already placed by layOutNow.
    if (pendingItems.empty())
        return;
    const std::vector<QPdfView*> arrived = std::move(pendingItems);
    pendingItems.clear();
    for (QPdfView* item : arrived)
        retrieveRenderedItem(item, item->pos().x(), item->pos().y());
    updateSceneRect();
    if (!rendererWorker->hasDeferredPages())
        return;
    if (isVisible())
        renderAfterPaint = true;
    else
        QTimer::singleShot(0, rendererWorker, &Renderer::renderDeferredPages);
}

void GraphicsViewHandler::retrieveRenderedItem(QPdfView* renderedItem, double posX,
                                               double posY) {
    // Positioned before it joins the scene, which then has nothing to move.
    renderedItem->setPos(posX, posY);
    pageScene->addItem(renderedItem);
    renderedItem->setAsOrigin();
}

double GraphicsViewHandler::zoom() const {
    return rendererWorker->absZoomFactor;
}

const std::map<int, QPdfView*>& GraphicsViewHandler::pageItems() const {
    return rendererWorker->pages;
}

bool GraphicsViewHandler::gestureUnderWay() const {
    for (const auto& entry : rendererWorker->pages)
        if (entry.second && entry.second->gestureUnderWay())
            return true;
    return false;
}

void GraphicsViewHandler::rendererFinished() {
    std::cout << "--- Loaded PDF within "
              << QString::number(now() - start_time, 'f', 6).toStdString() << " seconds ---"
              << std::endl;
    emit layoutFinished();
    QTimer::singleShot(500, this, [this] { pageGoto(); });
    QTimer::singleShot(600, this, [this] { updateRenderedPages(); });
}

QList<QGraphicsItem*> GraphicsViewHandler::visibleItems() const {
    const QPolygonF visible = mapToScene(viewport()->geometry());
    return pageScene->items(visible, Qt::IntersectsItemShape, Qt::DescendingOrder);
}

void GraphicsViewHandler::updateRenderedPages(int onlyPage, bool force) {
    QList<QGraphicsItem*> visible;
    try {
        visible = visibleItems();
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
        return;
    }
    Renderer& renderer = *rendererWorker;
    const double zoom = renderer.absZoomFactor;

    if (onlyPage != -1) {
        for (QGraphicsItem* item : visible) {
            QPdfView* page = qgraphicsitem_cast<QPdfView*>(item);
            if (page && page->pageNumber == onlyPage) {
                if (force) {
                    renderer.retryPage(page);
                    renderer.pageChanged(page);
                }
                renderer.updatePage(page, zoom);
                return;
            }
        }
    }
    // A forced pass follows a change that may reach any page (undo, a
    // change of look): what was read of them is read anew.
    if (force && onlyPage == -1)
        renderer.allPagesChanged();

    const int count = int(renderer.pages.size());
    int highest = 1;
    int lowest = count;
    bool anyVisible = false;
    std::set<QPdfView*> wanted;
    for (QGraphicsItem* item : visible) {
        QPdfView* page = qgraphicsitem_cast<QPdfView*>(item);
        if (!page)
            continue;
        anyVisible = true;
        wanted.insert(page);
        highest = std::max(highest, page->pageNumber);
        lowest = std::min(lowest, page->pageNumber);
        // A page already showing this zoom (and what of it is in view, when
        // only part of it is rendered) is skipped rather than ending the
        // pass: pages above it (scrolling up) and the draft neighbours still
        // need their turn. A draft is never up to date, whatever zoom its
        // placeholder recorded. A forced pass tries abandoned renders again.
        if (force)
            renderer.retryPage(page);
        else if (renderer.upToDate(page, zoom))
            continue;
        // A page that failed to render stays a draft, so it is tried again.
        renderer.updatePage(page, zoom);
    }

    // Without a page in view (the layout's items not placed yet) there are
    // no neighbours: the column's two ends are not rendered for nothing.
    if (!anyVisible)
        return;
    // Tiles of pages scrolled out of view go, but for those next to it.
    for (QPdfView* page : renderer.renderedPages())
        if (!wanted.count(page))
            renderer.keepTilesNearView(page);
    // Ahead by a viewport's height: images cost memory by their pixels, so
    // the pages kept follow the screen rather than a count.
    const QRectF area = mapToScene(viewport()->rect()).boundingRect();
    const pageLayout::Span inView{area.top(), area.bottom()};
    const auto spanOf = [&renderer](int number) {
        const auto it = renderer.pages.find(number);
        if (it == renderer.pages.end() || !it->second)
            return pageLayout::Span{0, 0};
        const QRectF rect = it->second->sceneBoundingRect();
        return pageLayout::Span{rect.top(), rect.bottom()};
    };
    for (const int number :
         pageLayout::neighbours(lowest, highest, count, inView, area.height(), spanOf)) {
        const auto it = renderer.pages.find(number);
        if (it == renderer.pages.end())
            continue;
        wanted.insert(it->second);
        if (it->second->isDraft)
            renderer.updatePage(it->second, zoom);
    }
    // Pages that scrolled away are not drawn for nothing; they stay as they
    // are and are rendered when they come back.
    renderer.cancelRendersExcept(wanted);
    if (lowest <= highest)
        releaseFarPages(lowest, highest, inView, area.height());
}

void GraphicsViewHandler::releaseFarPages(int lowest, int highest,
                                          const pageLayout::Span& inView, double viewHeight) {
    std::vector<QPdfView*> far;
    // Also pages whose drawing was read for a render that scrolling
    // cancelled: a page's drawing can hold as much as its image.
    for (QPdfView* page : rendererWorker->heldPages()) {
        const QRectF rect = page->sceneBoundingRect();
        // Two viewports back: a short scroll back finds the page ready.
        if (pageLayout::farFromVisible(page->pageNumber, lowest, highest,
                                       {rect.top(), rect.bottom()}, inView, 2 * viewHeight))
            far.push_back(page);
    }
    for (QPdfView* page : far)
        rendererWorker->releasePage(page);
}

std::optional<int> GraphicsViewHandler::getCurrentPageNumber() {
    if (QPdfView* page = activePage())
        return page->pageNumber;
    return std::nullopt;
}

void GraphicsViewHandler::pageGoto(int pageNumber) {
    const auto& pages = rendererWorker->pages;
    const int count = int(pages.size());
    // Numbers count from 1, so the last page is number N; 0 shows the first.
    auto accepted = [count](int number) { return count > 0 && number >= 0 && number <= count; };
    int target = -1;
    if (accepted(pageNumber))
        target = pageNumber;
    else if (count > 0 && startPage >= 0 && startPage < count)
        // The start page is 0-based; targets are counted from 1.
        target = startPage + 1;
    if (target < 0) {
        std::cout << "No valid page entered" << std::endl;
        return;
    }
    if (target >= 1)
        verticalScrollBar()->setValue(
            int(pages.at(target - 1)->yOrigin * rendererWorker->absZoomFactor));
    else
        verticalScrollBar()->setValue(0);
    viewport()->update();
    updateRenderedPages();
}

void GraphicsViewHandler::terminate(bool mayStillSave) {
    std::cout << "Terminating Viewer" << std::endl;
    cancelFind();
    if (mayStillSave && Preferences::flag(QStringLiteral("radioButtonSaveOnExit")) &&
        documentShown->isModified()) {
        try {
            documentShown->save();
        } catch (const std::exception& e) {
            // Another program changed the file: it is not written over unasked.
            std::cout << e.what() << std::endl;
        }
    }
}

void GraphicsViewHandler::scaleBy(double factor) {
    const double zoom = rendererWorker->absZoomFactor;
    const double target = clampZoom(zoom * factor);
    if (target == zoom)
        return;
    rendererWorker->absZoomFactor = target;
    scale(target / zoom, target / zoom);
}

void GraphicsViewHandler::pinchZoom(const QTouchEvent& event) {
    const QList<QTouchEvent::TouchPoint>& points = event.touchPoints();
    if (points.size() != 2)
        return;
    const double a = (points[0].startPos() - points[1].startPos()).manhattanLength();
    const double b = (points[0].lastPos() - points[1].lastPos()).manhattanLength();
    const double distance = a - b;
    const double factor = distance / 20000;
    const double zoom = rendererWorker->absZoomFactor;
    double relative = 1;
    // The limits are tested before the step, so the zoom may end just beyond them.
    if ((distance > 0 && zoom > 0.4) || (distance < 0 && zoom < 40))
        relative = 1 - factor;
    scaleBy(relative);
    updateIndicator = true;
}

bool GraphicsViewHandler::viewportEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        // A palm beside the pen: taken and dropped, so it neither becomes
        // mouse input that draws nor zooms.
        if (PenProximity::instance().refusesTouch()) {
            event->accept();
            return true;
        }
        if (event->type() != QEvent::TouchEnd && event->type() != QEvent::TouchCancel &&
            touchRule::scrollsAndZooms())
            pinchZoom(*static_cast<QTouchEvent*>(event));
        break;
    case QEvent::ScrollPrepare:
        // Left unaccepted, the finger's flick does not start.
        if (PenProximity::instance().refusesTouch() || !touchRule::scrollsAndZooms()) {
            event->ignore();
            return true;
        }
        break;
    default:
        break;
    }
    dropFindMarksOn(*event);
    const ExactPointer exact(*this, rendererWorker->pageEvents(), *event);
    bool handled = QGraphicsView::viewportEvent(event);
    // Without a tool, touch is for scrolling and pinching: taking the first
    // finger brings the second one's moves here. With a tool, the touch is
    // left to become mouse input, so a finger draws.
    if (event->type() == QEvent::TouchBegin && editMode().is(EditMode::None)) {
        event->accept();
        handled = true;
    }
    if (event->type() == QEvent::Paint && renderAfterPaint) {
        renderAfterPaint = false;
        QTimer::singleShot(0, rendererWorker, &Renderer::renderDeferredPages);
    }
    return handled;
}

void GraphicsViewHandler::wheelEvent(QWheelEvent* event) {
    rendererWorker->stopBackgroundRenderer();
    const Qt::MouseButtons buttons = QApplication::mouseButtons();
    const Qt::KeyboardModifiers modifiers = QApplication::keyboardModifiers();
    if (buttons == Qt::RightButton || modifiers == Qt::ControlModifier) {
        scaleBy(event->angleDelta().y() > 0 ? 1.05 : 1 / 1.05);
        event->accept();
    } else {
        QGraphicsView::wheelEvent(event);
    }
    updateRenderedPages();
}

void GraphicsViewHandler::mouseReleaseEvent(QMouseEvent* event) {
    if (QApplication::keyboardModifiers() == Qt::ControlModifier &&
        event->button() == Qt::RightButton)
        insertClipboardAt(event->pos());
    QGraphicsView::mouseReleaseEvent(event);
    rendererWorker->enableBackgroundRenderer();
}

void GraphicsViewHandler::mouseMoveEvent(QMouseEvent* event) {
    rendererWorker->stopBackgroundRenderer();
    QGraphicsView::mouseMoveEvent(event);
    if (updateIndicator) {
        updateRenderedPages();
        updateIndicator = false;
    }
    rendererWorker->enableBackgroundRenderer();
}

void GraphicsViewHandler::keyPressEvent(QKeyEvent* event) {
    dropFindMarksOn(*event);
    if (selectionKey(*event))
        return;
    rendererWorker->stopBackgroundRenderer();
    QGraphicsView::keyPressEvent(event);
    rendererWorker->enableBackgroundRenderer();
}

void GraphicsViewHandler::tabletEvent(QTabletEvent* event) {
    rendererWorker->stopBackgroundRenderer();
    // Before the event is handled: the pen draws from its first press on.
    if (penRule::notePenSeen())
        emit penSeen();
    // The viewport leaves tablet events to the view, in the view's
    // coordinates; the pen's position keeps its fractions.
    const QPointF onViewport = event->posF() - QPointF(viewport()->pos());
    const bool eraserEnd = event->pointerType() == QTabletEvent::Eraser;
    // Qt reports the stylus's side buttons as the middle and right buttons.
    const Qt::MouseButtons side = Qt::MiddleButton | Qt::RightButton;
    const bool barrel = !eraserEnd && ((event->buttons() & side) || (event->button() & side));
    QGraphicsItem* under = itemAt(onViewport.toPoint());
    if (QPdfView* page = qgraphicsitem_cast<QPdfView*>(under ? under->topLevelItem() : nullptr)) {
        page->penEvent(event->type(), float(event->pressure()),
                       viewportTransform().inverted().map(onViewport), eraserEnd, barrel);
        if (event->type() == QEvent::TabletRelease) {
            // The preview goes only once the page image holds the finished stroke.
            rendererWorker->pageChanged(page);
            updateRenderedPages(page->pageNumber, true);
            rendererWorker->settleAfterRender(page);
        }
    }
    rendererWorker->enableBackgroundRenderer();
    // Left unaccepted, the pen also arrives as mouse events: text boxes and
    // moving are driven through those. The eraser end only erases.
    QGraphicsView::tabletEvent(event);
    // The barrel's move is done here: as mouse input it would move again.
    if (eraserEnd || barrel)
        event->accept();
}

void GraphicsViewHandler::keyReleaseEvent(QKeyEvent* event) {
    rendererWorker->stopBackgroundRenderer();
    updateRenderedPages(-1, true);
    QGraphicsView::keyReleaseEvent(event);
    rendererWorker->enableBackgroundRenderer();
}

void GraphicsViewHandler::scrollerStateChanged(QScroller::State newState) {
    if (newState == QScroller::Inactive)
        updateRenderedPages();
}

void GraphicsViewHandler::toolBoxTextInputEvent(const TextRequest& request, bool,
                                                const QString& content) {
    const QString stale = request.staleReason(&documentShown->engine());
    editMode().setTextEntryOpen(false);
    if (!stale.isEmpty()) {
        cancelTextEntry(request, stale);
        return;
    }
    // The item showing the request's page, under the number the page has now.
    const auto it = rendererWorker->pages.find(request.page.number());
    if (it == rendererWorker->pages.end() || it->second->page != request.page) {
        cancelTextEntry(request, QString::fromLatin1(
                                     QT_TRANSLATE_NOOP("TextRequest", "its page is not shown")));
        return;
    }
    QPdfView* item = it->second;
    item->textInputReceived(request, content);
    updateRenderedPages(-1, true);
    emit pageChanged(item->pageNumber);
}

void GraphicsViewHandler::cancelTextEntry(const TextRequest& request, const QString& reason) {
    // Printed in English, shown in the user's language.
    std::cout << "The text entry was cancelled: " << reason.toStdString() << std::endl;
    emit statusMessage(tr("The text entry was cancelled: %1")
                           .arg(QCoreApplication::translate("TextRequest", reason.toUtf8())));
    // The gesture's press and release, or the opened box's four corners.
    const int points = request.editsBox() ? 4 : 2;
    for (int i = 0; i < points; ++i)
        deleteLastIndicatorPoint();
    editMode().setMode(EditMode::None);
    editMode().setTextEntryOpen(false);
}

void GraphicsViewHandler::toolBoxTextInputRequestedEvent(const TextRequest& request) {
    TextRequest asked = request;
    asked.askedBy = this;
    editMode().setTextEntryOpen(true);
    emit requestTextInput(asked);
}

void GraphicsViewHandler::setEditMode(SharedEditMode mode) {
    if (mode)
        rendererWorker->editMode = std::move(mode);
}

EditModeState& GraphicsViewHandler::editMode() const {
    return *rendererWorker->editMode;
}

const SharedEditMode& GraphicsViewHandler::sharedEditMode() const {
    return rendererWorker->editMode;
}

void GraphicsViewHandler::editModeChangeRequest(EditMode editModeUpdate) {
    editMode().setMode(editModeUpdate);
    selection().clear();
    if (!Preferences::flag(QStringLiteral("radioButtonNoInteractionWhileEditing")))
        return;
    if (editModeUpdate == EditMode::None)
        QScroller::grabGesture(viewport(), QScroller::TouchGesture);
    else
        QScroller::ungrabGesture(viewport());
}

void GraphicsViewHandler::addIndicatorPoint(int x, int y) {
    auto* point = new QGraphicsEllipseItem(x, y, 8, 8);
    const style::Rgb& fore = style::rgb::fore;
    point->setBrush(QBrush(QColor(fore[0], fore[1], fore[2]), Qt::SolidPattern));
    indicatorPoints.append(point);
    pageScene->addItem(point);
}

void GraphicsViewHandler::deleteLastIndicatorPoint() {
    if (indicatorPoints.isEmpty())
        return;
    QGraphicsEllipseItem* point = indicatorPoints.takeLast();
    if (point->scene() == pageScene) {
        pageScene->removeItem(point);
        delete point;
    }
}

void GraphicsViewHandler::updateSuggested() {
    updateRenderedPages(-1, true);
}

void GraphicsViewHandler::settingsUpdateSuggested() {
    emit settingsChanged();
    applyPageLook();
    // Pages already on screen take a new theme at once, not once they have
    // scrolled away and back.
    if (rendererWorker->pageLookChanged() && isVisible())
        updateRenderedPages();
}

void GraphicsViewHandler::applyPageLook() {
    // A blank page turned dark is black: the background around the pages
    // must not be.
    const int grey = previewStyle::invertedTheme() ? 72 : 160;
    setBackgroundBrush(QColor(grey, grey, grey));
}

void GraphicsViewHandler::pageEdited(int pageNumber) {
    const auto it = rendererWorker->pages.find(pageNumber);
    if (it == rendererWorker->pages.end())
        return;
    rendererWorker->pageChanged(it->second);
    updateRenderedPages(pageNumber, true);
    rendererWorker->settleAfterRender(it->second);
    emit pageChanged(pageNumber);
}

void GraphicsViewHandler::pageEditedElsewhere(int pageNumber) {
    const auto it = rendererWorker->pages.find(pageNumber);
    if (it == rendererWorker->pages.end())
        return;
    // Its image is out of date: rendered again now if visible, otherwise when
    // it scrolls into view.
    rendererWorker->pageChanged(it->second);
    it->second->setAsDraft();
    if (isVisible())
        updateRenderedPages();
}
