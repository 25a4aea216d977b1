#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QTimer>
#include <QVector>
#include <memory>
#include <vector>

class pdfEngine;

// Searches a document's pages for a text, one slice of pages per turn of the
// event loop, so the window keeps answering: from a start page onwards (or
// backwards), wrapping around, every page once, ending at the first page with
// a hit. Esc anywhere in the application cancels a running search.
class PageFinder : public QObject {
    Q_OBJECT
public:
    // How long one slice may search before it yields to the event loop, and
    // how long a search runs before it reports its progress.
    static constexpr int SLICEMS = 15;
    static constexpr int PROGRESSAFTERMS = 200;

    enum class Direction { Forward, Backward };
    // Per hit, the rectangles of its parts in page space (pdfEngine::textHits).
    using Hits = std::vector<QVector<QRectF>>;

    explicit PageFinder(QObject* parent = nullptr);
    ~PageFinder() override;

    // Cancels a running search first. `firstPage` is searched first; a
    // number outside the document counts round from its ends.
    void start(std::shared_ptr<pdfEngine> engine, const QString& text, int firstPage,
               Direction direction = Direction::Forward);
    void cancel();
    bool running() const { return engine != nullptr; }
    // The direction of the search running or ended last.
    bool backwards() const { return direction == Direction::Backward; }

signals:
    // The first page with a hit, its hits in reading order, and the text.
    void found(int pageNumber, const PageFinder::Hits& hits, const QString& text);
    void notFound(const QString& text);
    // Pages searched so far, of `total`.
    void progress(int searched, int total);
    void cancelled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void searchSlice();
    void finish();

    std::shared_ptr<pdfEngine> engine;
    QString needle;
    int firstPage = 0;
    Direction direction = Direction::Forward;
    int total = 0;
    int searched = 0;
    QElapsedTimer clock;
    QTimer slices;
};
