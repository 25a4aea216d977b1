#pragma once

#include <QByteArray>
#include <QPoint>
#include <QPointF>
#include <memory>
#include <stdexcept>

// A position on a page in page units (PDF points, the page's rotation
// applied), kept to the fraction: pointer input reaches the document as
// precisely as the device reported it.
struct PagePoint {
    double x = 0;
    double y = 0;

    constexpr PagePoint() = default;
    constexpr PagePoint(double px, double py) : x(px), y(py) {}
    constexpr explicit PagePoint(const QPointF& p) : x(p.x()), y(p.y()) {}
    constexpr QPointF toPointF() const { return QPointF(x, y); }

    friend constexpr bool operator==(const PagePoint& a, const PagePoint& b) {
        return a.x == b.x && a.y == b.y;
    }
    friend constexpr bool operator!=(const PagePoint& a, const PagePoint& b) { return !(a == b); }
};

// One point of a stroke with the pen's pressure there: 0 to 1, 0 from the
// mouse.
struct StrokePoint {
    PagePoint pos;
    float pressure = 0;

    friend constexpr bool operator==(const StrokePoint& a, const StrokePoint& b) {
        return a.pos == b.pos && a.pressure == b.pressure;
    }
};

// Error raised by MuPDF, carrying MuPDF's own message and error code.
class MuPdfError : public std::runtime_error {
public:
    MuPdfError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

// A page or annotation handle used after its page or annotation is gone, or
// after the engine replaced its document. Nothing is written through it.
class StaleHandleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The document's file is not the one the document was read from or last
// saved to: another program changed, replaced or removed it. Nothing was
// written; the caller decides whether to write over it.
class FileChangedError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A page render given up because it ran over the engine's time limit (see
// pdfEngine::renderPixmap): the page is not shown rather than freezing the
// program.
class RenderAbortedError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Rendered pixels: rows from the top, `stride` bytes apart, 3 bytes per pixel
// (red, green, blue) or 4 with alpha (red, green, blue, alpha). Copies share
// the pixels; a pixel map made by MuPDF stays alive while any copy exists.
class Pixmap {
public:
    Pixmap() = default;
    // Pixels given as plain bytes, rows packed without padding.
    Pixmap(int width, int height, bool alpha, QByteArray samples);

    bool isNull() const { return !d_; }
    int width() const;
    int height() const;
    // Where the top-left pixel lies in the pixel space of the render's
    // transformation (not 0 for a clipped render).
    QPoint origin() const;
    bool alpha() const;
    int components() const { return alpha() ? 4 : 3; }
    int stride() const;
    const unsigned char* samples() const;
    size_t sampleBytes() const;

    struct Data;

private:
    friend class pdfEngine;
    friend class EngineAccess;
    explicit Pixmap(std::shared_ptr<const Data> d) : d_(std::move(d)) {}
    std::shared_ptr<const Data> d_;
};
