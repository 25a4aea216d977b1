#pragma once

#include "pdfPage.h"

#include <QDateTime>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <QVector>
#include <stdexcept>
#include <vector>

// Annotation operations in Qt types. Coordinates are page space (points,
// origin top left, y down, the page's rotation applied): what the page item
// shows is what is stored, on rotated pages too.
//
// Every operation resolves its AnnotRef first. An invalid reference, or one
// whose annotation is no longer on its page, throws StaleHandleError and
// writes nothing. Errors come in two kinds:
// - a runtime error (MuPdfError, StaleHandleError, both std::runtime_error):
//   something failed; callers print its text as one line;
// - RejectedValueError: the value itself was refused (a non-finite
//   coordinate, an empty ink list, a property the annotation's kind does not
//   have); callers drop it silently.
// Setters only write the entries; `update` regenerates the appearance.

// The engine refused a value; nothing was written.
class RejectedValueError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

namespace pdfAnnot {

// Underline, StrikeOut and Squiggly are text markup like Highlight: quad
// points over lines of text.
enum class Type { Other, Text, FreeText, Line, Ink, Highlight, Underline, StrikeOut, Squiggly };

// Highlight, Underline, StrikeOut or Squiggly.
inline bool isTextMarkup(Type t) {
    return t == Type::Highlight || t == Type::Underline || t == Type::StrikeOut ||
           t == Type::Squiggly;
}

// Same order as the PDF names: None, Square, Circle, Diamond, OpenArrow,
// ClosedArrow, Butt, ROpenArrow, RClosedArrow, Slash.
enum class LineEnding {
    None,
    Square,
    Circle,
    Diamond,
    OpenArrow,
    ClosedArrow,
    Butt,
    ROpenArrow,
    RClosedArrow,
    Slash
};

// Colour components 0..1: none (empty), grey (1), RGB (3) or CMYK (4).
using Color = QVector<float>;
// Strokes of points.
using InkList = QVector<QVector<QPointF>>;
// Pen pressures 0..1, shaped like an InkList: one list per stroke, one value
// per point.
using Pressures = QVector<QVector<float>>;
// Quad points as four corners each: upper left, upper right, lower left,
// lower right (MuPDF's order).
using Quads = QVector<QPolygonF>;

// ---- creation (the appearance is generated before returning)
AnnotRef createFreeText(const PdfPage& page, const QRectF& rect, const QString& contents);
AnnotRef createLine(const PdfPage& page, const QPointF& start, const QPointF& end);
AnnotRef createInk(const PdfPage& page, const InkList& strokes);
AnnotRef createHighlight(const PdfPage& page, const Quads& quads);
AnnotRef createHighlight(const PdfPage& page, const QRectF& rect);
// A text markup annotation (isTextMarkup(kind)) over the quads.
AnnotRef createTextMarkup(const PdfPage& page, Type kind, const Quads& quads);

// ---- listing
struct Placed {
    AnnotRef ref;
    QRectF rect;
    Type type = Type::Other;
};
// The page's annotations in their order (paint order) with their /Rect, read
// in one pass.
std::vector<Placed> annotationsOn(const PdfPage& page);

// ---- reading and writing entries
Type type(const AnnotRef& ref);
// The /Subtype name ("FreeText", "Square" ...).
QString typeName(const AnnotRef& ref);
// /Rect as a rectangle, for every kind.
QRectF rect(const AnnotRef& ref);
// Only kinds whose box is their geometry (FreeText, Text, Square ...); Line,
// Ink and Highlight are rejected: move their geometry instead.
void setRect(const AnnotRef& ref, const QRectF& rect);
QString contents(const AnnotRef& ref);
void setContents(const AnnotRef& ref, const QString& text);
QString subject(const AnnotRef& ref);
void setSubject(const AnnotRef& ref, const QString& text);
QPointF lineStart(const AnnotRef& ref);
QPointF lineEnd(const AnnotRef& ref);
void setLine(const AnnotRef& ref, const QPointF& start, const QPointF& end);
LineEnding lineStartEnding(const AnnotRef& ref);
LineEnding lineEndEnding(const AnnotRef& ref);
void setLineEndings(const AnnotRef& ref, LineEnding start, LineEnding end);
float borderWidth(const AnnotRef& ref);
void setBorderWidth(const AnnotRef& ref, float width);
// Dash array of the border style; empty means solid.
QVector<float> borderDashes(const AnnotRef& ref);
void setBorderDashes(const AnnotRef& ref, const QVector<float>& dashes);
// /C: stroke colour (for FreeText the fill, as PDF readers take it).
Color color(const AnnotRef& ref);
void setColor(const AnnotRef& ref, const Color& color);
// /IC: fill of closed line endings and shapes; FreeText has none.
Color interiorColor(const AnnotRef& ref);
void setInteriorColor(const AnnotRef& ref, const Color& color);
// FreeText text size and colour (/DA, Helvetica).
float fontSize(const AnnotRef& ref);
Color textColor(const AnnotRef& ref);
void setTextStyle(const AnnotRef& ref, float size, const Color& color);
InkList inkList(const AnnotRef& ref);
void setInkList(const AnnotRef& ref, const InkList& strokes);
Quads quadPoints(const AnnotRef& ref);
void setQuadPoints(const AnnotRef& ref, const Quads& quads);
// Regenerates the appearance from the entries (MuPDF's generator; an ink
// with pen pressures gets its pen stroke look, see below).
void update(const AnnotRef& ref);

// ---- author and dates
// Every annotation created here gets /T (authorName::current()) and
// /CreationDate and /M (now); every setter, `move` and the box look set /M
// to now. /T and /CreationDate of an existing annotation stay as they are.
// /T, empty when there is none.
QString author(const AnnotRef& ref);
void setAuthor(const AnnotRef& ref, const QString& name);
// /CreationDate and /M as written (a PDF date), empty when absent.
QString createdText(const AnnotRef& ref);
QString modifiedText(const AnnotRef& ref);
// Writes both dates as they are given; an empty one removes its entry.
void setDates(const AnnotRef& ref, const QString& created, const QString& modified);
// A PDF date with the time's offset from UTC: D:YYYYMMDDHHmmSS+HH'mm'.
QString pdfDate(const QDateTime& time);
// A PDF date as other programs write them too (fields from the month on may
// be missing); invalid when it is none.
QDateTime parsePdfDate(const QString& text);

// ---- pen stroke look
// Keeps the pen pressure of every ink point with the annotation, in
// thousandths (an empty list removes them). From the next `update` on, and
// after every `move` and `restore`, the ink is drawn as a filled outline
// whose width follows the pressures, with round joins and caps, the /BS width
// as its mean width and /C as its colour. /InkList, /BS and /C stay as they are, so readers that
// draw their own look show a stroke of the mean width. Rejects a list that
// does not match the ink's strokes and points, or values outside 0..1.
void setInkPressures(const AnnotRef& ref, const Pressures& pressures);
// The kept pressures; empty when there are none, or when they no longer match
// the ink's points (then the ink has MuPDF's look of one width).
Pressures inkPressures(const AnnotRef& ref);

// ---- text box look
// Writes the FreeText's own appearance: a dashed border of `border` colour
// with the /BS width and dashes, the /C fill and the /DA text wrapped into the
// box. MuPDF's generator cannot draw a border colour of its own or dashes.
// Readers that regenerate appearances still find /C, /DA, /BS, /Contents.
void writeBoxAppearance(const AnnotRef& ref, const Color& border);
// The border colour of a box look written by writeBoxAppearance; empty when
// the annotation has another appearance.
Color boxBorder(const AnnotRef& ref);

// ---- moving and deleting
// Moves the annotation by `delta`: FreeText and other boxed kinds move their
// /Rect, Line its points, Ink its strokes, text markup its quad points; the
// appearance follows. A box look is rewritten.
void move(const AnnotRef& ref, const QPointF& delta);
// Deletes the annotation; false (nothing written) when the reference is
// invalid or the annotation is gone already. Every copy of the reference
// becomes invalid.
bool remove(const AnnotRef& ref);

// ---- snapshot and restore
// Everything needed to recreate an annotation with the same content and look.
struct Snapshot {
    Type type = Type::Other;
    QRectF rect;
    QString contents;
    QString subject;
    Color color;
    Color interiorColor;
    float borderWidth = 1;
    QVector<float> dashes;
    float opacity = 1;
    // FreeText
    float fontSize = 12;
    Color textColor;
    Color boxBorder; // non-empty: the box look of writeBoxAppearance
    // Line
    QPointF lineStart, lineEnd;
    LineEnding startEnding = LineEnding::None;
    LineEnding endEnding = LineEnding::None;
    InkList ink;
    Pressures pressures; // non-empty: the pen stroke look
    Quads quads;
    // As written, empty for none: a restored note keeps its history.
    QString author;
    QString created;
    QString modified;

    bool isValid() const { return type != Type::Other; }
};
// Kinds other than Text, FreeText, Line, Ink and the text markups give a
// snapshot that is not valid (restore rejects it).
Snapshot snapshot(const AnnotRef& ref);
// Creates a new annotation from the snapshot on the page (appended to the
// page's annotations) and returns it. The subject is written as it was; a
// caller that restores a linked pair rewrites it with the new number.
AnnotRef restore(const PdfPage& page, const Snapshot& snap);

} // namespace pdfAnnot
