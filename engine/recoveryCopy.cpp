#include "recoveryCopy.h"

#include "engineImpl.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

struct RecoverySnapshot::Data {
    MuHandle<fz_buffer> head; // keeps the engine's bytes alive
    const char* headData = nullptr;
    size_t headSize = 0;
    QByteArray tail;
};

const char* RecoverySnapshot::headData() const {
    return d ? d->headData : nullptr;
}

size_t RecoverySnapshot::headSize() const {
    return d ? d->headSize : 0;
}

const QByteArray& RecoverySnapshot::tail() const {
    static const QByteArray empty;
    return d ? d->tail : empty;
}

namespace {

std::string errnoText(const char* what, const QString& path) {
    return std::string(what) + " " + path.toStdString() + ": " + std::strerror(errno);
}

bool writeFully(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

// The output of an in-memory incremental update: MuPDF reads the existing
// bytes back from `original`, and what it appends is collected in `tail`.
// Plain C data, used inside MuPDF's try blocks.
struct MemorySink {
    fz_buffer* original;
    int64_t base;
    int64_t pos;
    fz_buffer* tail;
};

int64_t tailLength(fz_context* ctx, MemorySink* s) {
    unsigned char* data = nullptr;
    return int64_t(fz_buffer_storage(ctx, s->tail, &data));
}

void sinkWrite(fz_context* ctx, void* opaque, const void* data, size_t n) {
    MemorySink* s = static_cast<MemorySink*>(opaque);
    if (s->pos != s->base + tailLength(ctx, s))
        fz_throw(ctx, FZ_ERROR_GENERIC, "update is not a plain append");
    fz_append_data(ctx, s->tail, data, n);
    s->pos += int64_t(n);
}

void sinkSeek(fz_context* ctx, void* opaque, int64_t offset, int whence) {
    MemorySink* s = static_cast<MemorySink*>(opaque);
    const int64_t end = s->base + tailLength(ctx, s);
    if (whence == SEEK_END)
        s->pos = end + offset;
    else if (whence == SEEK_CUR)
        s->pos += offset;
    else
        s->pos = offset;
    if (s->pos < 0 || s->pos > end)
        fz_throw(ctx, FZ_ERROR_GENERIC, "seek outside the update");
}

int64_t sinkTell(fz_context*, void* opaque) {
    return static_cast<MemorySink*>(opaque)->pos;
}

fz_stream* sinkAsStream(fz_context* ctx, void* opaque) {
    return fz_open_buffer(ctx, static_cast<MemorySink*>(opaque)->original);
}

void sinkTruncate(fz_context* ctx, void* opaque) {
    MemorySink* s = static_cast<MemorySink*>(opaque);
    if (s->pos != s->base)
        fz_throw(ctx, FZ_ERROR_GENERIC, "update would cut existing bytes");
    fz_clear_buffer(ctx, s->tail);
}

// A copy of `o` (an object of another document with the same numbering) for
// `doc`: references keep their numbers.
MuHandle<pdf_obj> copyObject(pdf_document* doc, pdf_obj* o) {
    fz_context* ctx = muContext();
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
    const QString folder = QFileInfo(path).absolutePath();
    const QString temp = folder + "/." + QFileInfo(path).fileName() + "." +
                         QString::number(QRandomGenerator::global()->generate(), 36) + ".tmp";
    const QByteArray tempName = QFile::encodeName(temp);
    const int fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error(errnoText("Cannot create", temp));
    bool ok = writeFully(fd, first, firstSize) && (!second || writeFully(fd, second, secondSize)) &&
              ::fsync(fd) == 0;
    const int savedErrno = errno;
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        ::unlink(tempName.constData());
        errno = savedErrno;
        throw std::runtime_error(errnoText("Cannot write", temp));
    }
    if (::rename(tempName.constData(), QFile::encodeName(path).constData()) != 0) {
        const int renameErrno = errno;
        ::unlink(tempName.constData());
        errno = renameErrno;
        throw std::runtime_error(errnoText("Cannot replace", path));
    }
    const int dir =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

void RecoverySnapshot::writeFile(const QString& path) const {
    writeFileAtomically(path, headData(), headSize(), tail().constData(), size_t(tail().size()));
}

RecoverySnapshot snapshotDocument(pdfEngine& engine) {
    pdfEngine::Impl& d = *EngineAccess::implOf(engine);
    pdf_document* doc = d.doc.get();
    if (!doc || !d.bytes)
        throw std::runtime_error("No document read from a file to copy");
    if (!mu([&] { return pdf_can_be_saved_incrementally(muContext(), doc); }))
        throw std::runtime_error("Can't copy the changes of a repaired file");

    unsigned char* data = nullptr;
    const size_t base = fz_buffer_storage(muContext(), d.bytes.get(), &data);
    MuHandle<fz_buffer> tail(mu([] { return fz_new_buffer(muContext(), 4096); }));
    MemorySink sink{d.bytes.get(), int64_t(base), 0, tail.get()};
    MuHandle<fz_output> out(mu([&] {
        fz_output* o = fz_new_output(muContext(), 0, &sink, sinkWrite, nullptr, nullptr);
        o->seek = sinkSeek;
        o->tell = sinkTell;
        o->as_stream = sinkAsStream;
        o->truncate = sinkTruncate;
        return o;
    }));
    d.dropPages(); // the write updates open pages; none are needed
    // An update records where it was written; the next real save must again
    // build on the bytes the document was read from.
    const int64_t startxref = doc->startxref;
    pdf_write_options opts = pdf_default_write_options;
    opts.do_incremental = 1;
    try {
        mu([&] {
            pdf_write_document(muContext(), doc, out.get(), &opts);
            fz_close_output(muContext(), out.get());
        });
    } catch (...) {
        doc->startxref = startxref;
        throw;
    }
    doc->startxref = startxref;
    out.reset();

    auto snapshot = std::make_shared<RecoverySnapshot::Data>();
    snapshot->head = d.bytes;
    snapshot->headData = reinterpret_cast<const char*>(data);
    snapshot->headSize = base;
    unsigned char* tailData = nullptr;
    const size_t tailSize = fz_buffer_storage(muContext(), tail.get(), &tailData);
    snapshot->tail = QByteArray(reinterpret_cast<const char*>(tailData), int(tailSize));
    RecoverySnapshot result;
    result.d = std::move(snapshot);
    return result;
}

bool continuesFile(const QByteArray& copy, const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = f.size();
    if (size <= 0 || size >= copy.size())
        return false;
    const qint64 chunk = 1 << 20;
    for (qint64 at = 0; at < size; at += chunk) {
        const QByteArray part = f.read(chunk);
        if (part.isEmpty() ||
            std::memcmp(part.constData(), copy.constData() + at, size_t(part.size())) != 0)
            return false;
    }
    return f.atEnd();
}

void applyRecoveredChanges(pdfEngine& engine, const QByteArray& copy) {
    pdfEngine::Impl& d = *EngineAccess::implOf(engine);
    pdf_document* target = d.doc.get();
    if (!target || !d.bytes)
        throw std::runtime_error("No document to restore into");
    fz_context* ctx = muContext();
    unsigned char* data = nullptr;
    const size_t base = fz_buffer_storage(ctx, d.bytes.get(), &data);
    if (size_t(copy.size()) <= base || std::memcmp(copy.constData(), data, base) != 0)
        throw std::runtime_error("The recovery copy does not continue the open document");

    MuHandle<fz_buffer> bytes(mu([&] {
        return fz_new_buffer_from_copied_data(
            ctx, reinterpret_cast<const unsigned char*>(copy.constData()), size_t(copy.size()));
    }));
    MuHandle<pdf_document> source = openFromBytes(bytes.get());
    pdf_document* src = source.get();

    // Objects written after the document's bytes are those the update holds.
    const int sourceLength = mu([&] { return pdf_xref_len(ctx, src); });
    const int targetLength = mu([&] { return pdf_xref_len(ctx, target); });
    std::vector<int> written;
    std::vector<int> freed;
    for (int num = 1; num < sourceLength; ++num) {
        pdf_xref_entry* entry = mu([&] { return pdf_get_xref_entry_no_null(ctx, src, num); });
        if (entry->type == 'n' && entry->ofs >= int64_t(base))
            written.push_back(num);
        else if (entry->type == 'f' || entry->type == 0)
            freed.push_back(num);
    }

    d.dropPages();
    // New objects get the same numbers here: MuPDF numbers them in order.
    while (mu([&] { return pdf_xref_len(ctx, target); }) < sourceLength)
        mu([&] { return pdf_create_object(ctx, target); });
    for (int num : written) {
        MuHandle<pdf_obj> object(mu([&] { return pdf_load_object(ctx, src, num); }));
        MuHandle<pdf_obj> copied = copyObject(target, object.get());
        mu([&] { pdf_update_object(ctx, target, num, copied.get()); });
        if (mu([&] { return pdf_obj_num_is_stream(ctx, src, num); })) {
            MuHandle<fz_buffer> raw(mu([&] { return pdf_load_raw_stream_number(ctx, src, num); }));
            MuHandle<pdf_obj> ref(mu([&] { return pdf_new_indirect(ctx, target, num, 0); }));
            mu([&] { pdf_update_stream(ctx, target, ref.get(), raw.get(), 1); });
        }
    }
    for (int num : freed) {
        const bool inUse = num >= targetLength || mu([&] {
                               pdf_xref_entry* e = pdf_get_xref_entry_no_null(ctx, target, num);
                               return e->type != 'f' && e->type != 0;
                           });
        if (inUse)
            mu([&] { pdf_delete_object(ctx, target, num); });
    }
    const int pages = mu([&] { return pdf_count_pages(ctx, target); });
    if (size_t(pages) != d.pageSlots.size())
        d.pageSlots.resize(size_t(pages));
}
