// The renderer's pages drawn as tiles: a page too large for one image at
// the zoom keeps the tiles in view and one ring around them.

#include "QPdfView.h"
#include "Renderer.h"
#include "pageTiles.h"

#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

QPdfView::TileKey keyOf(const QPoint& tile) {
    return {tile.x(), tile.y()};
}

} // namespace

struct Renderer::TileBatch {
    std::mutex mutex;
    std::condition_variable finished;
    int running = 0;
    // Drawn, not yet shown; once the wait is over the event loop takes the rest.
    std::vector<std::pair<QPdfView::TileKey, std::shared_ptr<PageRender>>> done;
    bool waiting = true;
    bool dark = false;
};

bool Renderer::updateTiles(QPdfView* item, double zoom, const QSizeF& pageSize, Delivery delivery) {
    const quint64 generation = generationOf(item);
    if (const auto it = inFlight.find(item); it != inFlight.end()) {
        const Pending& pending = it->second;
        // The drawing is read on a later turn, and the tiles asked for then.
        if (pending.tiles && delivery == Delivery::Later && pending.zoom == zoom &&
            pending.generation == generation)
            return true;
        // A whole image, or tiles of another zoom: no longer wanted.
        if (pending.job)
            pending.job->cancel();
        inFlight.erase(it);
    }
    const QSize grid = pageTiles::pixelSize(pageSize, zoom);
    if (grid.isEmpty())
        return false;
    const bool newZoom = item->tilesZoom() != zoom;
    if (newZoom) {
        // The old zoom's tiles stay under the new ones while they come,
        // unless they covered less of the view than an earlier backdrop.
        const double old = item->tilesZoom();
        item->startTiles(zoom, old > 0 && tilesCover(item, pageSize, old, 0));
        cancelTileRenders(item);
    }
    const QRectF area = tiledArea(item, pageSize, zoom);
    const std::vector<QPoint> inView = pageTiles::covering(area, zoom, grid, 0);
    std::vector<QPoint> wanted = inView;
    std::set<QPdfView::TileKey> keep;
    for (const QPoint& tile : inView)
        keep.insert(keyOf(tile));
    for (const QPoint& tile : pageTiles::covering(area, zoom, grid, 1))
        if (keep.insert(keyOf(tile)).second)
            wanted.push_back(tile);

    // What left the ring goes, and so do its renders.
    std::vector<QPdfView::TileKey> away;
    for (const auto& entry : item->tiles())
        if (!keep.count(entry.first))
            away.push_back(entry.first);
    for (const auto& key : away)
        item->dropTile(key);
    if (const auto it = tileRenders.find(item); it != tileRenders.end()) {
        auto& renders = it->second;
        for (auto render = renders.begin(); render != renders.end();) {
            if (keep.count(render->first)) {
                ++render;
                continue;
            }
            render->second.job->cancel();
            render = renders.erase(render);
        }
        if (renders.empty())
            tileRenders.erase(it);
    }

    if (!drawings[item].isCurrent()) {
        if (delivery == Delivery::Later) {
            // Read on a later turn of the event loop, as for a whole page.
            inFlight[item] = Pending{nullptr, zoom, generation, true};
            recordQueue.push_back(item);
            if (!recordPosted) {
                recordPosted = true;
                QTimer::singleShot(0, this, &Renderer::recordNext);
            }
            return true;
        }
        if (!readDrawing(item))
            return false;
    }
    // Those in view first, nearest the middle first: the tile threads take
    // them in order. Only those in view are drawn before returning (Now),
    // or, at a new zoom, waited for a little (awaitTiles).
    std::shared_ptr<TileBatch> batch;
    if (newZoom && delivery == Delivery::Later && inViewWait > 0) {
        batch = std::make_shared<TileBatch>();
        batch->dark = previewStyle::invertedTheme();
    }
    for (size_t i = 0; i < wanted.size(); ++i) {
        const bool shown = i < inView.size();
        startTile(item, wanted[i], grid, zoom, generation, shown ? delivery : Delivery::Later,
                  shown, shown ? batch : nullptr);
    }
    if (batch)
        awaitTiles(item, *batch);
    if (delivery == Delivery::Now)
        return tilesCover(item, pageSize, zoom, 0);
    return true;
}

void Renderer::startTile(QPdfView* item, const QPoint& tile, const QSize& grid, double zoom,
                         quint64 generation, Delivery delivery, bool inView,
                         const std::shared_ptr<TileBatch>& batch) {
    const QPdfView::TileKey key = keyOf(tile);
    const auto& held = item->tiles();
    if (const auto it = held.find(key); it != held.end() && it->second.generation == generation)
        return;
    auto& renders = tileRenders[item];
    if (const auto it = renders.find(key); it != renders.end()) {
        if (it->second.zoom == zoom && it->second.generation == generation)
            return;
        it->second.job->cancel();
        renders.erase(it);
    }
    auto job = std::make_shared<PageRender>(drawings[item], QTransform::fromScale(zoom, zoom),
                                            pageTiles::clip(pageTiles::pixels(tile, grid), zoom),
                                            item->pageNumber);
    renders[key] = TileRender{job, zoom, generation};
    emit tileRequested(item, tile);
    if (delivery == Delivery::Now) {
        job->run();
        deliverTile(item, key, job, false);
        return;
    }
    // As for whole pages: the renderer waits for the tile threads before
    // it goes, a result for a tile no longer wanted is dropped, and dark
    // tiles are turned there.
    const bool dark = batch ? batch->dark : previewStyle::invertedTheme();
    if (batch) {
        const std::lock_guard<std::mutex> lock(batch->mutex);
        ++batch->running;
    }
    tileThreads.start(
        [this, item, key, job, dark, batch] {
            job->run();
            if (dark)
                turnDark(*job);
            if (batch) {
                const std::lock_guard<std::mutex> lock(batch->mutex);
                if (batch->waiting)
                    batch->done.emplace_back(key, job);
                --batch->running;
                batch->finished.notify_all();
            }
            // Shown already when the GUI thread took it from the batch:
            // this delivery then finds the tile no longer waiting.
            QMetaObject::invokeMethod(
                this, [this, item, key, job, dark] { deliverTile(item, key, job, dark); },
                Qt::QueuedConnection);
        },
        inView ? 1 : 0);
}

void Renderer::awaitTiles(QPdfView* item, TileBatch& batch) {
    std::vector<std::pair<QPdfView::TileKey, std::shared_ptr<PageRender>>> done;
    {
        std::unique_lock<std::mutex> lock(batch.mutex);
        batch.finished.wait_for(lock, std::chrono::milliseconds(inViewWait),
                                [&batch] { return batch.running == 0; });
        batch.waiting = false;
        done.swap(batch.done);
    }
    for (const auto& [key, job] : done)
        deliverTile(item, key, job, batch.dark);
}

bool Renderer::deliverTile(QPdfView* item, const QPdfView::TileKey& key,
                           const std::shared_ptr<PageRender>& job, bool turned) {
    const auto found = tileRenders.find(item);
    if (found == tileRenders.end())
        return false;
    const auto it = found->second.find(key);
    // Replaced, dropped (scrolled away, an edit, another zoom) or gone.
    if (it == found->second.end() || it->second.job != job)
        return false;
    const TileRender render = it->second;
    found->second.erase(it);
    if (found->second.empty())
        tileRenders.erase(found);
    bool shown = false;
    if (render.generation == generationOf(item) && render.zoom == item->tilesZoom()) {
        switch (job->outcome()) {
        case PageRender::Outcome::Done:
            try {
                const Pixmap& pixmap = job->pixmap();
                const double zoom = render.zoom;
                // Placed where the engine put its pixels.
                const QRectF place(pixmap.origin().x() / zoom, pixmap.origin().y() / zoom,
                                   pixmap.width() / zoom, pixmap.height() / zoom);
                item->showTile(key, QPdfView::Tile{shownImage(pixmap, zoom, turned), place,
                                                   render.generation});
                shown = true;
            } catch (const std::invalid_argument&) {
            }
            break;
        case PageRender::Outcome::Stale:
            // The document was read again (after a save): read the page anew.
            drawings.erase(item);
            cancelTileRenders(item);
            updatePage(item, absZoomFactor);
            break;
        case PageRender::Outcome::TimedOut:
            abandonPage(item, job->error());
            break;
        case PageRender::Outcome::Failed:
            std::cout << job->error().toStdString() << std::endl;
            break;
        case PageRender::Outcome::Waiting:
        case PageRender::Outcome::Cancelled:
            break;
        }
    }
    if (shown) {
        item->isDraft = false;
        rendered.insert(item);
        const auto [width, height] = item->getSize();
        // The new zoom covers the view: the old one's tiles are not seen.
        if (tilesCover(item, QSizeF(width, height), render.zoom, 0))
            item->dropBackdrop();
        emit tileShown(item, QPoint(key.first, key.second));
    }
    if (!tileRenders.count(item) && !inFlight.count(item))
        finishSettling(item);
    if (shown && !tileRenders.count(item))
        emit pageRendered(item);
    return shown;
}

void Renderer::cancelTileRenders(QPdfView* item) {
    const auto it = tileRenders.find(item);
    if (it == tileRenders.end())
        return;
    for (const auto& entry : it->second)
        entry.second.job->cancel();
    tileRenders.erase(it);
}

void Renderer::keepTilesNearView(QPdfView* item) {
    item->dropBackdrop();
    if (item->tiles().empty() || !visibleArea)
        return;
    const double margin = pageTiles::SIZE / item->tilesZoom();
    const QRectF near =
        item->mapRectFromScene(visibleArea()).adjusted(-margin, -margin, margin, margin);
    std::vector<QPdfView::TileKey> away;
    for (const auto& entry : item->tiles())
        if (!near.intersects(entry.second.place))
            away.push_back(entry.first);
    for (const auto& key : away)
        item->dropTile(key);
}
