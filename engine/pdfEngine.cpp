#include "pdfEngine.h"

#include "engineAccess.h"
#include "engineImpl.h"
#include "util.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <sys/stat.h>

using engine_detail::AnnotSlot;
using engine_detail::DrawingData;
using engine_detail::PageSlot;

namespace {

void printLine(const std::string& line) {
    std::cout << line << std::endl;
}

fz_rect toFz(const QRectF& r) {
    return fz_make_rect(float(r.left()), float(r.top()), float(r.right()), float(r.bottom()));
}

// Takes over the affine part alone; a perspective component of the transform has no place in an
// fz_matrix.
fz_matrix toFz(const QTransform& m) {
    return fz_make_matrix(float(m.m11()), float(m.m12()), float(m.m21()), float(m.m22()),
                          float(m.dx()), float(m.dy()));
}

} // namespace

namespace {

// Whether the file holds "<number> <generation> obj" at ofs. Plain C: runs
// inside a MuPDF try block.
bool startsObject(fz_context* ctx, fz_stream* file, int64_t ofs, int number) {
    // Offset 0 is where the file itself begins, so no object is accepted there.
    if (ofs <= 0)
        return false;
    fz_seek(ctx, file, ofs, SEEK_SET);
    // Enough for both numbers at their full twelve digits, some white space and the keyword. A
    // header padded beyond 48 bytes counts as not found.
    unsigned char text[48];
    const size_t n = fz_read(ctx, file, text, sizeof text);
    size_t i = 0;
    auto space = [&] {
        const size_t from = i;
        while (i < n && (text[i] == ' ' || text[i] == '\n' || text[i] == '\r' ||
                         text[i] == '\t' || text[i] == '\f' || text[i] == '\0'))
            ++i;
        return i > from;
    };
    auto digits = [&](long long* value) {
        const size_t from = i;
        *value = 0;
        // The limit of twelve digits keeps the value far from overflow. A thirteenth digit ends
        // the loop, the white space expected next is then missing, and the entry is rejected.
        while (i < n && text[i] >= '0' && text[i] <= '9' && i - from < 12)
            *value = *value * 10 + (text[i++] - '0');
        return i > from;
    };
    long long num = 0, gen = 0;
    space();
    // The order matters because every call moves i forward. For number 12 the text "12 0 obj"
    // passes: 12, a space, 0, a space, then the three letters, read only after the bound check.
    // White space in front is optional, so the result of the first space() is ignored, but the two
    // gaps between the parts are required.
    return digits(&num) && num == number && space() && digits(&gen) && space() && i + 3 <= n &&
           text[i] == 'o' && text[i + 1] == 'b' && text[i + 2] == 'j';
}

// The first object its cross-reference entry places where another thing
// lies; 0 when there is none. Entries below `checkedBelow` are not looked at.
int misplacedObject(pdf_document* doc, int64_t checkedBelow) {
    return mu([&] {
        fz_context* ctx = muContext();
        const int len = pdf_xref_len(ctx, doc);
        // Object 0 heads the list of free entries and is never a real object, so the scan starts
        // at 1.
        for (int i = 1; i < len; ++i) {
            const pdf_xref_entry* entry = pdf_get_xref_entry(ctx, doc, i);
            // Only entries of type 'n' give a file offset of their own; objects packed in object
            // streams do not. An entry whose object is already in memory is skipped as well.
            if (entry && entry->type == 'n' && !entry->obj && entry->ofs >= checkedBelow &&
                !startsObject(ctx, doc->file, entry->ofs, i))
                return i;
        }
        return 0;
    });
}

} // namespace

// Turns a stream into a document that is ready for changes, or throws. The order counts: the
// password comes before anything that reads content, and the search for misplaced objects comes
// before the first change.
MuHandle<pdf_document> openFromStream(fz_stream* stream, int64_t checkedBelow) {
    MuHandle<pdf_document> doc(
        mu([&] { return pdf_open_document_with_stream(muContext(), stream); }));
    // Without the password every stream reads as garbage, and a save would
    // write that garbage; only the empty user password is tried.
    pdf_document* d = doc.get();
    if (!mu([&] {
            return !pdf_needs_password(muContext(), d) ||
                   pdf_authenticate_password(muContext(), d, "");
        }))
        throw std::runtime_error("The document is protected by a password");
    // An /Encrypt entry naming an object the file lacks leaves the file
    // unencrypted for every reader, but the first object a save adds takes
    // that number and would turn the written file into an unreadable
    // "encrypted" one. The entry means nothing, so it goes.
    mu([&] {
        fz_context* ctx = muContext();
        pdf_obj* trailer = pdf_trailer(ctx, d);
        pdf_obj* encrypt = pdf_dict_get(ctx, trailer, PDF_NAME(Encrypt));
        // A reference to a missing object is itself present but resolves to null, which is what
        // this test singles out. A real encryption dictionary stays in the trailer.
        if (encrypt && pdf_is_null(ctx, encrypt))
            pdf_dict_del(ctx, trailer, PDF_NAME(Encrypt));
    });
    // MuPDF rebuilds the cross-reference when it first meets an object that
    // is not where the table says, and the rebuild drops every change made
    // to the document until then. Meeting it now, no change is made yet.
    if (const int misplaced = misplacedObject(d, checkedBelow)) {
        try {
            // Loading is done for its side effect, the rebuild; the object itself is dropped at
            // once.
            mu([&] { pdf_drop_obj(muContext(), pdf_load_object(muContext(), d, misplaced)); });
        } catch (const std::exception&) {
            // Unreadable after the rebuild too: readers meet it as a null.
        }
    }
    // Reading the page tree now makes a broken one an error of the open.
    mu([&] { return pdf_count_pages(muContext(), doc.get()); });
    return doc;
}

// The local stream handle ends with this call, while the document holds a reference of its own to
// the stream.
MuHandle<pdf_document> openFromBytes(fz_buffer* bytes) {
    MuHandle<fz_stream> stream = pdffile::openBufferStream(bytes);
    return openFromStream(stream.get());
}

// ---------------------------------------------------------------- Impl

fz_page* pdfEngine::Impl::loadPage(int number) {
    // Returns a borrowed page, loading it on a miss. The pointer holds only until the cache is
    // cleared or later loads push the page out, so it must not be stored.
    if (!doc || number < 0 || number >= int(pageSlots.size()))
        throw std::out_of_range("Unable to get page number " + std::to_string(number));
    for (size_t i = 0; i < pageCache.size(); ++i) {
        if (pageCache[i].first == number) {
            // Moves the hit to the front and keeps the order of the others: with pages 7, 3, 5
            // cached, a hit on 5 gives 5, 7, 3. The back is therefore the page unused for longest.
            if (i > 0)
                std::rotate(pageCache.begin(), pageCache.begin() + long(i),
                            pageCache.begin() + long(i) + 1);
            return pageCache.front().second.get();
        }
    }
    pdf_document* d = doc.get();
    MuHandle<fz_page> page(
        mu([&] { return reinterpret_cast<fz_page*>(pdf_load_page(muContext(), d, number)); }));
    pageCache.insert(pageCache.begin(), {number, std::move(page)});
    if (pageCache.size() > PAGECACHESIZE)
        pageCache.pop_back();
    return pageCache.front().second.get();
}

std::shared_ptr<DrawingData> pdfEngine::Impl::takeAheadDrawing(int number) {
    std::shared_ptr<DrawingData> drawing = std::move(aheadDrawing);
    aheadDrawing.reset();
    if (!drawing || number != aheadPage || !doc)
        return nullptr;
    // Any change since it was recorded may show on the page. A repaired
    // document keeps its changes where this test does not look.
    pdf_document* d = doc.get();
    const bool unchanged = mu([&] {
        return !pdf_was_repaired(muContext(), d) && !pdf_has_unsaved_changes(muContext(), d);
    });
    return unchanged ? drawing : nullptr;
}

// Creates the slot on first use and hands out the same one afterwards. All handles of a page thus
// see one number, and a renumbering reaches them through it. A number outside pageSlots throws
// from at().
std::shared_ptr<PageSlot> pdfEngine::Impl::slot(pdfEngine* engine, int number) {
    auto& s = pageSlots.at(size_t(number));
    if (!s) {
        s = std::make_shared<PageSlot>();
        s->engine = engine;
        s->number = number;
    }
    return s;
}

// The list refers to its entries weakly and does not keep them alive. Expired ones are swept at
// each registration, so it does not grow with objects long gone.
void pdfEngine::Impl::keep(const std::shared_ptr<engine_detail::KeptObjects>& objects) {
    kept.erase(std::remove_if(kept.begin(), kept.end(), [](const auto& k) { return k.expired(); }),
               kept.end());
    kept.push_back(objects);
}

bool pdfEngine::Impl::keepsUnreachable() {
    for (const auto& k : kept)
        if (const auto objects = k.lock(); objects && objects->held)
            return true;
    return false;
}

// Cuts every outside handle off from the document. Slots and annotations are marked before the
// lists let go of them, since handles elsewhere may share them and learn of the end only through
// that mark.
void pdfEngine::Impl::invalidateAll() {
    documentLife = std::make_shared<int>(0);
    kept.clear();
    pageCache.clear();
    for (auto& s : pageSlots)
        if (s)
            s->invalidate();
    pageSlots.clear();
    for (auto& entry : annots)
        if (auto a = entry.second.lock())
            a->alive = false;
    annots.clear();
}

void pdfEngine::Impl::takeDocument(MuHandle<pdf_document> newDoc, MuHandle<fz_buffer> newBytes,
                                   size_t capacity, const QString& newSource,
                                   const pdffile::FileId& id, bool keepHandles) {
    engine_detail::retireDrawings(drawingLife);
    aheadPage = -1;
    aheadDrawing.reset();
    pageCache.clear(); // pages of the old document go before it
    if (!keepHandles)
        invalidateAll();
    doc = std::move(newDoc);
    bytes = std::move(newBytes);
    bytesCapacity = capacity;
    file.reset();
    pending.reset();
    source = newSource;
    sourceId = id;
    onDisk = 0;
    onDiskStartxref = 0;
    onDiskDigest.clear();
    tailFrom = 0;
    tailDigest.clear();
    if (bytes) {
        unsigned char* data = nullptr;
        onDisk = fz_buffer_storage(muContext(), bytes.get(), &data);
        onDiskStartxref = doc.get()->startxref;
    }
    if (!keepHandles) {
        pdf_document* d = doc.get();
        const int count = mu([&] { return pdf_count_pages(muContext(), d); });
        pageSlots.assign(size_t(count), nullptr);
    }
}

void pdfEngine::Impl::takeFileDocument(MuHandle<pdf_document> newDoc,
                                       std::shared_ptr<pdffile::SourceFile> newFile,
                                       size_t fileBytes, MuHandle<fz_buffer> newPending,
                                       const pdffile::FileId& id, bool keepHandles) {
    const QString path = newFile->path();
    // Has to come first, since it resets file, pending and onDisk, which are set below. The path
    // was copied out beforehand because newFile is moved from afterwards.
    takeDocument(std::move(newDoc), MuHandle<fz_buffer>(), 0, path, id, keepHandles);
    file = std::move(newFile);
    pending = std::move(newPending);
    onDisk = fileBytes;
    // MuPDF's startxref is that of the file only when nothing is pending.
    onDiskStartxref = pending ? 0 : doc.get()->startxref;
    // Read through the file's own checks: these are the bytes the document
    // builds on.
    // A file that cannot be read now has changed: its own check says so at
    // the next read, and no save builds on it.
    tailFrom = pdffile::checkedTailStart(onDisk, onDiskStartxref);
    try {
        QCryptographicHash digest(QCryptographicHash::Sha256);
        // At most 1 MiB is held at a time: a tail of 2.5 MiB is read as 1, 1 and 0.5 MiB. An empty
        // tail gives an empty chunk, and the loop is not entered.
        std::vector<unsigned char> chunk(std::min(onDisk - tailFrom, size_t(1) << 20));
        for (size_t at = tailFrom; at < onDisk;) {
            const size_t n = std::min(chunk.size(), onDisk - at);
            // Depends on file, onDisk and pending being set already, as the range check goes
            // through size().
            readBytes(chunk.data(), n, at);
            digest.addData(reinterpret_cast<const char*>(chunk.data()), int(n));
            at += n;
        }
        tailDigest = digest.result();
    } catch (const std::exception&) {
        tailDigest.clear();
    }
}

// The length readBytes accepts: the whole buffer if there is one, else the file's part plus the
// pending bytes, else 0.
size_t pdfEngine::Impl::size() const {
    unsigned char* data = nullptr;
    if (bytes)
        return fz_buffer_storage(muContext(), bytes.get(), &data);
    if (!file)
        return 0;
    return onDisk + (pending ? fz_buffer_storage(muContext(), pending.get(), &data) : 0);
}

void pdfEngine::Impl::readBytes(unsigned char* to, size_t count, size_t at) const {
    // The second test catches a sum that wraps around: a huge offset plus a small count could
    // otherwise come out below size() and pass.
    if (at + count > size() || at + count < at)
        throw std::out_of_range("Reading past the document's bytes");
    unsigned char* data = nullptr;
    if (bytes) {
        fz_buffer_storage(muContext(), bytes.get(), &data);
        std::memcpy(to, data + at, count);
        return;
    }
    // Splits a read that crosses the end of the file's part. With onDisk 1000, 50 bytes at 980
    // take 20 from the file and 30 from the start of pending, as 980 + 20 - 1000 is 0.
    const size_t fromFile = at < onDisk ? std::min(count, onDisk - at) : 0;
    if (fromFile > 0 && !file->read(to, fromFile, off_t(at)))
        throw std::runtime_error(file->problem());
    if (count > fromFile) {
        fz_buffer_storage(muContext(), pending.get(), &data);
        std::memcpy(to + fromFile, data + (at + fromFile - onDisk), count - fromFile);
    }
}

QByteArray pdfEngine::Impl::notOnDisk() const {
    const size_t all = size();
    // Both lengths are unsigned, so the smaller one is subtracted to keep the difference from
    // wrapping. With nothing added since the file was read, the result is empty.
    QByteArray rest(int(all - std::min(all, onDisk)), Qt::Uninitialized);
    readBytes(reinterpret_cast<unsigned char*>(rest.data()), size_t(rest.size()), onDisk);
    return rest;
}

// ---------------------------------------------------------------- pdfEngine

pdfEngine::pdfEngine() : d_(std::make_unique<Impl>()) {}

// An exception leaving a destructor would end the program, so a failure is only printed.
pdfEngine::~pdfEngine() {
    try {
        dispose();
    } catch (const std::exception& e) {
        printLine(e.what());
    }
}

bool pdfEngine::hasDocument() const {
    return bool(d_->doc);
}

// Counts the slots and does not ask MuPDF, so whatever adds or removes a page must change
// pageSlots too.
int pdfEngine::pageCount() const {
    return int(d_->pageSlots.size());
}

// Puts "_m" in front of the suffix; with an empty suffix it lands at the end of the name.
QString pdfEngine::sideFileName(const QString& filename) {
    const QString ext = pathSuffix(filename);
    return filename.left(filename.size() - ext.size()) + "_m" + ext;
}

QString pdfEngine::pdfFileName(const QString& filename) {
    // The name stays whole: "Minutes 12.03.2025" is no "Minutes 12.03.pdf",
    // and "report.PDF" is another file than "report.pdf".
    if (filename.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        return filename;
    return filename + ".pdf";
}

void pdfEngine::newPdf(const QString& filename) {
    MuHandle<pdf_document> doc(mu([] { return pdf_create_document(muContext()); }));
    pdf_document* d = doc.get();
    MuHandle<pdf_obj> page(mu([&] {
        return pdf_add_page(muContext(), d, fz_make_rect(0, 0, DEFAULTPAGEWIDTH, DEFAULTPAGEHEIGHT),
                            0, nullptr, nullptr);
    }));
    // Adding the page only created its object; this links it into the page tree, without which the
    // document would have no page.
    mu([&] { pdf_insert_page(muContext(), d, 0, page.get()); });
    // Written by an engine of its own first: when the write fails, this
    // engine keeps its document, its name and its save mode.
    pdfEngine fresh;
    fresh.d_->takeDocument(std::move(doc), MuHandle<fz_buffer>(), 0, QString(), pdffile::FileId(),
                           false);
    fresh.savePdfAs(filename);
    // Kept as a document of its own, not one read from the file: a save as
    // onto the same name stays possible.
    d_->takeDocument(std::move(fresh.d_->doc), MuHandle<fz_buffer>(), 0, QString(),
                     pdffile::FileId(), false);
    // Copied from the engine that did the saving, as it is the save that settles the name.
    filename_ = fresh.filename_;
    // The file holds what this engine's document wrote, not another program's work.
    d_->knownFileId = fresh.d_->knownFileId;
}

void pdfEngine::openPdf(const QString& filename) {
    pdffile::FileId id;
    if (std::unique_ptr<engine_detail::ReadAhead> ahead = engine_detail::takeReadAhead(filename)) {
        id = ahead->id;
        unsigned char* data = nullptr;
        const size_t size = fz_buffer_storage(muContext(), ahead->bytes.get(), &data);
        d_->takeDocument(std::move(ahead->doc), std::move(ahead->bytes),
                         size + Impl::APPENDROOM + 1, filename, id, false);
        if (ahead->page && ahead->pageNumber < int(d_->pageSlots.size())) {
            d_->pageCache.insert(d_->pageCache.begin(),
                                 {ahead->pageNumber, std::move(ahead->page)});
            d_->aheadPage = ahead->pageNumber;
            d_->aheadDrawing = std::move(ahead->drawing);
        }
    } else if (const off_t fileSize = pdffile::fileId(filename).size;
               fileSize > 0 && size_t(fileSize) >= pdffile::largeFileSize()) {
        // Read whole, a large file would take seconds and its size in memory.
        std::shared_ptr<pdffile::SourceFile> file = pdffile::SourceFile::open(filename);
        id = file->id();
        const size_t size = size_t(id.size);
        MuHandle<fz_stream> stream = pdffile::openSourceStream(file, size, nullptr);
        MuHandle<pdf_document> doc = openFromStream(stream.get());
        if (file->changed())
            throw std::runtime_error(file->problem());
        d_->takeFileDocument(std::move(doc), std::move(file), size, MuHandle<fz_buffer>(), id,
                             false);
    } else {
        MuHandle<fz_buffer> bytes = pdffile::readAll(filename, Impl::APPENDROOM, &id);
        unsigned char* data = nullptr;
        const size_t size = fz_buffer_storage(muContext(), bytes.get(), &data);
        MuHandle<pdf_document> doc = openFromBytes(bytes.get());
        d_->takeDocument(std::move(doc), std::move(bytes), size + Impl::APPENDROOM + 1, filename,
                         id, false);
    }
    d_->knownFileId = id;
    filename_ = filename;
    // Copies that saves killed halfway left beside the file.
    pdffile::removeLeftovers(pdffile::resolved(filename));
}

// Reports changes only for a document streamed from its file; one held in a buffer or made in
// memory gives false.
bool pdfEngine::sourceChanged() const {
    return d_->file && d_->file->changed();
}

// A bad number yields an invalid handle and a printed line, where loadPage and insertPage throw.
PdfPage pdfEngine::getPage(int pageNumber) {
    if (!d_->doc || pageNumber < 0 || pageNumber >= pageCount()) {
        printLine("Unable to get page number " + std::to_string(pageNumber));
        return PdfPage();
    }
    return PdfPage(d_->slot(this, pageNumber));
}

// Accepts 0 up to and including the page count, the count itself meaning behind the last page. The
// new page takes the displayed size of the first page, or the default size in a document without
// pages.
PdfPage pdfEngine::insertPage(int pageNumber) {
    Impl& d = *d_;
    if (!d.doc)
        throw std::runtime_error("No document");
    const int count = pageCount();
    if (pageNumber < 0 || pageNumber > count)
        throw std::out_of_range("Unable to insert a page at number " + std::to_string(pageNumber));
    QSizeF size(DEFAULTPAGEWIDTH, DEFAULTPAGEHEIGHT);
    // Loads page 0 into the cache, so it has to happen before the cache is cleared below.
    if (count > 0)
        size = getPageSize(0);
    pdf_document* doc = d.doc.get();
    // MuPDF does not renumber loaded pages: drop them all first.
    d.pageCache.clear();
    MuHandle<pdf_obj> page(mu([&] {
        return pdf_add_page(muContext(), doc,
                            fz_make_rect(0, 0, float(size.width()), float(size.height())), 0,
                            nullptr, nullptr);
    }));
    mu([&] {
        // MuPDF takes -1 as the end of the document.
        pdf_insert_page(muContext(), doc, pageNumber == count ? -1 : pageNumber, page.get());
    });
    // The slots move only once MuPDF has accepted the page, so an exception above leaves them
    // matching the document.
    d.pageSlots.insert(d.pageSlots.begin() + pageNumber, nullptr);
    // Handles follow their pages: after an insertion at 1 into three pages, the slots of old pages
    // 1 and 2 carry the numbers 2 and 3.
    for (size_t i = size_t(pageNumber) + 1; i < d.pageSlots.size(); ++i)
        if (d.pageSlots[i])
            d.pageSlots[i]->number = int(i);
    return PdfPage(d.slot(this, pageNumber));
}

bool pdfEngine::deletePage(int pageNumber) {
    Impl& d = *d_;
    // The only page of a document cannot be deleted, since a count below 2 gives false.
    if (!d.doc || pageNumber < 0 || pageNumber >= pageCount() || pageCount() < 2)
        return false;
    takePage(PdfPage(d.slot(this, pageNumber)));
    return true;
}

// The size as displayed, so a page turned by 90 degrees has width and height swapped.
QSizeF pdfEngine::getPageSize(int pageNumber) {
    fz_page* page = d_->loadPage(pageNumber);
    const fz_rect r = mu([&] { return fz_bound_page(muContext(), page); });
    return QSizeF(r.x1 - r.x0, r.y1 - r.y0);
}

// Measures from the page dictionaries without loading the pages, which leaves the page cache
// untouched. The result has one entry per page, even where a page cannot be read.
std::vector<QSizeF> pdfEngine::pageSizes() {
    std::vector<QSizeF> sizes;
    pdf_document* doc = d_->doc.get();
    if (!doc)
        return sizes;
    const int count = pageCount();
    sizes.reserve(size_t(count));
    // Without the page tree's map every lookup walks the tree from its root.
    // A tree MuPDF cannot map (a kid that is no page) is walked page by page,
    // so one bad page does not cost the others their sizes.
    bool mapped = true;
    try {
        mu([&] { pdf_load_page_tree(muContext(), doc); });
    } catch (const MuPdfError&) {
        mapped = false;
        // Clears away whatever the failed attempt had mapped, so that the lookups below walk the
        // tree itself.
        mu([&] { pdf_drop_page_tree(muContext(), doc); });
    }
    // Stands in until a page has been measured; afterwards an unreadable page repeats the size
    // before it. Sizes A4, unreadable, A3 come out as A4, A4, A3.
    QSizeF last(612, 792);
    for (int i = 0; i < count; ++i) {
        try {
            const fz_rect r = mu([&] {
                fz_context* ctx = muContext();
                fz_rect box;
                fz_matrix ctm;
                // The matrix contains the page's rotation, so the transformed box has the
                // displayed width and height, as in getPageSize.
                pdf_page_obj_transform(ctx, pdf_lookup_page_obj(ctx, doc, i), &box, &ctm);
                return fz_transform_rect(box, ctm);
            });
            last = QSizeF(r.x1 - r.x0, r.y1 - r.y0);
        } catch (const MuPdfError&) {
            // Drawn as a draft of the size around it; rendering it will say more.
        }
        sizes.push_back(last);
    }
    if (mapped)
        mu([&] { pdf_drop_page_tree(muContext(), doc); });
    return sizes;
}

// Width and height are amounts to add, not the new size. The width is added on the right, the
// height both below and above: a box of 0 0 612 792 with 50 and 100 becomes 0 -100 662 892. The
// origin of existing content stays where it was.
PdfPage pdfEngine::resizePage(const PdfPage& page, double width, double height) {
    if (!page.isValid() || page.engine() != this)
        throw StaleHandleError("The page to enlarge is no page of this document");
    pdf_page* p = reinterpret_cast<pdf_page*>(d_->loadPage(page.number()));
    const float w = float(width), h = float(height);
    mu([&] {
        fz_context* ctx = muContext();
        // The box may be inherited from the page tree, but the enlarged one is written to the page
        // itself, so other pages sharing the inherited box keep their size.
        fz_rect r = pdf_to_rect(ctx, pdf_dict_get_inheritable(ctx, p->obj, PDF_NAME(MediaBox)));
        pdf_dict_put_rect(ctx, p->obj, PDF_NAME(MediaBox),
                          fz_make_rect(r.x0, r.y0 - h, r.x1 + w, r.y1 + h));
        // A crop box would hide the added room.
        pdf_obj* crop = pdf_dict_get_inheritable(ctx, p->obj, PDF_NAME(CropBox));
        // A page without a crop box gets none.
        if (pdf_is_array(ctx, crop)) {
            r = pdf_to_rect(ctx, crop);
            pdf_dict_put_rect(ctx, p->obj, PDF_NAME(CropBox),
                              fz_make_rect(r.x0, r.y0 - h, r.x1 + w, r.y1 + h));
        }
    });
    return page;
}

namespace {

// One limit in milliseconds for all engines; atomic, so it can be set while another thread reads
// it.
std::atomic<int> s_renderTimeLimit{3000};

} // namespace

int pdfEngine::renderTimeLimit() {
    return s_renderTimeLimit;
}

void pdfEngine::setRenderTimeLimit(int milliseconds) {
    // Zero and negative values become 1 ms; they do not switch the limit off.
    s_renderTimeLimit = std::max(1, milliseconds);
}

// Gives only the boxes written on the page itself; an inherited one comes back empty. Passing the
// result to setPageBoxes can therefore undo resizePage exactly, including a return to inheritance.
pdfEngine::PageBoxes pdfEngine::pageBoxes(const PdfPage& page) {
    if (!page.isValid() || page.engine() != this)
        throw StaleHandleError("The page is no page of this document");
    pdf_page* p = reinterpret_cast<pdf_page*>(d_->loadPage(page.number()));
    auto own = [p](pdf_obj* key) -> std::optional<QRectF> {
        fz_rect r;
        const bool there = mu([&] {
            fz_context* ctx = muContext();
            pdf_obj* box = pdf_dict_get(ctx, p->obj, key);
            if (!pdf_is_array(ctx, box))
                return false;
            r = pdf_to_rect(ctx, box);
            return true;
        });
        if (!there)
            return std::nullopt;
        // PDF's lower edge y0 is stored as the rectangle's top. toFz maps top back to y0, so the
        // values survive the way through setPageBoxes.
        return QRectF(QPointF(r.x0, r.y0), QPointF(r.x1, r.y1));
    };
    return {own(PDF_NAME(MediaBox)), own(PDF_NAME(CropBox))};
}

// An empty optional deletes the page's own entry, after which an inherited box applies again.
void pdfEngine::setPageBoxes(const PdfPage& page, const PageBoxes& boxes) {
    if (!page.isValid() || page.engine() != this)
        throw StaleHandleError("The page is no page of this document");
    pdf_page* p = reinterpret_cast<pdf_page*>(d_->loadPage(page.number()));
    auto put = [p](pdf_obj* key, const std::optional<QRectF>& box) {
        const fz_rect r = box ? toFz(*box) : fz_empty_rect;
        const bool there = box.has_value();
        mu([&] {
            if (there)
                pdf_dict_put_rect(muContext(), p->obj, key, r);
            else
                pdf_dict_del(muContext(), p->obj, key);
        });
    };
    put(PDF_NAME(MediaBox), boxes.mediaBox);
    put(PDF_NAME(CropBox), boxes.cropBox);
}

// Draws a page, or the part of it inside clip, into a new pixmap. The clip is in page coordinates
// and goes through the same matrix as the page; a null clip means the whole page.
Pixmap pdfEngine::renderPixmap(int pageNumber, const QTransform& mat, const QRectF& clip,
                               bool alpha) {
    fz_page* page = d_->loadPage(pageNumber);
    const fz_matrix ctm = toFz(mat);
    const fz_rect area = toFz(clip);
    const bool whole = clip.isNull();
    const fz_irect box = mu([&] {
        fz_context* ctx = muContext();
        // The pixel area comes from the transformed page: 612 x 792 at scale 2 gives 1224 x 1584
        // pixels.
        fz_irect b = fz_round_rect(fz_transform_rect(fz_bound_page(ctx, page), ctm));
        if (!whole)
            b = fz_intersect_irect(b, fz_round_rect(fz_transform_rect(area, ctm)));
        // A clip beside the page leaves nothing to draw. The box becomes one of width and height
        // 0, for which getQImage returns a null image.
        if (fz_is_empty_irect(b))
            b = fz_make_irect(b.x0, b.y0, b.x0, b.y0);
        return b;
    });
    // Counted in floating point: a hostile page size overflows any integer.
    const double pixels = (double(box.x1) - box.x0) * (double(box.y1) - box.y0);
    // Checked before the pixmap is allocated, so an oversized page costs no memory.
    if (pixels > MAXRENDERPIXELS)
        throw std::length_error("Page " + std::to_string(pageNumber + 1) +
                                " is too large to render at this zoom");
    MuHandle<fz_pixmap> pix(mu([&] {
        fz_context* ctx = muContext();
        return fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx), box, nullptr, alpha);
    }));
    fz_pixmap* target = pix.get();
    // A new pixmap's samples are not initialised. They start out transparent with alpha and white
    // without it, as page content need not cover the whole area.
    mu([&] {
        if (alpha)
            fz_clear_pixmap(muContext(), target);
        else
            fz_clear_pixmap_with_value(muContext(), target, 255);
    });
    MuHandle<fz_device> dev(
        mu([&] { return fz_new_draw_device(muContext(), fz_identity, target); }));
    fz_cookie cookie = {};
    std::exception_ptr failure;
    {
        // Confined to this block, so the watch has ended before the cookie is read below and
        // before the cookie itself goes away.
        const engine_detail::RenderWatch watch(cookie, s_renderTimeLimit);
        try {
            mu([&] {
                fz_run_page(muContext(), page, dev.get(), ctm, &cookie);
                // Closing finishes the drawing and can fail like the drawing itself, so it shares
                // the try.
                fz_close_device(muContext(), dev.get());
            });
        } catch (const MuPdfError&) {
            // Held back until the abort flag has been looked at: a stopped rendering may surface
            // as a MuPDF error too, and the time limit is then the better message.
            failure = std::current_exception();
        }
    }
    if (cookie.abort) {
        char seconds[32];
        snprintf(seconds, sizeof seconds, "%.1f", s_renderTimeLimit / 1000.0);
        throw RenderAbortedError("Page " + std::to_string(pageNumber + 1) + " took longer than " +
                                 seconds + " s to render and is not shown");
    }
    if (failure)
        std::rethrow_exception(failure);
    return EngineAccess::pixmapOf(std::move(pix));
}

// Wraps the pixmap without copying its samples; the sample pointer is valid as long as the data
// owns the pixmap.
Pixmap EngineAccess::pixmapOf(MuHandle<fz_pixmap> pix) {
    auto data = std::make_shared<Pixmap::Data>();
    fz_pixmap* p = pix.get();
    data->width = fz_pixmap_width(muContext(), p);
    data->height = fz_pixmap_height(muContext(), p);
    data->origin = QPoint(fz_pixmap_x(muContext(), p), fz_pixmap_y(muContext(), p));
    data->alpha = fz_pixmap_alpha(muContext(), p) != 0;
    // MuPDF stores colours multiplied by alpha, which decides the image format in getQImage.
    data->premultiplied = data->alpha;
    data->stride = int(fz_pixmap_stride(muContext(), p));
    data->samples = fz_pixmap_samples(muContext(), p);
    data->size = size_t(data->stride) * size_t(data->height);
    // Ownership passes over last, so the handle still frees the pixmap if something before this
    // throws.
    data->pix = pix.release();
    return Pixmap(std::move(data));
}

QImage pdfEngine::getQImage(const Pixmap& pixmap) {
    if (pixmap.isNull() || pixmap.width() == 0 || pixmap.height() == 0)
        return QImage();
    const size_t rowBytes = size_t(pixmap.width()) * size_t(pixmap.components());
    const size_t stride = size_t(pixmap.stride());
    // The last row needs no padding: 100 x 2 RGB pixels with a stride of 304 need 304 + 300 = 604
    // bytes. The check keeps QImage from reading past the samples.
    const size_t needed = stride * size_t(pixmap.height() - 1) + rowBytes;
    if (stride < rowBytes || !pixmap.samples() || pixmap.sampleBytes() < needed)
        throw std::invalid_argument(
            "Pixel map samples too short: " + std::to_string(pixmap.sampleBytes()) + " bytes for " +
            std::to_string(pixmap.width()) + " x " + std::to_string(pixmap.height()) + " pixels");
    QImage::Format format = QImage::Format_RGB888;
    if (pixmap.alpha())
        format = pixmap.d_->premultiplied ? QImage::Format_RGBA8888_Premultiplied
                                          : QImage::Format_RGBA8888;
    // A deep copy: the image owns its pixels and outlives the pixel map.
    return QImage(pixmap.samples(), pixmap.width(), pixmap.height(), int(stride), format).copy();
}

// Can be called repeatedly, and the destructor calls it as well; the flag makes later calls return
// at once. Handles and cached pages go before the document, and the document before the bytes it
// reads from. Afterwards hasDocument is false and pageCount is 0.
void pdfEngine::dispose() {
    Impl& d = *d_;
    if (d.disposed)
        return;
    d.disposed = true;
    engine_detail::retireDrawings(d.drawingLife);
    d.invalidateAll();
    d.doc.reset();
    d.bytes.reset();
    d.file.reset();
    d.pending.reset();
}
