#include "pdfAnnotDetail.h"

#include <QList>
#include <cmath>
#include <limits>

// The text box's own appearance: MuPDF's generated FreeText appearance
// strokes the border in the text colour, takes /C as the fill and ignores
// dashes.

namespace pdfAnnot {

using namespace detail;

namespace {

// Key of the box look's border colour in its appearance stream, so that a
// box can be recognised (and recreated) after a reload.
constexpr const char* BOXBORDERKEY = "QuirnBoxBorder";

Color readBoxBorder(pdf_annot* a) {
    float c[4] = {0, 0, 0, 0};
    const int n = mu([&] {
        fz_context* ctx = muContext();
        pdf_obj* ap = pdf_dict_getp(ctx, pdf_annot_obj(ctx, a), "AP/N");
        pdf_obj* arr = pdf_dict_gets(ctx, ap, BOXBORDERKEY);
        int count = pdf_array_len(ctx, arr);
        if (count > 4)
            count = 0;
        for (int i = 0; i < count; ++i)
            c[i] = pdf_array_get_real(ctx, arr, i);
        return count;
    });
    return colorFrom(n, c);
}

// Widths of the WinAnsi codes of Helvetica at size 1.
const float* helveticaWidths() {
    static float widths[256];
    static bool ready = false;
    if (!ready) {
        float* w = widths;
        mu([&] {
            fz_context* ctx = muContext();
            fz_font* font = fz_new_base14_font(ctx, "Helvetica");
            for (int c = 0; c < 256; ++c) {
                const int u = fz_unicode_from_windows_1252[c];
                w[c] = u ? fz_advance_glyph(ctx, font, fz_encode_character(ctx, font, u), 0) : 0;
            }
            fz_drop_font(ctx, font);
        });
        ready = true;
    }
    return widths;
}

QByteArray toWinAnsi(const QString& text) {
    QByteArray result;
    for (const uint u : text.toUcs4()) {
        const int c = fz_windows_1252_from_unicode(int(u));
        result += char(c > 0 ? c : '?');
    }
    return result;
}

// Lines of the text wrapped at word boundaries (a word longer than a line is
// broken between characters), at most `maxLines` of them: what lies below the
// box is cut anyway. One pass over the text, whatever the box and size.
QList<QByteArray> wrap(const QString& text, float size, float width, int maxLines) {
    const float* w = helveticaWidths();
    // Widths are summed at size 1 and scaled for the comparison, left to right.
    auto fits = [&](float sum) { return sum * size <= width; };
    QList<QByteArray> lines;
    for (const QString& paragraph : text.split('\n')) {
        if (lines.size() >= maxLines)
            break;
        QByteArray line;
        float lineSum = 0;
        for (const QString& word : paragraph.split(' ')) {
            const QByteArray codes = toWinAnsi(word);
            float candidate = lineSum;
            if (!line.isEmpty())
                candidate += w[static_cast<unsigned char>(' ')];
            for (const char c : codes)
                candidate += w[static_cast<unsigned char>(c)];
            if (fits(candidate) || line.isEmpty()) {
                if (!line.isEmpty())
                    line += ' ';
                line += codes;
                lineSum = candidate;
            } else {
                lines << line;
                line = codes;
                lineSum = 0;
                for (const char c : codes)
                    lineSum += w[static_cast<unsigned char>(c)];
            }
            if (line.size() > 1 && !fits(lineSum)) {
                // Pieces as long as fit (at least one character, never the
                // last one), each measured once.
                int start = 0;
                while (line.size() - start > 1 && !fits(lineSum) && lines.size() < maxLines) {
                    int end = start + 1;
                    float piece = w[static_cast<unsigned char>(line[start])];
                    float next = piece;
                    while (end < line.size() - 1 &&
                           fits(next = piece + w[static_cast<unsigned char>(line[end])])) {
                        piece = next;
                        ++end;
                    }
                    lines << line.mid(start, end - start);
                    start = end;
                    lineSum = 0;
                    for (int i = start; i < line.size() && fits(lineSum); ++i)
                        lineSum += w[static_cast<unsigned char>(line[i])];
                }
                line = line.mid(start);
            }
            if (lines.size() >= maxLines)
                break;
        }
        lines << line;
    }
    while (lines.size() > maxLines)
        lines.removeLast();
    return lines;
}

QByteArray escapeString(const QByteArray& s) {
    QByteArray out;
    for (const char c : s) {
        if (c == '(' || c == ')' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

} // namespace

// ---------------------------------------------------------------- box look

void writeBoxAppearance(const AnnotRef& ref, const Color& border) {
    requireColor(border);
    if (border.isEmpty())
        throw RejectedValueError("A box border needs a colour");
    MuHandle<pdf_annot> a = resolve(ref);
    requireType(a.get(), PDF_ANNOT_FREE_TEXT, "box look");
    // Our look from before is rewritten in place, the regeneration it would
    // have needed is cancelled: MuPDF's would add a new stream and font with
    // every edit and leave the old ones unused in the file. A box without
    // our look gets MuPDF's first, so no pending regeneration replaces ours later.
    pdf_obj* previous = normalAppearanceStream(a.get());
    if (previous && mu([&] { return pdf_dict_gets(muContext(), previous, BOXBORDERKEY); }))
        mu([&] { pdf_set_annot_resynthesised(muContext(), a.get()); });
    else
        mu([&] { pdf_update_annot(muContext(), a.get()); });

    const QRectF box = fromFz(mu([&] { return pdf_bound_annot(muContext(), a.get()); }));
    const QString text =
        QString::fromUtf8(mu([&] { return pdf_annot_contents(muContext(), a.get()); }));
    float fill[4] = {0, 0, 0, 0}, ink[4] = {0, 0, 0, 0};
    int fillN = 0, inkN = 0;
    float size = 12;
    mu([&] {
        const char* font = nullptr;
        pdf_annot_color(muContext(), a.get(), &fillN, fill);
        pdf_annot_default_appearance(muContext(), a.get(), &font, &size, &inkN, ink);
    });
    const float width = mu([&] { return pdf_annot_border(muContext(), a.get()); });
    const QVector<float> dashes = borderDashes(ref);

    const double w = box.width(), h = box.height();
    QByteArray s = "q\n";
    if (fillN > 0)
        s += colorOp(colorFrom(fillN, fill), false) + "\n0 0 " + pdfNumber(w) + ' ' + pdfNumber(h) +
             " re f\n";
    if (width > 0) {
        s += colorOp(border, true) + '\n' + pdfNumber(width) + " w\n[";
        for (float d : dashes)
            s += pdfNumber(d) + ' ';
        s += "] 0 d\n" + pdfNumber(width / 2) + ' ' + pdfNumber(width / 2) + ' ' +
             pdfNumber(w - width) + ' ' + pdfNumber(h - width) + " re S\n";
    }
    s += "Q\n";
    // Text inside the border; what does not fit is cut, never drawn outside.
    const double inset = std::max<double>(width, 1) + size / 12.0;
    const double leading = size * 14.0 / 12.0;
    const double ascent = 0.718 * size, descent = 0.207 * size;
    // Lines whose top is below the box are never seen.
    const double shown = std::floor(h / leading) + 2;
    const int maxLines = int(std::min(shown, double(std::numeric_limits<int>::max() / 2)));
    const QList<QByteArray> lines = wrap(text, size, float(w - 2 * inset), std::max(maxLines, 1));
    s += "q\n0 0 " + pdfNumber(w) + ' ' + pdfNumber(h) + " re W n\nBT\n/Helv " + pdfNumber(size) +
         " Tf\n" + (inkN > 0 ? colorOp(colorFrom(inkN, ink), false) : "0 g") + '\n';
    double y = h - (leading - ascent - descent) / 2 - ascent;
    for (const QByteArray& line : lines) {
        s += "1 0 0 1 " + pdfNumber(inset) + ' ' + pdfNumber(y) + " Tm (" + escapeString(line) +
             ") Tj\n";
        y -= leading;
    }
    s += "ET\nQ\n";

    pdf_page* page = mu([&] { return pdf_annot_page(muContext(), a.get()); });
    const fz_matrix matrix = mu([&] {
        fz_rect mediabox;
        fz_matrix ctm;
        pdf_page_transform(muContext(), page, &mediabox, &ctm);
        ctm.e = ctm.f = 0;
        // Form space has y up and the page's display orientation.
        return fz_concat(fz_scale(1, -1), fz_invert_matrix(ctm));
    });
    struct FontHolder {
        fz_font* font = nullptr;
        ~FontHolder() {
            if (font)
                fz_drop_font(muContext(), font);
        }
    } helvetica;
    helvetica.font = mu([&] { return fz_new_base14_font(muContext(), "Helvetica"); });
    pdf_document* doc = page->doc;
    MuHandle<pdf_obj> res(mu([&] { return pdf_new_dict(muContext(), doc, 1); }));
    pdf_obj* current = normalAppearanceStream(a.get());
    // The font the look already uses, or MuPDF's (shared within one session).
    pdf_obj* usedFont = mu([&] {
        fz_context* ctx = muContext();
        pdf_obj* f = pdf_dict_getp(ctx, current, "Resources/Font/Helv");
        return pdf_is_indirect(ctx, f) &&
                       !strcmp(pdf_to_name(ctx, pdf_dict_get(ctx, f, PDF_NAME(BaseFont))),
                               "Helvetica")
                   ? f
                   : nullptr;
    });
    MuHandle<pdf_obj> fontRef(mu([&] {
        return usedFont ? pdf_keep_obj(muContext(), usedFont)
                        : pdf_add_simple_font(muContext(), doc, helvetica.font,
                                              PDF_SIMPLE_ENCODING_LATIN);
    }));
    MuHandle<fz_buffer> buf(mu([&] {
        return fz_new_buffer_from_copied_data(
            muContext(), reinterpret_cast<const unsigned char*>(s.constData()), size_t(s.size()));
    }));
    const fz_rect bbox = fz_make_rect(0, 0, float(w), float(h));
    mu([&] {
        pdf_obj* fonts = pdf_dict_put_dict(muContext(), res.get(), PDF_NAME(Font), 1);
        pdf_dict_puts(muContext(), fonts, "Helv", fontRef.get());
    });
    MuHandle<pdf_obj> xobj(current ? mu([&] {
        pdf_update_xobject(muContext(), doc, current, bbox, matrix, res.get(), buf.get());
        return pdf_keep_obj(muContext(), current);
    })
                                   : mu([&] {
                                         return pdf_new_xobject(muContext(), doc, bbox, matrix,
                                                                res.get(), buf.get());
                                     }));
    MuHandle<pdf_obj> mark(mu([&] { return pdf_new_array(muContext(), doc, 4); }));
    for (float c : border)
        mu([&] { pdf_array_push_real(muContext(), mark.get(), c); });
    mu([&] {
        fz_context* ctx = muContext();
        pdf_dict_puts(ctx, xobj.get(), BOXBORDERKEY, mark.get());
        pdf_obj* ap = pdf_dict_put_dict(ctx, pdf_annot_obj(ctx, a.get()), PDF_NAME(AP), 1);
        pdf_dict_put(ctx, ap, PDF_NAME(N), xobj.get());
    });
    touch(a.get());
}

Color boxBorder(const AnnotRef& ref) {
    return readBoxBorder(resolve(ref).get());
}

} // namespace pdfAnnot
