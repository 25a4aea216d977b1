/*
 * Turns page handles and annotation references into MuPDF objects at the moment they are used, so
 * that no handle holds a MuPDF pointer. A page handle leads through its shared slot to an engine
 * and a current page number, from which the engine loads the page. An annotation reference adds an
 * object number and a type, which are looked up again in that page's annotation list. The engine's
 * map of weak slot entries gives repeated lookups of one annotation the same slot, and so equal
 * references.
 */
#include "engineAccess.h"
#include "engineImpl.h"

#include <algorithm>

using engine_detail::AnnotSlot;
using engine_detail::PageSlot;

namespace {

// The annotation with this object number on the page (borrowed), or null.
pdf_annot* findAnnot(pdf_page* page, int objectNumber) {
    // Walks the page's annotation list from its start. The walk ends on null when no number
    // matches, so a missing annotation is an ordinary result and not an error.
    return mu([&] {
        fz_context* ctx = muContext();
        pdf_annot* a = pdf_first_annot(ctx, page);
        while (a && pdf_to_num(ctx, pdf_annot_obj(ctx, a)) != objectNumber)
            a = pdf_next_annot(ctx, a);
        return a;
    });
}

std::shared_ptr<AnnotSlot> registerAnnot(pdfEngine::Impl& d, const std::shared_ptr<PageSlot>& page,
                                         int objectNumber, int type) {
    // The map holds weak entries, so slots that nobody refers to leave dead keys behind. They are
    // swept only when the map outgrows its limit, which then doubles with the survivors: 1500 left
    // set it to 3000, 100 left set it to 1024.
    if (d.annots.size() > d.annotSweepAt) {
        for (auto it = d.annots.begin(); it != d.annots.end();)
            it = it->second.expired() ? d.annots.erase(it) : std::next(it);
        d.annotSweepAt = std::max<size_t>(1024, 2 * d.annots.size());
    }
    // Indexing creates an empty entry for a new key, and its lock gives null just as an expired
    // one does. A living slot owns its page slot, so the address in its key cannot pass to another
    // page meanwhile.
    auto& entry = d.annots[{page.get(), objectNumber}];
    auto slot = entry.lock();
    // A deleted annotation's slot, or one of another type, is not reused: the object number may
    // now belong to a different annotation. Older references keep the old slot and compare unequal
    // to the new one.
    if (!slot || !slot->alive || slot->type != type) {
        slot = std::make_shared<AnnotSlot>();
        slot->page = page;
        slot->objectNumber = objectNumber;
        slot->type = type;
        entry = slot;
    }
    return slot;
}

int typeOf(pdf_annot* a) {
    return mu([&] { return int(pdf_annot_type(muContext(), a)); });
}

} // namespace

// ---------------------------------------------------------------- PdfPage

bool PdfPage::isValid() const {
    return slot_ && slot_->engine;
}

int PdfPage::number() const {
    return isValid() ? slot_->number : -1;
}

pdfEngine* PdfPage::engine() const {
    return isValid() ? slot_->engine : nullptr;
}

QRectF PdfPage::bounds() const {
    // Throws StaleHandleError for an invalid handle, before MuPDF is called.
    fz_page* page = EngineAccess::fzPage(*this);
    const fz_rect r = mu([&] { return fz_bound_page(muContext(), page); });
    return QRectF(QPointF(r.x0, r.y0), QPointF(r.x1, r.y1));
}

QRectF PdfPage::mediaBox() const {
    pdf_page* page = EngineAccess::page(*this);
    const fz_rect r = mu([&] {
        fz_context* ctx = muContext();
        return pdf_to_rect(ctx, pdf_dict_get_inheritable(ctx, page->obj, PDF_NAME(MediaBox)));
    });
    return QRectF(QPointF(r.x0, r.y0), QPointF(r.x1, r.y1));
}

// ---------------------------------------------------------------- AnnotRef

bool AnnotRef::isValid() const {
    return slot_ && slot_->alive && slot_->page && slot_->page->engine;
}

PdfPage AnnotRef::page() const {
    // Does not look at whether the annotation is alive: the page of a deleted one can still be
    // asked for, and deleteAnnot relies on this.
    return slot_ ? PdfPage(slot_->page) : PdfPage();
}

int AnnotRef::objectNumber() const {
    return slot_ ? slot_->objectNumber : 0;
}

// ---------------------------------------------------------------- pdfEngine

AnnotRef pdfEngine::annotRef(const PdfPage& page, int objectNumber) {
    pdf_page* p = EngineAccess::page(page);
    pdf_annot* a = findAnnot(p, objectNumber);
    if (!a)
        return AnnotRef();
    return AnnotRef(registerAnnot(*d_, page.slot_, objectNumber, typeOf(a)));
}

std::vector<AnnotRef> pdfEngine::annotations(const PdfPage& page) {
    pdf_page* p = EngineAccess::page(page);
    std::vector<AnnotRef> refs;
    for (pdf_annot* a = mu([&] { return pdf_first_annot(muContext(), p); }); a;
         a = mu([&] { return pdf_next_annot(muContext(), a); })) {
        const int num = mu([&] { return pdf_to_num(muContext(), pdf_annot_obj(muContext(), a)); });
        refs.push_back(AnnotRef(registerAnnot(*d_, page.slot_, num, typeOf(a))));
    }
    return refs;
}

bool pdfEngine::annotExists(const AnnotRef& ref) {
    // Checked first because annot() throws for an invalid reference, while this question is
    // answered with false.
    if (!ref.isValid() || ref.page().engine() != this)
        return false;
    return bool(EngineAccess::annot(ref));
}

// ---------------------------------------------------------------- EngineAccess

pdfEngine::Impl* EngineAccess::implOf(pdfEngine& engine) {
    return engine.d_.get();
}

pdf_document* EngineAccess::document(pdfEngine& engine) {
    return engine.d_->doc.get();
}

fz_page* EngineAccess::fzPage(const PdfPage& handle) {
    if (!handle.isValid())
        throw StaleHandleError("Page handle no longer refers to a page");
    // The number is read from the slot at each call, so a handle renumbered by an insertion or
    // removal loads the page it now stands for.
    return implOf(*handle.slot_->engine)->loadPage(handle.slot_->number);
}

pdf_page* EngineAccess::page(const PdfPage& handle) {
    // MuPDF's pdf_page begins with its fz_page, so the pointer can be converted for a page of a
    // PDF document.
    return reinterpret_cast<pdf_page*>(fzPage(handle));
}

pdf_obj* EngineAccess::pageObject(const PdfPage& handle) {
    if (!handle.isValid())
        throw StaleHandleError("Page handle no longer refers to a page");
    pdfEngine::Impl& d = *implOf(*handle.slot_->engine);
    const int number = handle.slot_->number;
    // A loaded page already holds its object. Otherwise the page tree is asked, which spares
    // loading the whole page just for its dictionary.
    for (const auto& loaded : d.pageCache)
        if (loaded.first == number)
            return reinterpret_cast<pdf_page*>(loaded.second.get())->obj;
    pdf_document* doc = d.doc.get();
    pdf_obj* obj = mu([&] { return pdf_lookup_page_obj(muContext(), doc, number); });
    if (!obj)
        throw StaleHandleError("Page handle no longer refers to a page");
    return obj;
}

MuHandle<pdf_annot> EngineAccess::annot(const AnnotRef& ref) {
    if (!ref.isValid())
        throw StaleHandleError("Annotation reference no longer refers to an annotation");
    pdf_page* p = page(ref.page());
    pdf_annot* a = findAnnot(p, ref.slot_->objectNumber);
    // A matching number with another type counts as missing. The caller gets an empty handle here,
    // whereas an invalid reference has thrown above.
    if (!a || typeOf(a) != ref.slot_->type)
        return MuHandle<pdf_annot>();
    return MuHandle<pdf_annot>::keep(a);
}

MuHandle<pdf_annot> EngineAccess::createAnnot(const PdfPage& handle, int type) {
    // Comes first because it throws for an invalid handle; the slot's engine is used without a
    // check below.
    pdf_page* p = page(handle);
    // A read that fails inside pdf_create_annot makes it drop an
    // uninitialised pointer: a file read as needed that another program
    // changed takes no new notes (its saves are refused already).
    if (handle.slot_->engine->sourceChanged())
        throw FileChangedError("No note can be added: the document's file was changed by another "
                               "program while it was open");
    const bool usable = mu([&] {
        fz_context* ctx = muContext();
        if (!pdf_is_dict(ctx, p->obj))
            return false;
        pdf_obj* annots = pdf_dict_get(ctx, p->obj, PDF_NAME(Annots));
        // A new annotation is entered in the /Annots array, so a value of any other kind is
        // replaced by an empty array. A missing entry is left alone.
        if (annots && !pdf_is_array(ctx, annots))
            pdf_dict_put_array(ctx, p->obj, PDF_NAME(Annots), 1);
        return true;
    });
    if (!usable)
        throw MuPdfError(FZ_ERROR_GENERIC, "This page cannot hold annotations: its page object is "
                                           "damaged");
    return MuHandle<pdf_annot>(mu(
        [&] { return pdf_create_annot(muContext(), p, static_cast<enum pdf_annot_type>(type)); }));
}

AnnotRef EngineAccess::refFor(const PdfPage& handle, pdf_annot* annot) {
    if (!handle.isValid())
        throw StaleHandleError("Page handle no longer refers to a page");
    const int num = mu([&] { return pdf_to_num(muContext(), pdf_annot_obj(muContext(), annot)); });
    return AnnotRef(
        registerAnnot(*implOf(*handle.slot_->engine), handle.slot_, num, typeOf(annot)));
}

// Takes the number and type from the caller and asks the document nothing, so the annotation need
// not be looked up on the page.
AnnotRef EngineAccess::refFor(const PdfPage& handle, int objectNumber, int type) {
    if (!handle.isValid())
        throw StaleHandleError("Page handle no longer refers to a page");
    return AnnotRef(
        registerAnnot(*implOf(*handle.slot_->engine), handle.slot_, objectNumber, type));
}

bool EngineAccess::deleteAnnot(const AnnotRef& ref) {
    if (!ref.isValid())
        return false;
    // Must run before the slot is marked dead, since annot() throws for a reference that is not
    // alive. The handle also holds the annotation while it is being deleted.
    MuHandle<pdf_annot> a = annot(ref);
    // Marked even when the annotation was not found: every copy of the reference becomes invalid,
    // and registerAnnot makes a new slot if the number turns up again.
    ref.slot_->alive = false;
    if (!a)
        return false;
    pdf_page* p = page(ref.page());
    mu([&] { pdf_delete_annot(muContext(), p, a.get()); });
    return true;
}
