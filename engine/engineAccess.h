#pragma once

// The engine's bridge from its Qt-typed handles to the MuPDF objects behind
// them. Only engine/ (and the fuzz targets and engine tests) include this.

#include "muLayer.h"
#include "pdfEngine.h"

// Engine internals for code inside engine/ that works on MuPDF objects
// (annotations, search, images). The pointers are borrowed: use them at once,
// never keep them across another engine call.
class EngineAccess {
public:
    static pdfEngine::Impl* implOf(pdfEngine& engine);
    static pdf_document* document(pdfEngine& engine);
    static fz_page* fzPage(const PdfPage& handle);
    // The MuPDF page behind a handle, loaded on demand. Throws
    // StaleHandleError for an invalid handle.
    static pdf_page* page(const PdfPage& handle);
    // The page's object (borrowed), without loading the page when it is not
    // loaded already. Throws StaleHandleError for an invalid handle.
    static pdf_obj* pageObject(const PdfPage& handle);
    // The annotation behind a reference, as an owned handle, or an empty
    // handle when it is no longer on its page (deleted elsewhere, or the
    // object number now names something else). Throws StaleHandleError for
    // an invalid reference. Use it at once like the pointers above: MuPDF's
    // annotation points at its page without holding it, and the engine may
    // release that page at its next call.
    static MuHandle<pdf_annot> annot(const AnnotRef& ref);
    // Creates an annotation of a pdf_annot_type on the page (an owned
    // handle). Use this instead of pdf_create_annot: MuPDF 1.21 crashes when
    // that call fails (it drops an uninitialised pointer), which a page whose
    // /Annots is not an array makes it do. Such an entry (it holds no
    // readable annotations) is replaced with an empty array first; a page
    // object that is not a dictionary is refused with an error, and so is
    // any page of a document whose file changed under it (FileChangedError).
    static MuHandle<pdf_annot> createAnnot(const PdfPage& handle, int type);
    // Reference to an annotation just created on the page.
    static AnnotRef refFor(const PdfPage& page, pdf_annot* annot);
    // Reference to the annotation with this object number and pdf_annot_type
    // on the page, found on its page when it is used.
    static AnnotRef refFor(const PdfPage& page, int objectNumber, int type);
    // Deletes the annotation from its page and invalidates every copy of the
    // reference. Returns false (nothing written) for an invalid reference or
    // an annotation that is no longer there.
    static bool deleteAnnot(const AnnotRef& ref);
    // Takes over a pixel map MuPDF made (rows kept, not copied); on any thread.
    static Pixmap pixmapOf(MuHandle<fz_pixmap> pix);
};
