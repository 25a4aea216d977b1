#pragma once

#include "annotEdit.h"
#include "editMode.h"
#include "pageEdits.h"
#include "pageInput.h"
#include "pdfPage.h"
#include "strokePreview.h"
#include "textRequest.h"

#include <QEvent>
#include <QGraphicsPixmapItem>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class MoveGesture;
class NoteSelection;

// A graphics item cannot emit signals; each page item owns one of these.
class EventHelper : public QObject {
    Q_OBJECT
public:
    explicit EventHelper(QObject* parent = nullptr);

    // The scene position of the mouse event the view is passing on, as
    // precise as the device reported it: the view hands its items whole
    // pixels. Only for the event whose whole-pixel position is `wholeScenePos`.
    struct ExactPointer {
        QPointF wholeScenePos;
        QPointF scenePos;
    };
    std::optional<ExactPointer> exactPointer;

signals:
    // A text entry for a new box or for the box opened for editing.
    void requestTextInput(const TextRequest& request);
    // x, y in scene space.
    void addIndicatorPoint(int x, int y);
    void deleteLastIndicatorPoint();
    // The page changed through mouse input; the view renders it anew and then
    // drops the item's live preview. (Pen input is settled by the view itself.)
    void pageEdited(int pageNumber);
    // A mouse press with a drawing tool did nothing: "Pen Draw Only" is on.
    void mouseDrawingRefused();
    // A click on a page while a text entry waits for its text was ignored.
    void textEntryWaits();
};

// Preview pen colours (RGB 0..255) and widths of the stroke tools.
struct PreviewStyle {
    std::array<float, 3> freeHandColor{0, 0, 0};
    std::array<float, 3> markerColor{0, 0, 0};
    std::array<float, 3> formColor{0, 0, 0};
    float freeHandSize = 1;
    // The height of the highlighter's band and the width of a straight line,
    // as they are stored.
    float markerSize = 1;
    float formSize = 1;
    // The pages are shown inverted: the highlighter's band, multiplied with
    // the page when stored, is screened onto the inverted page.
    bool invertedPages = false;

    // As the preferences say now, with the dark theme's inversion applied.
    static PreviewStyle fromPreferences();
};

// Shows one page of the document in the view's scene and turns the input that
// reaches it into annotations on that page. Item space equals page space (PDF
// points): every image carries its render zoom as device pixel ratio. The
// tools' gestures hold their own state; the item keeps the image, the live
// preview and the page handle.
class QPdfView : public QGraphicsPixmapItem {
public:
    enum { Type = UserType + 1 };

    // RGB components 0..255.
    using Color = std::array<float, 3>;

    QPdfView();
    // With styles already read (the renderer reads them once for a whole
    // layout), when given a helper shared with the other pages of a view (the
    // signals carry the page number, so one helper serves all) and the edit
    // mode of the view's window, and the selection of the view's pages;
    // without them the item has a mode and a selection of its own.
    explicit QPdfView(const PreviewStyle& style, EventHelper* sharedHelper = nullptr,
                      SharedEditMode mode = nullptr,
                      std::shared_ptr<NoteSelection> sharedSelection = nullptr);
    ~QPdfView() override;
    QPdfView(const QPdfView&) = delete;
    QPdfView& operator=(const QPdfView&) = delete;

    // A different page ends the gestures under way on the old one.
    void setPage(const PdfPage& newPage, int newPageNumber);
    // The undo history and page changes of the item's document, which its
    // edits record into; given by whoever creates the item. Without them
    // the item edits nothing (edits() and history() throw).
    void setDocumentEdits(DocumentEdits* documentEdits) { m_edits = documentEdits; }
    DocumentEdits& edits() const;
    History& history() const;
    void updatePixMap(const QImage& qImg, float newZoomFactor = 1);
    void updatePixMap(const QPixmap& pixmap, float newZoomFactor = 1);

    // Tiles: images of parts of the page at one zoom, drawn over the page's
    // image, for a zoom at which one image of the whole page would be too
    // large. Each carries its zoom as device pixel ratio and the generation
    // of the page it was drawn from (the renderer's count of edits).
    struct Tile {
        QPixmap image;
        QRectF place; // item space
        quint64 generation = 0;
    };
    using TileKey = std::pair<int, int>; // column, row
    const std::map<TileKey, Tile>& tiles() const { return tileImages; }
    // The zoom of the tiles; 0 before any.
    double tilesZoom() const { return tileZoom; }
    // Tiles of another zoom follow. Those shown so far stay under the new
    // ones as backdrop when `keepShown` (or when there is no backdrop yet),
    // else they go; the backdrop goes with dropBackdrop.
    void startTiles(double zoom, bool keepShown);
    void showTile(const TileKey& key, Tile tile);
    void dropTile(const TileKey& key);
    void dropBackdrop();
    bool hasBackdrop() const { return !backdrop.empty(); }
    void clearTiles();
    void setAsDraft();
    // While the item shows the placeholder, it still covers its page's slot,
    // so the scene has its full height from the start and a page partly in
    // view is found by the view's visibility query.
    void setPlaceholderExtent(double width, double height);
    bool showsPlaceholder() const { return !placeholderExtent.isEmpty(); }
    // Records the scene position the view placed the item at.
    void setAsOrigin();
    // Scene position of the page's bottom-right corner at placement.
    std::pair<float, float> getEndPos();
    // The page's width and height in points. Taken from the document rather
    // than from the image: a page placed as a placeholder has no size of its
    // own yet, and the page commands and text boxes need the real one.
    std::pair<float, float> getSize();

    // The notes selected in the item's view; items without a view's have
    // a selection of their own.
    NoteSelection& selection() const { return *selection_; }
    void setSelection(std::shared_ptr<NoteSelection> shared);

    // The mode of the window the item is shown in.
    EditModeState& editMode() const { return *mode; }
    const PreviewStyle& previewStyle() const { return style; }
    // Re-reads the preview colours and widths from the preferences.
    void settingsChangedReceiver();
    void applyPreviewStyle(const PreviewStyle& newStyle);
    // Drops the live preview once the rendered page shows the finished stroke.
    void RenderingFinished();
    // Adds a preview point and repaints only what it changed.
    void addPreviewPoint(const QPointF& itemPos, float pressure = 0);
    // The straight line from `from` to `to` (page space) as the preview.
    void showPreviewLine(const PagePoint& from, const PagePoint& to);
    // The highlighter's band (page space) as the preview, in place of the
    // one shown before.
    void showPreviewBand(const QRectF& band);
    const QRectF& previewBand() const { return band; }
    // Text selected by a drag (quads in page space) as the preview, in place
    // of the selection or band shown before.
    void showPreviewSelection(const QVector<QPolygonF>& quads);
    const QVector<QPolygonF>& previewSelection() const { return textSelection; }
    // Width of the freehand preview and of the stored stroke at the current
    // size, from the preview's points and pressures.
    float freehandPreviewWidth() const;

    // The one conversion of pointer positions to page space: from the
    // item's own coordinates (mouse) and from the scene (pen).
    PagePoint pagePointFromItem(const QPointF& itemPos) const;
    PagePoint pagePointFromScene(const QPointF& scenePos) const;
    QPointF itemPointFromPage(const PagePoint& pagePos) const;
    // Pen input passed on by the view, at a scene position.
    // `eraserEnd`: the pen's other end, which erases whatever tool is chosen.
    // `barrel`: a barrel button is held, so the pen moves the note under it
    // whatever tool is chosen.
    void penEvent(QEvent::Type eventType, float pressure, const QPointF& scenePos,
                  bool eraserEnd = false, bool barrel = false);
    // A press on this item whose release has not come yet.
    bool gestureUnderWay() const { return leftGesture || rightGesture || penGesture; }

    // Text for a request of this view (textBoxTool.cpp): a new box on the
    // request's page, or the new text of the box it opened (deleted when
    // empty). Undoable. The caller has made sure that page and box are still
    // there (TextRequest::staleReason).
    void textInputReceived(const TextRequest& request, const QString& content);
    // Right click without movement on a text or markdown box: corner marks
    // on it, its edit mode, a request for that box with its text. False when
    // no box with text lies at pos.
    bool openTextBoxForEdit(const PagePoint& pos);
    // Corner marks on an annotation, and their removal.
    void visualizeCorners(const AnnotRef& annot);
    void removeVisualCorners();

    // Clipboard content (its own source file). insertContent puts the
    // clipboard's image with its top-left corner at the scene position
    // `scenePos`, at its on-screen size at `zoom`; other content is only
    // reported. True when an image was inserted (`scaledDown` tells whether
    // insertImage scaled it); engine errors go to the caller.
    bool insertContent(const QPointF& scenePos, double zoom, bool* scaledDown = nullptr);
    // The most pixels a pasted image keeps: every step to the document holds
    // a copy of it.
    static constexpr double MAXPASTEPIXELS = 16.0 * 1024 * 1024;
    // The image with its top-left corner at topLeft, its pixels shown at their
    // own size at `zoom`. An image of more than MAXPASTEPIXELS pixels is
    // stored scaled down to that, covering the same area; true then.
    bool insertImage(const PagePoint& topLeft, double zoom, const QImage& image);

    int type() const override { return Type; }
    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    bool contains(const QPointF& point) const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // Emits the item's signals; its own unless the view's pages share one.
    EventHelper* const eh;

    PdfPage page;
    int pageNumber = 0;
    float lastZoomFactor = -1;
    bool isDraft = false;
    double xOrigin = 0;
    double yOrigin = 0;
    StrokePreview tempPoints; // live preview, item space

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void wheelEvent(QGraphicsSceneWheelEvent* event) override;

private:
    // Shows an indicator point at a page position.
    void showIndicatorAt(const PagePoint& pos);
    void handleMouse(QGraphicsSceneMouseEvent* event, PageInput::Phase phase);
    void handlePen(const PageInput& input, bool eraserEnd);
    // The barrel button's move of the note under the pen.
    void movePen(const PageInput& input);
    // After a mouse gesture: a changed page is rendered anew before the
    // preview goes; otherwise the preview goes at once.
    void settleMouseEdit(bool changed);
    void cancelGestures();
    // The markdown part of textInputReceived (markdownBox.cpp).
    void markdownInputReceived(const TextRequest& request, const QString& content);
    bool openMarkdownBoxForEdit(const PagePoint& pos);

    void resolveSize();
    // Dashed outlines around the selected notes on this page.
    void paintSelection(QPainter& painter, const QRectF& exposed);
    // The backdrop, then the tiles of the current zoom over it.
    void paintTiles(QPainter& painter, const QRectF& exposed);
    // True when the tiles of the current zoom cover all of `exposed`.
    bool tilesCover(const QRectF& exposed) const;

    const bool ownsHelper;
    DocumentEdits* m_edits = nullptr;
    SharedEditMode mode;
    std::shared_ptr<NoteSelection> selection_;
    PreviewStyle style;
    // The gestures under way: the left mouse button's, the right one's
    // (moving, opening a box) and the pen's, which can overlap.
    std::unique_ptr<Gesture> leftGesture;
    std::unique_ptr<MoveGesture> rightGesture;
    std::unique_ptr<Gesture> penGesture;
    // The pen's gesture is a barrel button's move, which ends as it began
    // whatever the buttons say on the way.
    bool penMoves = false;
    QSizeF placeholderExtent;
    // The highlighter's band in the live preview, item space.
    QRectF band;
    // The text selected in the live preview, item space.
    QVector<QPolygonF> textSelection;
    std::map<TileKey, Tile> tileImages;
    double tileZoom = 0;
    // Tiles of an earlier zoom, shown scaled until the new ones cover the view.
    std::vector<Tile> backdrop;

    float wOrigin = 0;
    float hOrigin = 0;
    bool sizeKnown = false;
};

// Theme and preview styles as the page items derive them from the preferences.
namespace previewStyle {
// Dark theme selected and applied to the pages too.
bool invertedTheme();
QPdfView::Color color(const QString& key, bool inverted);
float width(const QString& sizeKey);
} // namespace previewStyle
