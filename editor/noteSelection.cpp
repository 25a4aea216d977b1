#include "noteSelection.h"

#include "eraserTool.h"
#include "historyEntries.h"
#include "historyHandler.h"
#include "markdownBox.h"
#include "pdfEngine.h"
#include "textBox.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMap>
#include <QSet>
#include <algorithm>
#include <exception>
#include <iostream>
#include <memory>

namespace {

void printError(const std::exception& e) {
    std::cout << e.what() << std::endl;
}

bool onPage(const AnnotRef& ref) {
    try {
        return ref.isValid() && ref.page().engine() && ref.page().engine()->annotExists(ref);
    } catch (const std::exception&) {
        return false;
    }
}

// Kinds that are part of the page rather than notes on it.
bool staysPut(const AnnotRef& ref) {
    const QString name = pdfAnnot::typeName(ref);
    return name == QLatin1String("Link") || name == QLatin1String("Widget") ||
           name == QLatin1String("Popup");
}

QRectF unite(const std::vector<QRectF>& rects) {
    QRectF all;
    for (const QRectF& r : rects)
        all = all.isNull() ? r : all.united(r);
    return all;
}

// The shift, as close to `delta` as the page allows, that keeps `area` on it.
QPointF keptOnPage(const QRectF& area, const QPointF& delta, const PdfPage& page) {
    const QRectF after =
        textBox::calculateTextRectPos(area.translated(delta), page.bounds().size());
    return after.topLeft() - area.topLeft();
}

} // namespace

// ---------------------------------------------------------------- lasso

bool lasso::inside(const QPolygonF& loop, const QPointF& point) {
    return loop.size() >= 3 && loop.containsPoint(point, Qt::OddEvenFill);
}

std::vector<AnnotRef> lasso::notesInLoop(const PdfPage& page, const QPolygonF& loop) {
    std::vector<AnnotRef> taken;
    if (loop.size() < 3 || !page.isValid())
        return taken;
    const QRectF reach = loop.boundingRect();
    try {
        for (const pdfAnnot::Placed& placed : pdfAnnot::annotationsOn(page)) {
            if (!reach.intersects(placed.rect) && !reach.contains(placed.rect.center()))
                continue;
            bool in = false;
            if (placed.type == pdfAnnot::Type::Ink) {
                int count = 0, within = 0;
                for (const QVector<QPointF>& stroke : pdfAnnot::inkList(placed.ref))
                    for (const QPointF& p : stroke) {
                        ++count;
                        within += inside(loop, p) ? 1 : 0;
                    }
                in = 2 * within > count;
            } else {
                in = inside(loop, placed.rect.center());
            }
            if (in && !staysPut(placed.ref))
                taken.push_back(placed.ref);
        }
    } catch (const std::exception& e) {
        printError(e);
        taken.clear();
    }
    return taken;
}

// ---------------------------------------------------------------- selection

void NoteSelection::select(std::vector<AnnotRef> notes) {
    notes_ = std::move(notes);
    stale_ = true;
    emit changed();
}

void NoteSelection::clear() {
    if (notes_.empty())
        return;
    notes_.clear();
    outlines_.clear();
    stale_ = false;
    emit changed();
}

const std::vector<AnnotRef>& NoteSelection::notes() {
    notes_.erase(std::remove_if(notes_.begin(), notes_.end(),
                                [](const AnnotRef& ref) { return !onPage(ref); }),
                 notes_.end());
    return notes_;
}

PdfPage NoteSelection::page() {
    const std::vector<AnnotRef>& held = notes();
    return held.empty() ? PdfPage() : held.front().page();
}

void NoteSelection::markStale() {
    if (notes_.empty())
        return;
    stale_ = true;
    emit changed();
}

void NoteSelection::refresh() {
    stale_ = false;
    outlines_.clear();
    std::vector<AnnotRef> kept;
    for (const AnnotRef& ref : notes()) {
        try {
            outlines_.push_back(pdfAnnot::rect(ref));
            kept.push_back(ref);
        } catch (const std::exception& e) {
            printError(e);
        }
    }
    notes_ = std::move(kept);
}

const std::vector<QRectF>& NoteSelection::outlines(const PdfPage& page) {
    static const std::vector<QRectF> none;
    if (notes_.empty())
        return none;
    if (stale_)
        refresh();
    if (notes_.empty() || notes_.front().page() != page)
        return none;
    return outlines_;
}

bool NoteSelection::hitAt(const PdfPage& page, const PagePoint& pos) {
    for (const QRectF& r : outlines(page))
        if (annotEdit::pointInArea(pos, r))
            return true;
    return false;
}

bool NoteSelection::moveBy(History& history, const QPointF& wanted) {
    const PdfPage where = page();
    if (wanted.isNull() || !where.isValid())
        return false;
    // A box takes its arrow along; an arrow selected with its box moves as
    // it is, so the pair keeps its shape. Undo moves them back the same way.
    struct Moved {
        AnnotRef ref;
        bool withArrow = false;
    };
    auto moved = std::make_shared<std::vector<Moved>>();
    QPointF delta;
    try {
        refresh();
        delta = keptOnPage(unite(outlines_), wanted, where);
        if (delta.isNull())
            return false;
        QSet<int> selectedNumbers;
        for (const AnnotRef& ref : notes_)
            selectedNumbers.insert(ref.objectNumber());
        for (const AnnotRef& ref : notes_) {
            const AnnotRef arrow = annotEdit::correspondingAnnot(ref);
            moved->push_back(
                {ref, arrow.isValid() && !selectedNumbers.contains(arrow.objectNumber())});
        }
    } catch (const std::exception& e) {
        printError(e);
        return false;
    }
    auto apply = [moved](const QPointF& d, const char* action) {
        for (const Moved& m : *moved) {
            if (!historyEntries::stillThere(m.ref, action))
                continue;
            try {
                if (m.withArrow)
                    textBox::moveWithArrow(m.ref, d);
                else
                    pdfAnnot::move(m.ref, d);
            } catch (const RejectedValueError&) {
            } catch (const std::exception& e) {
                printError(e);
            }
        }
    };
    apply(delta, "move");
    history.addToHistory([apply, delta](const QVariant&) { apply(-delta, "undo"); }, QVariant(),
                         [apply, delta](const QVariant&) -> QVariant {
                             apply(delta, "redo");
                             return QVariant();
                         },
                         QVariant());
    markStale();
    return true;
}

bool NoteSelection::remove(History& history) {
    const PdfPage where = page();
    if (!where.isValid())
        return false;
    auto erased = std::make_shared<ErasedAnnots>(where);
    for (const AnnotRef& ref : std::vector<AnnotRef>(notes_)) {
        // The arrow of a box removed before it is gone already.
        if (!onPage(ref))
            continue;
        erased->erase(ref);
    }
    clear();
    if (erased->isEmpty())
        return false;
    recordErasure(history, erased);
    return true;
}

bool NoteSelection::recolor(History& history, const pdfAnnot::Color& color) {
    // A text box takes the colour for its text: its fill stays readable.
    struct Recolored {
        AnnotRef ref;
        bool text = false;
        pdfAnnot::Color before;
    };
    auto recolored = std::make_shared<std::vector<Recolored>>();
    auto paint = [](const Recolored& r, const pdfAnnot::Color& c) {
        if (r.text) {
            pdfAnnot::setTextStyle(r.ref, pdfAnnot::fontSize(r.ref), c);
            if (markdownBox::isMarkdownBox(r.ref))
                markdownBox::renderAgain(r.ref, pdfAnnot::fontSize(r.ref));
            else
                textBox::refreshLook(r.ref);
        } else {
            pdfAnnot::setColor(r.ref, c);
            textBox::refreshLook(r.ref);
        }
    };
    for (const AnnotRef& ref : notes()) {
        try {
            Recolored r;
            r.ref = ref;
            r.text = pdfAnnot::type(ref) == pdfAnnot::Type::FreeText;
            r.before = r.text ? pdfAnnot::textColor(ref) : pdfAnnot::color(ref);
            if (r.before == color)
                continue;
            paint(r, color);
            recolored->push_back(r);
        } catch (const RejectedValueError&) {
        } catch (const std::exception& e) {
            printError(e);
        }
    }
    if (recolored->empty())
        return false;
    auto apply = [recolored, paint, color](bool back, const char* action) {
        for (const Recolored& r : *recolored) {
            if (!historyEntries::stillThere(r.ref, action))
                continue;
            try {
                paint(r, back ? r.before : color);
            } catch (const RejectedValueError&) {
            } catch (const std::exception& e) {
                printError(e);
            }
        }
    };
    history.addToHistory([apply](const QVariant&) { apply(true, "undo"); }, QVariant(),
                         [apply](const QVariant&) -> QVariant {
                             apply(false, "redo");
                             return QVariant();
                         },
                         QVariant());
    markStale();
    return true;
}

// ---------------------------------------------------------------- copy and paste

namespace {

struct CopiedNotes {
    PdfPage source;
    QVector<annotEdit::Removed> notes;
};

CopiedNotes& copied() {
    static CopiedNotes held;
    return held;
}

void watchClipboard() {
    static bool watching = false;
    if (watching || !qGuiApp)
        return;
    watching = true;
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, qGuiApp,
                     [] { noteCopy::forget(); });
}

annotEdit::Removed keep(const AnnotRef& ref) {
    annotEdit::Removed r;
    r.objectNumber = ref.objectNumber();
    r.snapshot = pdfAnnot::snapshot(ref);
    r.markdown = markdownBox::isMarkdownBox(ref);
    return r;
}

} // namespace

bool NoteSelection::copy() {
    QVector<annotEdit::Removed> kept;
    QSet<int> numbers;
    const auto add = [&](const AnnotRef& ref) {
        if (numbers.contains(ref.objectNumber()))
            return;
        const annotEdit::Removed r = keep(ref);
        if (!r.snapshot.isValid()) {
            std::cout << "Cannot copy a " << pdfAnnot::typeName(ref).toStdString()
                      << " note: its kind is not copied" << std::endl;
            return;
        }
        numbers.insert(ref.objectNumber());
        kept << r;
    };
    for (const AnnotRef& ref : notes()) {
        try {
            // A box goes with its arrow, so the copy points where it did.
            const AnnotRef arrow = annotEdit::correspondingAnnot(ref);
            if (arrow.isValid())
                add(arrow);
            add(ref);
        } catch (const std::exception& e) {
            printError(e);
        }
    }
    if (kept.isEmpty())
        return false;
    watchClipboard();
    copied() = CopiedNotes{page(), kept};
    return true;
}

bool noteCopy::waiting() {
    return !copied().notes.isEmpty();
}

void noteCopy::forget() {
    copied() = CopiedNotes();
}

std::vector<AnnotRef> noteCopy::paste(History& history, const PdfPage& page,
                                      std::optional<PagePoint> centre) {
    const CopiedNotes& held = copied();
    if (held.notes.isEmpty())
        return {};
    if (!page.isValid() || !held.source.isValid() || page.engine() != held.source.engine()) {
        std::cout << "Cannot paste the notes: they were copied from another document" << std::endl;
        return {};
    }
    QVector<annotEdit::Removed> placed = held.notes;
    try {
        std::vector<QRectF> rects;
        for (const annotEdit::Removed& r : placed)
            rects.push_back(snapshotShift::bounds(r.snapshot));
        const QRectF area = unite(rects);
        const QPointF wanted = centre ? centre->toPointF() - area.center() : QPointF(20, 20);
        const QPointF delta = keptOnPage(area, wanted, page);
        QSet<QString> numbers;
        for (const annotEdit::Removed& r : placed)
            numbers.insert(QString::number(r.objectNumber));
        for (annotEdit::Removed& r : placed) {
            r.snapshot = snapshotShift::shifted(r.snapshot, delta);
            // A box naming an arrow that was not copied would point at the
            // original's: the copy stands alone.
            bool number = false;
            r.snapshot.subject.toInt(&number);
            if (r.snapshot.type == pdfAnnot::Type::FreeText && number &&
                !numbers.contains(r.snapshot.subject))
                r.snapshot.subject.clear();
        }
    } catch (const std::exception& e) {
        printError(e);
        return {};
    }
    auto made = std::make_shared<std::vector<AnnotRef>>(annotEdit::restoreRemoved(page, placed));
    if (made->empty())
        return {};
    history.addToHistory(
        [made](const QVariant&) {
            for (const AnnotRef& ref : *made)
                if (onPage(ref))
                    pdfAnnot::remove(ref);
        },
        QVariant(),
        [made, page, placed](const QVariant&) -> QVariant {
            if (page.isValid())
                *made = annotEdit::restoreRemoved(page, placed);
            else
                std::cout << "Cannot redo: the page is no longer there" << std::endl;
            return QVariant();
        },
        QVariant());
    return *made;
}

// ---------------------------------------------------------------- snapshots

pdfAnnot::Snapshot snapshotShift::shifted(pdfAnnot::Snapshot snap, const QPointF& delta) {
    snap.rect.translate(delta);
    snap.lineStart += delta;
    snap.lineEnd += delta;
    for (QVector<QPointF>& stroke : snap.ink)
        for (QPointF& p : stroke)
            p += delta;
    for (QPolygonF& quad : snap.quads)
        quad.translate(delta);
    return snap;
}

QRectF snapshotShift::bounds(const pdfAnnot::Snapshot& snap) {
    return snap.rect;
}
