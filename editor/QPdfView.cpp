#include "QPdfView.h"

#include "darkPage.h"
#include "editMode.h"
#include "formsTool.h"
#include "markerTool.h"
#include "moveTool.h"
#include "noteSelection.h"
#include "preferences.h"
#include "styledef.h"

#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QRegion>
#include <QStyleOptionGraphicsItem>
#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

namespace previewStyle {

bool invertedTheme() {
    return Preferences::intValue(QStringLiteral("comboBoxThemeSelect")) == 0 &&
           Preferences::flag(QStringLiteral("radioButtonAffectsPDF"));
}

// Stored components run from 0 to 1 and are clamped, so 0.5 gives 127.5 and 1.2 gives 255. The
// fallback is already chosen for the theme and returns before the turning step, which would invert
// it a second time.
QPdfView::Color color(const QString& key, bool inverted) {
    const auto stored = Preferences::colorValue(key);
    if (!stored) {
        const style::Rgb& fallback = inverted ? style::rgb::white : style::rgb::black;
        return {float(fallback[0]), float(fallback[1]), float(fallback[2])};
    }
    std::array<float, 3> c{};
    for (int i = 0; i < 3; ++i)
        c[i] = std::clamp((*stored)[i], 0.0f, 1.0f);
    // The preview shows the colour the rendered page will show.
    if (inverted)
        c = darkPage::turned(c, 1.0f);
    return {c[0] * 255, c[1] * 255, c[2] * 255};
}

// Scales the default pen size by the setting: a setting equal to freeHandScale gives exactly the
// default, half of it gives half the width.
float width(const QString& sizeKey) {
    const auto size = Preferences::intValue(sizeKey);
    if (!size)
        return style::pdf_annots::defaultPenSize;
    return style::pdf_annots::defaultPenSize * float(*size) / style::pdf_annots::freeHandScale;
}

} // namespace previewStyle

// The inversion is read once, so the three colours and invertedPages agree with each other.
PreviewStyle PreviewStyle::fromPreferences() {
    const bool inverted = previewStyle::invertedTheme();
    PreviewStyle style;
    style.freeHandColor = previewStyle::color(QStringLiteral("freehandColor"), inverted);
    style.markerColor = previewStyle::color(QStringLiteral("markerColor"), inverted);
    style.formColor = previewStyle::color(QStringLiteral("formColor"), inverted);
    style.freeHandSize = previewStyle::width(QStringLiteral("freehandSize"));
    style.markerSize =
        float(highlight::bandHeight(Preferences::intValue(QStringLiteral("markerSize"))));
    style.formSize = shapes::lineWidth(Preferences::intValue(QStringLiteral("formSize")));
    style.invertedPages = inverted;
    return style;
}

EventHelper::EventHelper(QObject* parent) : QObject(parent) {
    TextRequest::registerType();
}

QPdfView::QPdfView() : QPdfView(PreviewStyle::fromPreferences()) {}

QPdfView::QPdfView(const PreviewStyle& previewStyle, EventHelper* sharedHelper,
                   SharedEditMode sharedMode, std::shared_ptr<NoteSelection> sharedSelection)
    : eh(sharedHelper ? sharedHelper : new EventHelper()), ownsHelper(!sharedHelper),
      mode(sharedMode ? std::move(sharedMode) : std::make_shared<EditModeState>()),
      // A view's pages share one: a selection of their own would be made and
      // thrown away for each of thousands of pages.
      selection_(sharedSelection ? std::move(sharedSelection) : std::make_shared<NoteSelection>()) {
    // The image's mask would be computed for every visibility query.
    setShapeMode(QGraphicsPixmapItem::BoundingRectShape);
    // Painting knows the exposed area, so a new stroke segment repaints only
    // the runs of the preview that cross it.
    setFlag(QGraphicsItem::ItemUsesExtendedStyleOption, true);
    applyPreviewStyle(previewStyle);
}

// Members are destroyed only after this body has run, so gestures left to their unique_ptrs would
// end after the helper is deleted. A shared helper is kept, as other pages may still emit through
// it.
QPdfView::~QPdfView() {
    // Gestures refer to the item and its helper.
    leftGesture.reset();
    rightGesture.reset();
    penGesture.reset();
    if (ownsHelper)
        delete eh;
}

DocumentEdits& QPdfView::edits() const {
    if (!m_edits)
        throw std::logic_error("The page item belongs to no document");
    return *m_edits;
}

History& QPdfView::history() const {
    return edits().history;
}

// Null is ignored, so selection_ always points to something; selection() and paintSelection use it
// unchecked.
void QPdfView::setSelection(std::shared_ptr<NoteSelection> shared) {
    if (shared)
        selection_ = std::move(shared);
}

// Gestures are cancelled while `page` is still the one they began on. The same page under a new
// number keeps them running.
void QPdfView::setPage(const PdfPage& newPage, int newPageNumber) {
    if (newPage != page)
        cancelGestures();
    page = newPage;
    pageNumber = newPageNumber;
}

void QPdfView::updatePixMap(const QImage& qImg, float newZoomFactor) {
    updatePixMap(QPixmap::fromImage(qImg), newZoomFactor);
}

// The extent is cleared because boundingRect follows it while it is set, and the scene has to be
// told before that rectangle changes.
void QPdfView::updatePixMap(const QPixmap& pixmap, float newZoomFactor) {
    if (showsPlaceholder()) {
        prepareGeometryChange();
        placeholderExtent = QSizeF();
    }
    setPixmap(pixmap);
    lastZoomFactor = newZoomFactor;
}

void QPdfView::startTiles(double zoom, bool keepShown) {
    if (zoom == tileZoom)
        return;
    // Going from zoom 2 to 4 with keepShown turns the zoom 2 tiles into the backdrop. Going on to
    // 8 without it discards the zoom 4 tiles, perhaps only a few, and leaves the zoom 2 backdrop
    // in place.
    if (keepShown || backdrop.empty()) {
        backdrop.clear();
        for (auto& entry : tileImages)
            backdrop.push_back(std::move(entry.second));
    }
    tileImages.clear();
    tileZoom = zoom;
    update();
}

void QPdfView::showTile(const TileKey& key, Tile tile) {
    // Copied first, because the tile is moved into the map before its area is repainted.
    const QRectF place = tile.place;
    tileImages[key] = std::move(tile);
    update(place);
}

void QPdfView::dropTile(const TileKey& key) {
    const auto it = tileImages.find(key);
    if (it == tileImages.end())
        return;
    // Copied first, because erasing the entry ends the life of the tile the iterator points to.
    const QRectF place = it->second.place;
    tileImages.erase(it);
    update(place);
}

void QPdfView::dropBackdrop() {
    if (backdrop.empty())
        return;
    backdrop.clear();
    update();
}

void QPdfView::clearTiles() {
    if (tileImages.empty() && backdrop.empty())
        return;
    tileImages.clear();
    backdrop.clear();
    // With the zoom back at 0, a later startTiles for the same zoom starts afresh instead of
    // returning early.
    tileZoom = 0;
    update();
}

void QPdfView::setAsDraft() {
    isDraft = true;
}

// Both sides must be above 0; otherwise the extent counts as empty and the item does not count as
// a placeholder.
void QPdfView::setPlaceholderExtent(double width, double height) {
    prepareGeometryChange();
    placeholderExtent = QSizeF(width, height);
}

QRectF QPdfView::boundingRect() const {
    if (showsPlaceholder())
        return QRectF(QPointF(0, 0), placeholderExtent);
    return QGraphicsPixmapItem::boundingRect();
}

QPainterPath QPdfView::shape() const {
    QPainterPath path;
    path.addRect(boundingRect());
    return path;
}

bool QPdfView::contains(const QPointF& point) const {
    return boundingRect().contains(point);
}

// Moving the item later without calling this again leaves getEndPos at the old place.
void QPdfView::setAsOrigin() {
    xOrigin = pos().x();
    yOrigin = pos().y();
    // The size comes from the document when first asked for: a placeholder
    // is 1 x 1, and placing thousands of them must load no page.
    sizeKnown = false;
}

// Only a size read from the page is remembered. The fallback leaves sizeKnown false, so the next
// call asks the page again.
void QPdfView::resolveSize() {
    if (sizeKnown)
        return;
    try {
        if (page.isValid()) {
            const QRectF bounds = page.bounds();
            wOrigin = float(bounds.width());
            hOrigin = float(bounds.height());
            sizeKnown = true;
            return;
        }
    } catch (const std::exception&) {
        // A page that cannot be read keeps the size of its image.
    }
    const QRectF rect = boundingRect();
    wOrigin = float(rect.width());
    hOrigin = float(rect.height());
}

// A page of 595 x 842 placed at (10, 850) ends at (605, 1692).
std::pair<float, float> QPdfView::getEndPos() {
    resolveSize();
    return {float(xOrigin + wOrigin), float(yOrigin + hOrigin)};
}

std::pair<float, float> QPdfView::getSize() {
    resolveSize();
    return {wOrigin, hOrigin};
}

void QPdfView::settingsChangedReceiver() {
    applyPreviewStyle(PreviewStyle::fromPreferences());
}

// Requests no repaint: the new style shows the next time the item is painted.
void QPdfView::applyPreviewStyle(const PreviewStyle& newStyle) {
    style = newStyle;
}

// The outlines of selected notes stay, as they come from the selection and not from the preview.
void QPdfView::RenderingFinished() {
    tempPoints.clear();
    band = QRectF();
    textSelection.clear();
    update();
}

void QPdfView::paintSelection(QPainter& painter, const QRectF& exposed) {
    const std::vector<QRectF>& outlines = selection_->outlines(page);
    if (outlines.empty())
        return;
    // Page and item space share one scale, so a single shift places every outline.
    const QPointF shift = itemPointFromPage(PagePoint(0, 0));
    QPen pen(QColor(40, 120, 220), 1.5, Qt::DashLine);
    pen.setCosmetic(true);
    painter.save();
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    for (const QRectF& pageRect : outlines) {
        // An outline from 100 to 150 is drawn from 98 to 152 and tested from 96 to 154, which
        // leaves room for the pen's own width.
        const QRectF r = pageRect.translated(shift).adjusted(-2, -2, 2, 2);
        // Only what the repaint covers: a stroke beside them repaints little.
        if (exposed.isEmpty() || exposed.intersects(r.adjusted(-2, -2, 2, 2)))
            painter.drawRect(r);
    }
    painter.restore();
}

// An empty exposed area means it is unknown, so the answer is false and the layers underneath are
// painted.
bool QPdfView::tilesCover(const QRectF& exposed) const {
    if (tileImages.empty() || exposed.isEmpty())
        return false;
    // In the tiles' pixels, where their places meet exactly.
    auto pixels = [this](const QRectF& r) {
        // Rounds outwards to whole pixels: at zoom 2, an edge from 10.2 to 20.4 becomes pixels 20
        // to 41, so a pixel touched only in part must be covered too.
        return QRectF(r.topLeft() * tileZoom, r.size() * tileZoom).toAlignedRect();
    };
    QRegion covered;
    for (const auto& entry : tileImages)
        covered += pixels(entry.second.place);
    return (QRegion(pixels(exposed)) - covered).isEmpty();
}

// Each image is drawn at its natural size, which its device pixel ratio turns into points, so
// backdrop tiles of another zoom still fill their own places.
void QPdfView::paintTiles(QPainter& painter, const QRectF& exposed) {
    const bool covered = tilesCover(exposed);
    auto paintOne = [&](const Tile& tile) {
        if (exposed.isEmpty() || exposed.intersects(tile.place))
            painter.drawPixmap(tile.place.topLeft(), tile.image);
    };
    if (!covered)
        for (const Tile& tile : backdrop)
            paintOne(tile);
    for (const auto& entry : tileImages)
        paintOne(entry.second);
}

// Drops fractions, so 127.5 becomes 127. QColor takes only components from 0 to 255.
static QColor penColor(const QPdfView::Color& c) {
    return QColor(int(c[0]), int(c[1]), int(c[2]));
}

void QPdfView::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) {
    const QRectF exposed = option ? option->exposedRect : QRectF();
    // Under tiles that cover what is repainted, the older images are not seen.
    if (!tilesCover(exposed))
        QGraphicsPixmapItem::paint(painter, option, widget);
    paintTiles(*painter, exposed);
    if (!band.isEmpty() || !textSelection.isEmpty()) {
        // As the stored highlight looks: what is under it still shows.
        painter->save();
        // Multiplying leaves black text black and colours white paper; screening does the reverse
        // on an inverted page, colouring black paper and leaving white text white.
        painter->setCompositionMode(style.invertedPages ? QPainter::CompositionMode_Screen
                                                        : QPainter::CompositionMode_Multiply);
        painter->fillRect(band, penColor(style.markerColor));
        painter->setPen(Qt::NoPen);
        painter->setBrush(penColor(style.markerColor));
        // The last two corners are swapped to walk around the quad, whose points come edge by
        // edge; in stored order the outline would cross itself.
        for (const QPolygonF& q : qAsConst(textSelection))
            painter->drawPolygon(QPolygonF({q[0], q[1], q[3], q[2]}));
        painter->restore();
    }
    paintSelection(*painter, option ? option->exposedRect : QRectF());
    if (tempPoints.isEmpty())
        return;

    // The mode at the time of painting picks the pen, not the one in which the stroke began.
    const EditMode current = mode->mode();
    QPen pen;
    if (current == EditMode::Freehand || current == EditMode::None) {
        pen.setColor(penColor(style.freeHandColor));
        pen.setWidthF(freehandPreviewWidth());
    } else if (current == EditMode::Marker) {
        pen.setColor(penColor(style.markerColor));
        pen.setWidthF(style.markerSize);
    } else if (current == EditMode::Forms) {
        pen.setColor(penColor(style.formColor));
        pen.setWidthF(style.formSize);
    } else if (current == EditMode::Select) {
        // The loop: thin and dashed at every zoom, apart from any ink.
        pen = QPen(QColor(40, 120, 220), 1.5, Qt::DashLine);
        pen.setCosmetic(true);
    } else {
        return;
    }

    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    const bool freehand = current == EditMode::Freehand || current == EditMode::None;
    // The varying width is drawn as a filled shape, hence a brush and no pen. This branch returns
    // early and so needs a restore of its own.
    if (freehand && tempPoints.hasPressure()) {
        // A pen stroke shows the width following the pressure, as it is stored.
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(Qt::NoPen);
        painter->setBrush(pen.color());
        tempPoints.paintOutline(*painter, option ? option->exposedRect : QRectF(),
                                freehandPreviewWidth());
        painter->restore();
        return;
    }
    painter->setPen(pen);
    // Only the two ends count here, however many points lie between them.
    if (current == EditMode::Forms)
        painter->drawLine(tempPoints.first(), tempPoints.last());
    else
        tempPoints.paintPolyline(*painter, option ? option->exposedRect : QRectF());
    painter->restore();
}
