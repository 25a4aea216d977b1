#pragma once

// Internal state of pdfEngine and its handles. Only engine/ includes this.

#include "muLayer.h"
#include "pdfEngine.h"
#include "pdfFile.h"
#include "renderWatch.h"
#include "sourceFile.h"

#include <QByteArray>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace engine_detail {

// One per page of the open document, shared by all handles of that page.
// Without an engine the page is gone and the slot is invalid for good.
struct PageSlot {
    pdfEngine* engine = nullptr;
    int number = -1;
    void invalidate() {
        engine = nullptr;
        number = -1;
    }
};

// Something an undo entry keeps that names objects the page tree no longer
// reaches (a page taken out, a pasted image taken back): while one is held, a
// cleanup save keeps unreachable objects.
struct KeptObjects {
    bool held = true;
};

struct TakenPage : KeptObjects {
    pdfEngine* engine = nullptr;
    // Alive while the engine holds the document the page was taken from.
    std::weak_ptr<void> document;
    int objectNumber = 0;
    // The page's handles, detached until the page is put back.
    std::shared_ptr<PageSlot> slot;
};

struct PastedImage : KeptObjects {
    pdfEngine* engine = nullptr;
    std::weak_ptr<void> document;
    std::shared_ptr<PageSlot> page;
    // The content streams around the page's old content, and the image.
    int openNumber = 0;
    int closeNumber = 0;
    int imageNumber = 0;
    std::string name; // in the page's /XObject resources
    // The page had /Resources of its own before the paste (not inherited).
    bool ownResources = true;
};

// Makes every drawing recorded from the document `document` names stale,
// stops the renders of them under way and waits until none runs: MuPDF's
// fonts refer to their document, which goes next. `document` is replaced.
void retireDrawings(std::shared_ptr<void>& document);

struct AnnotSlot {
    std::shared_ptr<PageSlot> page;
    int objectNumber = 0;
    int type = -1; // pdf_annot_type when known
    bool alive = true;
};

// A page's drawing recorded from an open page, not yet tied to its document.
std::shared_ptr<DrawingData> recordDrawing(fz_page* page, int pageNumber);

// What openAhead read: the bytes, the document opened from them and, when
// its reading kept the document unchanged, the drawing of one page.
struct ReadAhead {
    QString path;
    pdffile::FileId id;
    MuHandle<fz_buffer> bytes;
    MuHandle<pdf_document> doc;
    int pageNumber = -1;
    MuHandle<fz_page> page;
    std::shared_ptr<DrawingData> drawing;
};
// The file read ahead, once its thread has ended, when it is `path` and the
// reading succeeded; nothing otherwise. Either way the read is over: the
// next call returns nothing unless openAhead started another.
std::unique_ptr<ReadAhead> takeReadAhead(const QString& path);
// Until the read under way has ended; what it read stays to be taken.
void waitForReadAhead();

// The page's structured text, read within the render time limit; null when
// the page took longer (hostile content must not hold the window).
MuHandle<fz_stext_page> textWithinLimit(fz_page* page, int flags = 0);

} // namespace engine_detail

struct pdfEngine::Impl {
    // Pages loaded from MuPDF, most recently used first. Kept few: MuPDF
    // updates every open page whenever it loads another one.
    static constexpr size_t PAGECACHESIZE = 12;
    // Room left after the bytes of a file, so that appending the next
    // incremental update rarely has to move them.
    static constexpr size_t APPENDROOM = 1 << 20;

    MuHandle<pdf_document> doc;
    // The bytes the document reads from (it never reads the disk again), and
    // the file they came from, when they came from a file.
    MuHandle<fz_buffer> bytes;
    size_t bytesCapacity = 0;
    // Or, for a large file: the file the document reads its first `onDisk`
    // bytes from as it needs them, and `pending`, the bytes after them.
    std::shared_ptr<pdffile::SourceFile> file;
    MuHandle<fz_buffer> pending;
    QString source;
    pdffile::FileId sourceId;
    // How many of the document's bytes are in the source file: fewer after
    // an update the disk refused, which the next incremental save writes as well.
    size_t onDisk = 0;
    // Where the cross-reference of those bytes starts, as MuPDF found it.
    int64_t onDiskStartxref = 0;
    // Digest of the first `onDisk` bytes once taken (see recoveryCopy.h).
    QByteArray onDiskDigest;
    // For a document reading its file: the SHA-256 of the file's bytes from
    // `tailFrom` to `onDisk` as read (pdffile::checkedTailStart), which the
    // next save compares with the file before it appends.
    size_t tailFrom = 0;
    QByteArray tailDigest;
    // The document's file as this engine last read or wrote it: disposal
    // does not replace a file that another program changed since.
    pdffile::FileId knownFileId;

    std::vector<std::shared_ptr<engine_detail::PageSlot>>
        pageSlots;                                            // by page number, made on demand
    std::vector<std::pair<int, MuHandle<fz_page>>> pageCache; // page number, page
    std::map<std::pair<const engine_detail::PageSlot*, int>,
             std::weak_ptr<engine_detail::AnnotSlot>>
        annots;
    // Size of `annots` at which references nobody holds are forgotten; it
    // grows with the live ones, so a page with many annotations is not swept
    // on every new reference.
    size_t annotSweepAt = 1024;
    bool disposed = false;
    // Replaced whenever every handle becomes invalid (another document, the
    // engine disposed): kept pages and images name their document by it.
    std::shared_ptr<void> documentLife = std::make_shared<int>(0);
    // Replaced whenever the document is let go (also when it is read again
    // after a save): the display lists recorded from it name it.
    std::shared_ptr<void> drawingLife = std::make_shared<int>(0);
    std::vector<std::weak_ptr<engine_detail::KeptObjects>> kept;

    // Registers what an undo entry keeps (see KeptObjects).
    void keep(const std::shared_ptr<engine_detail::KeptObjects>& objects);
    // True while some undo entry keeps objects the page tree no longer reaches.
    bool keepsUnreachable();

    // A drawing recorded before the document was taken (openAhead), given
    // to the first recordPage of its page while the document is unchanged.
    int aheadPage = -1;
    std::shared_ptr<engine_detail::DrawingData> aheadDrawing;
    std::shared_ptr<engine_detail::DrawingData> takeAheadDrawing(int number);

    fz_page* loadPage(int number);
    void dropPages() { pageCache.clear(); }
    std::shared_ptr<engine_detail::PageSlot> slot(pdfEngine* engine, int number);
    // Every handle of the current document becomes invalid.
    void invalidateAll();
    // Takes a new document (and its bytes) in place of the current one; the
    // page handles survive when `keepHandles` (same pages, after a save).
    void takeDocument(MuHandle<pdf_document> newDoc, MuHandle<fz_buffer> newBytes, size_t capacity,
                      const QString& newSource, const pdffile::FileId& id, bool keepHandles);
    // The same for a document reading the first `fileBytes` bytes of its
    // file from the disk and the rest from `newPending`.
    void takeFileDocument(MuHandle<pdf_document> newDoc,
                          std::shared_ptr<pdffile::SourceFile> newFile, size_t fileBytes,
                          MuHandle<fz_buffer> newPending, const pdffile::FileId& id,
                          bool keepHandles);
    // How many bytes the document was read from (0 when it was not).
    size_t size() const;
    // Copies `count` bytes of the document at `at` into `to`. Throws.
    void readBytes(unsigned char* to, size_t count, size_t at) const;
    // The bytes after the first `onDisk`, which only the document holds.
    QByteArray notOnDisk() const;
};

// True when the document's changes can be appended to the bytes it was read
// from: also for files with both a cross-reference table and a stream
// (hybrid files), which MuPDF declines but which take an appended table.
bool canAppendUpdate(pdf_document* doc);
// Opens a document from a stream (kept by the document). Objects placed
// below `checkedBelow` are taken to be where the cross-reference says: the
// bytes an earlier open of the same document checked already.
MuHandle<pdf_document> openFromStream(fz_stream* stream, int64_t checkedBelow = 0);
// Writes the document's changes as an incremental update of the `base`
// bytes it was read from into memory and returns the appended bytes alone.
MuHandle<fz_buffer> writeIncrementalUpdate(pdf_document* doc, size_t base);

// Opens a document from bytes in memory; the document keeps the buffer.
MuHandle<pdf_document> openFromBytes(fz_buffer* bytes);

struct Pixmap::Data {
    int width = 0;
    int height = 0;
    QPoint origin;
    bool alpha = false;
    bool premultiplied = false; // MuPDF's pixel maps are
    int stride = 0;
    const unsigned char* samples = nullptr;
    size_t size = 0;
    QByteArray bytes;         // plain samples, or
    fz_pixmap* pix = nullptr; // MuPDF's pixel map, dropped with the last copy

    Data() = default;
    Data(const Data&) = delete;
    Data& operator=(const Data&) = delete;
    ~Data() {
        if (pix)
            fz_drop_pixmap(muContext(), pix);
    }
};
