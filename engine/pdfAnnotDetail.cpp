// Conversions and checks shared by the annotation sources.

#include "pdfAnnotDetail.h"
#include "engineAccess.h"

#include <cmath>

namespace pdfAnnot::detail {

// Every function that takes an AnnotRef comes through here first, so a deleted annotation ends in
// one catchable error instead of a null pointer reaching MuPDF. The caller must hold the returned
// handle while it uses the raw pointer.
MuHandle<pdf_annot> resolve(const AnnotRef& ref) {
    MuHandle<pdf_annot> a = EngineAccess::annot(ref);
    if (!a)
        throw StaleHandleError("Annotation is no longer on its page");
    return a;
}

bool finite(const QPointF& p) {
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

void requireFinite(const QPointF& p) {
    if (!finite(p))
        throw RejectedValueError("Coordinate is not a finite number");
}

// QRectF stores an origin and a size, so the right and bottom edges are sums. Checking both
// opposite corners therefore also catches an infinite or NaN width or height.
void requireFinite(const QRectF& r) {
    requireFinite(r.topLeft());
    requireFinite(r.bottomRight());
}

fz_point toFz(const QPointF& p) {
    return fz_make_point(float(p.x()), float(p.y()));
}

QPointF fromFz(fz_point p) {
    return QPointF(p.x, p.y);
}

// A rectangle with a negative size is turned round first, because MuPDF takes x1 < x0 as invalid.
// Left 10 with width -4 becomes x0 = 6, x1 = 10.
fz_rect toFz(const QRectF& r) {
    const QRectF n = r.normalized();
    return fz_make_rect(float(n.left()), float(n.top()), float(n.right()), float(n.bottom()));
}

QRectF fromFz(fz_rect r) {
    return QRectF(QPointF(r.x0, r.y0), QPointF(r.x1, r.y1));
}

// Corners go in as upper left, upper right, lower left, lower right: row by row, not round the
// outline. fromFz gives them back in the same order, so a quad survives the round trip.
fz_quad toFz(const QPolygonF& q) {
    if (q.size() != 4)
        throw RejectedValueError("A quad has four corners");
    for (const QPointF& p : q)
        requireFinite(p);
    return fz_quad{toFz(q[0]), toFz(q[1]), toFz(q[2]), toFz(q[3])};
}

QPolygonF fromFz(const fz_quad& q) {
    return QPolygonF({fromFz(q.ul), fromFz(q.ur), fromFz(q.ll), fromFz(q.lr)});
}

// The array holds four floats, so a larger n is cut to 4. With n = 0 the result is empty, which
// means no colour.
Color colorFrom(int n, const float c[4]) {
    Color result;
    for (int i = 0; i < n && i < 4; ++i)
        result << c[i];
    return result;
}

// The number of components picks the colour space: none, grey, RGB or CMYK.
void requireColor(const Color& color) {
    if (color.size() != 0 && color.size() != 1 && color.size() != 3 && color.size() != 4)
        throw RejectedValueError("A colour has 0, 1, 3 or 4 components");
    // NaN fails both comparisons, so without isfinite it would pass as a value in range.
    for (float c : color)
        if (!std::isfinite(c) || c < 0 || c > 1)
            throw RejectedValueError("Colour components lie between 0 and 1");
}

int mupdfType(pdf_annot* a) {
    return mu([&] { return int(pdf_annot_type(muContext(), a)); });
}

// Other is an ordinary answer, not an error: squares, circles, stamps and polygons all end there.
Type typeFrom(int t) {
    switch (t) {
    case PDF_ANNOT_TEXT:
        return Type::Text;
    case PDF_ANNOT_FREE_TEXT:
        return Type::FreeText;
    case PDF_ANNOT_LINE:
        return Type::Line;
    case PDF_ANNOT_INK:
        return Type::Ink;
    case PDF_ANNOT_HIGHLIGHT:
        return Type::Highlight;
    case PDF_ANNOT_UNDERLINE:
        return Type::Underline;
    case PDF_ANNOT_STRIKE_OUT:
        return Type::StrikeOut;
    case PDF_ANNOT_SQUIGGLY:
        return Type::Squiggly;
    default:
        return Type::Other;
    }
}

// `what` finishes the sentence of the message, as in "Annotation has no ink list".
void requireType(pdf_annot* a, int wanted, const char* what) {
    if (mupdfType(a) != wanted)
        throw RejectedValueError(std::string("Annotation has no ") + what);
}

AnnotRef create(const PdfPage& page, int type, MuHandle<pdf_annot>& out) {
    // Not pdf_create_annot itself: it crashes on a page whose /Annots is damaged.
    out = EngineAccess::createAnnot(page, type);
    // Author and dates are written before the caller receives the reference.
    stampNew(out.get());
    return EngineAccess::refFor(page, out.get());
}

// MuPDF wants the strokes flattened: one array of lengths and one of all points in a row. Strokes
// of 3 and 2 points give counts {3, 2} and five points, the second stroke starting at index 3. All
// checks run before the write, so a rejected list leaves the old ink in place.
void setInk(pdf_annot* a, const InkList& strokes) {
    if (strokes.isEmpty())
        throw RejectedValueError("An ink list needs at least one stroke");
    std::vector<int> counts;
    std::vector<fz_point> points;
    for (const auto& stroke : strokes) {
        if (stroke.isEmpty())
            throw RejectedValueError("An ink stroke needs at least one point");
        counts.push_back(stroke.size());
        for (const QPointF& p : stroke) {
            requireFinite(p);
            points.push_back(toFz(p));
        }
    }
    const int n = int(counts.size());
    const int* c = counts.data();
    const fz_point* v = points.data();
    mu([&] { pdf_set_annot_ink_list(muContext(), a, n, c, v); });
}

InkList readInk(pdf_annot* a) {
    InkList result;
    const int n = mu([&] { return pdf_annot_ink_list_count(muContext(), a); });
    for (int i = 0; i < n; ++i) {
        const int count = mu([&] { return pdf_annot_ink_list_stroke_count(muContext(), a, i); });
        QVector<QPointF> stroke;
        stroke.reserve(count);
        for (int k = 0; k < count; ++k)
            stroke << fromFz(
                mu([&] { return pdf_annot_ink_list_stroke_vertex(muContext(), a, i, k); }));
        // A stroke without points is added too, so indices in the result match those in the file.
        result << stroke;
    }
    return result;
}

Quads readQuads(pdf_annot* a) {
    Quads result;
    const int n = mu([&] { return pdf_annot_quad_point_count(muContext(), a); });
    for (int i = 0; i < n; ++i)
        result << fromFz(mu([&] { return pdf_annot_quad_point(muContext(), a, i); }));
    return result;
}

void setQuads(pdf_annot* a, const Quads& quads) {
    if (quads.isEmpty())
        throw RejectedValueError("Quad points need at least one quad");
    std::vector<fz_quad> qv;
    // toFz checks each quad and may throw; nothing has been written by then, so the old quads
    // stay.
    for (const QPolygonF& q : quads)
        qv.push_back(toFz(q));
    const int n = int(qv.size());
    const fz_quad* v = qv.data();
    mu([&] { pdf_set_annot_quad_points(muContext(), a, n, v); });
}

QString readTextString(pdf_annot* a, const char* key) {
    const char* text = mu([&] {
        fz_context* ctx = muContext();
        return pdf_to_text_string(ctx, pdf_dict_gets(ctx, pdf_annot_obj(ctx, a), key));
    });
    // The text belongs to the PDF object, so it is copied here. A missing entry, or one that is
    // not a string, reads as an empty string.
    return QString::fromUtf8(text);
}

pdf_obj* normalAppearanceStream(pdf_annot* a) {
    return mu([&] {
        fz_context* ctx = muContext();
        pdf_obj* n = pdf_dict_getp(ctx, pdf_annot_obj(ctx, a), "AP/N");
        // /N may also be a dictionary of appearance states; that is no stream and gives null.
        return pdf_is_indirect(ctx, n) && pdf_is_stream(ctx, n) ? n : nullptr;
    });
}

// Fixed notation, because content streams have no exponents: 0.00001 comes out as 0.0000, not
// 1e-05.
QByteArray pdfNumber(double v) {
    return QByteArray::number(v, 'f', 4);
}

// Operands come before the operator, upper case for stroke and lower case for fill. {1, 0, 0} as a
// stroke gives "1.0000 0.0000 0.0000 RG".
QByteArray colorOp(const Color& c, bool stroke) {
    QByteArray op;
    for (float v : c)
        op += pdfNumber(v) + ' ';
    if (c.size() == 1)
        return op + (stroke ? "G" : "g");
    if (c.size() == 3)
        return op + (stroke ? "RG" : "rg");
    if (c.size() == 4)
        return op + (stroke ? "K" : "k");
    return QByteArray();
}

} // namespace pdfAnnot::detail
