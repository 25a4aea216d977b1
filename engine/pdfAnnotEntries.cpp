// Reading and writing an annotation's entries.

#include "pdfAnnot.h"

#include "pdfAnnotDetail.h"

#include <cmath>

namespace pdfAnnot {

using namespace detail;

// The temporary handle lives until the end of the full expression, so the raw pointer stays valid
// during the call.
Type type(const AnnotRef& ref) {
    return typeFrom(mupdfType(resolve(ref).get()));
}

// Reads the name from the file rather than from Type, so annotations that type() reports as Other
// can still be told apart, for instance "Square" and "Circle".
QString typeName(const AnnotRef& ref) {
    MuHandle<pdf_annot> a = resolve(ref);
    const char* name = mu([&] {
        fz_context* ctx = muContext();
        return pdf_to_name(ctx, pdf_dict_get(ctx, pdf_annot_obj(ctx, a.get()), PDF_NAME(Subtype)));
    });
    return QString::fromLatin1(name);
}

// MuPDF returns the box in page space, with y pointing down and the page's rotation applied, not
// the raw /Rect numbers.
QRectF rect(const AnnotRef& ref) {
    MuHandle<pdf_annot> a = resolve(ref);
    return fromFz(mu([&] { return pdf_bound_annot(muContext(), a.get()); }));
}

void setRect(const AnnotRef& ref, const QRectF& rect) {
    requireFinite(rect);
    MuHandle<pdf_annot> a = resolve(ref);
    const int t = mupdfType(a.get());
    // These types get their /Rect from their line, ink, quad or vertex data. A box written on its
    // own would disagree with the points that are drawn, so callers must change the geometry
    // instead.
    if (t == PDF_ANNOT_LINE || t == PDF_ANNOT_INK || t == PDF_ANNOT_HIGHLIGHT ||
        t == PDF_ANNOT_UNDERLINE || t == PDF_ANNOT_STRIKE_OUT || t == PDF_ANNOT_SQUIGGLY ||
        t == PDF_ANNOT_POLYGON || t == PDF_ANNOT_POLY_LINE)
        throw RejectedValueError("The annotation's box follows its geometry");
    // The conversion also normalises, so a rectangle dragged out from right to left is accepted.
    const fz_rect r = toFz(rect);
    mu([&] { pdf_set_annot_rect(muContext(), a.get(), r); });
    touch(a.get());
}

QString contents(const AnnotRef& ref) {
    MuHandle<pdf_annot> a = resolve(ref);
    return QString::fromUtf8(mu([&] { return pdf_annot_contents(muContext(), a.get()); }));
}

void setContents(const AnnotRef& ref, const QString& text) {
    MuHandle<pdf_annot> a = resolve(ref);
    // Kept in a named variable because the call below uses a pointer into its bytes.
    const QByteArray utf8 = text.toUtf8();
    mu([&] { pdf_set_annot_contents(muContext(), a.get(), utf8.constData()); });
    touch(a.get());
}

QString subject(const AnnotRef& ref) {
    return readTextString(resolve(ref).get(), "Subj");
}

void setSubject(const AnnotRef& ref, const QString& text) {
    MuHandle<pdf_annot> a = resolve(ref);
    const QByteArray utf8 = text.toUtf8();
    mu([&] {
        fz_context* ctx = muContext();
        // The new string comes with a reference of its own; the _drop variant hands it over to the
        // dictionary, so there is nothing to release here.
        pdf_dict_puts_drop(ctx, pdf_annot_obj(ctx, a.get()), "Subj",
                           pdf_new_text_string(ctx, utf8.constData()));
    });
}

QPointF lineStart(const AnnotRef& ref) {
    MuHandle<pdf_annot> a = resolve(ref);
    requireType(a.get(), PDF_ANNOT_LINE, "line points");
    // MuPDF delivers both ends in one call; lineStart and lineEnd each keep the one they need.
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

// Both points are checked before the annotation is looked up, so a bad end point cannot leave a
// line half changed.
void setLine(const AnnotRef& ref, const QPointF& start, const QPointF& end) {
    requireFinite(start);
    requireFinite(end);
    MuHandle<pdf_annot> a = resolve(ref);
    requireType(a.get(), PDF_ANNOT_LINE, "line points");
    mu([&] { pdf_set_annot_line(muContext(), a.get(), toFz(start), toFz(end)); });
    touch(a.get());
}

LineEnding lineStartEnding(const AnnotRef& ref) {
    MuHandle<pdf_annot> a = resolve(ref);
    requireType(a.get(), PDF_ANNOT_LINE, "line endings");
    // The plain cast requires LineEnding to use the same numbers as MuPDF's pdf_line_ending.
    // setLineEndings casts the other way, so a change to either enum's order breaks reading and
    // writing alike.
    return LineEnding(mu([&] { return int(pdf_annot_line_start_style(muContext(), a.get())); }));
}

LineEnding lineEndEnding(const AnnotRef& ref) {
    MuHandle<pdf_annot> a = resolve(ref);
    requireType(a.get(), PDF_ANNOT_LINE, "line endings");
    return LineEnding(mu([&] { return int(pdf_annot_line_end_style(muContext(), a.get())); }));
}

// Both endings are written together; to change one, read the other first and pass it back in.
void setLineEndings(const AnnotRef& ref, LineEnding start, LineEnding end) {
    MuHandle<pdf_annot> a = resolve(ref);
    requireType(a.get(), PDF_ANNOT_LINE, "line endings");
    mu([&] {
        pdf_set_annot_line_ending_styles(muContext(), a.get(), pdf_line_ending(int(start)),
                                         pdf_line_ending(int(end)));
    });
    touch(a.get());
}

float borderWidth(const AnnotRef& ref) {
    MuHandle<pdf_annot> a = resolve(ref);
    return mu([&] { return pdf_annot_border(muContext(), a.get()); });
}

// Zero is allowed and means that no border is drawn. NaN has to be caught by isfinite, since NaN <
// 0 is false.
void setBorderWidth(const AnnotRef& ref, float width) {
    if (!std::isfinite(width) || width < 0)
        throw RejectedValueError("Border width is not a non-negative number");
    MuHandle<pdf_annot> a = resolve(ref);
    mu([&] { pdf_set_annot_border(muContext(), a.get(), width); });
    touch(a.get());
}

// Gives the dash lengths from the border style dictionary /BS, or an empty list when the border is
// not dashed.
QVector<float> borderDashes(const AnnotRef& ref) {
    MuHandle<pdf_annot> a = resolve(ref);
    float d[16];
    const int n = mu([&] {
        fz_context* ctx = muContext();
        pdf_obj* bs = pdf_dict_get(ctx, pdf_annot_obj(ctx, a.get()), PDF_NAME(BS));
        // The name D appears in two roles: as the value of /S it says "dashed", and as a key it
        // holds the array of lengths. An array left behind under another style is thus ignored.
        if (!pdf_name_eq(ctx, pdf_dict_get(ctx, bs, PDF_NAME(S)), PDF_NAME(D)))
            return 0;
        pdf_obj* arr = pdf_dict_get(ctx, bs, PDF_NAME(D));
        int count = pdf_array_len(ctx, arr);
        // The file may hold an array of any length, but d has room for 16. Longer patterns are
        // cut, and setBorderDashes refuses them at the same limit.
        if (count > 16)
            count = 16;
        for (int i = 0; i < count; ++i)
            d[i] = pdf_array_get_real(ctx, arr, i);
        return count;
    });
    return QVector<float>(d, d + n);
}

// An empty list makes the border solid. The lengths are checked before anything is written.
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
        // An existing /BS is reused so that its other entries, such as the width, survive. A
        // missing or malformed one is replaced by a new dictionary; 3 is only its initial
        // capacity.
        if (!pdf_is_dict(ctx, bs))
            bs = pdf_dict_put_dict(ctx, obj, PDF_NAME(BS), 3);
        if (n == 0) {
            // Key and value are both S here: the style entry is set to "solid". The old dash array
            // goes too, so no stale lengths remain.
            pdf_dict_put(ctx, bs, PDF_NAME(S), PDF_NAME(S));
            pdf_dict_del(ctx, bs, PDF_NAME(D));
        } else {
            pdf_dict_put(ctx, bs, PDF_NAME(S), PDF_NAME(D));
            pdf_obj* arr = pdf_dict_put_array(ctx, bs, PDF_NAME(D), n);
            for (int i = 0; i < n; ++i)
                pdf_array_push_real(ctx, arr, d[i]);
        }
        // These edits go straight into the dictionary, past MuPDF's own setters, so MuPDF must be
        // told that the appearance is out of date. Without this, update() could keep the old
        // border.
        pdf_dirty_annot(ctx, a.get());
    });
    touch(a.get());
}

Color color(const AnnotRef& ref) {
    MuHandle<pdf_annot> a = resolve(ref);
    float c[4] = {0, 0, 0, 0};
    int n = 0;
    // MuPDF sets n to the number of components it filled in; 0 stands for no colour and gives an
    // empty Color.
    mu([&] { pdf_annot_color(muContext(), a.get(), &n, c); });
    return colorFrom(n, c);
}

void setColor(const AnnotRef& ref, const Color& color) {
    requireColor(color);
    MuHandle<pdf_annot> a = resolve(ref);
    const int n = color.size();
    const float* c = color.constData();
    mu([&] { pdf_set_annot_color(muContext(), a.get(), n, c); });
    touch(a.get());
}

Color interiorColor(const AnnotRef& ref) {
    MuHandle<pdf_annot> a = resolve(ref);
    float c[4] = {0, 0, 0, 0};
    const int n = mu([&] {
        int count = 0;
        // MuPDF raises an error when asked for the interior colour of a type that cannot have one.
        // Asking first turns that case into an empty colour.
        if (pdf_annot_has_interior_color(muContext(), a.get()))
            pdf_annot_interior_color(muContext(), a.get(), &count, c);
        return count;
    });
    return colorFrom(n, c);
}

void setInteriorColor(const AnnotRef& ref, const Color& color) {
    requireColor(color);
    MuHandle<pdf_annot> a = resolve(ref);
    // Unlike the getter, which answers with an empty colour, writing to a type without an interior
    // is refused.
    if (!mu([&] { return pdf_annot_has_interior_color(muContext(), a.get()); }))
        throw RejectedValueError("Annotation has no interior colour");
    const int n = color.size();
    const float* c = color.constData();
    mu([&] { pdf_set_annot_interior_color(muContext(), a.get(), n, c); });
    touch(a.get());
}

// The size is one part of the default appearance string. MuPDF parses the string as a whole, so
// font and colour need somewhere to go although they are not used.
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
    // Same parse as in fontSize, but here the component count and the values in c are kept.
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
    // Zero is refused too: in a default appearance string it means automatic sizing, not a real
    // size.
    if (!std::isfinite(size) || size <= 0)
        throw RejectedValueError("Font size is not a positive number");
    requireColor(color);
    MuHandle<pdf_annot> a = resolve(ref);
    requireType(a.get(), PDF_ANNOT_FREE_TEXT, "text style");
    const int n = color.size();
    const float* c = color.constData();
    // Font, size and colour are replaced as one. The font becomes Helvetica under its resource
    // name "Helv", whatever the annotation used before.
    mu([&] { pdf_set_annot_default_appearance(muContext(), a.get(), "Helv", size, n, c); });
    touch(a.get());
}

InkList inkList(const AnnotRef& ref) {
    MuHandle<pdf_annot> a = resolve(ref);
    requireType(a.get(), PDF_ANNOT_INK, "ink list");
    return readInk(a.get());
}

void setInkList(const AnnotRef& ref, const InkList& strokes) {
    MuHandle<pdf_annot> a = resolve(ref);
    requireType(a.get(), PDF_ANNOT_INK, "ink list");
    // setInk throws on an empty list or stroke before it writes, and then touch() is not reached,
    // so a rejected call leaves the modification date alone.
    setInk(a.get(), strokes);
    touch(a.get());
}

Quads quadPoints(const AnnotRef& ref) {
    MuHandle<pdf_annot> a = resolve(ref);
    // Several types carry quads, so this asks MuPDF about the ability instead of comparing with
    // one type as requireType does.
    if (!mu([&] { return pdf_annot_has_quad_points(muContext(), a.get()); }))
        throw RejectedValueError("Annotation has no quad points");
    return readQuads(a.get());
}

void setQuadPoints(const AnnotRef& ref, const Quads& quads) {
    MuHandle<pdf_annot> a = resolve(ref);
    if (!mu([&] { return pdf_annot_has_quad_points(muContext(), a.get()); }))
        throw RejectedValueError("Annotation has no quad points");
    setQuads(a.get(), quads);
    touch(a.get());
}

// The setters change entries; this call lets MuPDF bring the appearance into line with them, so
// run it after a group of edits.
void update(const AnnotRef& ref) {
    MuHandle<pdf_annot> a = resolve(ref);
    // A true result means that the appearance changed. An ink's pressure look may then have been
    // replaced by MuPDF's plain strokes and has to be drawn again on top of that result.
    if (mu([&] { return pdf_update_annot(muContext(), a.get()); }))
        drawPressureLook(a.get());
}

} // namespace pdfAnnot
