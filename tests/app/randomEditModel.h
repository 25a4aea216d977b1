#pragma once

// The model of the random edit sequences: what annotations each page should
// hold, and the undo timeline as the program keeps it. It knows nothing of
// the program; the test feeds it what each step should do and compares it
// with what the engine and the saved file hold.

#include <QMarginsF>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace randomEdits {

// One annotation as a reader sees it: from the engine or from qpdf's JSON.
struct Seen {
    QString type; // /Subtype without the slash
    QRectF rect;  // page space: points, origin top left, the page's rotation applied
    QString contents;
    QString subject;
    int number = 0; // object number
};

struct Annot {
    int id = 0;
    QString type;
    QRectF rect;
    QString contents;
    // FreeText: the model id of its arrow (it may be gone: then no link).
    int link = 0;
    // Line: its points and the margin of its rectangle around them.
    QPointF start, end;
    QMarginsF pad;
};

struct Page {
    int uid = 0;
    QSizeF size;
    std::vector<Annot> annots;
};

using Doc = std::vector<Page>;

// The point of `rect` an arrow from `spot` ends at: the nearest edge, or the
// middle along an axis where the spot lies within the box.
inline QPointF arrowEnd(const QRectF& rect, const QPointF& spot) {
    double x = rect.center().x();
    if (spot.x() > rect.right())
        x = rect.right();
    else if (spot.x() < rect.left())
        x = rect.left();
    double y = rect.center().y();
    if (spot.y() > rect.bottom())
        y = rect.bottom();
    else if (spot.y() < rect.top())
        y = rect.top();
    return {x, y};
}

inline QRectF lineRect(const QPointF& a, const QPointF& b, const QMarginsF& pad) {
    return QRectF(a, b).normalized().marginsAdded(pad);
}

class Model {
public:
    Doc doc;

    int newId() { return ++lastId; }
    int newPageUid() { return ++lastPage; }

    Annot* find(int id, Page** page = nullptr) {
        if (id <= 0)
            return nullptr;
        for (Page& p : doc)
            for (Annot& a : p.annots)
                if (a.id == id) {
                    if (page)
                        *page = &p;
                    return &a;
                }
        return nullptr;
    }
    Page* pageByUid(int uid) {
        for (Page& p : doc)
            if (p.uid == uid)
                return &p;
        return nullptr;
    }
    // The arrow a box is linked to, when both are on the page.
    Annot* arrowOf(Page& page, const Annot& box) {
        if (box.type != "FreeText" || box.link <= 0)
            return nullptr;
        for (Annot& a : page.annots)
            if (a.id == box.link && a.type == "Line")
                return &a;
        return nullptr;
    }
    void remove(int id) {
        for (Page& p : doc)
            for (size_t i = 0; i < p.annots.size(); ++i)
                if (p.annots[i].id == id) {
                    p.annots.erase(p.annots.begin() + long(i));
                    return;
                }
    }
    // Removes the annotation and, for a box, its arrow first; returns what
    // went, in that order.
    std::vector<Annot> removeWithArrow(int id) {
        std::vector<Annot> gone;
        Page* page = nullptr;
        Annot* a = find(id, &page);
        if (!a)
            return gone;
        if (Annot* arrow = arrowOf(*page, *a)) {
            gone.push_back(*arrow);
            remove(arrow->id);
            a = find(id);
        }
        gone.push_back(*a);
        remove(id);
        return gone;
    }
    // Moves by `delta`, points of a line too; a box's arrow keeps its start
    // and is aimed at the box again.
    void move(int id, const QPointF& delta) {
        Page* page = nullptr;
        Annot* a = find(id, &page);
        if (!a)
            return;
        a->rect.translate(delta);
        if (a->type == "Line") {
            a->start += delta;
            a->end += delta;
        }
        if (Annot* arrow = arrowOf(*page, *a)) {
            arrow->end = arrowEnd(a->rect, arrow->start);
            arrow->rect = lineRect(arrow->start, arrow->end, arrow->pad);
        }
    }

    // ---- the undo timeline, newest first
    struct Entry {
        enum Kind { Create, Remove, Erase, Move, Text, PageIn, PageOut } kind = Create;
        int pageUid = 0;
        std::vector<Annot> made; // Create: what a redo makes again
        int target = 0;          // Create: what an undo deletes
        std::vector<Annot> removed;
        std::vector<int> restored;
        std::vector<std::pair<int, int>> staying; // Erase: box id, its arrow's id
        int id = 0;
        QPointF delta;
        QString textBefore, textAfter;
        QRectF rectBefore, rectAfter;
        // PageIn (a page inserted) and PageOut (a page deleted): where, and
        // the page as it was while out of the document.
        int pageIndex = 0;
        Page page;
    };
    static constexpr int MAXENTRIES = 60;
    std::deque<Entry> timeline;
    int pointer = -1;

    void record(const Entry& e) {
        if (pointer != -1) {
            timeline.erase(timeline.begin(), timeline.begin() + pointer + 1);
            pointer = -1;
        }
        timeline.push_front(e);
        if (int(timeline.size()) > MAXENTRIES)
            timeline.pop_back();
    }
    void clearHistory() {
        timeline.clear();
        pointer = -1;
    }

    // Puts `removed` back on the page with new ids; a box removed with its
    // arrow names the new arrow. Every kind comes back, other programs' too.
    std::vector<int> restore(Page& page, const std::vector<Annot>& removed,
                             std::vector<std::pair<int, int>>* renumbered) {
        std::vector<int> ids;
        std::vector<std::pair<int, int>> map;
        for (const Annot& r : removed) {
            Annot a = r;
            a.id = newId();
            map.emplace_back(r.id, a.id);
            page.annots.push_back(a);
            ids.push_back(a.id);
        }
        for (int id : ids) {
            Annot* a = find(id);
            for (const auto& [from, to] : map)
                if (a->type == "FreeText" && a->link == from)
                    a->link = to;
        }
        if (renumbered)
            *renumbered = map;
        return ids;
    }

    // A page of the timeline goes out of the document (kept in the entry) or
    // comes back in its place, with its annotations.
    void pageOut(Entry& e) {
        for (size_t i = 0; i < doc.size(); ++i)
            if (doc[i].uid == e.page.uid) {
                e.page = doc[i];
                doc.erase(doc.begin() + long(i));
                return;
            }
    }
    void pageIn(Entry& e) {
        if (e.pageIndex >= 0 && e.pageIndex <= int(doc.size()))
            doc.insert(doc.begin() + e.pageIndex, e.page);
    }

    void undo() {
        if (pointer + 1 == int(timeline.size()))
            return;
        Entry& e = timeline[size_t(++pointer)];
        switch (e.kind) {
        case Entry::PageIn:
            pageOut(e);
            break;
        case Entry::PageOut:
            pageIn(e);
            break;
        case Entry::Create:
            if (find(e.target))
                removeWithArrow(e.target);
            break;
        case Entry::Remove:
        case Entry::Erase: {
            Page* page = pageByUid(e.pageUid);
            if (!page)
                break;
            std::vector<std::pair<int, int>> map;
            e.restored = restore(*page, e.removed, &map);
            if (e.kind == Entry::Erase && map.size() == e.removed.size())
                for (const auto& [box, oldArrow] : e.staying)
                    if (Annot* b = find(box))
                        for (const auto& [from, to] : map)
                            if (from == oldArrow)
                                b->link = to;
            break;
        }
        case Entry::Move:
            move(e.id, -e.delta);
            break;
        case Entry::Text:
            if (Annot* a = find(e.id)) {
                a->contents = e.textBefore;
                a->rect = e.rectBefore;
            }
            break;
        }
    }

    void redo() {
        if (pointer == -1)
            return;
        Entry& e = timeline[size_t(pointer--)];
        switch (e.kind) {
        case Entry::PageIn:
            pageIn(e);
            break;
        case Entry::PageOut:
            pageOut(e);
            break;
        case Entry::Create: {
            e.target = 0;
            Page* page = pageByUid(e.pageUid);
            if (!page)
                break;
            std::vector<std::pair<int, int>> map;
            for (const Annot& m : e.made) {
                Annot a = m;
                a.id = newId();
                map.emplace_back(m.id, a.id);
                page->annots.push_back(a);
                if (!e.target)
                    e.target = a.id;
            }
            for (const auto& made : map) {
                Annot* a = find(made.second);
                for (const auto& [from, to] : map)
                    if (a->type == "FreeText" && a->link == from)
                        a->link = to;
            }
            break;
        }
        case Entry::Remove:
        case Entry::Erase:
            for (int id : e.restored)
                remove(id);
            e.restored.clear();
            break;
        case Entry::Move:
            move(e.id, e.delta);
            break;
        case Entry::Text:
            if (Annot* a = find(e.id)) {
                a->contents = e.textAfter;
                a->rect = e.rectAfter;
            }
            break;
        }
    }

private:
    int lastId = 0;
    int lastPage = 0;
};

inline bool near(const QRectF& a, const QRectF& b, double tolerance) {
    return std::abs(a.left() - b.left()) <= tolerance && std::abs(a.top() - b.top()) <= tolerance &&
           std::abs(a.right() - b.right()) <= tolerance &&
           std::abs(a.bottom() - b.bottom()) <= tolerance;
}

inline QString describe(const QRectF& r) {
    return QString("[%1 %2 %3 %4]")
        .arg(r.left(), 0, 'f', 1)
        .arg(r.top(), 0, 'f', 1)
        .arg(r.right(), 0, 'f', 1)
        .arg(r.bottom(), 0, 'f', 1);
}

inline QString describe(const Annot& a) {
    return QString("#%1 %2 %3 \"%4\"%5")
        .arg(a.id)
        .arg(a.type, describe(a.rect), a.contents.left(20))
        .arg(a.link ? QString(" link #%1").arg(a.link) : QString());
}

inline QString describe(const Seen& s) {
    return QString("obj %1 %2 %3 \"%4\" subj \"%5\"")
        .arg(s.number)
        .arg(s.type, describe(s.rect), s.contents.left(20), s.subject);
}

// Pairs each model annotation with a seen one of the same kind, text and
// rectangle (within `tolerance`). Returns an error text, or an empty one;
// `pairs[i]` is the seen index of model annotation i, `extra` the seen ones
// left over.
inline QString match(const Page& page, const std::vector<Seen>& seen, double tolerance,
                     std::vector<int>* pairs, std::vector<int>* extra) {
    std::vector<bool> used(seen.size(), false);
    pairs->assign(page.annots.size(), -1);
    QString error;
    for (size_t i = 0; i < page.annots.size(); ++i) {
        const Annot& a = page.annots[i];
        for (size_t j = 0; j < seen.size(); ++j) {
            if (used[j] || seen[j].type != a.type || seen[j].contents != a.contents ||
                !near(seen[j].rect, a.rect, tolerance))
                continue;
            used[j] = true;
            (*pairs)[i] = int(j);
            break;
        }
        if ((*pairs)[i] < 0)
            error += "missing " + describe(a) + "; ";
    }
    extra->clear();
    for (size_t j = 0; j < seen.size(); ++j)
        if (!used[j])
            extra->push_back(int(j));
    return error;
}

// Box-to-arrow links the readers see: a FreeText whose subject is the object
// number of a Line on the same page.
inline std::vector<std::pair<int, int>> seenLinks(const std::vector<Seen>& seen) {
    std::vector<std::pair<int, int>> links;
    for (size_t i = 0; i < seen.size(); ++i) {
        if (seen[i].type != "FreeText")
            continue;
        bool ok = false;
        const int number = seen[i].subject.toInt(&ok);
        if (!ok || number <= 0)
            continue;
        for (size_t j = 0; j < seen.size(); ++j)
            if (seen[j].type == "Line" && seen[j].number == number)
                links.emplace_back(int(i), int(j));
    }
    return links;
}

// Compares one page completely: annotations and links.
inline QString comparePage(Model& model, Page& page, const std::vector<Seen>& seen,
                           double tolerance) {
    std::vector<int> pairs, extra;
    QString error = match(page, seen, tolerance, &pairs, &extra);
    for (int j : extra)
        error += "unexpected " + describe(seen[size_t(j)]) + "; ";
    if (!error.isEmpty())
        return error;
    std::vector<std::pair<int, int>> expected, found;
    for (const Annot& a : page.annots)
        if (Annot* arrow = model.arrowOf(page, a))
            expected.emplace_back(a.id, arrow->id);
    for (const auto& [box, line] : seenLinks(seen)) {
        int boxId = 0, lineId = 0;
        for (size_t i = 0; i < pairs.size(); ++i) {
            if (pairs[i] == box)
                boxId = page.annots[i].id;
            if (pairs[i] == line)
                lineId = page.annots[i].id;
        }
        found.emplace_back(boxId, lineId);
    }
    std::sort(expected.begin(), expected.end());
    std::sort(found.begin(), found.end());
    if (expected != found) {
        QStringList e, f;
        for (const auto& [b, l] : expected)
            e << QString("#%1->#%2").arg(b).arg(l);
        for (const auto& [b, l] : found)
            f << QString("#%1->#%2").arg(b).arg(l);
        return "links: expected " + e.join(' ') + ", found " + f.join(' ');
    }
    return QString();
}

} // namespace randomEdits
