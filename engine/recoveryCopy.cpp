/*
 * Keeps an open document's unsaved changes as an incremental update plus the size and digest of
 * the bytes it continues, and puts them back later. snapshotDocument() writes the update in
 * memory, and the snapshot turns it into a file with a one-line header. parseRecoveryCopy() reads
 * that back, fits() compares its base with a file, and applyRecoveredChanges() opens base and
 * update as one document and copies the changed objects into the open one. The base must match
 * exactly, because offsets in the update count from the start of the whole file.
 */
#include "recoveryCopy.h"

#include "engineAccess.h"
#include "engineImpl.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

struct RecoverySnapshot::Data {
    RecoveryBase base;
    QByteArray update;
};

const RecoveryBase& RecoverySnapshot::base() const {
    // A static object gives a snapshot without data something to return a reference to.
    static const RecoveryBase none;
    return d ? d->base : none;
}

const QByteArray& RecoverySnapshot::update() const {
    static const QByteArray empty;
    return d ? d->update : empty;
}

namespace {

// First line of a copy: the format, then the base's size and digest.
const QByteArray MAGIC = QByteArrayLiteral("%QuirnRecovery 2 ");

// Bytes at each end of the base that its digest covers.
constexpr qint64 ENDBYTES = qint64(1) << 20;

// `read(at, count)` gives bytes of the base; throws when it cannot.
template <class Read> QByteArray digestOf(qint64 size, Read read) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const qint64 head = std::min(size, ENDBYTES);
    // The tail starts no earlier than the head ends, so no byte is hashed twice. For 1.5 MiB the
    // parts are 0 to 1 and 1 to 1.5 MiB; for 5 MiB they are the first and the last, and the middle
    // is not read. Up to 1 MiB the tail is empty.
    const qint64 tailFrom = std::max(head, size - ENDBYTES);
    hash.addData(read(0, head));
    hash.addData(read(tailFrom, size - tailFrom));
    return hash.result();
}

// The identity of the bytes of the open document that are on disk.
RecoveryBase baseOf(pdfEngine::Impl& d) {
    // Computed on first need and reused while it is not empty, so it holds only as long as the
    // bytes on disk stay the same.
    if (d.onDiskDigest.isEmpty())
        d.onDiskDigest = digestOf(qint64(d.onDisk), [&d](qint64 at, qint64 count) {
            QByteArray part(int(count), Qt::Uninitialized);
            d.readBytes(reinterpret_cast<unsigned char*>(part.data()), size_t(count), size_t(at));
            return part;
        });
    return RecoveryBase{qint64(d.onDisk), d.onDiskDigest};
}

// True when `copy` consists of the bytes of `file` followed by more.
bool continuesFile(const QByteArray& copy, const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = f.size();
    // A copy of the same length as the file has no update after it and does not count as
    // continuing it.
    if (size <= 0 || size >= copy.size())
        return false;
    const qint64 chunk = 1 << 20;
    for (qint64 at = 0; at < size; at += chunk) {
        const QByteArray part = f.read(chunk);
        // An empty part means reading stopped before the size found at the start.
        if (part.isEmpty() ||
            std::memcmp(part.constData(), copy.constData() + at, size_t(part.size())) != 0)
            return false;
    }
    return f.atEnd();
}

} // namespace

// A file that cannot be opened or read gives a default RecoveryBase instead of an exception.
RecoveryBase baseOfFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return RecoveryBase();
    const qint64 size = f.size();
    try {
        return RecoveryBase{size, digestOf(size, [&f](qint64 at, qint64 count) {
                                QByteArray part;
                                if (f.seek(at))
                                    part = f.read(count);
                                // A short read must fail: the digest of fewer bytes would pass for
                                // the file's identity.
                                if (part.size() != count)
                                    throw std::runtime_error("cannot read");
                                return part;
                            })};
    } catch (const std::exception&) {
        return RecoveryBase();
    }
}

QByteArray RecoverySnapshot::bytes() const {
    // For a base of 1000 bytes the header is the magic text, "1000", a space, 64 hex digits and a
    // newline; the update follows as raw bytes. parseRecoveryCopy() relies on this layout.
    return MAGIC + QByteArray::number(base().size) + ' ' + base().digest.toHex() + '\n' + update();
}

bool RecoveryCopy::fits(const QString& file) const {
    // A negative base size fits no file, and the file is then not read at all.
    return base.size >= 0 && baseOfFile(file) == base;
}

std::optional<RecoveryCopy> parseRecoveryCopy(const QByteArray& bytes, const QString& file) {
    RecoveryCopy copy;
    if (bytes.startsWith(MAGIC)) {
        const int end = bytes.indexOf('\n');
        const QList<QByteArray> fields = bytes.mid(MAGIC.size(), end - MAGIC.size()).split(' ');
        bool sized = false;
        copy.base.size = fields.value(0).toLongLong(&sized);
        copy.base.digest = QByteArray::fromHex(fields.value(1));
        // value() gives an empty array for a missing field, so every broken header arrives here.
        // It needs the newline, exactly two fields, a size of 0 or more and the 32 bytes of a
        // SHA-256 digest.
        if (end < 0 || fields.size() != 2 || !sized || copy.base.size < 0 ||
            copy.base.digest.size() != 32)
            return std::nullopt;
        copy.update = bytes.mid(end + 1);
        return copy;
    }
    if (!bytes.startsWith("%PDF"))
        return std::nullopt;
    // Earlier versions kept the whole document: the file, then the update.
    if (continuesFile(bytes, file)) {
        // With a file of 1000 bytes and a copy of 1200, the last 200 bytes are the update.
        copy.base = baseOfFile(file);
        copy.update = bytes.mid(int(copy.base.size));
    }
    // A whole document that does not continue the file is still returned, but with an empty
    // update, which applyRecoveredChanges() refuses.
    return copy;
}

namespace {

// A copy of `o` (an object of another document with the same numbering) for
// `doc`: references keep their numbers.
MuHandle<pdf_obj> copyObject(pdf_document* doc, pdf_obj* o) {
    fz_context* ctx = muContext();
    // References come first because MuPDF's type tests look through them: a reference to a
    // dictionary would be copied as its contents, and objects that refer to each other would
    // recurse without end.
    if (mu([&] { return pdf_is_indirect(ctx, o); }))
        return MuHandle<pdf_obj>(
            mu([&] { return pdf_new_indirect(ctx, doc, pdf_to_num(ctx, o), pdf_to_gen(ctx, o)); }));
    if (mu([&] { return pdf_is_dict(ctx, o); })) {
        const int n = mu([&] { return pdf_dict_len(ctx, o); });
        MuHandle<pdf_obj> dict(mu([&] { return pdf_new_dict(ctx, doc, n); }));
        for (int i = 0; i < n; ++i) {
            pdf_obj* key = mu([&] { return pdf_dict_get_key(ctx, o, i); });
            MuHandle<pdf_obj> value =
                copyObject(doc, mu([&] { return pdf_dict_get_val(ctx, o, i); }));
            // The dictionary takes its own reference to the value; the handle gives up the one it
            // holds at the end of the pass.
            mu([&] { pdf_dict_put(ctx, dict.get(), key, value.get()); });
        }
        return dict;
    }
    if (mu([&] { return pdf_is_array(ctx, o); })) {
        const int n = mu([&] { return pdf_array_len(ctx, o); });
        MuHandle<pdf_obj> array(mu([&] { return pdf_new_array(ctx, doc, n); }));
        for (int i = 0; i < n; ++i) {
            MuHandle<pdf_obj> value = copyObject(doc, mu([&] { return pdf_array_get(ctx, o, i); }));
            mu([&] { pdf_array_push(ctx, array.get(), value.get()); });
        }
        return array;
    }
    // Names, numbers, strings, booleans and null belong to no document.
    return MuHandle<pdf_obj>::keep(o);
}

} // namespace

void writeFileAtomically(const QString& path, const char* first, size_t firstSize,
                         const char* second, size_t secondSize) {
    // Copies of earlier writes that a kill left behind.
    pdffile::removeLeftovers(path);
    pdffile::TempFile file(path);
    const auto bytes = [](const char* p) { return reinterpret_cast<const unsigned char*>(p); };
    // The second part starts where the first ends: after 60 bytes it is written from offset 60. A
    // null second part is skipped.
    const bool ok =
        pdffile::writeFully(file.fd(), bytes(first), firstSize, 0) &&
        (!second || pdffile::writeFully(file.fd(), bytes(second), secondSize, off_t(firstSize)));
    if (!ok)
        throw std::runtime_error(pdffile::errnoText("Cannot write", path));
    // Reached only when both parts are written in full; 0600 lets the owner alone read and write
    // the copy.
    file.commit(0600);
}

void RecoverySnapshot::writeFile(const QString& path) const {
    const QByteArray all = bytes();
    writeFileAtomically(path, all.constData(), size_t(all.size()));
}

RecoverySnapshot snapshotDocument(pdfEngine& engine) {
    pdfEngine::Impl& d = *EngineAccess::implOf(engine);
    pdf_document* doc = d.doc.get();
    if (!doc || d.size() == 0)
        throw std::runtime_error("No document read from a file to copy");
    if (!canAppendUpdate(doc))
        throw std::runtime_error("Can't copy the changes of a repaired file");
    // The update would continue bytes that the file no longer holds.
    if (d.file && d.file->changed())
        throw std::runtime_error(d.file->problem());

    const size_t base = d.size();
    d.dropPages(); // the write updates open pages; none are needed
    // An update records where it was written; the next real save must again
    // build on the bytes the document was read from.
    const int64_t startxref = doc->startxref;
    MuHandle<fz_buffer> tail;
    try {
        tail = writeIncrementalUpdate(doc, base);
    } catch (...) {
        // The old value is put back on failure too, before the error goes on to the caller.
        doc->startxref = startxref;
        throw;
    }
    doc->startxref = startxref;

    auto snapshot = std::make_shared<RecoverySnapshot::Data>();
    snapshot->base = baseOf(d);
    // Bytes of an earlier update the disk refused come first.
    snapshot->update = d.notOnDisk();
    // The new update was written for offset d.size(), but the base covers only what is on disk.
    // With 1000 bytes on disk and 200 refused, its offsets start at 1200, so those 200 must stand
    // before it.
    unsigned char* tailData = nullptr;
    const size_t tailSize = fz_buffer_storage(muContext(), tail.get(), &tailData);
    snapshot->update.append(reinterpret_cast<const char*>(tailData), int(tailSize));
    RecoverySnapshot result;
    result.d = std::move(snapshot);
    return result;
}

void applyRecoveredChanges(pdfEngine& engine, const RecoveryCopy& copy) {
    pdfEngine::Impl& d = *EngineAccess::implOf(engine);
    pdf_document* target = d.doc.get();
    if (!target || d.size() == 0)
        throw std::runtime_error("No document to restore into");
    fz_context* ctx = muContext();
    const size_t base = d.size();
    // The update's offsets hold only directly after the base, so the open document must have all
    // its bytes on disk and the same size and digest as the copy's base.
    if (copy.update.isEmpty() || d.onDisk != base || baseOf(d) != copy.base)
        throw std::runtime_error("The recovery copy does not continue the open document");

    // The document's bytes followed by the update, read as one file.
    const auto* update = reinterpret_cast<const unsigned char*>(copy.update.constData());
    const size_t updateSize = size_t(copy.update.size());
    MuHandle<fz_stream> joined;
    if (d.file) {
        MuHandle<fz_buffer> tail(
            mu([&] { return fz_new_buffer_from_copied_data(ctx, update, updateSize); }));
        joined = pdffile::openSourceStream(d.file, base, tail.get());
    } else {
        // A document without a file has its bytes in memory; they and the update are put together
        // in a new buffer, which leaves d.bytes as it is.
        unsigned char* data = nullptr;
        fz_buffer_storage(ctx, d.bytes.get(), &data);
        MuHandle<fz_buffer> all(mu([&] { return fz_new_buffer(ctx, base + updateSize); }));
        mu([&] {
            fz_append_data(ctx, all.get(), data, base);
            fz_append_data(ctx, all.get(), update, updateSize);
        });
        joined.reset(mu([&] { return fz_open_buffer(ctx, all.get()); }));
    }
    MuHandle<pdf_document> source = openFromStream(joined.get());
    pdf_document* src = source.get();

    // Objects written after the document's bytes are those the update holds.
    const int sourceLength = mu([&] { return pdf_xref_len(ctx, src); });
    const int targetLength = mu([&] { return pdf_xref_len(ctx, target); });
    std::vector<int> written;
    std::vector<int> freed;
    // Object 0 is the head of the PDF free list and is never copied.
    for (int num = 1; num < sourceLength; ++num) {
        pdf_xref_entry* entry = mu([&] { return pdf_get_xref_entry_no_null(ctx, src, num); });
        // With a base of 1000 bytes, an object at offset 1200 comes from the update and one at 400
        // is unchanged. Type 0 is a number without an entry and is handled like a free one.
        // Objects inside object streams are on neither list.
        if (entry->type == 'n' && entry->ofs >= int64_t(base))
            written.push_back(num);
        else if (entry->type == 'f' || entry->type == 0)
            freed.push_back(num);
    }

    // Open pages are let go before the objects they were built from are replaced.
    d.dropPages();
    // New objects get the same numbers here: MuPDF numbers them in order.
    while (mu([&] { return pdf_xref_len(ctx, target); }) < sourceLength)
        mu([&] { return pdf_create_object(ctx, target); });
    // Every number exists in the target by now, so the objects can refer to each other whatever
    // order they are copied in.
    for (int num : written) {
        MuHandle<pdf_obj> object(mu([&] { return pdf_load_object(ctx, src, num); }));
        MuHandle<pdf_obj> copied = copyObject(target, object.get());
        mu([&] { pdf_update_object(ctx, target, num, copied.get()); });
        // The dictionary is in place before its stream is attached. The bytes are taken undecoded,
        // and the final 1 tells MuPDF so, which keeps the filter entries that describe them.
        if (mu([&] { return pdf_obj_num_is_stream(ctx, src, num); })) {
            MuHandle<fz_buffer> raw(mu([&] { return pdf_load_raw_stream_number(ctx, src, num); }));
            MuHandle<pdf_obj> ref(mu([&] { return pdf_new_indirect(ctx, target, num, 0); }));
            mu([&] { pdf_update_stream(ctx, target, ref.get(), raw.get(), 1); });
        }
    }
    for (int num : freed) {
        // Numbers from targetLength up were only just created to fill the numbering, so a free one
        // among them is deleted again. With a length of 50, number 51 is deleted outright, while
        // number 7 is deleted only if the target still uses it.
        const bool inUse = num >= targetLength || mu([&] {
                               pdf_xref_entry* e = pdf_get_xref_entry_no_null(ctx, target, num);
                               return e->type != 'f' && e->type != 0;
                           });
        if (inUse)
            mu([&] { pdf_delete_object(ctx, target, num); });
    }
    // The changes can add or remove pages, and pageSlots must keep one slot for each.
    const int pages = mu([&] { return pdf_count_pages(ctx, target); });
    if (size_t(pages) != d.pageSlots.size())
        d.pageSlots.resize(size_t(pages));
}
