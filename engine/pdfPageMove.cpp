/*
 * Moves pages, takes them out and puts them back by unlinking the page object from the page tree
 * and inserting it again. Each operation changes MuPDF's tree first and then the engine's list of
 * page slots, where a slot's index equals its page number and empty places are allowed. Loaded
 * pages are dropped before the tree changes. A page taken out is remembered by object number
 * together with its slot, so putting it back revives the handles it had.
 */
#include "engineImpl.h"

#include <algorithm>
#include <stdexcept>

using engine_detail::PageSlot;

namespace {

// Attributes a page may inherit from the page tree. A page that moves under
// another parent node would lose or change them, so it gets its own copies.
void ownInheritedAttributes(fz_context* ctx, pdf_obj* page) {
    pdf_obj* keys[] = {PDF_NAME(MediaBox), PDF_NAME(CropBox), PDF_NAME(Rotate),
                       PDF_NAME(Resources)};
    for (pdf_obj* key : keys) {
        // The page's own value wins over an inherited one. A page without /Rotate under a parent
        // that says 90 gets its own 90.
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
    // The lookup only lends the object. The extra reference keeps it usable between its removal
    // and its insertion.
    MuHandle<pdf_obj> page(mu([&] {
        fz_context* ctx = muContext();
        pdf_obj* obj = pdf_keep_obj(ctx, pdf_lookup_page_obj(ctx, doc, from));
        return obj;
    }));
    pdf_obj* obj = page.get();
    mu([&] {
        fz_context* ctx = muContext();
        // Has to come before the removal, while the page still hangs under the parent it inherits
        // from.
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
        // The slots have not been touched yet, so they still match the restored page order.
        throw;
    }
    auto& order = d.pageSlots;
    auto moved = order[size_t(from)];
    order.erase(order.begin() + from);
    order.insert(order.begin() + to, moved);
    // Only the places between the two numbers shift. Moving page 1 to 3 among five turns 0 1 2 3 4
    // into 0 2 3 1 4, so places 1 to 3 are renumbered.
    for (int i = std::min(from, to); i <= std::max(from, to); ++i)
        if (order[size_t(i)])
            order[size_t(i)]->number = i;
    return true;
}

// ---------------------------------------------------------------- taking out

bool TakenPage::isValid() const {
    return d_ && d_->held && !d_->document.expired();
}

pdfEngine* TakenPage::engine() const {
    return isValid() ? d_->engine : nullptr;
}

TakenPage pdfEngine::takePage(const PdfPage& page) {
    if (!page.isValid() || page.engine() != this)
        throw StaleHandleError("The page to delete is no page of this document");
    Impl& d = *d_;
    const int number = page.number();
    if (pageCount() < 2)
        throw std::runtime_error("The only page of a document cannot be deleted");
    pdf_document* doc = d.doc.get();
    d.pageCache.clear();
    // A page that is no object of its own could not be found again.
    const int objectNumber = mu([&] {
        fz_context* ctx = muContext();
        pdf_obj* obj = pdf_lookup_page_obj(ctx, doc, number);
        // A direct object has no number and yields 0. The removal is then skipped, so the error
        // thrown below leaves the page tree as it was.
        const int num = pdf_is_indirect(ctx, obj) ? pdf_to_num(ctx, obj) : 0;
        if (num > 0) {
            // Put back under another parent node, it keeps its look.
            ownInheritedAttributes(ctx, obj);
            pdf_delete_page(ctx, doc, number);
        }
        return num;
    });
    if (objectNumber <= 0)
        throw std::runtime_error("This page cannot be deleted: its page object is damaged");
    auto taken = std::make_shared<engine_detail::TakenPage>();
    taken->engine = this;
    taken->document = d.documentLife;
    taken->objectNumber = objectNumber;
    // Keeps the slot alive after it leaves the list, so that putBackPage can give the old handles
    // their page again.
    taken->slot = page.slot_;
    auto& order = d.pageSlots;
    order.erase(order.begin() + number);
    taken->slot->invalidate();
    // Later pages move down by one: with page 2 of five taken out, the former 3 and 4 become 2 and
    // 3.
    for (size_t i = size_t(number); i < order.size(); ++i)
        if (order[i])
            order[i]->number = int(i);
    d.keep(taken);
    return TakenPage(taken);
}

PdfPage pdfEngine::putBackPage(const TakenPage& page, int pageNumber) {
    Impl& d = *d_;
    if (!page.isValid() || page.d_->engine != this || !d.doc)
        throw StaleHandleError("The page to put back is no page of this document");
    const int count = pageCount();
    // A number equal to the count is allowed and means after the last page.
    if (pageNumber < 0 || pageNumber > count)
        throw std::out_of_range("Unable to put a page back at number " +
                                std::to_string(pageNumber));
    pdf_document* doc = d.doc.get();
    const int objectNumber = page.d_->objectNumber;
    MuHandle<pdf_obj> obj(mu([&] { return pdf_new_indirect(muContext(), doc, objectNumber, 0); }));
    pdf_obj* ref = obj.get();
    // The object is known only by its number, so it is checked to be still a page dictionary
    // before it enters the tree. The range test comes first, ahead of resolving the reference.
    const bool isPage = mu([&] {
        fz_context* ctx = muContext();
        return objectNumber < pdf_xref_len(ctx, doc) && pdf_is_dict(ctx, ref) &&
               pdf_name_eq(ctx, pdf_dict_get(ctx, ref, PDF_NAME(Type)), PDF_NAME(Page));
    });
    if (!isPage)
        throw std::runtime_error("The page is no longer in the document");
    d.pageCache.clear();
    mu([&] { pdf_insert_page(muContext(), doc, pageNumber == count ? -1 : pageNumber, ref); });
    std::shared_ptr<PageSlot> slot = page.d_->slot;
    // Uses up the taken page: every copy of it turns invalid, and the same object cannot be
    // inserted twice through it.
    page.d_->held = false;
    // With its engine set again, the slot makes all earlier handles of this page valid. Its number
    // is set in the loop below, along with those of the pages after it.
    slot->engine = this;
    auto& order = d.pageSlots;
    order.insert(order.begin() + pageNumber, slot);
    for (size_t i = size_t(pageNumber); i < order.size(); ++i)
        if (order[i])
            order[i]->number = int(i);
    return PdfPage(slot);
}
