/*
 * Drives a page search from a zero-interval timer: start prepares the walk and hooks the
 * application's events, searchSlice advances it, and finish undoes both. The engine pointer
 * doubles as the running flag. Signals that end a search go out after finish, so a slot may start
 * the next one.
 */
#include "pageFinder.h"

#include "pdfEngine.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <iostream>

PageFinder::PageFinder(QObject* parent) : QObject(parent) {
    slices.setInterval(0);
    connect(&slices, &QTimer::timeout, this, &PageFinder::searchSlice);
}

PageFinder::~PageFinder() {
    finish();
}

void PageFinder::start(std::shared_ptr<pdfEngine> newEngine, const QString& text, int start,
                       Direction towards) {
    cancel();
    direction = towards;
    if (!newEngine || newEngine->pageCount() == 0) {
        emit notFound(text);
        return;
    }
    engine = std::move(newEngine);
    needle = text;
    total = engine->pageCount();
    // The remainder keeps the sign of start: of 10 pages, -1 gives -1 and then 9, while 12 gives
    // 2.
    firstPage = ((start % total) + total) % total;
    searched = 0;
    clock.start();
    QCoreApplication::instance()->installEventFilter(this);
    slices.start();
}

void PageFinder::cancel() {
    if (!running())
        return;
    finish();
    emit cancelled();
}

void PageFinder::finish() {
    slices.stop();
    engine.reset();
    // The application object may already be gone when the destructor gets here.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

void PageFinder::searchSlice() {
    QElapsedTimer slice;
    slice.start();
    // A document changed under the search (another file opened, pages
    // inserted or deleted) ends it: its page numbers mean nothing any more.
    if (engine->pageCount() != total) {
        cancel();
        return;
    }
    while (searched < total) {
        const int step = direction == Direction::Forward ? searched : -searched;
        const int page = ((firstPage + step) % total + total) % total;
        // Counted before the query, so a page that throws is passed over as having no hits.
        ++searched;
        Hits hits;
        try {
            hits = engine->textHits(page, needle);
        } catch (const std::exception& e) {
            std::cout << e.what() << std::endl;
        }
        if (!hits.empty()) {
            // The signal passes the text by reference, and a slot that starts a new search
            // overwrites needle.
            const QString text = needle;
            finish();
            emit found(page, hits, text);
            return;
        }
        // Tested after a page, so even a slow page moves the search on.
        if (slice.elapsed() >= SLICEMS)
            break;
    }
    if (searched >= total) {
        const QString text = needle;
        finish();
        emit notFound(text);
        return;
    }
    if (clock.elapsed() >= PROGRESSAFTERMS)
        emit progress(searched, total);
}

bool PageFinder::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && running()) {
        cancel();
        // Consumes this Esc, so it does not also reach the watched object.
        return true;
    }
    return QObject::eventFilter(watched, event);
}
