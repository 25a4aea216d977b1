/*
 * Turns a drag between two page points into one quad per selected line and the text under them.
 * The constructor reads the page's structured text once; select() then snaps the points to
 * characters, takes MuPDF's highlight quads and hands them to joinLines(), which merges
 * neighbouring pieces. Quads hold their corners as upper left, upper right, lower left, lower
 * right, and the geometry helpers index them in that order. Directions are measured from the quads
 * themselves, so slanted text takes the same path.
 */
#include "pdfTextSelect.h"

#include "engineAccess.h"
#include "engineImpl.h"

#include <QLineF>
#include <cmath>
#include <vector>

namespace pdfText {

namespace {

double dot(const QPointF& a, const QPointF& b) {
    return a.x() * b.x() + a.y() * b.y();
}

QPointF unit(const QPointF& v) {
    const double length = std::hypot(v.x(), v.y());
    return length > 0 ? v / length : QPointF();
}

// The direction along a piece's line and the one across it, towards its
// lower edge.
struct Axes {
    QPointF along, across;
};

Axes axesOf(const QPolygonF& q) {
    QPointF along = unit(q[1] - q[0]);
    // An upper edge without length gives way to the lower edge, then to the x axis, so `along` is
    // never zero.
    if (along.isNull())
        along = unit(q[3] - q[2]);
    if (along.isNull())
        along = QPointF(1, 0);
    QPointF across(-along.y(), along.x());
    // The perpendicular can point at the upper edge, as in mirrored text; it is turned so that
    // distances along it grow towards the lower edge.
    if (dot(q[2] - q[0], across) < 0)
        across = -across;
    return {along, across};
}

bool sameLine(const QPolygonF& line, const QPolygonF& piece) {
    const Axes a = axesOf(line);
    const Axes b = axesOf(piece);
    // 0.99 is the cosine of about 8 degrees; text running the opposite way gives -1 and stays
    // apart.
    if (dot(a.along, b.along) < 0.99)
        return false;
    const double height = dot(line[2] - line[0], a.across);
    // Baselines (lower edges) within half a line height of each other.
    return std::abs(dot(piece[2] - line[2], a.across)) <= std::max(height, 1.0) / 2;
}

// Measures both quads' corners along the line's axes and spans the extremes: (10,10)-(50,22) and
// (55,8)-(80,22) give s from 0 to 70 and t from -2 to 12, hence (10,8)-(80,22).
QPolygonF joined(const QPolygonF& line, const QPolygonF& piece) {
    const Axes a = axesOf(line);
    const QPointF origin = line[0];
    double s0 = 0, s1 = 0, t0 = 0, t1 = 0;
    bool first = true;
    for (const QPolygonF* q : {&line, &piece})
        for (const QPointF& p : *q) {
            const double s = dot(p - origin, a.along);
            const double t = dot(p - origin, a.across);
            s0 = first ? s : std::min(s0, s);
            s1 = first ? s : std::max(s1, s);
            t0 = first ? t : std::min(t0, t);
            t1 = first ? t : std::max(t1, t);
            first = false;
        }
    auto at = [&](double s, double t) { return origin + s * a.along + t * a.across; };
    return QPolygonF({at(s0, t0), at(s1, t0), at(s0, t1), at(s1, t1)});
}

QPolygonF fromFz(const fz_quad& q) {
    return QPolygonF({QPointF(q.ul.x, q.ul.y), QPointF(q.ur.x, q.ur.y), QPointF(q.ll.x, q.ll.y),
                      QPointF(q.lr.x, q.lr.y)});
}

// Stops at maxChars + 1, which is enough for the constructor to see that the page holds too much.
int countChars(fz_stext_page* text) {
    int n = 0;
    for (fz_stext_block* b = text->first_block; b; b = b->next) {
        if (b->type != FZ_STEXT_BLOCK_TEXT)
            continue;
        for (fz_stext_line* l = b->u.t.first_line; l; l = l->next)
            for (fz_stext_char* c = l->first_char; c; c = c->next)
                if (++n > PageText::maxChars)
                    return n;
    }
    return n;
}

} // namespace

pdfAnnot::Quads joinLines(const pdfAnnot::Quads& pieces) {
    pdfAnnot::Quads lines;
    for (const QPolygonF& piece : pieces) {
        // The helpers read corners 0 to 3 unchecked, so other shapes are dropped here.
        if (piece.size() != 4)
            continue;
        if (!lines.isEmpty() && sameLine(lines.last(), piece))
            lines.last() = joined(lines.last(), piece);
        else
            lines << piece;
    }
    return lines;
}

struct PageText::Data {
    MuHandle<fz_stext_page> text;
};

PageText::PageText(const PdfPage& page) : d_(std::make_unique<Data>()) {
    // A page that takes longer than a render is taken as one without text.
    d_->text = engine_detail::textWithinLimit(EngineAccess::fzPage(page));
    // chars_ stays 0, so select() returns before it touches the null text.
    if (!d_->text)
        return;
    const int n = countChars(d_->text.get());
    chars_ = n > maxChars ? 0 : n;
}

PageText::~PageText() = default;

Selection PageText::select(const QPointF& from, const QPointF& to) const {
    Selection result;
    if (!hasText())
        return result;
    fz_stext_page* text = d_->text.get();
    fz_point a = fz_make_point(float(from.x()), float(from.y()));
    fz_point b = fz_make_point(float(to.x()), float(to.y()));
    // Tested after the narrowing to float, which can turn a large double into infinity.
    if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y))
        return result;
    fz_point* pa = &a;
    fz_point* pb = &b;
    // Moves a and b in place; the highlight and the copied text both use the snapped points and so
    // cover the same characters.
    mu([&] { fz_snap_selection(muContext(), text, pa, pb, FZ_SELECT_CHARS); });
    // Room for every line of a full page many times over; a selection with
    // more pieces keeps the first ones.
    std::vector<fz_quad> pieces(4096);
    fz_quad* q = pieces.data();
    const int room = int(pieces.size());
    const int n = mu([&] { return fz_highlight_selection(muContext(), text, a, b, q, room); });
    pdfAnnot::Quads found;
    for (int i = 0; i < n; ++i)
        found << fromFz(pieces[size_t(i)]);
    result.lines = joinLines(found);
    // MuPDF also selects from points off the text (below the last line, say);
    // a drag that neither starts nor ends on the text is no text selection.
    auto onText = [&result](const QPointF& p) {
        for (const QPolygonF& line : qAsConst(result.lines))
            if (line.boundingRect().adjusted(-2, -2, 2, 2).contains(p))
                return true;
        return false;
    };
    if (result.lines.isEmpty() || (!onText(from) && !onText(to)))
        return Selection();
    // MuPDF allocates this string for the caller: it is converted first, then freed.
    char* copied = mu([&] { return fz_copy_selection(muContext(), text, a, b, 0); });
    result.text = QString::fromUtf8(copied).trimmed();
    fz_free(muContext(), copied);
    return result;
}

} // namespace pdfText
