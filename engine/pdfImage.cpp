#include "engineImpl.h"

#include <QByteArray>
#include <QImage>
#include <stdexcept>

// Images pasted into page content. MuPDF's own image objects keep raw pixels
// until a save compresses them, and incremental saves never do: the pixels
// are deflated here and stored as they are, with a soft mask for alpha.

namespace {

// Deflated bytes as a MuPDF buffer (zlib format, which FlateDecode reads).
MuHandle<fz_buffer> deflated(const QByteArray& raw) {
    const QByteArray packed = qCompress(raw).mid(4); // qCompress prefixes the length
    const auto* data = reinterpret_cast<const unsigned char*>(packed.constData());
    const size_t size = size_t(packed.size());
    return MuHandle<fz_buffer>(
        mu([&] { return fz_new_buffer_from_copied_data(muContext(), data, size); }));
}

// A new image XObject holding `samples` (deflated), owned reference.
MuHandle<pdf_obj> addImageObject(pdf_document* doc, int width, int height, bool gray,
                                 fz_buffer* samples, pdf_obj* smask) {
    MuHandle<pdf_obj> dict(mu([&] {
        fz_context* ctx = muContext();
        pdf_obj* d = pdf_new_dict(ctx, doc, 8);
        pdf_dict_put(ctx, d, PDF_NAME(Type), PDF_NAME(XObject));
        pdf_dict_put(ctx, d, PDF_NAME(Subtype), PDF_NAME(Image));
        pdf_dict_put_int(ctx, d, PDF_NAME(Width), width);
        pdf_dict_put_int(ctx, d, PDF_NAME(Height), height);
        pdf_dict_put(ctx, d, PDF_NAME(ColorSpace),
                     gray ? PDF_NAME(DeviceGray) : PDF_NAME(DeviceRGB));
        pdf_dict_put_int(ctx, d, PDF_NAME(BitsPerComponent), 8);
        pdf_dict_put(ctx, d, PDF_NAME(Filter), PDF_NAME(FlateDecode));
        if (smask)
            pdf_dict_put(ctx, d, PDF_NAME(SMask), smask);
        return d;
    }));
    pdf_obj* d = dict.get();
    // Compressed: the bytes are already deflated, the filter stays.
    return MuHandle<pdf_obj>(mu([&] { return pdf_add_stream(muContext(), doc, samples, d, 1); }));
}

MuHandle<pdf_obj> addContentStream(pdf_document* doc, fz_buffer* text) {
    return MuHandle<pdf_obj>(
        mu([&] { return pdf_add_stream(muContext(), doc, text, nullptr, 0); }));
}

} // namespace

void pdfEngine::insertImage(const PdfPage& handle, const QRectF& rect, const QImage& image) {
    if (!handle.isValid() || handle.engine() != this)
        throw StaleHandleError("The page for the image is no page of this document");
    if (image.isNull() || rect.width() <= 0 || rect.height() <= 0)
        throw std::invalid_argument("No image to insert");
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    const int width = rgba.width();
    const int height = rgba.height();
    QByteArray rgb(width * height * 3, Qt::Uninitialized);
    QByteArray alpha(width * height, Qt::Uninitialized);
    bool translucent = false;
    char* c = rgb.data();
    char* a = alpha.data();
    for (int y = 0; y < height; ++y) {
        const uchar* row = rgba.constScanLine(y);
        for (int x = 0; x < width; ++x, row += 4) {
            *c++ = char(row[0]);
            *c++ = char(row[1]);
            *c++ = char(row[2]);
            *a++ = char(row[3]);
            translucent = translucent || row[3] != 255;
        }
    }

    pdf_document* doc = EngineAccess::document(*this);
    pdf_page* page = EngineAccess::page(handle);
    MuHandle<pdf_obj> smask;
    if (translucent) {
        MuHandle<fz_buffer> alphaBytes = deflated(alpha);
        smask = addImageObject(doc, width, height, true, alphaBytes.get(), nullptr);
    }
    MuHandle<fz_buffer> rgbBytes = deflated(rgb);
    MuHandle<pdf_obj> xobject =
        addImageObject(doc, width, height, false, rgbBytes.get(), smask.get());

    // The page gets resources of its own when it inherits them; the name is
    // new in whatever dictionary it ends up in.
    char name[32];
    pdf_obj* imageRef = xobject.get();
    mu([&] {
        fz_context* ctx = muContext();
        pdf_obj* res = pdf_dict_get(ctx, page->obj, PDF_NAME(Resources));
        if (!res) {
            pdf_obj* inherited = pdf_dict_get_inheritable(ctx, page->obj, PDF_NAME(Resources));
            res = inherited ? pdf_copy_dict(ctx, inherited) : pdf_new_dict(ctx, doc, 2);
            pdf_dict_put_drop(ctx, page->obj, PDF_NAME(Resources), res);
        }
        pdf_obj* xobjects = pdf_dict_get(ctx, res, PDF_NAME(XObject));
        if (!pdf_is_dict(ctx, xobjects))
            xobjects = pdf_dict_put_dict(ctx, res, PDF_NAME(XObject), 2);
        for (int i = 0;; ++i) {
            fz_snprintf(name, sizeof name, "QImg%d", i);
            if (!pdf_dict_gets(ctx, xobjects, name))
                break;
        }
        pdf_dict_puts(ctx, xobjects, name, imageRef);
    });

    // The image's unit square, y up, onto the rectangle in page space.
    const fz_rect r = fz_make_rect(float(rect.left()), float(rect.top()), float(rect.right()),
                                   float(rect.bottom()));
    const fz_matrix m = mu([&] {
        fz_rect box;
        fz_matrix ctm;
        pdf_page_transform(muContext(), page, &box, &ctm);
        return fz_concat(fz_make_matrix(r.x1 - r.x0, 0, 0, -(r.y1 - r.y0), r.x0, r.y1),
                         fz_invert_matrix(ctm));
    });
    MuHandle<fz_buffer> before(mu([] { return fz_new_buffer(muContext(), 8); }));
    MuHandle<fz_buffer> after(mu([] { return fz_new_buffer(muContext(), 128); }));
    mu([&] {
        fz_context* ctx = muContext();
        fz_append_string(ctx, before.get(), "q\n");
        fz_append_printf(ctx, after.get(), "Q\nq %g %g %g %g %g %g cm /%s Do Q\n", m.a, m.b, m.c,
                         m.d, m.e, m.f, name);
    });
    // The old content runs inside q ... Q, so a transformation or colour it
    // leaves in effect cannot reach the image.
    MuHandle<pdf_obj> open = addContentStream(doc, before.get());
    MuHandle<pdf_obj> close = addContentStream(doc, after.get());
    pdf_obj* first = open.get();
    pdf_obj* last = close.get();
    mu([&] {
        fz_context* ctx = muContext();
        pdf_obj* old = pdf_dict_get(ctx, page->obj, PDF_NAME(Contents));
        pdf_obj* contents = pdf_new_array(ctx, doc, 3);
        fz_try(ctx) {
            pdf_array_push(ctx, contents, first);
            if (pdf_is_array(ctx, old)) {
                const int n = pdf_array_len(ctx, old);
                for (int i = 0; i < n; ++i)
                    pdf_array_push(ctx, contents, pdf_array_get(ctx, old, i));
            } else if (old) {
                pdf_array_push(ctx, contents, old);
            }
            pdf_array_push(ctx, contents, last);
            pdf_dict_put(ctx, page->obj, PDF_NAME(Contents), contents);
        }
        fz_always(ctx) pdf_drop_obj(ctx, contents);
        fz_catch(ctx) fz_rethrow(ctx);
    });
}
