#pragma once

#include "annotEdit.h"
#include "filters.h"
#include "pageEdits.h"
#include "pageInput.h"
#include "pdfPage.h"
#include "strokePreview.h"
#include "textRequest.h"

#include <QEvent>
#include <QGraphicsPixmapItem>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QSizeF>
#include <QVector>
#include <array>
#include <optional>
#include <utility>
#include <vector>

// A graphics item cannot emit signals; each page item owns one of these.
class EventHelper : public QObject {
    Q_OBJECT
public:
    explicit EventHelper(QObject* parent = nullptr);

signals:
    // A text entry for a new box or for the box opened for editing.
    void requestTextInput(const TextRequest& request);
    // x, y in scene space.
    void addIndicatorPoint(int x, int y);
    void deleteLastIndicatorPoint();
    // The page changed through mouse input; the view renders it anew and then
    // drops the item's live preview. (Pen input is settled by the view itself.)
    void pageEdited(int pageNumber);
};

// Preview pen colours (RGB 0..255) and widths of the stroke tools.
struct PreviewStyle {
    std::array<float, 3> freeHandColor{0, 0, 0};
    std::array<float, 3> markerColor{0, 0, 0};
    std::array<float, 3> formColor{0, 0, 0};
    float freeHandSize = 1;
    float markerSize = 1;
    float formSize = 1;

    // As the preferences say now, with the dark theme's inversion applied.
    static PreviewStyle fromPreferences();
};

// Shows one page of the document in the view's scene and turns the input that
// reaches it into annotations on that page. Item space equals page space (PDF
// points): every image carries its render zoom as device pixel ratio.
class QPdfView : public QGraphicsPixmapItem {
public:
    static constexpr float PRESSUREMULTIPLIER = 1.6f;
    enum { Type = UserType + 1 };

    // RGB components 0..255.
    using Color = std::array<float, 3>;

    QPdfView();
    // With styles already read (the renderer reads them once for a whole
    // layout) and, when given, a helper shared with the other pages of a
    // view: the signals carry the page number, so one helper serves all.
    explicit QPdfView(const PreviewStyle& style, EventHelper* sharedHelper = nullptr);
    ~QPdfView() override;
    QPdfView(const QPdfView&) = delete;
    QPdfView& operator=(const QPdfView&) = delete;

    void setPage(const PdfPage& newPage, int newPageNumber);
    // The undo history and page changes of the item's document, which its
    // edits record into; given by whoever creates the item. Without them
    // the item edits nothing (edits() and history() throw).
    void setDocumentEdits(DocumentEdits* documentEdits) { m_edits = documentEdits; }
    DocumentEdits& edits() const;
    History& history() const;
    void setPixMap(const QImage& qImg, int newPageNumber, float newZoomFactor = 1);
    void setPixMap(const QPixmap& pixmap, int newPageNumber, float newZoomFactor = 1);
    void updatePixMap(const QImage& qImg, float newZoomFactor = 1);
    void updatePixMap(const QPixmap& pixmap, float newZoomFactor = 1);
    // Shows an image of part of the page (item space), for a zoom at which
    // the whole page would make too large an image; the item still covers
    // the whole page, `pageSize`. Any other image shows the whole page again.
    void updatePartPixMap(const QPixmap& pixmap, float newZoomFactor, const QRectF& part,
                          const QSizeF& pageSize);
    // The part of the page the image shows; empty when it shows all of it.
    const QRectF& shownPart() const { return part; }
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

    // Re-reads the preview colours and widths from the preferences.
    void settingsChangedReceiver();
    void applyPreviewStyle(const PreviewStyle& style);
    // Drops the live preview once the rendered page shows the finished stroke.
    void RenderingFinished();

    // ---- text boxes and arrows (textBoxTool.cpp)
    void startNewTextBox(const QPointF& qpos);
    // Ends the gesture and asks the tool box for the text of a new box.
    void stopNewTextBox(const QPointF& qpos);
    // The text the tool box gave for a request of this view: a new box on the
    // request's page, or the new text of the box it opened (deleted when
    // empty). Undoable. The caller has made sure that page and box are still
    // there (TextRequest::staleReason).
    virtual void textInputReceived(const TextRequest& request, const QString& content);
    // A box with an arrow from startPos when the gesture moved; records no history.
    AnnotRef insertText(const QPointF& qpos, const QString& content);
    void deleteText(const AnnotRef& annot);
    AnnotRef addArrow(const QPointF& fStart, const QPointF& fEnd, const QString& subj);
    // New text for the box, or deletes it (with its arrow) when empty. Undoable.
    void editText(const AnnotRef& box, const QString& content);
    std::pair<QPointF, QPointF> recalculateLinePoints(const QRectF& textBoxRect,
                                                      const QPointF& startPoint);
    std::pair<double, double> calculateTextRectBounds(const QString& content);
    QRectF calculateTextRectPos(QRectF frect);
    // The first FreeText or Text annotation at qpos, in page order.
    AnnotRef textBoxAt(const QPointF& qpos);
    // Its text.
    std::optional<QString> getTextBoxContent(const QPointF& qpos);
    // Right click without movement on a text box: corner marks on it, mode
    // editTextBox, a request for that box with its text. False when no box
    // with text lies at qpos.
    bool openTextBoxForEdit(const QPointF& qpos);
    void resetEditMode();

    // ---- markdown boxes (markdownBox.cpp)
    void startNewMarkdownBox(const QPointF& qpos);
    // Ends the gesture and asks the tool box for the markdown text.
    void stopNewMarkdownBox(const QPointF& qpos);
    // Right click on a markdown box: corner marks, mode markdown, a request
    // for that box with its source. False when no markdown box with text lies
    // at qpos.
    bool openMarkdownBoxForEdit(const QPointF& qpos);
    // The text for a markdown request: a new box, or the opened box's new
    // source (deleted when empty). Undoable.
    void markdownInputReceived(const TextRequest& request, const QString& content);

    // ---- annotation look-up and deletion (annotLookup.cpp)
    static bool pointInArea(const QPointF& qpos, const QRectF& frect);
    AnnotRef getAnnotAtPos(const QPointF& qpos);
    std::vector<AnnotRef> getAnnotsAtPoints(const QList<QPointF>& qposList);
    AnnotRef getAnnotWithXref(int xRef);
    AnnotRef getCorrespondingAnnot(const AnnotRef& annot);
    // Deletes the annotation and its arrow; returns what was removed, for undo.
    QVector<annotEdit::Removed> deleteAnnot(const AnnotRef& annot);
    void visualizeCorners(const AnnotRef& annot);
    void removeVisualCorners();

    // Clipboard content (its own source file). insertContent puts the
    // clipboard's image with its top-left corner at the viewport position
    // `pos`, at its on-screen size; other content is only reported. True when
    // an image was inserted (`scaledDown` tells whether insertImage scaled
    // it); engine errors go to the caller.
    bool insertContent(const QPoint& pos, double zoom, double xOff, double yOff,
                       bool* scaledDown = nullptr);
    // The most pixels a pasted image keeps: every step to the document holds
    // a copy of it.
    static constexpr double MAXPASTEPIXELS = 16.0 * 1024 * 1024;
    // The image with its top-left corner at qPos (page space), its pixels
    // shown at their own size at `zoom`. An image of more than MAXPASTEPIXELS
    // pixels is stored scaled down to that, covering the same area; true then.
    bool insertImage(const QPointF& qPos, double zoom, const QImage& image);
    // The image in the form the document engine stores.
    static QImage qPixmapTofPixmap(const QImage& image);

    QPoint toPdfCoordinates(const QPointF& qPos) const;
    QPoint toSceneCoordinates(const QPointF& qPos) const;
    QPointF fromSceneCoordinates(const QPointF& qPos, double zoom, double xOff, double yOff) const;
    QPoint fromSceneCoordinates(const QPoint& qPos, double zoom, double xOff, double yOff) const;
    QPointF toWidgetCoordinates(const QPointF& qPos, double zoom, double xOff, double yOff) const;
    QPoint toWidgetCoordinates(const QPoint& qPos, double zoom, double xOff, double yOff) const;
    static QPointF qPointToFPoint(const QPointF& qPoint);
    static std::array<float, 3> qPointToFloatParirs(const QPointF& qPoint, float pressure = 0);
    static QPoint fPosToQPos(const QPointF& fPos);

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
    float xOrigin = 0;
    float yOrigin = 0;

    bool ongoingEdit = false;
    QPointF startPos;
    QPointF endPos;
    std::vector<std::array<float, 3>> drawPoints; // x, y, pressure
    StrokePreview tempPoints;                     // live preview, item space
    QList<QPointF> formPoints;
    QList<QPointF> eraserPoints;
    float avPressure = 1;
    AnnotRef currAnnot;

    Color freeHandColor{0, 0, 0};
    Color markerColor{0, 0, 0};
    Color formColor{0, 0, 0};
    float freeHandSize = 1;
    float markerSize = 1;
    float formSize = 1;

    FormEstimator formEstimator;
    Savgol savgol;

    // ---- pointer and pen input
    // Pen input passed on by the view: position in viewport pixels with the
    // zoom and the scene position of the viewport's visible area.
    void tabletEvent(QEvent::Type eventType, float pressure, const QPointF& highResPos, double zoom,
                     double xOff, double yOff);
    // Adds a preview point and repaints only what it changed.
    void addPreviewPoint(const QPointF& itemPos, float pressure = 0);
    // Width of the freehand preview and of the stored stroke at the current size.
    float freehandPreviewWidth() const;

    // ---- freehand ink and shapes
    void startDraw(const QPointF& qpos, float pressure = 0);
    void updateDrawPoints(const QPointF& qpos, float pressure = 0);
    bool stopDraw(const QPointF& qpos, float pressure = 0);
    // Turns the stroke into an ink annotation; true when one was created.
    bool applyDrawPoints();
    AnnotRef addInkAnnot(const QVector<QVector<QPointF>>& pointList, float pressure);
    void deleteInkAnnot(const AnnotRef& annot);
    void startForms(const QPointF& qpos);
    void updateFormPoints(const QPointF& qpos);
    bool stopForms(const QPointF& qpos);
    bool applyFormPoints();
    AnnotRef addLine(const QPointF& fStart, const QPointF& fEnd, const QString& subj);
    void deleteLine(const AnnotRef& annot);

    // ---- marker, eraser, moving
    void startMarkText(const QPointF& qpos);
    bool stopMarkText(const QPointF& qpos);
    bool updateMarkText();
    AnnotRef addHighlightAnnot(const QRectF& rect);
    void deleteHighlightAnnot(const AnnotRef& annot);
    void startEraser(const QPointF& qpos);
    void updateEraserPoints(const QPointF& qpos);
    bool stopEraser(const QPointF& qpos);
    bool applyEraser();
    void startMoveObject(const QPointF& qpos, const AnnotRef& annot);
    bool stopMoveObject(const QPointF& qpos);
    // Moves the annotation (its arrow following) and returns it; no value
    // when the positions are equal or the annotation is gone.
    std::optional<AnnotRef> moveAnnotByDelta(const QPointF& startQPos, const QPointF& endQPos,
                                             const AnnotRef& annot);

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void wheelEvent(QGraphicsSceneWheelEvent* event) override;

private:
    // Asks for the text of a box placed by the gesture that ended at qpos.
    void requestNewBox(const QPointF& qpos, TextRequest::Kind kind);
    void handleMouse(QGraphicsSceneMouseEvent* event, PageInput::Phase phase);
    void handlePen(const PageInput& input);
    void rightRelease(const PageInput& input);
    // After a mouse gesture: a changed page is rendered anew before the
    // preview goes; otherwise the preview goes at once.
    void settleMouseEdit(bool changed);

    void resolveSize();

    const bool ownsHelper;
    DocumentEdits* m_edits = nullptr;
    // A right-button move started on this item and is not finished yet.
    bool moveUnderWay = false;
    QSizeF placeholderExtent;
    // Set while the image shows part of the page: the part and the page's size.
    QRectF part;
    QSizeF partPageSize;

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
