/*
 * Gives an annotation a custom look taken from the first page of a small PDF, and keeps boolean
 * flags in the annotation's dictionary. setFromPdf joins and deflates the page's content, copies
 * its resources into the target document, wraps both in a form marked with OWNLOOKKEY and passes
 * it to attachOwnLook, which fits it to the annotation's rectangle. To carry such a look through a
 * change of geometry, call takeOwnLook before MuPDF regenerates the appearance and attachOwnLook
 * once the new rectangle is set. The marker is what tells these forms from generated ones.
 */
#include "pdfAppearance.h"

#include "engineAccess.h"
#include "engineImpl.h"
#include "pdfAppearanceDetail.h"

#include <stdexcept>

namespace {

// Marks the form of an appearance made here, so that changes of the
// annotation's geometry keep it (see pdfAppearanceDetail.h).
constexpr const char* OWNLOOKKEY = "QuirnOwnLook";

// Form space (the form's box, y up) onto the annotation's rectangle in page
// space (y down), then into the file's unrotated space: the transformed box
// is /Rect itself, so readers draw it unscaled and upright.
fz_matrix fitMatrix(pdf_annot* a, const fz_rect& box) {
    const fz_rect r = mu([&] { return pdf_bound_annot(muContext(), a); });
    pdf_page* page = mu([&] { return pdf_annot_page(muContext(), a); });
    fz_matrix pageCtm;
    mu([&] { pdf_page_transform(muContext(), page, nullptr, &pageCtm); });
    // Divides by the size of the box, so it must not be empty; both callers check that first.
    const float sx = (r.x1 - r.x0) / (box.x1 - box.x0);
    const float sy = (r.y1 - r.y0) / (box.y1 - box.y0);
    // The negative y scale flips the form. With box (0, 0, 100, 50) and r (10, 20, 210, 120), both
    // scales are 2 and the offsets are 10 and 120: the form's top left (0, 50) lands on (10, 20),
    // its bottom left (0, 0) on (10, 120).
    const fz_matrix toPage = fz_make_matrix(sx, 0, 0, -sy, r.x0 - box.x0 * sx, r.y0 + box.y1 * sy);
    // fz_concat applies its left matrix first. The inverse page transform then undoes the page's
    // rotation and flip.
    return fz_concat(toPage, fz_invert_matrix(pageCtm));
}

MuHandle<pdf_annot> liveAnnot(const AnnotRef& ref) {
    MuHandle<pdf_annot> a = EngineAccess::annot(ref);
    if (!a)
        throw StaleHandleError("Annotation reference no longer refers to an annotation");
    return a;
}

// The page's content streams, decoded and joined.
MuHandle<fz_buffer> pageContents(pdf_obj* pageObj) {
    MuHandle<fz_buffer> all(mu([] { return fz_new_buffer(muContext(), 4096); }));
    pdf_obj* contents = mu([&] { return pdf_dict_get(muContext(), pageObj, PDF_NAME(Contents)); });
    const bool isArray = mu([&] { return pdf_is_array(muContext(), contents); });
    // /Contents may be one stream or an array of them. A missing entry counts as one item that is
    // no stream, so it is skipped and the buffer stays empty.
    const int n = isArray ? mu([&] { return pdf_array_len(muContext(), contents); }) : 1;
    for (int i = 0; i < n; ++i) {
        pdf_obj* item =
            isArray ? mu([&] { return pdf_array_get(muContext(), contents, i); }) : contents;
        if (!mu([&] { return pdf_is_stream(muContext(), item); }))
            continue;
        MuHandle<fz_buffer> part(mu([&] { return pdf_load_stream(muContext(), item); }));
        mu([&] {
            fz_append_buffer(muContext(), all.get(), part.get());
            // The break keeps tokens apart where two streams meet: "q" followed by "1 0 0 1" would
            // otherwise read as "q1".
            fz_append_byte(muContext(), all.get(), '\n');
        });
    }
    return all;
}

} // namespace

namespace pdfAppearance {

void setFromPdf(const AnnotRef& ref, const QByteArray& onePagePdf) {
    MuHandle<pdf_annot> annot = liveAnnot(ref);
    pdf_document* doc = EngineAccess::document(*ref.page().engine());

    // MuPDF gets its own copy, so the opened document does not depend on the caller's array.
    MuHandle<fz_buffer> bytes(mu([&] {
        return fz_new_buffer_from_copied_data(
            muContext(), reinterpret_cast<const unsigned char*>(onePagePdf.constData()),
            size_t(onePagePdf.size()));
    }));
    MuHandle<pdf_document> src = openFromBytes(bytes.get());
    if (mu([&] { return pdf_count_pages(muContext(), src.get()); }) < 1)
        throw std::runtime_error("The appearance has no page");
    pdf_obj* pageObj = mu([&] { return pdf_lookup_page_obj(muContext(), src.get(), 0); });
    const fz_rect box = mu([&] {
        fz_context* ctx = muContext();
        // MediaBox, like Resources below, may stand on a parent node of the page tree instead of
        // on the page. A missing one gives an empty rectangle and is rejected next.
        return pdf_to_rect(ctx, pdf_dict_get_inheritable(ctx, pageObj, PDF_NAME(MediaBox)));
    });
    if (fz_is_empty_rect(box))
        throw std::runtime_error("The appearance's page has no size");

    MuHandle<fz_buffer> contents = pageContents(pageObj);
    MuHandle<fz_buffer> packed = detail::deflated(contents.get());
    pdf_obj* srcResources =
        mu([&] { return pdf_dict_get_inheritable(muContext(), pageObj, PDF_NAME(Resources)); });
    // One deep copy, so objects shared inside the resources stay shared.
    MuHandle<pdf_obj> resources(
        srcResources ? mu([&] { return pdf_graft_object(muContext(), doc, srcResources); })
                     : mu([&] { return pdf_new_dict(muContext(), doc, 1); }));

    pdf_annot* a = annot.get();
    const fz_matrix matrix = fitMatrix(a, box);

    MuHandle<pdf_obj> dict(mu([&] { return pdf_new_dict(muContext(), doc, 6); }));
    mu([&] {
        fz_context* ctx = muContext();
        pdf_obj* d = dict.get();
        pdf_dict_put(ctx, d, PDF_NAME(Type), PDF_NAME(XObject));
        pdf_dict_put(ctx, d, PDF_NAME(Subtype), PDF_NAME(Form));
        pdf_dict_put_rect(ctx, d, PDF_NAME(BBox), box);
        pdf_dict_put_matrix(ctx, d, PDF_NAME(Matrix), matrix);
        pdf_dict_put(ctx, d, PDF_NAME(Resources), resources.get());
        pdf_dict_put(ctx, d, PDF_NAME(Filter), PDF_NAME(FlateDecode));
        pdf_dict_puts(ctx, d, OWNLOOKKEY, PDF_TRUE);
    });
    // The final 1 says that the data is already compressed, which matches the /Filter entry above.
    // The two must agree, or readers would decode the stream wrongly.
    MuHandle<pdf_obj> form(
        mu([&] { return pdf_add_stream(muContext(), doc, packed.get(), dict.get(), 1); }));
    detail::attachOwnLook(a, form.get());
}

// Switching off deletes the key instead of storing false; privateFlag reads a missing key as
// false, so both states round-trip.
void setPrivateFlag(const AnnotRef& ref, const QString& key, bool on) {
    MuHandle<pdf_annot> annot = liveAnnot(ref);
    const QByteArray name = key.toUtf8();
    const char* k = name.constData();
    pdf_annot* a = annot.get();
    mu([&] {
        fz_context* ctx = muContext();
        if (on)
            pdf_dict_puts(ctx, pdf_annot_obj(ctx, a), k, PDF_TRUE);
        else
            pdf_dict_dels(ctx, pdf_annot_obj(ctx, a), k);
    });
}

bool privateFlag(const AnnotRef& ref, const QString& key) {
    MuHandle<pdf_annot> annot = liveAnnot(ref);
    const QByteArray name = key.toUtf8();
    const char* k = name.constData();
    pdf_annot* a = annot.get();
    return mu([&] {
        fz_context* ctx = muContext();
        return pdf_to_bool(ctx, pdf_dict_gets(ctx, pdf_annot_obj(ctx, a), k));
    });
}

namespace detail {

// Deflated copy of a buffer.
MuHandle<fz_buffer> deflated(fz_buffer* plain) {
    // Filled in by the first call and read by the second, so the two must stay in this order.
    size_t length = 0;
    unsigned char* data = mu([&] {
        return fz_new_deflated_data_from_buffer(muContext(), &length, plain, FZ_DEFLATE_DEFAULT);
    });
    // The buffer takes over the data block, so it is not freed here.
    return MuHandle<fz_buffer>(
        mu([&] { return fz_new_buffer_from_data(muContext(), data, length); }));
}

// Detaches a look made here and hands it to the caller. Any other appearance gives an empty handle
// and stays in place.
MuHandle<pdf_obj> takeOwnLook(pdf_annot* a) {
    pdf_obj* form = mu([&] {
        fz_context* ctx = muContext();
        pdf_obj* n = pdf_dict_getp(ctx, pdf_annot_obj(ctx, a), "AP/N");
        // The extra reference keeps the form alive once /AP, which refers to it, is deleted below.
        return pdf_to_bool(ctx, pdf_dict_gets(ctx, n, OWNLOOKKEY)) ? pdf_keep_obj(ctx, n) : nullptr;
    });
    MuHandle<pdf_obj> kept(form);
    // MuPDF regenerates into the existing form; it must make a new one.
    if (kept)
        mu([&] { pdf_dict_del(muContext(), pdf_annot_obj(muContext(), a), PDF_NAME(AP)); });
    return kept;
}

// The annotation must already have its final rectangle, because the matrix is worked out from it.
void attachOwnLook(pdf_annot* a, pdf_obj* form) {
    // The box is read from the form itself, so this works for a new form and for one returned by
    // takeOwnLook.
    const fz_rect box = mu([&] { return pdf_dict_get_rect(muContext(), form, PDF_NAME(BBox)); });
    if (fz_is_empty_rect(box))
        throw std::runtime_error("The appearance has no size");
    const fz_matrix matrix = fitMatrix(a, box);
    mu([&] {
        fz_context* ctx = muContext();
        // Overwrites the earlier matrix, which fits only the rectangle the annotation had at that
        // time.
        pdf_dict_put_matrix(ctx, form, PDF_NAME(Matrix), matrix);
        // A fresh /AP: no rollover or down appearance of the old look survives.
        pdf_obj* ap = pdf_dict_put_dict(ctx, pdf_annot_obj(ctx, a), PDF_NAME(AP), 1);
        pdf_dict_put(ctx, ap, PDF_NAME(N), form);
        // Pending property changes would otherwise replace it with a
        // generated appearance at the next update.
        pdf_set_annot_resynthesised(ctx, a);
        pdf_update_annot(ctx, a);
    });
}

} // namespace detail

} // namespace pdfAppearance
