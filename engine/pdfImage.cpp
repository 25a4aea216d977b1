/*
 * Pastes a raster image onto a PDF page, takes it off and puts it back, working directly on the
 * page's contents and resources. Inserting splits the pixels into colour and alpha, deflates and
 * stores them as objects, then sets one small stream before the page's old content and one after
 * it, the latter drawing the image. The record of a paste keeps object numbers and the resource
 * name; its `held` flag is set while the image is off the page, so removing and restoring
 * alternate. As a paste wraps whatever content it finds, several images on one page come off in
 * reverse order.
 */
#include "engineAccess.h"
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
    // The four length bytes are Qt's own; left in, they would stand where a decoder expects the
    // zlib header.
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
        // Without a mask the key stays out altogether, which PDF reads as a fully opaque image.
        if (smask)
            pdf_dict_put(ctx, d, PDF_NAME(SMask), smask);
        return d;
    }));
    pdf_obj* d = dict.get();
    // Compressed: the bytes are already deflated, the filter stays.
    return MuHandle<pdf_obj>(mu([&] { return pdf_add_stream(muContext(), doc, samples, d, 1); }));
}

// With no dictionary given, MuPDF makes one, and the 0 says the bytes are plain: no filter is
// declared for this text.
MuHandle<pdf_obj> addContentStream(pdf_document* doc, fz_buffer* text) {
    return MuHandle<pdf_obj>(
        mu([&] { return pdf_add_stream(muContext(), doc, text, nullptr, 0); }));
}

// The /XObject dictionary of the page's own resources; a page that inherits
// its resources gets a copy of its own first. Plain MuPDF calls only.
pdf_obj* imageResources(fz_context* ctx, pdf_document* doc, pdf_obj* page) {
    pdf_obj* res = pdf_dict_get(ctx, page, PDF_NAME(Resources));
    if (!res) {
        pdf_obj* inherited = pdf_dict_get_inheritable(ctx, page, PDF_NAME(Resources));
        // The copy is shallow: an /XObject dictionary inside it is still the one the parent uses,
        // so a name added there shows up on both sides. removeImage has to allow for this.
        res = inherited ? pdf_copy_dict(ctx, inherited) : pdf_new_dict(ctx, doc, 2);
        // The page takes over the reference, so `res` is only borrowed from here on.
        pdf_dict_put_drop(ctx, page, PDF_NAME(Resources), res);
    }
    pdf_obj* xobjects = pdf_dict_get(ctx, res, PDF_NAME(XObject));
    if (!pdf_is_dict(ctx, xobjects))
        xobjects = pdf_dict_put_dict(ctx, res, PDF_NAME(XObject), 2);
    return xobjects;
}

// The page's content becomes [first, old content..., last]. The old content
// runs inside q ... Q, so a transformation or colour it leaves in effect
// cannot reach what `last` draws. Plain MuPDF calls only.
void wrapContents(fz_context* ctx, pdf_document* doc, pdf_obj* page, pdf_obj* first,
                  pdf_obj* last) {
    // `old` is borrowed from the page, so the new array takes its own references to the old
    // content before /Contents is overwritten. Old content [5 0 R, 6 0 R] gives four entries, a
    // single stream three, and a page without content just the two new ones.
    pdf_obj* old = pdf_dict_get(ctx, page, PDF_NAME(Contents));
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
        pdf_dict_put(ctx, page, PDF_NAME(Contents), contents);
    }
    // The page holds its own reference once the put succeeded; this one goes either way.
    fz_always(ctx) pdf_drop_obj(ctx, contents);
    fz_catch(ctx) fz_rethrow(ctx);
}

} // namespace

PastedImage pdfEngine::insertImage(const PdfPage& handle, const QRectF& rect, const QImage& image) {
    if (!handle.isValid() || handle.engine() != this)
        throw StaleHandleError("The page for the image is no page of this document");
    if (image.isNull() || rect.width() <= 0 || rect.height() <= 0)
        throw std::invalid_argument("No image to insert");
    // This format fixes the byte order as R, G, B, A on any machine and keeps colour unmultiplied
    // by alpha, which is what an image with a separate soft mask needs.
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    const int width = rgba.width();
    const int height = rgba.height();
    QByteArray rgb(width * height * 3, Qt::Uninitialized);
    QByteArray alpha(width * height, Qt::Uninitialized);
    bool translucent = false;
    char* c = rgb.data();
    char* a = alpha.data();
    // Source rows are fetched one by one because a QImage may pad them, while the two outputs are
    // packed tightly: a 2 x 2 image fills 12 colour bytes and 4 alpha bytes.
    for (int y = 0; y < height; ++y) {
        const uchar* row = rgba.constScanLine(y);
        for (int x = 0; x < width; ++x, row += 4) {
            *c++ = char(row[0]);
            *c++ = char(row[1]);
            *c++ = char(row[2]);
            *a++ = char(row[3]);
            // One pixel below 255 is enough to require the mask; a fully opaque image is stored
            // without one.
            translucent = translucent || row[3] != 255;
        }
    }

    pdf_document* doc = EngineAccess::document(*this);
    pdf_page* page = EngineAccess::page(handle);
    MuHandle<pdf_obj> smask;
    // The mask goes in first because the colour image's dictionary refers to it.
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
    const bool ownResources = mu([&] {
        fz_context* ctx = muContext();
        // This must be read before imageResources, which may give the page a /Resources entry;
        // afterwards the two cases look alike.
        const bool own = pdf_dict_get(ctx, page->obj, PDF_NAME(Resources)) != nullptr;
        pdf_obj* xobjects = imageResources(ctx, doc, page->obj);
        // Takes the first free number: with QImg0 and QImg1 present the image becomes QImg2.
        // Overwriting a taken name would change what existing content draws.
        for (int i = 0;; ++i) {
            fz_snprintf(name, sizeof name, "QImg%d", i);
            if (!pdf_dict_gets(ctx, xobjects, name))
                break;
        }
        pdf_dict_puts(ctx, xobjects, name, imageRef);
        return own;
    });

    // The image's unit square, y up, onto the rectangle in page space.
    const fz_rect r = fz_make_rect(float(rect.left()), float(rect.top()), float(rect.right()),
                                   float(rect.bottom()));
    // The left matrix applies first, then the inverse page transform leads to the file's own
    // space. A rectangle from (10, 20) to (110, 70) gives 100 0 0 -50 10 70, so the image's bottom
    // left (0, 0) lands on (10, 70). On an unrotated page 792 high with its origin at zero the
    // result is 100 0 0 50 10 722.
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
        // The first Q closes the q of the opening stream; the second pair confines the `cm` to
        // this image, so a later paste starts from a clean state.
        fz_append_printf(ctx, after.get(), "Q\nq %g %g %g %g %g %g cm /%s Do Q\n", m.a, m.b, m.c,
                         m.d, m.e, m.f, name);
    });
    MuHandle<pdf_obj> open = addContentStream(doc, before.get());
    MuHandle<pdf_obj> close = addContentStream(doc, after.get());
    pdf_obj* first = open.get();
    pdf_obj* last = close.get();
    mu([&] { wrapContents(muContext(), doc, page->obj, first, last); });

    auto pasted = std::make_shared<engine_detail::PastedImage>();
    pasted->engine = this;
    pasted->document = EngineAccess::implOf(*this)->documentLife;
    pasted->page = handle.slot_;
    // Numbers, not object pointers, are kept: removeImage compares them with the page's content,
    // and restoreImage builds new references from them.
    pasted->openNumber = mu([&] { return pdf_to_num(muContext(), first); });
    pasted->closeNumber = mu([&] { return pdf_to_num(muContext(), last); });
    pasted->imageNumber = mu([&] { return pdf_to_num(muContext(), imageRef); });
    pasted->name = name;
    pasted->ownResources = ownResources;
    pasted->held = false; // on the page
    EngineAccess::implOf(*this)->keep(pasted);
    return PastedImage(pasted);
}

// Gives an empty handle when there is no record or its document is gone. removeImage and
// restoreImage test this page before they read the record, which may be null.
PdfPage PastedImage::page() const {
    return d_ && !d_->document.expired() ? PdfPage(d_->page) : PdfPage();
}

bool pdfEngine::removeImage(const PastedImage& image) {
    engine_detail::PastedImage* d = image.d_.get();
    const PdfPage onPage = image.page();
    if (!onPage.isValid() || onPage.engine() != this || d->held)
        return false;
    pdf_page* page = EngineAccess::page(onPage);
    const int open = d->openNumber, close = d->closeNumber;
    const char* name = d->name.c_str();
    const bool own = d->ownResources;
    pdf_document* doc = EngineAccess::document(*this);
    const bool removed = mu([&] {
        fz_context* ctx = muContext();
        pdf_obj* contents = pdf_dict_get(ctx, page->obj, PDF_NAME(Contents));
        const int n = pdf_is_array(ctx, contents) ? pdf_array_len(ctx, contents) : 0;
        // The image comes off only while its two streams are still the outermost ones. After
        // pastes A and B the array is [openB, openA, ..., closeA, closeB], so removing A first
        // returns false and changes nothing.
        if (n < 2 || pdf_to_num(ctx, pdf_array_get(ctx, contents, 0)) != open ||
            pdf_to_num(ctx, pdf_array_get(ctx, contents, n - 1)) != close)
            return false;
        // Two entries mean the page had no content before, so the key goes; three leave one entry,
        // which is put back without an array around it. Longer arrays lose their two ends: five
        // entries become three.
        if (n == 2) {
            pdf_dict_del(ctx, page->obj, PDF_NAME(Contents));
        } else if (n == 3) {
            pdf_dict_put(ctx, page->obj, PDF_NAME(Contents), pdf_array_get(ctx, contents, 1));
        } else {
            pdf_obj* inner = pdf_new_array(ctx, doc, n - 2);
            fz_try(ctx) {
                for (int i = 1; i < n - 1; ++i)
                    pdf_array_push(ctx, inner, pdf_array_get(ctx, contents, i));
                pdf_dict_put(ctx, page->obj, PDF_NAME(Contents), inner);
            }
            fz_always(ctx) pdf_drop_obj(ctx, inner);
            fz_catch(ctx) fz_rethrow(ctx);
        }
        // The name is deleted before the page's own /Resources is dropped. The /XObject dictionary
        // may be shared with the parent, where the entry would otherwise stay behind. The image
        // and its streams are not deleted, so restoreImage can find them.
        pdf_obj* res = pdf_dict_get_inheritable(ctx, page->obj, PDF_NAME(Resources));
        pdf_obj* xobjects = pdf_dict_get(ctx, res, PDF_NAME(XObject));
        if (pdf_is_dict(ctx, xobjects))
            pdf_dict_dels(ctx, xobjects, name);
        if (!own)
            pdf_dict_del(ctx, page->obj, PDF_NAME(Resources));
        return true;
    });
    d->held = removed;
    return removed;
}

bool pdfEngine::restoreImage(const PastedImage& image) {
    engine_detail::PastedImage* d = image.d_.get();
    const PdfPage onPage = image.page();
    if (!onPage.isValid() || onPage.engine() != this || !d->held)
        return false;
    pdf_page* page = EngineAccess::page(onPage);
    pdf_document* doc = EngineAccess::document(*this);
    const int nums[3] = {d->openNumber, d->closeNumber, d->imageNumber};
    MuHandle<pdf_obj> refs[3];
    for (int i = 0; i < 3; ++i) {
        const int num = nums[i];
        // An indirect reference is just a number until it is resolved, so it can be made before
        // knowing whether the object still exists.
        refs[i].reset(mu([&] { return pdf_new_indirect(muContext(), doc, num, 0); }));
    }
    // A cleanup save may have dropped them.
    const bool there = mu([&] {
        fz_context* ctx = muContext();
        const int len = pdf_xref_len(ctx, doc);
        // All three must still be streams before the page is touched; if one is gone, the page
        // stays as it is and the image stays held.
        for (int i = 0; i < 3; ++i)
            if (nums[i] <= 0 || nums[i] >= len || !pdf_is_stream(ctx, refs[i].get()))
                return false;
        return true;
    });
    if (!there)
        return false;
    const char* name = d->name.c_str();
    mu([&] {
        fz_context* ctx = muContext();
        // A page that inherits its resources gets a fresh copy here, as at the first paste, so the
        // recorded `ownResources` still holds for the next removal.
        pdf_dict_puts(ctx, imageResources(ctx, doc, page->obj), name, refs[2].get());
        wrapContents(ctx, doc, page->obj, refs[0].get(), refs[1].get());
    });
    // Cleared only after both page changes went through.
    d->held = false;
    return true;
}
