#include "pdfAnnot.h"

#include "engineImpl.h"
#include "pdfAnnotDetail.h"
#include "pdfAppearanceDetail.h"

#include <cmath>
#include <cstring>

namespace pdfAnnot {

namespace detail {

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

fz_rect toFz(const QRectF& r) {
    const QRectF n = r.normalized();
    return fz_make_rect(float(n.left()), float(n.top()), float(n.right()), float(n.bottom()));
}

QRectF fromFz(fz_rect r) {
    return QRectF(QPointF(r.x0, r.y0), QPointF(r.x1, r.y1));
}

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

Color colorFrom(int n, const float c[4]) {
    Color result;
    for (int i = 0; i < n && i < 4; ++i)
        result << c[i];
    return result;
}

void requireColor(const Color& color) {
    if (color.size() != 0 && color.size() != 1 && color.size() != 3 && color.size() != 4)
        throw RejectedValueError("A colour has 0, 1, 3 or 4 components");
    for (float c : color)
        if (!std::isfinite(c) || c < 0 || c > 1)
            throw RejectedValueError("Colour components lie between 0 and 1");
}

int mupdfType(pdf_annot* a) {
    return mu([&] { return int(pdf_annot_type(muContext(), a)); });
}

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
    default:
        return Type::Other;
    }
}

void requireType(pdf_annot* a, int wanted, const char* what) {
    if (mupdfType(a) != wanted)
        throw RejectedValueError(std::string("Annotation has no ") + what);
}

AnnotRef create(const PdfPage& page, int type, MuHandle<pdf_annot>& out) {
    // Not pdf_create_annot itself: it crashes on a page whose /Annots is damaged.
    out = EngineAccess::createAnnot(page, type);
    return EngineAccess::refFor(page, out.get());
}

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
    return QString::fromUtf8(text);
}

pdf_obj* normalAppearanceStream(pdf_annot* a) {
    return mu([&] {
        fz_context* ctx = muContext();
        pdf_obj* n = pdf_dict_getp(ctx, pdf_annot_obj(ctx, a), "AP/N");
        return pdf_is_indirect(ctx, n) && pdf_is_stream(ctx, n) ? n : nullptr;
    });
}

QByteArray pdfNumber(double v) {
    return QByteArray::number(v, 'f', 4);
}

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

} // namespace detail

using namespace detail;

// ---------------------------------------------------------------- creation

AnnotRef createFreeText(const PdfPage& page, const QRectF& rect, const QString& contents) {
    requireFinite(rect);
    MuHandle<pdf_annot> a;
    AnnotRef ref = create(page, PDF_ANNOT_FREE_TEXT, a);
    const fz_rect r = toFz(rect);
    const QByteArray text = contents.toUtf8();
    mu([&] {
        fz_context* ctx = muContext();
        pdf_set_annot_rect(ctx, a.get(), r);
        pdf_set_annot_contents(ctx, a.get(), text.constData());
        pdf_update_annot(ctx, a.get());
    });
    return ref;
}

AnnotRef createLine(const PdfPage& page, const QPointF& start, const QPointF& end) {
    requireFinite(start);
    requireFinite(end);
    MuHandle<pdf_annot> a;
    AnnotRef ref = create(page, PDF_ANNOT_LINE, a);
    mu([&] {
        pdf_set_annot_line(muContext(), a.get(), toFz(start), toFz(end));
        pdf_update_annot(muContext(), a.get());
    });
    return ref;
}

AnnotRef createInk(const PdfPage& page, const InkList& strokes) {
    if (strokes.isEmpty() || strokes.first().isEmpty())
        throw RejectedValueError("An ink list needs at least one point");
    MuHandle<pdf_annot> a;
    AnnotRef ref = create(page, PDF_ANNOT_INK, a);
    try {
        setInk(a.get(), strokes);
    } catch (...) {
        remove(ref);
        throw;
    }
    mu([&] { pdf_update_annot(muContext(), a.get()); });
    return ref;
}

AnnotRef createHighlight(const PdfPage& page, const Quads& quads) {
    if (quads.isEmpty())
        throw RejectedValueError("Quad points need at least one quad");
    for (const QPolygonF& q : quads)
        toFz(q); // checks before anything is created
    MuHandle<pdf_annot> a;
    AnnotRef ref = create(page, PDF_ANNOT_HIGHLIGHT, a);
    setQuads(a.get(), quads);
    mu([&] { pdf_update_annot(muContext(), a.get()); });
    return ref;
}

AnnotRef createHighlight(const PdfPage& page, const QRectF& rect) {
    requireFinite(rect);
    const QRectF r = rect.normalized();
    return createHighlight(
        page, Quads{QPolygonF({r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})});
}

// ---------------------------------------------------------------- listing

std::vector<Placed> annotationsOn(const PdfPage& page) {
    pdf_page* p = EngineAccess::page(page);
    std::vector<Placed> result;
    for (pdf_annot* a = mu([&] { return pdf_first_annot(muContext(), p); }); a;
         a = mu([&] { return pdf_next_annot(muContext(), a); })) {
        Placed placed;
        placed.ref = EngineAccess::refFor(page, a);
        placed.rect = fromFz(mu([&] { return pdf_bound_annot(muContext(), a); }));
        placed.type = typeFrom(mupdfType(a));
        result.push_back(placed);
    }
    return result;
}

// ---------------------------------------------------------------- entries

Type type(const AnnotRef& ref) {
    return typeFrom(mupdfType(resolve(ref).get()));
}

QString typeName(const AnnotRef& ref) {
    MuHandle<pdf_annot> a = resolve(ref);
    const char* name = mu([&] {
        fz_context* ctx = muContext();
        return pdf_to_name(ctx, pdf_dict_get(ctx, pdf_annot_obj(ctx, a.get()), PDF_NAME(Subtype)));
    });
    return QString::fromLatin1(name);
}

QRectF rect(const AnnotRef& ref) {
    MuHandle<pdf_annot> a = resolve(ref);
    return fromFz(mu([&] { return pdf_bound_annot(muContext(), a.get()); }));
}

void setRect(const AnnotRef& ref, const QRectF& rect) {
    requireFinite(rect);
    MuHandle<pdf_annot> a = resolve(ref);
    const int t = mupdfType(a.get());
    if (t == PDF_ANNOT_LINE || t == PDF_ANNOT_INK || t == PDF_ANNOT_HIGHLIGHT ||
        t == PDF_ANNOT_UNDERLINE || t == PDF_ANNOT_STRIKE_OUT || t == PDF_ANNOT_SQUIGGLY ||
        t == PDF_ANNOT_POLYGON || t == PDF_ANNOT_POLY_LINE)
        throw RejectedValueError("The annotation's box follows its geometry");
    const fz_rect r = toFz(rect);
    mu([&] { pdf_set_annot_rect(muContext(), a.get(), r); });
}

QString contents(const AnnotRef& ref) {
    MuHandle<pdf_annot> a = resolve(ref);
    return QString::fromUtf8(mu([&] { return pdf_annot_contents(muContext(), a.get()); }));
}

void setContents(const AnnotRef& ref, const QString& text) {
    MuHandle<pdf_annot> a = resolve(ref);
    const QByteArray utf8 = text.toUtf8();
    mu([&] { pdf_set_annot_contents(muContext(), a.get(), utf8.constData()); });
}

QString subject(const AnnotRef& ref) {
    return readTextString(resolve(ref).get(), "Subj");
}

void setSubject(const AnnotRef& ref, const QString& text) {
    MuHandle<pdf_annot> a = resolve(ref);
    const QByteArray utf8 = text.toUtf8();
    mu([&] {
        fz_context* ctx = muContext();
        pdf_dict_puts_drop(ctx, pdf_annot_obj(ctx, a.get()), "Subj",
                           pdf_new_text_string(ctx, utf8.constData()));
    });
}

QPointF lineStart(const AnnotRef& ref) {
    MuHandle<pdf_annot> a = resolve(ref);
    requireType(a.get(), PDF_ANNOT_LINE, "line points");
    fz_point p, q;
    mu([&] { pdf_annot_line(muContext(), a.get(), &p, &q); });
    return fromFz(p);
}

QPointF lineEnd(const AnnotRef& ref) {
    MuHandle<pdf_annot> a = resolve(ref);
    requireType(a.get(), PDF_ANNOT_LINE, "line points");
    fz_point p, q;
    mu([&] { pdf_annot_line(muContext(), a.get(), &p, &q); });
    return fromFz(q);
}

void setLine(const AnnotRef& ref, const QPointF& start, const QPointF& end) {
    requireFinite(start);
    requireFinite(end);
    MuHandle<pdf_annot> a = resolve(ref);
    requireType(a.get(), PDF_ANNOT_LINE, "line points");
    mu([&] { pdf_set_annot_line(muContext(), a.get(), toFz(start), toFz(end)); });
}

LineEnding lineStartEnding(const AnnotRef& ref) {
    MuHandle<pdf_annot> a = resolve(ref);
    requireType(a.get(), PDF_ANNOT_LINE, "line endings");
    return LineEnding(mu([&] { return int(pdf_annot_line_start_style(muContext(), a.get())); }));
}

LineEnding lineEndEnding(const AnnotRef& ref) {
    MuHandle<pdf_annot> a = resolve(ref);
    requireType(a.get(), PDF_ANNOT_LINE, "line endings");
    return LineEnding(mu([&] { return int(pdf_annot_line_end_style(muContext(), a.get())); }));
}

void setLineEndings(const AnnotRef& ref, LineEnding start, LineEnding end) {
    MuHandle<pdf_annot> a = resolve(ref);
    requireType(a.get(), PDF_ANNOT_LINE, "line endings");
    mu([&] {
        pdf_set_annot_line_ending_styles(muContext(), a.get(), pdf_line_ending(int(start)),
                                         pdf_line_ending(int(end)));
    });
}

float borderWidth(const AnnotRef& ref) {
    MuHandle<pdf_annot> a = resolve(ref);
    return mu([&] { return pdf_annot_border(muContext(), a.get()); });
}

void setBorderWidth(const AnnotRef& ref, float width) {
    if (!std::isfinite(width) || width < 0)
        throw RejectedValueError("Border width is not a non-negative number");
    MuHandle<pdf_annot> a = resolve(ref);
    mu([&] { pdf_set_annot_border(muContext(), a.get(), width); });
}

QVector<float> borderDashes(const AnnotRef& ref) {
    MuHandle<pdf_annot> a = resolve(ref);
    float d[16];
    const int n = mu([&] {
        fz_context* ctx = muContext();
        pdf_obj* bs = pdf_dict_get(ctx, pdf_annot_obj(ctx, a.get()), PDF_NAME(BS));
        if (!pdf_name_eq(ctx, pdf_dict_get(ctx, bs, PDF_NAME(S)), PDF_NAME(D)))
            return 0;
        pdf_obj* arr = pdf_dict_get(ctx, bs, PDF_NAME(D));
        int count = pdf_array_len(ctx, arr);
        if (count > 16)
            count = 16;
        for (int i = 0; i < count; ++i)
            d[i] = pdf_array_get_real(ctx, arr, i);
        return count;
    });
    return QVector<float>(d, d + n);
}

void setBorderDashes(const AnnotRef& ref, const QVector<float>& dashes) {
    if (dashes.size() > 16)
        throw RejectedValueError("Too many dash lengths");
    for (float d : dashes)
        if (!std::isfinite(d) || d < 0)
            throw RejectedValueError("Dash lengths are non-negative numbers");
    MuHandle<pdf_annot> a = resolve(ref);
    const int n = dashes.size();
    const float* d = dashes.constData();
    mu([&] {
        fz_context* ctx = muContext();
        pdf_obj* obj = pdf_annot_obj(ctx, a.get());
        pdf_obj* bs = pdf_dict_get(ctx, obj, PDF_NAME(BS));
        if (!pdf_is_dict(ctx, bs))
            bs = pdf_dict_put_dict(ctx, obj, PDF_NAME(BS), 3);
        if (n == 0) {
            pdf_dict_put(ctx, bs, PDF_NAME(S), PDF_NAME(S));
            pdf_dict_del(ctx, bs, PDF_NAME(D));
        } else {
            pdf_dict_put(ctx, bs, PDF_NAME(S), PDF_NAME(D));
            pdf_obj* arr = pdf_dict_put_array(ctx, bs, PDF_NAME(D), n);
            for (int i = 0; i < n; ++i)
                pdf_array_push_real(ctx, arr, d[i]);
        }
        pdf_dirty_annot(ctx, a.get());
    });
}

Color color(const AnnotRef& ref) {
    MuHandle<pdf_annot> a = resolve(ref);
    float c[4] = {0, 0, 0, 0};
    int n = 0;
    mu([&] { pdf_annot_color(muContext(), a.get(), &n, c); });
    return colorFrom(n, c);
}

void setColor(const AnnotRef& ref, const Color& color) {
    requireColor(color);
    MuHandle<pdf_annot> a = resolve(ref);
    const int n = color.size();
    const float* c = color.constData();
    mu([&] { pdf_set_annot_color(muContext(), a.get(), n, c); });
}

Color interiorColor(const AnnotRef& ref) {
    MuHandle<pdf_annot> a = resolve(ref);
    float c[4] = {0, 0, 0, 0};
    const int n = mu([&] {
        int count = 0;
        if (pdf_annot_has_interior_color(muContext(), a.get()))
            pdf_annot_interior_color(muContext(), a.get(), &count, c);
        return count;
    });
    return colorFrom(n, c);
}

void setInteriorColor(const AnnotRef& ref, const Color& color) {
    requireColor(color);
    MuHandle<pdf_annot> a = resolve(ref);
    if (!mu([&] { return pdf_annot_has_interior_color(muContext(), a.get()); }))
        throw RejectedValueError("Annotation has no interior colour");
    const int n = color.size();
    const float* c = color.constData();
    mu([&] { pdf_set_annot_interior_color(muContext(), a.get(), n, c); });
}

float fontSize(const AnnotRef& ref) {
    MuHandle<pdf_annot> a = resolve(ref);
    requireType(a.get(), PDF_ANNOT_FREE_TEXT, "text style");
    return mu([&] {
        const char* font = nullptr;
        float size = 0, c[4];
        int n = 0;
        pdf_annot_default_appearance(muContext(), a.get(), &font, &size, &n, c);
        return size;
    });
}

Color textColor(const AnnotRef& ref) {
    MuHandle<pdf_annot> a = resolve(ref);
    requireType(a.get(), PDF_ANNOT_FREE_TEXT, "text style");
    float c[4] = {0, 0, 0, 0};
    const int n = mu([&] {
        const char* font = nullptr;
        float size = 0;
        int count = 0;
        pdf_annot_default_appearance(muContext(), a.get(), &font, &size, &count, c);
        return count;
    });
    return colorFrom(n, c);
}

void setTextStyle(const AnnotRef& ref, float size, const Color& color) {
    if (!std::isfinite(size) || size <= 0)
        throw RejectedValueError("Font size is not a positive number");
    requireColor(color);
    MuHandle<pdf_annot> a = resolve(ref);
    requireType(a.get(), PDF_ANNOT_FREE_TEXT, "text style");
    const int n = color.size();
    const float* c = color.constData();
    mu([&] { pdf_set_annot_default_appearance(muContext(), a.get(), "Helv", size, n, c); });
}

InkList inkList(const AnnotRef& ref) {
    MuHandle<pdf_annot> a = resolve(ref);
    requireType(a.get(), PDF_ANNOT_INK, "ink list");
    return readInk(a.get());
}

void setInkList(const AnnotRef& ref, const InkList& strokes) {
    MuHandle<pdf_annot> a = resolve(ref);
    requireType(a.get(), PDF_ANNOT_INK, "ink list");
    setInk(a.get(), strokes);
}

Quads quadPoints(const AnnotRef& ref) {
    MuHandle<pdf_annot> a = resolve(ref);
    if (!mu([&] { return pdf_annot_has_quad_points(muContext(), a.get()); }))
        throw RejectedValueError("Annotation has no quad points");
    return readQuads(a.get());
}

void setQuadPoints(const AnnotRef& ref, const Quads& quads) {
    MuHandle<pdf_annot> a = resolve(ref);
    if (!mu([&] { return pdf_annot_has_quad_points(muContext(), a.get()); }))
        throw RejectedValueError("Annotation has no quad points");
    setQuads(a.get(), quads);
}

void update(const AnnotRef& ref) {
    MuHandle<pdf_annot> a = resolve(ref);
    if (mu([&] { return pdf_update_annot(muContext(), a.get()); }))
        drawPressureLook(a.get());
}

// ---------------------------------------------------------------- moving, deleting

void move(const AnnotRef& ref, const QPointF& delta) {
    requireFinite(delta);
    MuHandle<pdf_annot> a = resolve(ref);
    // A look drawn from a PDF page moves along instead of being regenerated.
    const MuHandle<pdf_obj> ownLook = pdfAppearance::detail::takeOwnLook(a.get());
    const int t = mupdfType(a.get());
    const fz_matrix shift = fz_translate(float(delta.x()), float(delta.y()));
    const bool ink = mu([&] { return pdf_annot_has_ink_list(muContext(), a.get()); });
    const bool quads = mu([&] { return pdf_annot_has_quad_points(muContext(), a.get()); });
    const bool line = mu([&] { return pdf_annot_has_line(muContext(), a.get()); });
    const bool vertices = mu([&] { return pdf_annot_has_vertices(muContext(), a.get()); });
    if (ink) {
        InkList strokes = readInk(a.get());
        for (auto& stroke : strokes)
            for (QPointF& p : stroke)
                p += delta;
        if (!strokes.isEmpty())
            setInk(a.get(), strokes);
    } else if (quads) {
        Quads q = readQuads(a.get());
        for (QPolygonF& quad : q)
            quad.translate(delta);
        if (!q.isEmpty())
            setQuads(a.get(), q);
    } else if (line) {
        mu([&] {
            fz_point p, q;
            pdf_annot_line(muContext(), a.get(), &p, &q);
            pdf_set_annot_line(muContext(), a.get(), fz_transform_point(p, shift),
                               fz_transform_point(q, shift));
        });
    } else if (vertices) {
        mu([&] {
            fz_context* ctx = muContext();
            const int n = pdf_annot_vertex_count(ctx, a.get());
            for (int i = 0; i < n; ++i)
                pdf_set_annot_vertex(ctx, a.get(), i,
                                     fz_transform_point(pdf_annot_vertex(ctx, a.get(), i), shift));
        });
    } else {
        mu([&] {
            const fz_rect r = pdf_annot_rect(muContext(), a.get());
            pdf_set_annot_rect(muContext(), a.get(), fz_transform_rect(r, shift));
        });
    }
    const Color border = t == PDF_ANNOT_FREE_TEXT ? boxBorder(ref) : Color();
    mu([&] { pdf_update_annot(muContext(), a.get()); });
    drawPressureLook(a.get());
    if (!border.isEmpty())
        writeBoxAppearance(ref, border);
    if (ownLook)
        pdfAppearance::detail::attachOwnLook(a.get(), ownLook.get());
}

bool remove(const AnnotRef& ref) {
    return EngineAccess::deleteAnnot(ref);
}

// ---------------------------------------------------------------- snapshot

Snapshot snapshot(const AnnotRef& ref) {
    MuHandle<pdf_annot> a = resolve(ref);
    Snapshot s;
    s.type = typeFrom(mupdfType(a.get()));
    if (!s.isValid())
        return s;
    s.rect = fromFz(mu([&] { return pdf_bound_annot(muContext(), a.get()); }));
    s.contents = QString::fromUtf8(mu([&] { return pdf_annot_contents(muContext(), a.get()); }));
    s.subject = readTextString(a.get(), "Subj");
    s.color = color(ref);
    s.interiorColor = interiorColor(ref);
    s.borderWidth = mu([&] { return pdf_annot_border(muContext(), a.get()); });
    s.dashes = borderDashes(ref);
    s.opacity = mu([&] { return pdf_annot_opacity(muContext(), a.get()); });
    switch (s.type) {
    case Type::FreeText:
        s.fontSize = fontSize(ref);
        s.textColor = textColor(ref);
        s.boxBorder = boxBorder(ref);
        break;
    case Type::Line:
        s.lineStart = lineStart(ref);
        s.lineEnd = lineEnd(ref);
        s.startEnding = lineStartEnding(ref);
        s.endEnding = lineEndEnding(ref);
        break;
    case Type::Ink:
        s.ink = readInk(a.get());
        s.pressures = inkPressures(ref);
        break;
    case Type::Highlight:
        s.quads = readQuads(a.get());
        break;
    default:
        break;
    }
    return s;
}

AnnotRef restore(const PdfPage& page, const Snapshot& s) {
    AnnotRef ref;
    switch (s.type) {
    case Type::FreeText:
        ref = createFreeText(page, s.rect, s.contents);
        setTextStyle(ref, s.fontSize, s.textColor.isEmpty() ? Color{0} : s.textColor);
        break;
    case Type::Text: {
        MuHandle<pdf_annot> a;
        ref = create(page, PDF_ANNOT_TEXT, a);
        setRect(ref, s.rect);
        setContents(ref, s.contents);
        break;
    }
    case Type::Line:
        ref = createLine(page, s.lineStart, s.lineEnd);
        setLineEndings(ref, s.startEnding, s.endEnding);
        break;
    case Type::Ink:
        ref = createInk(page, s.ink);
        break;
    case Type::Highlight:
        ref = createHighlight(page, s.quads);
        break;
    case Type::Other:
        throw RejectedValueError("This kind of annotation cannot be recreated");
    }
    try {
        if (s.type != Type::FreeText && s.type != Type::Text)
            setContents(ref, s.contents);
        setSubject(ref, s.subject);
        setColor(ref, s.color);
        if (!s.interiorColor.isEmpty())
            setInteriorColor(ref, s.interiorColor);
        setBorderWidth(ref, s.borderWidth);
        setBorderDashes(ref, s.dashes);
        if (s.type == Type::Ink && !s.pressures.isEmpty())
            setInkPressures(ref, s.pressures);
        MuHandle<pdf_annot> a = resolve(ref);
        const float opacity = s.opacity;
        mu([&] {
            if (opacity < 1)
                pdf_set_annot_opacity(muContext(), a.get(), opacity);
            pdf_update_annot(muContext(), a.get());
        });
        drawPressureLook(a.get());
        if (!s.boxBorder.isEmpty())
            writeBoxAppearance(ref, s.boxBorder);
    } catch (...) {
        remove(ref);
        throw;
    }
    return ref;
}

} // namespace pdfAnnot
