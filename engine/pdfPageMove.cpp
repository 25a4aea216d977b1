#include "engineImpl.h"

#include <algorithm>

namespace {

// Attributes a page may inherit from the page tree. A page that moves under
// another parent node would lose or change them, so it gets its own copies.
void ownInheritedAttributes(fz_context* ctx, pdf_obj* page) {
    pdf_obj* keys[] = {PDF_NAME(MediaBox), PDF_NAME(CropBox), PDF_NAME(Rotate),
                       PDF_NAME(Resources)};
    for (pdf_obj* key : keys) {
        if (pdf_dict_get(ctx, page, key))
            continue;
        pdf_obj* inherited = pdf_dict_get_inheritable(ctx, page, key);
        if (inherited)
            pdf_dict_put(ctx, page, key, inherited);
    }
}

} // namespace

bool pdfEngine::movePage(int from, int to) {
    Impl& d = *d_;
    const int count = pageCount();
    if (!d.doc || from < 0 || from >= count || to < 0 || to >= count)
        return false;
    if (from == to)
        return true;
    pdf_document* doc = d.doc.get();
    // MuPDF does not renumber loaded pages: drop them all first.
    d.pageCache.clear();
    MuHandle<pdf_obj> page(mu([&] {
        fz_context* ctx = muContext();
        pdf_obj* obj = pdf_keep_obj(ctx, pdf_lookup_page_obj(ctx, doc, from));
        return obj;
    }));
    pdf_obj* obj = page.get();
    mu([&] {
        fz_context* ctx = muContext();
        ownInheritedAttributes(ctx, obj);
        pdf_delete_page(ctx, doc, from);
    });
    try {
        // After the removal `to` counts among count - 1 pages; the last
        // place appends.
        mu([&] { pdf_insert_page(muContext(), doc, to == count - 1 ? -1 : to, obj); });
    } catch (...) {
        // Put the page back where it was rather than lose it.
        mu([&] { pdf_insert_page(muContext(), doc, from == count - 1 ? -1 : from, obj); });
        throw;
    }
    auto& order = d.pageSlots;
    auto moved = order[size_t(from)];
    order.erase(order.begin() + from);
    order.insert(order.begin() + to, moved);
    for (int i = std::min(from, to); i <= std::max(from, to); ++i)
        if (order[size_t(i)])
            order[size_t(i)]->number = i;
    return true;
}
