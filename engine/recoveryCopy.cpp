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
    // Copies of earlier writes that a kill left behind.
    pdffile::removeLeftovers(path);
    pdffile::TempFile file(path);
    const auto bytes = [](const char* p) { return reinterpret_cast<const unsigned char*>(p); };
    const bool ok =
        pdffile::writeFully(file.fd(), bytes(first), firstSize, 0) &&
        (!second || pdffile::writeFully(file.fd(), bytes(second), secondSize, off_t(firstSize)));
    if (!ok)
        throw std::runtime_error(pdffile::errnoText("Cannot write", path));
    file.commit(0600);
}

void RecoverySnapshot::writeFile(const QString& path) const {
    writeFileAtomically(path, headData(), headSize(), tail().constData(), size_t(tail().size()));
}

RecoverySnapshot snapshotDocument(pdfEngine& engine) {
    pdfEngine::Impl& d = *EngineAccess::implOf(engine);
    pdf_document* doc = d.doc.get();
    if (!doc || !d.bytes)
        throw std::runtime_error("No document read from a file to copy");
    if (!canAppendUpdate(doc))
        throw std::runtime_error("Can't copy the changes of a repaired file");

    unsigned char* data = nullptr;
    const size_t base = fz_buffer_storage(muContext(), d.bytes.get(), &data);
    d.dropPages(); // the write updates open pages; none are needed
    // An update records where it was written; the next real save must again
    // build on the bytes the document was read from.
    const int64_t startxref = doc->startxref;
    MuHandle<fz_buffer> tail;
    try {
        tail = writeIncrementalUpdate(doc, d.bytes.get());
    } catch (...) {
        doc->startxref = startxref;
        throw;
    }
    doc->startxref = startxref;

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
