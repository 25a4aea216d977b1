#pragma once

#include "pdfTypes.h"

#include <QRectF>
#include <QString>
#include <QTransform>
#include <memory>

namespace engine_detail {
struct DrawingData;
struct RenderData;
} // namespace engine_detail

// A page's drawing, recorded once from the document (pdfEngine::recordPage,
// on the GUI thread: the parse) and drawn at any zoom and on any thread
// without touching the document again. Copies share it. It is current while
// its engine holds the document it was recorded from; the engine replacing
// its document (another file, or the same one read again after a save)
// makes it stale, and a stale drawing is never drawn.
class PageDrawing {
public:
    PageDrawing() = default;
    bool isNull() const { return !d_; }
    bool isCurrent() const;
    // The page bounds in page space.
    QRectF bounds() const;

private:
    friend class pdfEngine;
    friend class PageRender;
    explicit PageDrawing(std::shared_ptr<const engine_detail::DrawingData> d) : d_(std::move(d)) {}
    std::shared_ptr<const engine_detail::DrawingData> d_;
};

// One drawing of a recorded page into pixels: made on the GUI thread, run
// once on any thread, cancelled from any thread. The limits of
// pdfEngine::renderPixmap hold: an image of more than MAXRENDERPIXELS pixels
// fails, and a run longer than pdfEngine::renderTimeLimit() is stopped.
class PageRender {
public:
    enum class Outcome {
        Waiting,   // not run yet
        Done,      // pixmap() holds the image
        Cancelled, // cancel() came first
        Stale,     // the drawing's document was replaced before it ran
        TimedOut,  // stopped at the time limit; error() says so
        Failed,    // error() says why
    };

    // `mat` maps page space to pixels; a null `clip` draws the whole page.
    PageRender(PageDrawing drawing, const QTransform& mat, const QRectF& clip, int pageNumber);
    ~PageRender();
    PageRender(const PageRender&) = delete;
    PageRender& operator=(const PageRender&) = delete;

    // Draws; returns at once when cancelled or stale. Run it once.
    void run();
    // Stops a run under way at MuPDF's next check, or keeps it from
    // starting. Safe from any thread.
    void cancel();
    bool cancelled() const;

    // After run(), read by whoever waited for it.
    Outcome outcome() const;
    const Pixmap& pixmap() const;
    const QString& error() const;
    int pageNumber() const;

private:
    std::unique_ptr<engine_detail::RenderData> d_;
};
