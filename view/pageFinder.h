#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>

class pdfEngine;

// Searches a document's pages for a text, one slice of pages per turn of the
// event loop, so the window keeps answering: from a start page onwards,
// wrapping around to the pages before it, ending at the first page with a
// hit. Esc anywhere in the application cancels a running search.
class PageFinder : public QObject {
    Q_OBJECT
public:
    // How long one slice may search before it yields to the event loop, and
    // how long a search runs before it reports its progress.
    static constexpr int SLICEMS = 15;
    static constexpr int PROGRESSAFTERMS = 200;

    explicit PageFinder(QObject* parent = nullptr);
    ~PageFinder() override;

    // Cancels a running search first.
    void start(std::shared_ptr<pdfEngine> engine, const QString& text, int firstPage);
    void cancel();
    bool running() const { return engine != nullptr; }

signals:
    void found(int pageNumber);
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
    int total = 0;
    int searched = 0;
    QElapsedTimer clock;
    QTimer slices;
};
