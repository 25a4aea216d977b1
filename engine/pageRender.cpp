#include "pageRender.h"

#include "engineAccess.h"
#include "engineImpl.h"
#include "textPieces.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace engine_detail {

struct DrawingData {
    MuHandle<fz_display_list> list;
    fz_rect bounds = fz_empty_rect;
    // The document the drawing came from: expired once the engine let it go.
    std::weak_ptr<void> document;
    // The token's address, used for comparison and not dereferenced. It still identifies the
    // document after the weak pointer has expired, which is when retireDrawings() needs it.
    const void* documentKey = nullptr;
};

struct RenderData {
    std::shared_ptr<const DrawingData> drawing;
    fz_matrix ctm = fz_identity;
    fz_rect clip = fz_infinite_rect;
    bool whole = true;
    int pageNumber = 0;
    // MuPDF reads the abort flag between the operators it runs.
    fz_cookie cookie = {};
    // The abort flag tells that a run was stopped but not why; these two flags keep the reason for
    // run() to read afterwards.
    std::atomic<bool> cancelled{false};
    std::atomic<bool> stale{false};
    PageRender::Outcome outcome = PageRender::Outcome::Waiting;
    Pixmap pixmap;
    QString error;

    // The cookie's abort field is a plain int that another thread may be reading, hence the atomic
    // store. Relaxed order is enough because no other data is handed over through it.
    void stop() { __atomic_store_n(&cookie.abort, 1, __ATOMIC_RELAXED); }
};

namespace {

// The renders running now, so that a document is let go only once none of
// them draws what came from it (MuPDF's fonts refer to their document).
struct Running {
    std::mutex mutex;
    std::condition_variable ended;
    std::vector<RenderData*> renders;
};

Running& running() {
    static Running r;
    return r;
}

} // namespace

void retireDrawings(std::shared_ptr<void>& document) {
    Running& r = running();
    // run() tests the token and registers under this same mutex. A render has therefore either
    // registered before the token is replaced, and is waited for below, or it finds the token
    // expired and does not draw.
    std::unique_lock<std::mutex> lock(r.mutex);
    const void* key = document.get();
    // The last strong reference: the document's drawings are stale from now.
    document = std::make_shared<int>(0);
    for (RenderData* render : r.renders)
        if (render->drawing->documentKey == key) {
            render->stale = true;
            render->stop();
        }
    // Waiting releases the mutex, which lets the stopped renders take themselves off the list.
    // Renders of other documents have another key and do not hold this up.
    r.ended.wait(lock, [&] {
        return std::none_of(r.renders.begin(), r.renders.end(), [key](RenderData* render) {
            return render->drawing->documentKey == key;
        });
    });
}

} // namespace engine_detail

using engine_detail::DrawingData;
using engine_detail::RenderData;

bool PageDrawing::isCurrent() const {
    return d_ && !d_->document.expired();
}

QRectF PageDrawing::bounds() const {
    if (!d_)
        return QRectF();
    const fz_rect r = d_->bounds;
    return QRectF(QPointF(r.x0, r.y0), QPointF(r.x1, r.y1));
}

namespace {

QString tookTooLong(int pageNumber) {
    char seconds[32];
    // The limit is in milliseconds; 2500 would read as 2.5.
    snprintf(seconds, sizeof seconds, "%.1f", pdfEngine::renderTimeLimit() / 1000.0);
    return QStringLiteral("Page %1 took longer than %2 s to render and is not shown")
        .arg(pageNumber + 1)
        .arg(QString::fromLatin1(seconds));
}

// Copies the affine part alone, which is all a MuPDF matrix can hold; coordinates are narrowed to
// float.
fz_matrix toFz(const QTransform& m) {
    return fz_make_matrix(float(m.m11()), float(m.m12()), float(m.m21()), float(m.m22()),
                          float(m.dx()), float(m.dy()));
}

} // namespace

namespace engine_detail {
std::shared_ptr<DrawingData> recordDrawing(fz_page* page, int pageNumber) {
    auto data = std::make_shared<DrawingData>();
    data->bounds = mu([&] { return fz_bound_page(muContext(), page); });
    const fz_rect bounds = data->bounds;
    data->list.reset(mu([&] { return fz_new_display_list(muContext(), bounds); }));
    MuHandle<fz_device> dev(mu([&] { return fz_new_list_device(muContext(), data->list.get()); }));
    // Long text goes in as pieces, which a tile's run can skip.
    fz_device* listDev = dev.get();
    MuHandle<fz_device> cutter(
        mu([&] { return engine_detail::newTextCutter(muContext(), listDev); }));
    fz_cookie cookie = {};
    std::exception_ptr failure;
    {
        // Reading the page is what a hostile page makes endless.
        const engine_detail::RenderWatch watch(cookie, pdfEngine::renderTimeLimit());
        try {
            mu([&] {
                fz_run_page(muContext(), page, cutter.get(), fz_identity, &cookie);
                fz_close_device(muContext(), cutter.get());
                fz_close_device(muContext(), dev.get());
            });
        } catch (const MuPdfError&) {
            failure = std::current_exception();
        }
    }
    if (cookie.abort)
        throw RenderAbortedError(tookTooLong(pageNumber).toStdString());
    if (failure)
        std::rethrow_exception(failure);
    return data;
}
} // namespace engine_detail

PageDrawing pdfEngine::recordPage(int pageNumber) {
    std::shared_ptr<DrawingData> data = d_->takeAheadDrawing(pageNumber);
    if (!data)
        data = engine_detail::recordDrawing(d_->loadPage(pageNumber), pageNumber);
    data->document = d_->drawingLife;
    data->documentKey = d_->drawingLife.get();
    return PageDrawing(std::move(data));
}

PageRender::PageRender(PageDrawing drawing, const QTransform& mat, const QRectF& clip,
                       int pageNumber)
    : d_(std::make_unique<RenderData>()) {
    d_->drawing = std::move(drawing.d_);
    d_->ctm = toFz(mat);
    // A null rectangle has zero width and zero height. Any other clip is in page space, like the
    // bounds, and goes through the same matrix in draw().
    d_->whole = clip.isNull();
    if (!d_->whole)
        d_->clip = fz_make_rect(float(clip.left()), float(clip.top()), float(clip.right()),
                                float(clip.bottom()));
    d_->pageNumber = pageNumber;
}

PageRender::~PageRender() = default;

void PageRender::cancel() {
    // If run() has not started, this flag makes it return before drawing; if it has, the flag
    // names the outcome once the stop takes effect.
    d_->cancelled = true;
    d_->stop();
}

bool PageRender::cancelled() const {
    return d_->cancelled;
}

PageRender::Outcome PageRender::outcome() const {
    return d_->outcome;
}

const Pixmap& PageRender::pixmap() const {
    return d_->pixmap;
}

const QString& PageRender::error() const {
    return d_->error;
}

int PageRender::pageNumber() const {
    return d_->pageNumber;
}

namespace {

// Draws the list into a new pixel map; the outcome is left to the caller
// when the cookie was stopped.
void draw(RenderData& d) {
    fz_display_list* list = d.drawing->list.get();
    const fz_rect bounds = d.drawing->bounds;
    const fz_matrix ctm = d.ctm;
    const fz_rect clip = d.clip;
    const bool whole = d.whole;
    const fz_irect box = mu([&] {
        fz_irect b = fz_round_rect(fz_transform_rect(bounds, ctm));
        if (!whole)
            b = fz_intersect_irect(b, fz_round_rect(fz_transform_rect(clip, ctm)));
        if (fz_is_empty_irect(b))
            b = fz_make_irect(b.x0, b.y0, b.x0, b.y0);
        return b;
    });
    // Counted in floating point: a hostile page size overflows any integer.
    const double pixels = (double(box.x1) - box.x0) * (double(box.y1) - box.y0);
    if (pixels > pdfEngine::MAXRENDERPIXELS) {
        d.outcome = PageRender::Outcome::Failed;
        d.error =
            QStringLiteral("Page %1 is too large to render at this zoom").arg(d.pageNumber + 1);
        return;
    }
    MuHandle<fz_pixmap> pix(mu([&] {
        fz_context* ctx = muContext();
        return fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx), box, nullptr, 0);
    }));
    fz_pixmap* target = pix.get();
    mu([&] { fz_clear_pixmap_with_value(muContext(), target, 255); });
    MuHandle<fz_device> dev(
        mu([&] { return fz_new_draw_device(muContext(), fz_identity, target); }));
    fz_cookie* cookie = &d.cookie;
    const fz_rect scissor = fz_rect_from_irect(box);
    std::exception_ptr failure;
    {
        const engine_detail::RenderWatch watch(d.cookie, pdfEngine::renderTimeLimit());
        try {
            mu([&] {
                fz_run_display_list(muContext(), list, dev.get(), ctm, scissor, cookie);
                // A stopped run leaves the device half done: nothing to finish.
                if (!__atomic_load_n(&cookie->abort, __ATOMIC_RELAXED))
                    fz_close_device(muContext(), dev.get());
            });
        } catch (const MuPdfError&) {
            failure = std::current_exception();
        }
    }
    if (__atomic_load_n(&d.cookie.abort, __ATOMIC_RELAXED))
        return;
    if (failure)
        std::rethrow_exception(failure);
    d.pixmap = EngineAccess::pixmapOf(std::move(pix));
    d.outcome = PageRender::Outcome::Done;
}

} // namespace

void PageRender::run() {
    RenderData& d = *d_;
    // A second call finds a settled outcome and leaves the result alone.
    if (d.outcome != Outcome::Waiting)
        return;
    // A render made from a null drawing has nothing to draw and also ends as Cancelled.
    if (d.cancelled || !d.drawing) {
        d.outcome = Outcome::Cancelled;
        return;
    }
    engine_detail::Running& r = engine_detail::running();
    {
        const std::lock_guard<std::mutex> lock(r.mutex);
        if (d.drawing->document.expired()) {
            d.outcome = Outcome::Stale;
            return;
        }
        r.renders.push_back(&d);
    }
    // Exceptions must not get past this point: the entry in the list would remain, and
    // retireDrawings() would wait for it without end.
    try {
        draw(d);
    } catch (const std::exception& e) {
        d.outcome = Outcome::Failed;
        d.error = QString::fromUtf8(e.what());
    }
    {
        const std::lock_guard<std::mutex> lock(r.mutex);
        r.renders.erase(std::find(r.renders.begin(), r.renders.end(), &d));
    }
    // Wakes every waiter, since each one waits for a different document key and tests its own
    // condition.
    r.ended.notify_all();
    // A cancel or a retired document that arrives after the last pixel still discards a finished
    // image. Stale is tested ahead of cancelled, so a render that is both reports Stale.
    if (d.outcome == Outcome::Waiting || d.stale || d.cancelled) {
        // Stopped: by whoever let the document go, by a cancel, or by the clock.
        d.pixmap = Pixmap();
        if (d.stale)
            d.outcome = Outcome::Stale;
        else if (d.cancelled)
            d.outcome = Outcome::Cancelled;
        else {
            d.outcome = Outcome::TimedOut;
            d.error = tookTooLong(d.pageNumber);
        }
    }
}
