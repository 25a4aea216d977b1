#include "inkOutline.h"
#include "pdfAnnotDetail.h"
#include "pdfAppearanceDetail.h"

#include <QTransform>
#include <cmath>

// The look of a pen stroke: a filled outline whose width follows the pen
// pressure at each point. MuPDF's generated ink appearance has one width for
// the whole annotation, so the pressures are kept in the annotation and the
// outline is drawn anew after every MuPDF update of it.

namespace pdfAnnot {

using namespace detail;

namespace {

// Private entry of an Ink annotation's dictionary: the pen pressure (0..1) of
// every point, an array of arrays of numbers shaped like /InkList (one array
// per stroke, one number per point, where /InkList has an x, y pair). Other
// readers ignore it and draw /InkList with the mean width /BS /W; this
// program draws the outline from it after moves, undo, redo and reloads.
constexpr const char* PRESSURESKEY = "QuirnPressures";

// The stored pressures when they fit the ink's points, else empty.
Pressures readPressures(pdf_annot* a, const InkList& ink) {
    Pressures result;
    // Pulled out number by number: nothing with a destructor inside MuPDF's
    // error handling.
    pdf_obj* arr = mu([&] {
        fz_context* ctx = muContext();
        return pdf_dict_gets(ctx, pdf_annot_obj(ctx, a), PRESSURESKEY);
    });
    const int strokes = mu([&] { return pdf_array_len(muContext(), arr); });
    if (strokes == 0 || strokes != ink.size())
        return {};
    for (int i = 0; i < strokes; ++i) {
        pdf_obj* stroke = mu([&] { return pdf_array_get(muContext(), arr, i); });
        const int n = mu([&] { return pdf_array_len(muContext(), stroke); });
        if (n != ink[i].size())
            return {};
        QVector<float> values(n);
        float* v = values.data();
        const bool numbers = mu([&] {
            fz_context* ctx = muContext();
            for (int k = 0; k < n; ++k) {
                pdf_obj* item = pdf_array_get(ctx, stroke, k);
                if (!pdf_is_number(ctx, item))
                    return false;
                v[k] = pdf_to_real(ctx, item);
            }
            return true;
        });
        if (!numbers)
            return {};
        for (float p : values)
            if (!std::isfinite(p) || p < 0 || p > 1)
                return {};
        result << values;
    }
    return result;
}

void requireFitting(const Pressures& pressures, const InkList& ink) {
    if (pressures.size() != ink.size())
        throw RejectedValueError("Pressures need one list per ink stroke");
    for (int i = 0; i < ink.size(); ++i) {
        if (pressures[i].size() != ink[i].size())
            throw RejectedValueError("Pressures need one value per ink point");
        for (float p : pressures[i])
            if (!std::isfinite(p) || p < 0 || p > 1)
                throw RejectedValueError("Pressures lie between 0 and 1");
    }
}

// A coordinate in hundredths of a point (finer than any reader draws), without
// trailing zeros: outlines have many numbers.
QByteArray coordinate(double v) {
    QByteArray n = QByteArray::number(v, 'f', 2);
    while (n.endsWith('0'))
        n.chop(1);
    if (n.endsWith('.'))
        n.chop(1);
    return n == "-0" ? QByteArray("0") : n;
}

// The outline path as content stream operators (the fill rule is the
// non-zero one of `f`).
QByteArray pathOperators(const QPainterPath& path) {
    QByteArray s;
    s.reserve(path.elementCount() * 14);
    auto point = [&](const QPainterPath::Element& e) {
        s += coordinate(e.x);
        s += ' ';
        s += coordinate(e.y);
        s += ' ';
    };
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element& e = path.elementAt(i);
        if (e.isMoveTo()) {
            point(e);
            s += "m\n";
        } else if (e.isLineTo()) {
            point(e);
            s += "l\n";
        } else if (e.isCurveTo() && i + 2 < path.elementCount()) {
            point(e);
            point(path.elementAt(i + 1));
            point(path.elementAt(i + 2));
            s += "c\n";
            i += 2;
        }
    }
    return s;
}

} // namespace

namespace detail {

bool drawPressureLook(pdf_annot* a) {
    if (mupdfType(a) != PDF_ANNOT_INK)
        return false;
    const InkList ink = readInk(a);
    const Pressures pressures = readPressures(a, ink);
    if (pressures.isEmpty())
        return false;

    float c[4] = {0, 0, 0, 0};
    int cn = 0;
    mu([&] { pdf_annot_color(muContext(), a, &cn, c); });
    const float meanWidth = mu([&] { return pdf_annot_border(muContext(), a); });
    const float opacity = mu([&] { return pdf_annot_opacity(muContext(), a); });

    // The widths average to the mean width over all points of the annotation.
    QVector<float> all;
    for (const auto& stroke : pressures)
        all += stroke;
    const QVector<float> widths = inkOutline::widths(all, meanWidth);
    QPainterPath outline;
    outline.setFillRule(Qt::WindingFill);
    int at = 0;
    for (const auto& stroke : ink) {
        outline.addPath(inkOutline::outline(stroke, widths.mid(at, stroke.size())));
        at += stroke.size();
    }

    // Page space (rotation applied, y down) to the file's unrotated space: the
    // form draws there directly, its box is /Rect and its matrix the identity.
    pdf_page* page = mu([&] { return pdf_annot_page(muContext(), a); });
    fz_matrix ctm;
    mu([&] { pdf_page_transform(muContext(), page, nullptr, &ctm); });
    const fz_matrix inv = fz_invert_matrix(ctm);
    const QTransform toFile(inv.a, inv.b, inv.c, inv.d, inv.e, inv.f);
    // /Rect holds the outline and MuPDF's one-width stroke, so readers that
    // draw their own look from /InkList stay inside it too.
    const QRectF generated = fromFz(mu([&] { return pdf_bound_annot(muContext(), a); }));
    QRectF bounds = outline.boundingRect().adjusted(-1, -1, 1, 1);
    if (generated.isValid())
        bounds = bounds.united(generated);
    const QRectF fileBox = toFile.mapRect(bounds);
    const fz_rect box = fz_make_rect(float(fileBox.left()), float(fileBox.top()),
                                     float(fileBox.right()), float(fileBox.bottom()));

    QByteArray s = "q\n";
    if (opacity < 1)
        s += "/GS0 gs\n";
    s += cn > 0 ? colorOp(colorFrom(cn, c), false) : QByteArray("0 g");
    s += '\n';
    s += pathOperators(toFile.map(outline));
    s += "f\nQ\n";

    pdf_document* doc = page->doc;
    MuHandle<fz_buffer> plain(mu([&] {
        return fz_new_buffer_from_copied_data(
            muContext(), reinterpret_cast<const unsigned char*>(s.constData()), size_t(s.size()));
    }));
    MuHandle<fz_buffer> packed = pdfAppearance::detail::deflated(plain.get());
    // MuPDF's one-width look just made is rewritten in place rather than
    // replaced, so no orphaned stream is saved with every stroke and move.
    pdf_obj* current = normalAppearanceStream(a);
    MuHandle<pdf_obj> form(current ? mu([&] { return pdf_keep_obj(muContext(), current); })
                                   : mu([&] { return pdf_new_dict(muContext(), doc, 6); }));
    mu([&] {
        fz_context* ctx = muContext();
        pdf_obj* d = form.get();
        pdf_dict_put(ctx, d, PDF_NAME(Type), PDF_NAME(XObject));
        pdf_dict_put(ctx, d, PDF_NAME(Subtype), PDF_NAME(Form));
        pdf_dict_put_rect(ctx, d, PDF_NAME(BBox), box);
        pdf_dict_put_matrix(ctx, d, PDF_NAME(Matrix), fz_identity);
        pdf_dict_put(ctx, d, PDF_NAME(Filter), PDF_NAME(FlateDecode));
        pdf_dict_del(ctx, d, PDF_NAME(DecodeParms));
        pdf_obj* res = pdf_dict_put_dict(ctx, d, PDF_NAME(Resources), 1);
        if (opacity < 1) {
            pdf_obj* gs = pdf_dict_put_dict(ctx, res, PDF_NAME(ExtGState), 1);
            pdf_obj* gs0 = pdf_dict_puts_dict(ctx, gs, "GS0", 2);
            pdf_dict_put_real(ctx, gs0, PDF_NAME(CA), opacity);
            pdf_dict_put_real(ctx, gs0, PDF_NAME(ca), opacity);
        }
    });
    if (current)
        mu([&] { pdf_update_stream(muContext(), doc, form.get(), packed.get(), 1); });
    else
        form = MuHandle<pdf_obj>(
            mu([&] { return pdf_add_stream(muContext(), doc, packed.get(), form.get(), 1); }));
    // Written directly, not through MuPDF's setters: nothing is marked for
    // regeneration, so MuPDF keeps this look until the ink changes again.
    mu([&] {
        fz_context* ctx = muContext();
        pdf_obj* obj = pdf_annot_obj(ctx, a);
        pdf_dict_put_rect(ctx, obj, PDF_NAME(Rect), box);
        pdf_obj* ap = pdf_dict_put_dict(ctx, obj, PDF_NAME(AP), 1);
        pdf_dict_put(ctx, ap, PDF_NAME(N), form.get());
    });
    return true;
}

} // namespace detail

void setInkPressures(const AnnotRef& ref, const Pressures& pressures) {
    MuHandle<pdf_annot> a = resolve(ref);
    requireType(a.get(), PDF_ANNOT_INK, "ink list");
    if (pressures.isEmpty()) {
        mu([&] {
            fz_context* ctx = muContext();
            pdf_dict_dels(ctx, pdf_annot_obj(ctx, a.get()), PRESSURESKEY);
            pdf_dirty_annot(ctx, a.get());
        });
        return;
    }
    requireFitting(pressures, readInk(a.get()));
    pdf_document* doc = mu([&] { return pdf_annot_page(muContext(), a.get()); })->doc;
    MuHandle<pdf_obj> arr(mu([&] { return pdf_new_array(muContext(), doc, pressures.size()); }));
    for (const auto& stroke : pressures) {
        const int n = stroke.size();
        const float* v = stroke.constData();
        mu([&] {
            fz_context* ctx = muContext();
            pdf_obj* values = pdf_array_push_array(ctx, arr.get(), n);
            // Thousandths: finer than the width can show, and short in the file.
            for (int k = 0; k < n; ++k)
                pdf_array_push_real(ctx, values, std::round(v[k] * 1000) / 1000);
        });
    }
    mu([&] {
        fz_context* ctx = muContext();
        pdf_dict_puts(ctx, pdf_annot_obj(ctx, a.get()), PRESSURESKEY, arr.get());
        // The next update draws the look anew.
        pdf_dirty_annot(ctx, a.get());
    });
}

Pressures inkPressures(const AnnotRef& ref) {
    MuHandle<pdf_annot> a = resolve(ref);
    if (mupdfType(a.get()) != PDF_ANNOT_INK)
        return {};
    return readPressures(a.get(), readInk(a.get()));
}

} // namespace pdfAnnot
