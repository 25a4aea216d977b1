#include "engineImpl.h"

#include <QString>

// Text search. Building MuPDF's structured text of a page (what its own search
// works on) costs several times more than reading the page's glyphs, and
// nearly every page of a search has no hit. So each page's glyphs are first
// collected as plain characters without white space; only a page whose
// characters hold the needle (also without white space) is searched by MuPDF,
// which decides. A hit by MuPDF's rules always passes the first test.

namespace {

struct GlyphCollector {
    fz_device super;
    fz_buffer* chars;
};

bool isSpace(int c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0xA0 || c == 0x2028 ||
           c == 0x2029;
}

void collect(fz_context* ctx, fz_device* dev, const fz_text* text) {
    fz_buffer* out = reinterpret_cast<GlyphCollector*>(dev)->chars;
    for (const fz_text_span* span = text->head; span; span = span->next)
        for (int i = 0; i < span->len; ++i) {
            const int c = span->items[i].ucs;
            if (c > 0 && !isSpace(c))
                fz_append_rune(ctx, out, c);
        }
}

void fillText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix, fz_colorspace*,
              const float*, float, fz_color_params) {
    collect(ctx, dev, text);
}
void strokeText(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state*,
                fz_matrix, fz_colorspace*, const float*, float, fz_color_params) {
    collect(ctx, dev, text);
}
void clipText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix, fz_rect) {
    collect(ctx, dev, text);
}
void clipStrokeText(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state*,
                    fz_matrix, fz_rect) {
    collect(ctx, dev, text);
}
void ignoreText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix) {
    collect(ctx, dev, text);
}

fz_device* newGlyphCollector(fz_context* ctx, fz_buffer* chars) {
    GlyphCollector* dev = fz_new_derived_device(ctx, GlyphCollector);
    dev->super.fill_text = fillText;
    dev->super.stroke_text = strokeText;
    dev->super.clip_text = clipText;
    dev->super.clip_stroke_text = clipStrokeText;
    dev->super.ignore_text = ignoreText;
    dev->chars = chars;
    return &dev->super;
}

QString withoutSpaces(const QString& text) {
    QString result;
    result.reserve(text.size());
    for (const QChar c : text)
        if (!isSpace(c.unicode()))
            result.append(c);
    return result;
}

// Whether the page's glyphs, without white space, hold the needle's
// characters: false rules a page out before MuPDF's costlier search. The
// reading is bounded by the render time limit.
bool glyphsMayHold(fz_page* page, int pageNumber, const QString& squeezedNeedle) {
    MuHandle<fz_buffer> chars(mu([] { return fz_new_buffer(muContext(), 4096); }));
    MuHandle<fz_device> dev(mu([&] { return newGlyphCollector(muContext(), chars.get()); }));
    fz_cookie cookie = {};
    {
        const engine_detail::RenderWatch watch(cookie, pdfEngine::renderTimeLimit());
        mu([&] {
            fz_run_page(muContext(), page, dev.get(), fz_identity, &cookie);
            fz_close_device(muContext(), dev.get());
        });
    }
    if (cookie.abort)
        throw RenderAbortedError("Page " + std::to_string(pageNumber + 1) +
                                 " took too long to read and was not searched");
    unsigned char* data = nullptr;
    const size_t size = fz_buffer_storage(muContext(), chars.get(), &data);
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    return text.toCaseFolded().contains(squeezedNeedle);
}

// MuPDF's search over the page's structured text, read as its own search
// reads it but within the render time limit.
int searchPage(fz_page* page, int pageNumber, const QString& needle, int* marks, fz_quad* quads,
               int room) {
    MuHandle<fz_stext_page> text = engine_detail::textWithinLimit(page, FZ_STEXT_DEHYPHENATE);
    if (!text)
        throw RenderAbortedError("Page " + std::to_string(pageNumber + 1) +
                                 " took too long to read and was not searched");
    const QByteArray utf8 = needle.toUtf8();
    return mu([&] {
        return fz_search_stext_page(muContext(), text.get(), utf8.constData(), marks, quads, room);
    });
}

} // namespace

namespace engine_detail {

MuHandle<fz_stext_page> textWithinLimit(fz_page* page, int flags) {
    const fz_rect bounds = mu([&] { return fz_bound_page(muContext(), page); });
    MuHandle<fz_stext_page> text(mu([&] { return fz_new_stext_page(muContext(), bounds); }));
    fz_stext_options options = {};
    options.flags = flags;
    MuHandle<fz_device> dev(
        mu([&] { return fz_new_stext_device(muContext(), text.get(), &options); }));
    fz_cookie cookie = {};
    {
        const RenderWatch watch(cookie, pdfEngine::renderTimeLimit());
        mu([&] {
            fz_run_page(muContext(), page, dev.get(), fz_identity, &cookie);
            fz_close_device(muContext(), dev.get());
        });
    }
    if (cookie.abort)
        return MuHandle<fz_stext_page>();
    return text;
}

} // namespace engine_detail

bool pdfEngine::pageContainsText(int pageNumber, const QString& needle) {
    fz_page* page = d_->loadPage(pageNumber);
    const QString squeezed = withoutSpaces(needle).toCaseFolded();
    if (squeezed.isEmpty() || !glyphsMayHold(page, pageNumber, squeezed))
        return false;
    fz_quad hit;
    return searchPage(page, pageNumber, needle, nullptr, &hit, 1) > 0;
}

std::vector<QVector<QRectF>> pdfEngine::textHits(int pageNumber, const QString& needle,
                                                 int maxHits) {
    fz_page* page = d_->loadPage(pageNumber);
    const QString squeezed = withoutSpaces(needle).toCaseFolded();
    if (squeezed.isEmpty() || maxHits <= 0 || !glyphsMayHold(page, pageNumber, squeezed))
        return {};
    // A hit has one quad per line it spans: room for two each. A hit cut
    // short by the room left keeps the parts found.
    const int room = maxHits * 2;
    std::vector<fz_quad> quads(static_cast<size_t>(room));
    std::vector<int> starts(static_cast<size_t>(room));
    fz_quad* q = quads.data();
    int* s = starts.data();
    const int count = searchPage(page, pageNumber, needle, s, q, room);
    std::vector<QVector<QRectF>> hits;
    for (int i = 0; i < count; ++i) {
        if (starts[size_t(i)] || hits.empty()) {
            if (int(hits.size()) == maxHits)
                break;
            hits.emplace_back();
        }
        const fz_rect r = fz_rect_from_quad(quads[size_t(i)]);
        hits.back() << QRectF(QPointF(r.x0, r.y0), QPointF(r.x1, r.y1));
    }
    return hits;
}
