// The engine's saves: incremental updates appended to the document's own
// file, whole-file writes through a temporary file, save as, and the checks
// that every written file opens again as the user's next open would read it.

#include "pdfEngine.h"

#include "engineImpl.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <sys/stat.h>

namespace {

void printLine(const std::string& line) {
    std::cout << line << std::endl;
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

// The output of an incremental update: everything MuPDF writes after the
// bytes the document was read from is collected in `tail`. The disk is
// written only afterwards.
struct IncrementSink {
    pdf_document* doc;
    int64_t base;
    int64_t pos;
    fz_buffer* tail;
};

// MuPDF's incremental writer first reads the document's whole file and
// compares it with what the output holds, a few hundred bytes at a time: a
// cost that grows with the file. The output here starts empty, and the
// file's identity and tail are checked where the update is appended; so
// while MuPDF holds the output's stream, the document's own stream reads as
// empty and the comparison ends at once.
int emptyNext(fz_context*, fz_stream*, size_t) {
    return EOF;
}

void emptySeek(fz_context*, fz_stream*, int64_t, int) {}

void endHiding(fz_context*, void* hidden) {
    *static_cast<int*>(hidden) = 0;
}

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
    pdf_document* doc = static_cast<IncrementSink*>(opaque)->doc;
    int* hidden = pdffile::hiddenFlag(doc->file);
    if (!hidden) // compared with itself
        return fz_keep_stream(ctx, doc->file);
    fz_stream* empty = fz_new_stream(ctx, hidden, emptyNext, endHiding);
    empty->seek = emptySeek;
    *hidden = 1;
    return empty;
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

namespace {

// Written bytes are opened again exactly as the user's next open would
// read them, password check included.
MuHandle<pdf_document> reopenWritten(fz_stream* stream, int64_t checkedBelow = 0) {
    try {
        return openFromStream(stream, checkedBelow);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("Not saved: the written file would not open again (") +
                                 e.what() + ")");
    }
}

MuHandle<pdf_document> reopenWritten(fz_buffer* bytes, int64_t checkedBelow = 0) {
    MuHandle<fz_stream> stream = pdffile::openBufferStream(bytes);
    return reopenWritten(stream.get(), checkedBelow);
}

} // namespace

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
                   !mu([&] {
                       // A repaired document keeps its edits where this
                       // test does not look: it always says "unchanged".
                       return pdf_was_repaired(muContext(), d.doc.get()) ||
                              pdf_has_unsaved_changes(muContext(), d.doc.get());
                   })) {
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
void appendToSource(pdfEngine::Impl& d, const QString& filename, int pages, size_t base,
                    fz_buffer* tail) {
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
    MuHandle<pdf_document> reopened = reopenWritten(stream.get(), int64_t(base));
    checkPageCount(reopened.get(), pages);
    std::shared_ptr<pdffile::SourceFile> file = d.file;
    const int64_t startxref = d.onDiskStartxref;
    pdffile::FileId failed = d.sourceId;
    try {
        // The file is what the document reads, checked at every read: its
        // identity vouches for its bytes.
        const pdffile::FileId written = pdffile::appendVerified(
            filename, d.sourceId, nullptr, onDisk, afterData, afterSize, startxref, &failed,
            d.tailFrom, d.tailDigest);
        file->setId(written);
        d.takeFileDocument(std::move(reopened), file, onDisk + afterSize, MuHandle<fz_buffer>(),
                           written, true);
        d.knownFileId = written;
    } catch (...) {
        const bool sameFile = d.knownFileId == d.sourceId;
        // The file's bytes are what they were; what it holds now may be
        // another program's, so its digest is not taken again.
        const size_t tailFrom = d.tailFrom;
        const QByteArray tailDigest = d.tailDigest;
        file->setId(failed); // cut back to the bytes it had
        d.takeFileDocument(std::move(reopened), file, onDisk, std::move(after), failed, true);
        d.onDiskStartxref = startxref;
        d.tailFrom = tailFrom;
        d.tailDigest = tailDigest;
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
        appendToSource(d, filename_, pageCount(), base, tail.get());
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
        reopened = reopenWritten(bytes.get(), int64_t(base));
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
                                    allSize - onDisk, startxref, &after,
                                    pdffile::checkedTailStart(onDisk, startxref));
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

