#include "pdfEngine.h"

#include "engineImpl.h"
#include "util.h"

#include <QDateTime>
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
using engine_detail::PageSlot;

namespace {

void printLine(const std::string& line) {
    std::cout << line << std::endl;
}

fz_rect toFz(const QRectF& r) {
    return fz_make_rect(float(r.left()), float(r.top()), float(r.right()), float(r.bottom()));
}

fz_matrix toFz(const QTransform& m) {
    return fz_make_matrix(float(m.m11()), float(m.m12()), float(m.m21()), float(m.m22()),
                          float(m.dx()), float(m.dy()));
}

// What a full save writes: the document with the given options.
struct FullWrite {
    pdf_document* doc;
    pdf_write_options opts;
};

void writeFull(fz_output* out, void* user) {
    FullWrite* w = static_cast<FullWrite*>(user);
    pdf_write_document(muContext(), w->doc, out, &w->opts);
}

// The output of an incremental update. MuPDF first reads the existing file
// back through the output to check that it starts with the bytes the
// document was read from; it gets the document's own stream of those bytes
// (instead of 256-byte reads of the file), and everything written after them
// is collected in `tail`. The disk is written only afterwards.
struct IncrementSink {
    pdf_document* doc;
    int64_t base;
    int64_t pos;
    fz_buffer* tail;
};

void incrementWrite(fz_context* ctx, void* opaque, const void* data, size_t n) {
    IncrementSink* s = static_cast<IncrementSink*>(opaque);
    if (s->pos < s->base)
        fz_throw(ctx, FZ_ERROR_GENERIC, "incremental update would rewrite existing bytes");
    unsigned char* tailData = nullptr;
    const size_t tailLen = fz_buffer_storage(ctx, s->tail, &tailData);
    if (s->pos - s->base != static_cast<int64_t>(tailLen))
        fz_throw(ctx, FZ_ERROR_GENERIC, "incremental update is not a plain append");
    fz_append_data(ctx, s->tail, data, n);
    s->pos += static_cast<int64_t>(n);
}

void incrementSeek(fz_context* ctx, void* opaque, int64_t offset, int whence) {
    IncrementSink* s = static_cast<IncrementSink*>(opaque);
    unsigned char* tailData = nullptr;
    const int64_t end = s->base + static_cast<int64_t>(fz_buffer_storage(ctx, s->tail, &tailData));
    if (whence == SEEK_END)
        s->pos = end + offset;
    else if (whence == SEEK_CUR)
        s->pos += offset;
    else
        s->pos = offset;
    if (s->pos < 0 || s->pos > end)
        fz_throw(ctx, FZ_ERROR_GENERIC, "seek outside the incremental update");
}

int64_t incrementTell(fz_context*, void* opaque) {
    return static_cast<IncrementSink*>(opaque)->pos;
}

fz_stream* incrementAsStream(fz_context* ctx, void* opaque) {
    return fz_keep_stream(ctx, static_cast<IncrementSink*>(opaque)->doc->file);
}

void incrementTruncate(fz_context* ctx, void* opaque) {
    IncrementSink* s = static_cast<IncrementSink*>(opaque);
    if (s->pos != s->base)
        fz_throw(ctx, FZ_ERROR_GENERIC, "incremental update would cut existing bytes");
    fz_clear_buffer(ctx, s->tail);
}

// What was written must read back with the pages the user sees; MuPDF
// writes whatever its document holds, also after a page edit that failed
// halfway and left the page tree broken.
void checkPageCount(pdf_document* written, int expected) {
    const int pages = mu([&] { return pdf_count_pages(muContext(), written); });
    if (pages != expected)
        throw std::runtime_error("Not saved: the written file would have " + std::to_string(pages) +
                                 " pages instead of " + std::to_string(expected));
}

} // namespace

namespace {

// A file with a cross-reference table whose trailer also names a
// cross-reference stream, as some word processors write.
bool isHybrid(pdf_document* doc) {
    return doc->has_xref_streams && doc->has_old_style_xrefs && !doc->repair_attempted &&
           !doc->redacted;
}

} // namespace

bool canAppendUpdate(pdf_document* doc) {
    return isHybrid(doc) || mu([&] { return pdf_can_be_saved_incrementally(muContext(), doc); });
}

MuHandle<fz_buffer> writeIncrementalUpdate(pdf_document* doc, size_t base) {
    MuHandle<fz_buffer> tail(mu([] { return fz_new_buffer(muContext(), 4096); }));
    IncrementSink sink{doc, int64_t(base), 0, tail.get()};
    MuHandle<fz_output> out(mu([&] {
        fz_output* o = fz_new_output(muContext(), 0, &sink, incrementWrite, nullptr, nullptr);
        o->seek = incrementSeek;
        o->tell = incrementTell;
        o->as_stream = incrementAsStream;
        o->truncate = incrementTruncate;
        return o;
    }));
    pdf_write_options opts = pdf_default_write_options;
    opts.do_incremental = 1;
    // MuPDF declines to update a hybrid file. Written as for a file of
    // tables alone, the update is a table whose /Prev names the file's last
    // one, which every reader follows; the file's bytes stay as they are.
    const bool hybrid = isHybrid(doc);
    if (hybrid)
        doc->has_xref_streams = 0;
    try {
        mu([&] {
            pdf_write_document(muContext(), doc, out.get(), &opts);
            fz_close_output(muContext(), out.get());
        });
    } catch (...) {
        if (hybrid)
            doc->has_xref_streams = 1;
        throw;
    }
    if (hybrid)
        doc->has_xref_streams = 1;
    return tail;
}

MuHandle<pdf_document> openFromStream(fz_stream* stream) {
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
        if (encrypt && pdf_is_null(ctx, encrypt))
            pdf_dict_del(ctx, trailer, PDF_NAME(Encrypt));
    });
    // Reading the page tree now makes a broken one an error of the open.
    mu([&] { return pdf_count_pages(muContext(), doc.get()); });
    return doc;
}

namespace {

// Written bytes are opened again exactly as the user's next open would
// read them, password check included.
MuHandle<pdf_document> reopenWritten(fz_stream* stream) {
    try {
        return openFromStream(stream);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("Not saved: the written file would not open again (") +
                                 e.what() + ")");
    }
}

MuHandle<pdf_document> reopenWritten(fz_buffer* bytes) {
    MuHandle<fz_stream> stream(mu([&] { return fz_open_buffer(muContext(), bytes); }));
    return reopenWritten(stream.get());
}

} // namespace

MuHandle<pdf_document> openFromBytes(fz_buffer* bytes) {
    MuHandle<fz_stream> stream(mu([&] { return fz_open_buffer(muContext(), bytes); }));
    return openFromStream(stream.get());
}

// ---------------------------------------------------------------- Impl

fz_page* pdfEngine::Impl::loadPage(int number) {
    if (!doc || number < 0 || number >= int(pageSlots.size()))
        throw std::out_of_range("Unable to get page number " + std::to_string(number));
    for (size_t i = 0; i < pageCache.size(); ++i) {
        if (pageCache[i].first == number) {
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

std::shared_ptr<PageSlot> pdfEngine::Impl::slot(pdfEngine* engine, int number) {
    auto& s = pageSlots.at(size_t(number));
    if (!s) {
        s = std::make_shared<PageSlot>();
        s->engine = engine;
        s->number = number;
    }
    return s;
}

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
    takeDocument(std::move(newDoc), MuHandle<fz_buffer>(), 0, path, id, keepHandles);
    file = std::move(newFile);
    pending = std::move(newPending);
    onDisk = fileBytes;
    // MuPDF's startxref is that of the file only when nothing is pending.
    onDiskStartxref = pending ? 0 : doc.get()->startxref;
}

size_t pdfEngine::Impl::size() const {
    unsigned char* data = nullptr;
    if (bytes)
        return fz_buffer_storage(muContext(), bytes.get(), &data);
    if (!file)
        return 0;
    return onDisk + (pending ? fz_buffer_storage(muContext(), pending.get(), &data) : 0);
}

void pdfEngine::Impl::readBytes(unsigned char* to, size_t count, size_t at) const {
    if (at + count > size() || at + count < at)
        throw std::out_of_range("Reading past the document's bytes");
    unsigned char* data = nullptr;
    if (bytes) {
        fz_buffer_storage(muContext(), bytes.get(), &data);
        std::memcpy(to, data + at, count);
        return;
    }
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
    QByteArray rest(int(all - std::min(all, onDisk)), Qt::Uninitialized);
    readBytes(reinterpret_cast<unsigned char*>(rest.data()), size_t(rest.size()), onDisk);
    return rest;
}

// ---------------------------------------------------------------- pdfEngine

pdfEngine::pdfEngine() : d_(std::make_unique<Impl>()) {}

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

int pdfEngine::pageCount() const {
    return int(d_->pageSlots.size());
}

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

bool pdfEngine::incremental() const {
    const Impl& d = *d_;
    return d.doc && (d.bytes || d.file) && !d.source.isEmpty() &&
           QFileInfo(d.source).absoluteFilePath() == QFileInfo(filename_).absoluteFilePath() &&
           canAppendUpdate(d.doc.get());
}

bool pdfEngine::hasNewerSideFile(const QString& filename) {
    const QFileInfo side(sideFileName(pdffile::resolved(filename)));
    const QFileInfo document(filename);
    return side.isFile() && document.isFile() && side.lastModified() > document.lastModified();
}

void pdfEngine::restoreSideFile(const QString& filename) {
    const QString target = pdffile::resolved(filename);
    const QString side = sideFileName(target);
    if (pdffile::isReadOnly(target))
        throw pdffile::WriteError("Cannot write " + target.toStdString() +
                                  ": the file is read-only");
    // Copied rather than renamed: the document keeps its mode and group.
    MuHandle<fz_buffer> bytes = pdffile::readAll(side, 0, nullptr);
    unsigned char* data = nullptr;
    const size_t size = fz_buffer_storage(muContext(), bytes.get(), &data);
    {
        pdffile::TempFile file(target);
        if (!pdffile::writeFully(file.fd(), data, size, 0))
            throw std::runtime_error(pdffile::errnoText("Cannot write", target));
        struct stat old;
        const bool exists = ::stat(QFile::encodeName(target).constData(), &old) == 0;
        file.commit(exists ? old.st_mode : pdffile::newFileMode(), exists ? target : QString());
    }
    if (!QFile::remove(side))
        printLine("Unable to remove " + side.toStdString());
}

void pdfEngine::newPdf(const QString& filename) {
    MuHandle<pdf_document> doc(mu([] { return pdf_create_document(muContext()); }));
    pdf_document* d = doc.get();
    MuHandle<pdf_obj> page(mu([&] {
        return pdf_add_page(muContext(), d, fz_make_rect(0, 0, DEFAULTPAGEWIDTH, DEFAULTPAGEHEIGHT),
                            0, nullptr, nullptr);
    }));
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
    filename_ = fresh.filename_;
    // The file holds what this engine's document wrote, not another program's work.
    d_->knownFileId = fresh.d_->knownFileId;
}

void pdfEngine::openPdf(const QString& filename) {
    const off_t fileSize = pdffile::fileId(filename).size;
    pdffile::FileId id;
    if (fileSize > 0 && size_t(fileSize) >= pdffile::largeFileSize()) {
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

bool pdfEngine::sourceChanged() const {
    return d_->file && d_->file->changed();
}

std::optional<QString> pdfEngine::savePdf(bool cleanup) {
    Impl& d = *d_;
    if (!d.doc) {
        printLine("No document to save");
        return std::nullopt;
    }
    // Parts of the document may be missing or from another version: the
    // caller asks the user, as for any file another program changed.
    if (sourceChanged())
        throw FileChangedError("Cannot save " + filename_.toStdString() + ": " +
                               d_->file->problem());
    if (pdffile::isReadOnly(pdffile::resolved(filename_))) {
        printLine("Cannot save " + filename_.toStdString() + ": the file is read-only");
        return std::nullopt;
    }
    try {
        if (incremental()) {
            try {
                saveIncremental();
                return filename_;
            } catch (const pdffile::WriteError&) {
                // The disk refused the write (full, read-only ...): a full
                // save would meet the same refusal.
                throw;
            } catch (const FileChangedError&) {
                throw;
            } catch (const std::exception& e) {
                // MuPDF could not write this update: the whole file instead.
                printLine(e.what());
            }
        } else if (!d.source.isEmpty() && (d.bytes || d.file) &&
                   QFileInfo(d.source).absoluteFilePath() ==
                       QFileInfo(filename_).absoluteFilePath() &&
                   !mu([&] { return pdf_has_unsaved_changes(muContext(), d.doc.get()); })) {
            return filename_; // nothing changed: the file is already the document
        }
        saveInPlace(cleanup);
        return filename_;
    } catch (const FileChangedError&) {
        throw; // the caller asks the user what to do
    } catch (const std::exception& e) {
        printLine(e.what());
        return std::nullopt;
    }
}

void pdfEngine::saveInPlace(bool cleanup) {
    // Another program's version of the file is not written over unasked.
    const pdffile::FileId known = d_->knownFileId;
    if (pdffile::fileId(filename_) != known)
        throw FileChangedError("File changed on disk since it was read: " +
                               filename_.toStdString());
    saveFull(filename_, cleanup, true, &known);
}

QByteArray pdfEngine::documentBytes() {
    Impl& d = *d_;
    if (!d.doc)
        throw std::runtime_error("No document");
    d.pageCache.clear();
    MuHandle<fz_buffer> bytes(mu([] { return fz_new_buffer(muContext(), 1 << 16); }));
    MuHandle<fz_output> out(
        mu([&] { return fz_new_output_with_buffer(muContext(), bytes.get()); }));
    FullWrite w{d.doc.get(), pdf_default_write_options};
    mu([&] {
        writeFull(out.get(), &w);
        fz_close_output(muContext(), out.get());
    });
    unsigned char* data = nullptr;
    const size_t size = fz_buffer_storage(muContext(), bytes.get(), &data);
    if (size > size_t(std::numeric_limits<int>::max()))
        throw std::runtime_error("The document is too large to be kept in memory");
    return QByteArray(reinterpret_cast<const char*>(data), int(size));
}

void pdfEngine::overwritePdf(bool cleanup) {
    if (!d_->doc)
        throw std::runtime_error("No document to save");
    if (pdffile::isReadOnly(pdffile::resolved(filename_)))
        throw pdffile::WriteError("Cannot save " + filename_.toStdString() +
                                  ": the file is read-only");
    saveFull(filename_, cleanup, true);
}

namespace {

// The incremental save of a document that reads its file from the disk.
void appendToSource(pdfEngine::Impl& d, const QString& filename, int pages, fz_buffer* tail) {
    // Everything after the bytes on disk: an earlier update the disk
    // refused, then this one. The file itself is read, never copied.
    const QByteArray before = d.notOnDisk();
    unsigned char* tailData = nullptr;
    const size_t tailSize = fz_buffer_storage(muContext(), tail, &tailData);
    MuHandle<fz_buffer> after(
        mu([&] { return fz_new_buffer(muContext(), size_t(before.size()) + tailSize + 1); }));
    mu([&] {
        fz_append_data(muContext(), after.get(), before.constData(), size_t(before.size()));
        fz_append_data(muContext(), after.get(), tailData, tailSize);
    });
    unsigned char* afterData = nullptr;
    const size_t afterSize = fz_buffer_storage(muContext(), after.get(), &afterData);
    const size_t onDisk = d.onDisk;
    MuHandle<fz_stream> stream = pdffile::openSourceStream(d.file, onDisk, after.get());
    MuHandle<pdf_document> reopened = reopenWritten(stream.get());
    checkPageCount(reopened.get(), pages);
    std::shared_ptr<pdffile::SourceFile> file = d.file;
    const int64_t startxref = d.onDiskStartxref;
    pdffile::FileId failed = d.sourceId;
    try {
        // The file is what the document reads, checked at every read: its
        // identity vouches for its bytes.
        const pdffile::FileId written = pdffile::appendVerified(
            filename, d.sourceId, nullptr, onDisk, afterData, afterSize, startxref, &failed, false);
        file->setId(written);
        d.takeFileDocument(std::move(reopened), file, onDisk + afterSize, MuHandle<fz_buffer>(),
                           written, true);
        d.knownFileId = written;
    } catch (...) {
        const bool sameFile = d.knownFileId == d.sourceId;
        file->setId(failed); // cut back to the bytes it had
        d.takeFileDocument(std::move(reopened), file, onDisk, std::move(after), failed, true);
        d.onDiskStartxref = startxref;
        if (sameFile)
            d.knownFileId = failed;
        throw;
    }
}

} // namespace

void pdfEngine::saveIncremental() {
    Impl& d = *d_;
    if (d.source.isEmpty() || (!d.bytes && !d.file) ||
        QFileInfo(d.source).absoluteFilePath() != QFileInfo(filename_).absoluteFilePath())
        throw std::runtime_error("Can't do incremental writes: the document was not read from " +
                                 filename_.toStdString());
    pdf_document* doc = d.doc.get();
    if (!canAppendUpdate(doc))
        throw std::runtime_error("Can't do incremental writes on a repaired file");

    const size_t base = d.size();
    d.pageCache.clear(); // the write updates open pages; none are needed
    MuHandle<fz_buffer> tail = writeIncrementalUpdate(doc, base);

    unsigned char* tailData = nullptr;
    const size_t tailSize = fz_buffer_storage(muContext(), tail.get(), &tailData);
    if (tailSize == 0 && d.onDisk == base)
        return; // nothing changed: the file is already the document
    if (d.file) {
        appendToSource(d, filename_, pageCount(), tail.get());
        return;
    }
    unsigned char* data = nullptr;
    fz_buffer_storage(muContext(), d.bytes.get(), &data);

    // The document is reopened from the bytes the file will hold (a second
    // incremental update of the same open document would be written wrongly
    // by MuPDF), and checked before anything reaches the disk.
    MuHandle<fz_buffer> bytes;
    size_t capacity = d.bytesCapacity;
    const bool shared = base + tailSize + 1 <= d.bytesCapacity;
    if (shared) {
        // There is room: the old document keeps reading the unchanged prefix.
        bytes = d.bytes;
    } else {
        capacity = base + tailSize + base / 4 + Impl::APPENDROOM + 1;
        bytes.reset(mu([&] { return fz_new_buffer(muContext(), capacity); }));
        mu([&] { fz_append_data(muContext(), bytes.get(), data, base); });
    }
    mu([&] { fz_append_data(muContext(), bytes.get(), tailData, tailSize); });
    MuHandle<pdf_document> reopened;
    try {
        reopened = reopenWritten(bytes.get());
        checkPageCount(reopened.get(), pageCount());
    } catch (...) {
        reopened.reset();
        if (shared)
            bytes.get()->len = base; // the open document reads only these
        throw;
    }
    unsigned char* all = nullptr;
    const size_t allSize = fz_buffer_storage(muContext(), bytes.get(), &all);
    const size_t onDisk = d.onDisk;
    const int64_t startxref = d.onDiskStartxref;
    pdffile::FileId after = d.sourceId;
    try {
        const pdffile::FileId written =
            pdffile::appendVerified(filename_, d.sourceId, all, onDisk, all + onDisk,
                                    allSize - onDisk, startxref, &after);
        d.takeDocument(std::move(reopened), std::move(bytes), capacity, filename_, written, true);
        d.knownFileId = written;
    } catch (...) {
        // MuPDF cannot write this document again: keep the reopened one,
        // whose bytes not yet on disk go with the next save.
        const bool sameFile = d.knownFileId == d.sourceId;
        d.takeDocument(std::move(reopened), std::move(bytes), capacity, filename_, after, true);
        d.onDisk = onDisk;
        d.onDiskStartxref = startxref;
        if (sameFile)
            d.knownFileId = after; // cut back to the bytes it had
        throw;
    }
}

void pdfEngine::saveFull(const QString& target, bool cleanup, bool reopen,
                         const pdffile::FileId* expected) {
    Impl& d = *d_;
    FullWrite w{d.doc.get(), pdf_default_write_options};
    if (cleanup) {
        // Level 1 only drops unused objects; higher levels renumber objects
        // in the open document. Objects that undo can bring back stay.
        w.opts.do_garbage = d.keepsUnreachable() ? 0 : 1;
        w.opts.do_compress = 1;
        w.opts.do_clean = 1;
    }
    d.pageCache.clear();
    MuHandle<fz_buffer> copy;
    // The check's reading of the written bytes becomes the open document.
    MuHandle<pdf_document> written;
    const int pages = pageCount();
    pdffile::writeAtomically(
        target, writeFull, &w, reopen ? &copy : nullptr,
        [&](const QString& temp, fz_buffer* bytes) {
            if (expected && pdffile::fileId(target) != *expected)
                throw FileChangedError("File changed on disk while it was saved: " +
                                       target.toStdString());
            if (bytes) {
                written = reopenWritten(bytes);
                checkPageCount(written.get(), pages);
                return;
            }
            const QByteArray name = QFile::encodeName(temp);
            MuHandle<fz_stream> file(
                mu([&] { return fz_open_file(muContext(), name.constData()); }));
            checkPageCount(reopenWritten(file.get()).get(), pages);
        });
    if (!reopen)
        return;
    try {
        unsigned char* data = nullptr;
        const size_t size = fz_buffer_storage(muContext(), copy.get(), &data);
        pdffile::FileId id = pdffile::fileId(target);
        d.takeDocument(std::move(written), std::move(copy), size, target, id, true);
        d.knownFileId = id;
    } catch (const std::exception& e) {
        printLine(e.what()); // saved; the document in memory stays as it is
    }
}

void pdfEngine::savePdfAs(const QString& filename) {
    if (!d_->doc)
        throw std::runtime_error("No document to save");
    const QString target = pdfFileName(filename);
    if (!d_->source.isEmpty() &&
        (QFileInfo(d_->source).absoluteFilePath() == QFileInfo(target).absoluteFilePath() ||
         pdffile::sameFile(d_->source, target)))
        throw std::runtime_error("Cannot save over the file the document is read from: " +
                                 target.toStdString());
    // A failed write keeps the document's name, so later saves still go
    // where the user's file is rather than to a name that holds nothing.
    const QString previous = filename_;
    filename_ = target;
    try {
        // Read again from what was written: later saves append to this file.
        saveFull(target, false, true);
    } catch (...) {
        if (!previous.isEmpty())
            filename_ = previous;
        throw;
    }
    printLine("PDF saved as " + filename_.toStdString());
}

PdfPage pdfEngine::getPage(int pageNumber) {
    if (!d_->doc || pageNumber < 0 || pageNumber >= pageCount()) {
        printLine("Unable to get page number " + std::to_string(pageNumber));
        return PdfPage();
    }
    return PdfPage(d_->slot(this, pageNumber));
}

PdfPage pdfEngine::insertPage(int pageNumber) {
    Impl& d = *d_;
    if (!d.doc)
        throw std::runtime_error("No document");
    const int count = pageCount();
    if (pageNumber < 0 || pageNumber > count)
        throw std::out_of_range("Unable to insert a page at number " + std::to_string(pageNumber));
    QSizeF size(DEFAULTPAGEWIDTH, DEFAULTPAGEHEIGHT);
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
        pdf_insert_page(muContext(), doc, pageNumber == count ? -1 : pageNumber, page.get());
    });
    d.pageSlots.insert(d.pageSlots.begin() + pageNumber, nullptr);
    for (size_t i = size_t(pageNumber) + 1; i < d.pageSlots.size(); ++i)
        if (d.pageSlots[i])
            d.pageSlots[i]->number = int(i);
    return PdfPage(d.slot(this, pageNumber));
}

bool pdfEngine::deletePage(int pageNumber) {
    Impl& d = *d_;
    if (!d.doc || pageNumber < 0 || pageNumber >= pageCount() || pageCount() < 2)
        return false;
    takePage(PdfPage(d.slot(this, pageNumber)));
    return true;
}

QSizeF pdfEngine::getPageSize(int pageNumber) {
    fz_page* page = d_->loadPage(pageNumber);
    const fz_rect r = mu([&] { return fz_bound_page(muContext(), page); });
    return QSizeF(r.x1 - r.x0, r.y1 - r.y0);
}

PdfPage pdfEngine::resizePage(const PdfPage& page, double width, double height) {
    if (!page.isValid() || page.engine() != this)
        throw StaleHandleError("The page to enlarge is no page of this document");
    pdf_page* p = reinterpret_cast<pdf_page*>(d_->loadPage(page.number()));
    const float w = float(width), h = float(height);
    mu([&] {
        fz_context* ctx = muContext();
        fz_rect r = pdf_to_rect(ctx, pdf_dict_get_inheritable(ctx, p->obj, PDF_NAME(MediaBox)));
        pdf_dict_put_rect(ctx, p->obj, PDF_NAME(MediaBox),
                          fz_make_rect(r.x0, r.y0 - h, r.x1 + w, r.y1 + h));
        // A crop box would hide the added room.
        pdf_obj* crop = pdf_dict_get_inheritable(ctx, p->obj, PDF_NAME(CropBox));
        if (pdf_is_array(ctx, crop)) {
            r = pdf_to_rect(ctx, crop);
            pdf_dict_put_rect(ctx, p->obj, PDF_NAME(CropBox),
                              fz_make_rect(r.x0, r.y0 - h, r.x1 + w, r.y1 + h));
        }
    });
    return page;
}

namespace {

std::atomic<int> s_renderTimeLimit{3000};

} // namespace

int pdfEngine::renderTimeLimit() {
    return s_renderTimeLimit;
}

void pdfEngine::setRenderTimeLimit(int milliseconds) {
    s_renderTimeLimit = std::max(1, milliseconds);
}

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
        return QRectF(QPointF(r.x0, r.y0), QPointF(r.x1, r.y1));
    };
    return {own(PDF_NAME(MediaBox)), own(PDF_NAME(CropBox))};
}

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

Pixmap pdfEngine::renderPixmap(int pageNumber, const QTransform& mat, const QRectF& clip,
                               bool alpha) {
    fz_page* page = d_->loadPage(pageNumber);
    const fz_matrix ctm = toFz(mat);
    const fz_rect area = toFz(clip);
    const bool whole = clip.isNull();
    const fz_irect box = mu([&] {
        fz_context* ctx = muContext();
        fz_irect b = fz_round_rect(fz_transform_rect(fz_bound_page(ctx, page), ctm));
        if (!whole)
            b = fz_intersect_irect(b, fz_round_rect(fz_transform_rect(area, ctm)));
        if (fz_is_empty_irect(b))
            b = fz_make_irect(b.x0, b.y0, b.x0, b.y0);
        return b;
    });
    // Counted in floating point: a hostile page size overflows any integer.
    const double pixels = (double(box.x1) - box.x0) * (double(box.y1) - box.y0);
    if (pixels > MAXRENDERPIXELS)
        throw std::length_error("Page " + std::to_string(pageNumber + 1) +
                                " is too large to render at this zoom");
    MuHandle<fz_pixmap> pix(mu([&] {
        fz_context* ctx = muContext();
        return fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx), box, nullptr, alpha);
    }));
    fz_pixmap* target = pix.get();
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
        const engine_detail::RenderWatch watch(cookie, s_renderTimeLimit);
        try {
            mu([&] {
                fz_run_page(muContext(), page, dev.get(), ctm, &cookie);
                fz_close_device(muContext(), dev.get());
            });
        } catch (const MuPdfError&) {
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
    auto data = std::make_shared<Pixmap::Data>();
    fz_pixmap* p = pix.get();
    data->width = fz_pixmap_width(muContext(), p);
    data->height = fz_pixmap_height(muContext(), p);
    data->origin = QPoint(fz_pixmap_x(muContext(), p), fz_pixmap_y(muContext(), p));
    data->alpha = fz_pixmap_alpha(muContext(), p) != 0;
    data->premultiplied = data->alpha;
    data->stride = int(fz_pixmap_stride(muContext(), p));
    data->samples = fz_pixmap_samples(muContext(), p);
    data->size = size_t(data->stride) * size_t(data->height);
    data->pix = pix.release();
    return Pixmap(std::move(data));
}

QImage pdfEngine::getQImage(const Pixmap& pixmap) {
    if (pixmap.isNull() || pixmap.width() == 0 || pixmap.height() == 0)
        return QImage();
    const size_t rowBytes = size_t(pixmap.width()) * size_t(pixmap.components());
    const size_t stride = size_t(pixmap.stride());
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

void pdfEngine::dispose() {
    Impl& d = *d_;
    if (d.disposed)
        return;
    d.disposed = true;
    d.invalidateAll();
    d.doc.reset();
    d.bytes.reset();
    d.file.reset();
    d.pending.reset();
}
