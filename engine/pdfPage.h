#pragma once

#include <QRectF>
#include <memory>

class pdfEngine;

namespace engine_detail {
struct PageSlot;
struct AnnotSlot;
struct TakenPage;
struct PastedImage;
} // namespace engine_detail

// Handle of one page of an engine's document. It knows its engine and its page
// number; the MuPDF page behind it is loaded by the engine when it is needed,
// so the handle stays good across saves (the engine reopens the document from
// the file it wrote). Inserting or deleting pages renumbers live handles.
// A handle is invalid while its page is out of the document (deleted or taken
// out; a page put back with pdfEngine::putBackPage makes its handles valid
// again), and for good when the engine opens or creates another document or
// is destroyed; every operation through an invalid handle throws
// StaleHandleError and never touches the document. A default-constructed
// handle is invalid.
// Copies share one identity: all copies see the same renumbering.
class PdfPage {
public:
    PdfPage() = default;

    bool isValid() const;
    // Current 0-based page number, or -1 when invalid.
    int number() const;
    // The engine, or nullptr when invalid.
    pdfEngine* engine() const;

    // Page bounds in page space (points, origin top left, y down, rotation
    // applied); they start at (0, 0).
    QRectF bounds() const;
    // The /MediaBox in PDF space (y up), inherited from the page tree when the
    // page has none of its own, as QRectF(QPointF(x0, y0), QPointF(x1, y1)).
    QRectF mediaBox() const;

    // Same page identity (not merely the same number).
    bool operator==(const PdfPage& other) const { return slot_ == other.slot_; }
    bool operator!=(const PdfPage& other) const { return slot_ != other.slot_; }

private:
    friend class pdfEngine;
    friend class EngineAccess;
    friend class AnnotRef;
    friend class PastedImage;
    explicit PdfPage(std::shared_ptr<engine_detail::PageSlot> slot) : slot_(std::move(slot)) {}
    std::shared_ptr<engine_detail::PageSlot> slot_;
};

// Reference to one annotation: its page handle and its PDF object number.
// Object numbers survive incremental saves and full saves with garbage
// collection level 1, and so the reopen after every save. The reference is
// checked before every use: it is invalid once the annotation was deleted
// through the engine, once its page is invalid, or when no annotation with
// that object number (and of the recorded type) is on the page any more;
// nothing is then written. Copies share one identity.
class AnnotRef {
public:
    AnnotRef() = default;

    // The engine's bookkeeping says it is alive; `pdfEngine::annotExists`
    // additionally asks the document.
    bool isValid() const;
    PdfPage page() const;
    int objectNumber() const;

    bool operator==(const AnnotRef& other) const { return slot_ == other.slot_; }
    bool operator!=(const AnnotRef& other) const { return slot_ != other.slot_; }

private:
    friend class pdfEngine;
    friend class EngineAccess;
    explicit AnnotRef(std::shared_ptr<engine_detail::AnnotSlot> slot) : slot_(std::move(slot)) {}
    std::shared_ptr<engine_detail::AnnotSlot> slot_;
};

// A page taken out of its document by pdfEngine::takePage, with its
// annotations, ready to be put back. It refers to the page object by number,
// so it survives saves; it is invalid once the page is back, or when the
// engine holds another document or is gone.
class TakenPage {
public:
    TakenPage() = default;
    bool isValid() const;
    // The engine the page can go back into, or nullptr when invalid.
    pdfEngine* engine() const;

private:
    friend class pdfEngine;
    explicit TakenPage(std::shared_ptr<engine_detail::TakenPage> d) : d_(std::move(d)) {}
    std::shared_ptr<engine_detail::TakenPage> d_;
};

// An image pasted into a page's content by pdfEngine::insertImage, which
// removeImage takes out again and restoreImage puts back (undo and redo).
class PastedImage {
public:
    PastedImage() = default;
    // The page it is on; invalid when that page is gone.
    PdfPage page() const;

private:
    friend class pdfEngine;
    explicit PastedImage(std::shared_ptr<engine_detail::PastedImage> d) : d_(std::move(d)) {}
    std::shared_ptr<engine_detail::PastedImage> d_;
};
