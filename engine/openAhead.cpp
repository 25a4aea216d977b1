#include "openAhead.h"

#include "engineImpl.h"

#include <QFileInfo>

#include <mutex>
#include <system_error>
#include <thread>

using engine_detail::ReadAhead;

namespace {

// One read ahead per process. Made after the main context, so it is
// destroyed first: an untaken read is joined and dropped while MuPDF is
// still there.
struct Ahead {
    std::mutex mutex;
    std::thread thread;
    std::unique_ptr<ReadAhead> read;

    ~Ahead() {
        if (thread.joinable())
            thread.join();
    }
};

Ahead& ahead() {
    static Ahead a;
    return a;
}

std::unique_ptr<ReadAhead> readAhead(const QString& path, int pageNumber) {
    auto read = std::make_unique<ReadAhead>();
    read->path = path;
    read->bytes = pdffile::readAll(path, pdfEngine::Impl::APPENDROOM, &read->id);
    read->doc = openFromBytes(read->bytes.get());
    pdf_document* doc = read->doc.get();
    if (pageNumber < 0 || pageNumber >= mu([&] { return pdf_count_pages(muContext(), doc); }))
        return read;
    read->page.reset(mu(
        [&] { return reinterpret_cast<fz_page*>(pdf_load_page(muContext(), doc, pageNumber)); }));
    read->drawing = engine_detail::recordDrawing(read->page.get(), pageNumber);
    read->pageNumber = pageNumber;
    return read;
}

} // namespace

namespace openAhead {
void start(const QString& path, int pageNumber) {
    // Documents live on the thread whose context is MuPDF's first one.
    muContext();
    const QFileInfo info(path);
    if (!info.isFile() || size_t(info.size()) >= pdffile::largeFileSize())
        return;
    Ahead& a = ahead();
    std::lock_guard<std::mutex> lock(a.mutex);
    // One at a time: a read not taken yet stays the one given.
    if (a.thread.joinable() || a.read)
        return;
    try {
        a.thread = std::thread([path, pageNumber] {
            std::unique_ptr<ReadAhead> read;
            try {
                read = readAhead(path, pageNumber);
            } catch (const std::exception&) {
                // The engine's own open meets the same fault and says so.
            }
            Ahead& mine = ahead();
            std::lock_guard<std::mutex> guard(mine.mutex);
            mine.read = std::move(read);
        });
    } catch (const std::system_error&) {
    }
}
} // namespace openAhead

namespace engine_detail {
void waitForReadAhead() {
    Ahead& a = ahead();
    std::thread running;
    {
        std::lock_guard<std::mutex> lock(a.mutex);
        running = std::move(a.thread);
    }
    if (running.joinable())
        running.join();
}

std::unique_ptr<ReadAhead> takeReadAhead(const QString& path) {
    waitForReadAhead();
    Ahead& a = ahead();
    std::unique_ptr<ReadAhead> read;
    {
        std::lock_guard<std::mutex> lock(a.mutex);
        read = std::move(a.read);
    }
    if (!read || read->path != path)
        return nullptr;
    return read;
}
} // namespace engine_detail
