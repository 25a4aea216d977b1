#include "historyHandler.h"
#include "pdfAnnot.h"
#include "preferences.h"
#include "randomEditDriver.h"
#include "testmain.h"

#include <QFile>
#include <iostream>

using namespace quirn::test;
using namespace randomEdits;

namespace {

// The run's bounds from the environment: QUIRN_RANDOM_SEED runs that one
// sequence; QUIRN_RANDOM_SEQUENCES (200) sequences, stopping after
// QUIRN_RANDOM_SECONDS (60; 0: no limit).
int envInt(const char* name, int fallback) {
    bool ok = false;
    // A variable that is unset or not a number gives the fallback, while 0 is kept as a value of
    // its own, which the time limit needs.
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

} // namespace

// Random sequences of edits, page commands, saves and reloads on the real
// window, with a model of the annotations kept beside it: after every step
// the engine holds what the model says, and after every write the file passes
// qpdf and poppler and holds it too.
class TestRandomEdits : public QObject, private Driver {
    Q_OBJECT

    // ---- the steps

    // New annotations on `page` after a creation: those the model does not
    // know yet, checked to be `types` in any order.
    std::vector<Seen> newOnPage(int page, const QStringList& types) {
        std::vector<Seen> seen = engineAnnotations(engine(), page);
        std::vector<int> pairs, extra;
        // Pairs what the model knows with what the page holds, and what is left over is new. An
        // error here means that a known annotation vanished or changed while another was being
        // made.
        const QString error = match(model.doc[size_t(page)], seen, 1.0, &pairs, &extra);
        if (!error.isEmpty()) {
            fail("creation changed others: " + error);
            return {};
        }
        QStringList found;
        std::vector<Seen> made;
        for (int j : extra) {
            made.push_back(seen[size_t(j)]);
            found << seen[size_t(j)].type;
        }
        // Both lists are sorted because the program may create a box and its arrow in either
        // order. After a failure the result is empty, which tells the caller to stop without
        // touching the model.
        QStringList want = types;
        std::sort(found.begin(), found.end());
        std::sort(want.begin(), want.end());
        if (found != want) {
            fail("expected new " + want.join(',') + ", found " + found.join(','));
            return {};
        }
        return made;
    }

    // Copies what a reading can show and uses up a new id. Links and line ends are left for the
    // caller to fill in.
    Annot fromSeen(const Seen& s) {
        Annot a;
        a.id = model.newId();
        a.type = s.type;
        a.rect = s.rect;
        a.contents = s.contents;
        return a;
    }

    void recordCreation(int page, const std::vector<Annot>& made) {
        Model::Entry e;
        e.kind = Model::Entry::Create;
        // The page is remembered by its uid, since its index shifts when pages are inserted or
        // deleted before an undo.
        e.pageUid = model.doc[size_t(page)].uid;
        e.made = made;
        // The first annotation stands for the whole creation, so callers put the text box ahead of
        // its arrow and do not pass an empty list.
        e.target = made.front().id;
        model.record(e);
    }

    void stepTextBox(bool withArrow) {
        const int page = rand(0, int(model.doc.size()) - 1);
        const QPointF at = randomPoint(page);
        QVector<QPointF> points{at};
        if (withArrow) {
            const QPointF spot = randomPoint(page);
            // Press and release closer than 30 units leave too little for an arrow, so a plain box
            // is made instead.
            if (QLineF(spot, at).length() < 30)
                return stepTextBox(false);
            // The drag starts where the arrow begins and ends where the box goes, with a stop
            // halfway.
            points = {spot, (spot + at) / 2, at};
        }
        const QString text = randomText();
        log << QString("text box%1 on page %2 at (%3, %4): \"%5\"")
                   .arg(withArrow ? " with arrow" : "")
                   .arg(page)
                   .arg(at.x())
                   .arg(at.y())
                   .arg(text);
        click("textButton", EditMode::NewTextBox);
        const QVector<QPointF> got = gesture(page, points);
        typeAndConfirm(text);
        if (mode() != EditMode::None)
            fail("the text box left mode " + editModeName(mode()));
        const std::vector<Seen> made =
            newOnPage(page, withArrow ? QStringList{"FreeText", "Line"} : QStringList{"FreeText"});
        if (made.empty())
            return;
        const QSizeF size = model.doc[size_t(page)].size;
        std::vector<Annot> annots;
        // The box is put in front whichever was found first, because front() and back() are used
        // for the two below.
        for (const Seen& s : made)
            if (s.type == "FreeText")
                annots.insert(annots.begin(), fromSeen(s));
            else
                annots.push_back(fromSeen(s));
        // This reference and the one to the arrow stay good because annots does not grow from here
        // on.
        Annot& box = annots.front();
        // The box starts at the release, centred on it, unless the page edge
        // pushed it in.
        const QPointF end = got.last();
        if (box.contents != text)
            fail("box text \"" + box.contents + "\"");
        if (box.rect.left() < -0.01 || box.rect.top() < -0.01 ||
            box.rect.right() > size.width() + 0.01 || box.rect.bottom() > size.height() + 0.01)
            fail("box outside the page: " + describe(box.rect));
        if (box.rect.right() < size.width() - 0.5 && std::abs(box.rect.left() - end.x()) > 0.5)
            fail("box not at the release: " + describe(box.rect));
        if (withArrow) {
            Annot& arrow = annots.back();
            // newOnPage() has confirmed exactly one FreeText and one Line, so if the first is not
            // the wanted type the second is.
            const Seen& boxSeen = made[0].type == "FreeText" ? made[0] : made[1];
            const Seen& lineSeen = made[0].type == "Line" ? made[0] : made[1];
            // In the file the box names its arrow by object number in the subject: a line that is
            // object 12 requires the subject "12". The model links the two by its own ids.
            if (boxSeen.subject != QString::number(lineSeen.number))
                fail("box subject \"" + boxSeen.subject + "\" does not name its arrow");
            box.link = arrow.id;
            // Read the arrow's points from the engine by its number.
            for (const pdfAnnot::Placed& p : pdfAnnot::annotationsOn(engine().getPage(page)))
                if (p.ref.objectNumber() == lineSeen.number) {
                    arrow.start = pdfAnnot::lineStart(p.ref);
                    arrow.end = pdfAnnot::lineEnd(p.ref);
                }
            if (QLineF(arrow.start, got.first()).length() > 0.01)
                fail("arrow does not start at the press");
            if (QLineF(arrow.end, arrowEnd(box.rect, arrow.start)).length() > 0.5)
                fail("arrow does not end at the box");
            // The pad is how far the rectangle reaches beyond the two end points on each side.
            // Ends spanning x from 100 to 300 in a rectangle from 99 to 302 give 1 on the left and
            // 2 on the right.
            const QRectF around = QRectF(arrow.start, arrow.end).normalized();
            arrow.pad = QMarginsF(
                around.left() - arrow.rect.left(), around.top() - arrow.rect.top(),
                arrow.rect.right() - around.right(), arrow.rect.bottom() - around.bottom());
        }
        for (const Annot& a : annots)
            model.doc[size_t(page)].annots.push_back(a);
        recordCreation(page, annots);
    }

    void stepStroke(const QString& kind) {
        const int page = rand(0, int(model.doc.size()) - 1);
        const QPointF from = randomPoint(page);
        QPointF to = randomPoint(page);
        // A highlight is kept nearly level, at most 3 units up or down over its length.
        if (kind == "Highlight")
            to.setY(from.y() + rand(-3, 3));
        // Guarantees at least 20 units of width, moving towards the side with room: from x = 150
        // the stroke goes to 210, from x = 400 to 340.
        if (std::abs(to.x() - from.x()) < 20)
            to.setX(from.x() < 200 ? from.x() + 60 : from.x() - 60);
        const int count = rand(5, 25);
        QVector<QPointF> points;
        for (int i = 0; i < count; ++i) {
            // count is at least 5, so the divisor is not zero, and t runs from exactly 0 to
            // exactly 1.
            const double t = double(i) / (count - 1);
            QPointF p = from + (to - from) * t;
            // Ink gets a wobble of up to 8 units at its inner points, while the ends stay where
            // they were chosen.
            if (kind == "Ink" && i > 0 && i < count - 1)
                p += QPointF(rand(-8, 8), rand(-8, 8));
            points << p;
        }
        const QString button = kind == "Ink"    ? "freehandButton"
                               : kind == "Line" ? "formsButton"
                                                : "markerButton";
        const EditMode tool = kind == "Ink"    ? EditMode::Freehand
                              : kind == "Line" ? EditMode::Forms
                                               : EditMode::Marker;
        log << QString("%1 on page %2 from (%3, %4) to (%5, %6), %7 points")
                   .arg(kind)
                   .arg(page)
                   .arg(from.x())
                   .arg(from.y())
                   .arg(to.x())
                   .arg(to.y())
                   .arg(count);
        click(button, tool);
        const QVector<QPointF> got = gesture(page, points);
        // The second click switches the tool off again, as the next step expects to start with no
        // mode active.
        click(button, EditMode::None);
        const std::vector<Seen> made = newOnPage(page, {kind});
        if (made.empty())
            return;
        Annot a = fromSeen(made.front());
        // What was drawn lies within the rectangle.
        if (kind == "Ink")
            for (const QPointF& p : got)
                if (!a.rect.adjusted(-0.5, -0.5, 0.5, 0.5).contains(p))
                    fail("ink point outside its rectangle " + describe(a.rect));
        if (kind == "Highlight") {
            // The stroke may run in either direction, so its ends are put in order first. Drawn
            // between 100 and 180, the left edge may lie from 94 to 100.5 and the right one from
            // 179.5 to 186.
            const double left = std::min(got.first().x(), got.last().x());
            const double right = std::max(got.first().x(), got.last().x());
            // The look reaches a few units beyond the band's ends.
            if (a.rect.left() > left + 0.5 || a.rect.left() < left - 6 ||
                a.rect.right() < right - 0.5 || a.rect.right() > right + 6)
                fail("highlight " + describe(a.rect) + " not over the stroke");
        }
        if (kind == "Line") {
            for (const pdfAnnot::Placed& p : pdfAnnot::annotationsOn(engine().getPage(page)))
                if (p.ref.objectNumber() == made.front().number) {
                    a.start = pdfAnnot::lineStart(p.ref);
                    a.end = pdfAnnot::lineEnd(p.ref);
                }
            if (QLineF(a.start, got.first()).length() > 0.01)
                fail("line does not start at the press");
        }
        model.doc[size_t(page)].annots.push_back(a);
        // A single annotation without a link, so it is the target of its own entry.
        recordCreation(page, {a});
    }

    void stepEditText() {
        // Only text boxes and sticky notes that hold some text qualify; without one the step makes
        // a new box.
        const auto target = pickTarget([](const Annot& a) {
            return (a.type == "FreeText" || a.type == "Text") && !a.contents.isEmpty();
        });
        if (!target)
            return stepTextBox(false);
        const auto [page, id, at] = *target;
        // Up to 75 a new text is entered, up to 90 the note is deleted, and above that OK is
        // pressed with the text as it was.
        const int choice = rand(1, 100);
        const QString text = choice <= 75 ? randomText() : QString();
        // Editing offers OK and Delete; OK on the text as it stands changes nothing.
        log << QString("edit #%1 on page %2 at (%3, %4): %5")
                   .arg(id)
                   .arg(page)
                   .arg(at.x())
                   .arg(at.y())
                   .arg(choice <= 75   ? "\"" + text + "\""
                        : choice <= 90 ? "delete"
                                       : "unchanged");
        // A single point makes a press, a move on the same pixel and a release, which the program
        // takes as a click and not as a drag.
        gesture(page, {at}, Qt::RightButton);
        if (mode() != EditMode::EditTextBox) {
            fail("right click did not open the box");
            return;
        }
        // A copy, because the model's annotation is changed below while the undo entry still needs
        // the old text and rectangle.
        Annot before = *model.find(id);
        if (choice <= 75) {
            typeAndConfirm(text);
        } else if (choice <= 90) {
            button("deleteButton")->click();
        } else {
            button("okButton")->click();
        }
        if (mode() != EditMode::None)
            fail("editing left mode " + editModeName(mode()));
        // Confirming the same text leaves no entry in the program's history, so the model must not
        // record one either. Otherwise the next undo would take back different things on the two
        // sides.
        if (choice > 90 || (choice <= 75 && text == before.contents))
            return;
        if (choice > 75) {
            Model::Entry e;
            e.kind = Model::Entry::Remove;
            e.pageUid = model.doc[size_t(page)].uid;
            // Deleting a box takes its arrow along. The entry keeps what was removed so that an
            // undo can restore it.
            e.removed = model.removeWithArrow(id);
            model.record(e);
            return;
        }
        // The new size is the program's own; the box keeps its corner.
        for (const pdfAnnot::Placed& p : pdfAnnot::annotationsOn(engine().getPage(page))) {
            // The engine knows nothing of the model's ids, so the edited note is recognised by its
            // new text and its unchanged type.
            if (pdfAnnot::contents(p.ref) != text || pdfAnnot::typeName(p.ref) != before.type)
                continue;
            // Within a unit: a sticky note's look is redrawn as MuPDF's 18 x 18 icon.
            if (std::abs(p.rect.left() - before.rect.left()) > 1 ||
                std::abs(p.rect.top() - before.rect.top()) > 1)
                fail("edited box moved to " + describe(p.rect));
            if (before.type == "Text" && !near(p.rect, before.rect, 1))
                fail("edited sticky note changed to " + describe(p.rect));
            Annot* a = model.find(id);
            a->contents = text;
            a->rect = p.rect;
            Model::Entry e;
            e.kind = Model::Entry::Text;
            e.id = id;
            e.textBefore = before.contents;
            e.rectBefore = before.rect;
            e.textAfter = text;
            e.rectAfter = p.rect;
            model.record(e);
            return;
        }
        fail("edited text not found");
    }

    void stepMove() {
        const auto target = pickTarget([](const Annot&) { return true; });
        if (!target)
            return stepStroke("Ink");
        const auto [page, id, at] = *target;
        // The goal may lie outside the page, which puts the limit at the edges to the test.
        const QPointF to = at + QPointF(rand(-150, 150), rand(-150, 150));
        log << QString("move #%1 on page %2 from (%3, %4) to (%5, %6)")
                   .arg(id)
                   .arg(page)
                   .arg(at.x())
                   .arg(at.y())
                   .arg(to.x())
                   .arg(to.y());
        const QVector<QPointF> got = gesture(page, {at, (at + to) / 2, to}, Qt::RightButton);
        if (mode() == EditMode::EditTextBox) {
            // No movement after rounding: a click, which opens a text box.
            button("okButton")->click();
            return;
        }
        // The move keeps the annotation on the page.
        const QSizeF size = model.doc[size_t(page)].size;
        const QRectF before = model.find(id)->rect;
        // Repeats the program's limit in the model. On a page 595 wide, a rectangle whose right
        // edge is at 580 and is dragged 30 to the right would reach 610, so it is pushed back by
        // 15 and moves just 15.
        QRectF after = before.translated(got.last() - got.first());
        if (after.right() > size.width())
            after.translate(-(after.right() - size.width()), 0);
        else if (after.left() < 0)
            after.translate(-after.left(), 0);
        if (after.bottom() > size.height())
            after.translate(0, -(after.bottom() - size.height()));
        else if (after.top() < 0)
            after.translate(0, -after.top());
        const QPointF delta = after.topLeft() - before.topLeft();
        // Nothing moved after the limit was applied, as when the note already touches the edge, so
        // there is nothing to record.
        if (std::abs(delta.x()) < 1e-9 && std::abs(delta.y()) < 1e-9)
            return;
        model.move(id, delta);
        Model::Entry e;
        e.kind = Model::Entry::Move;
        e.id = id;
        // The entry holds the distance really moved and not that of the mouse, so undo returns the
        // note to its exact place.
        e.delta = delta;
        model.record(e);
    }

    void stepErase() {
        const auto target = pickTarget([](const Annot&) { return true; });
        if (!target)
            return stepStroke("Highlight");
        const auto [page, id, at] = *target;
        std::vector<std::pair<int, QPointF>> hits{{id, at}};
        Page& p = model.doc[size_t(page)];
        // Sometimes the sweep touches a second annotation too, often a box's arrow.
        if (chance(40)) {
            std::vector<int> others;
            // In most cases the arrow of the box is tried first, as erasing both in one sweep is
            // the case where the order matters. The rest of the page follows.
            if (Annot* arrow = model.arrowOf(p, *model.find(id)); arrow && chance(70))
                others.push_back(arrow->id);
            for (const Annot& a : p.annots)
                if (a.id != id)
                    others.push_back(a.id);
            for (int other : others) {
                const Annot& second = *model.find(other);
                const auto point = pointOnlyIn(page, second);
                if (!point)
                    continue;
                // What goes with the two goes anyway; nothing else may be crossed.
                std::vector<int> allowed{id, other};
                for (const Annot* a : std::initializer_list<const Annot*>{model.find(id), &second})
                    if (const Annot* arrow = model.arrowOf(p, *a))
                        allowed.push_back(arrow->id);
                // The first candidate with a clear straight path is taken and the search ends, so
                // a sweep hits two annotations at most.
                if (pathClear(page, at, *point, allowed)) {
                    hits.emplace_back(other, *point);
                    break;
                }
            }
        }
        QStringList what;
        QVector<QPointF> sweep;
        for (const auto& [hit, point] : hits) {
            what << QString("#%1 at (%2, %3)").arg(hit).arg(point.x()).arg(point.y());
            sweep << point;
        }
        log << QString("erase on page %1: %2").arg(page).arg(what.join(", "));
        // The eraser takes what it touched in the page's order.
        std::vector<int> pairs, extra;
        // For each annotation of the model, pairs gives its position in the engine's list, which
        // order() looks up. This has to happen before the gesture, while the targets still exist.
        match(p, engineAnnotations(engine(), page), 1.0, &pairs, &extra);
        auto order = [&](int annot) {
            for (size_t i = 0; i < p.annots.size(); ++i)
                if (p.annots[i].id == annot)
                    return pairs[i];
            return -1;
        };
        std::sort(hits.begin(), hits.end(),
                  [&](const auto& a, const auto& b) { return order(a.first) < order(b.first); });
        click("eraserButton", EditMode::Eraser);
        gesture(page, sweep);
        // Switched off, the eraser returns to the drawing tool chosen last.
        button("eraserButton")->click();
        backToNoTool();
        Model::Entry e;
        e.kind = Model::Entry::Erase;
        e.pageUid = p.uid;
        for (const auto& [hit, point] : hits) {
            Annot* a = model.find(hit);
            // Removing a box also removes its arrow, so if both were hit and the box came first,
            // the arrow is no longer found.
            if (!a)
                continue; // the arrow of a box erased before it
            // An arrow erased on its own leaves its box behind. The pair is noted in the entry so
            // that the link between the two is known when the arrow comes back.
            if (a->type == "Line")
                for (const Annot& box : p.annots)
                    if (Annot* arrow = model.arrowOf(p, box); arrow && arrow->id == hit)
                        e.staying.emplace_back(box.id, hit);
            for (const Annot& gone : model.removeWithArrow(hit))
                e.removed.push_back(gone);
        }
        model.record(e);
    }

    void stepUndoRedo(bool undo) {
        log << (undo ? "undo" : "redo");
        // Pressed without asking whether there is anything to undo or redo, so both ends of the
        // history are tried as well.
        button(undo ? "undoButton" : "redoButton")->click();
        if (undo)
            model.undo();
        else
            model.redo();
    }

    void stepSave() {
        log << "save";
        quirn->layout().actionSave_PDF->trigger();
        written("save");
    }

    void stepSaveAs() {
        const QString target = dir.filePath(QString("as%1.pdf").arg(++serial));
        log << "save as " + QFileInfo(target).fileName();
        quirn->receivers()->dialogs.saveFileName = [target](const QString&) { return target; };
        // Path and content are copied first, because written() replaces saved and path is about to
        // change. They are needed to show that the old file was left alone.
        const QString before = path;
        const Doc held = saved;
        quirn->layout().actionSave_PDF_as->trigger();
        path = target;
        written("save as");
        // The file left behind holds its last save.
        const QString error = compareFile(before, held);
        if (!error.isEmpty())
            fail("the file saved away from: " + error);
    }

    void stepReload() {
        const SaveAnswer answer = chance(50) ? SaveAnswer::Save : SaveAnswer::Discard;
        bool asked = false;
        log << QString("reload (%1 if asked)").arg(answer == SaveAnswer::Save ? "save" : "discard");
        if (!load(path, answer, &asked)) {
            fail("reload did not finish");
            return;
        }
        // If the program asked and was told to save, the file now holds the current model. In the
        // other cases it still holds the last save, to which the model goes back.
        if (asked && answer == SaveAnswer::Save)
            saved = model.doc;
        model.doc = saved;
        model.clearHistory();
        // A newly opened document starts with no entries and the pointer before the first one.
        if (historyOf(*quirn).pointer() != -1 || !historyOf(*quirn).timeline().empty())
            fail("history kept after the reload");
        const QString error = compareFile(path, saved);
        if (!error.isEmpty())
            fail("after reload: " + error);
        ++fileChecks;
    }

    // Goes to the page; the number of the page the page commands act on
    // (under the view's centre), as the view says.
    std::optional<int> activate(int page) {
        // pageGoto() counts from 1, the model from 0. The page under the centre of the view need
        // not be the one asked for, so callers go by the number returned here.
        view()->pageGoto(page + 1);
        return view()->commandPageNumber();
    }

    // Page commands are undoable and reach the file with the next save.
    void stepInsertPage() {
        const auto active = activate(rand(0, int(model.doc.size()) - 1));
        if (!active)
            return fail("no active page");
        log << QString("insert page after %1").arg(*active);
        quirn->layout().actionPageInsertHere->trigger();
        // Lets the work queued by the command run before the new page is looked at.
        QCoreApplication::processEvents();
        Page page;
        page.uid = model.newPageUid();
        // If no page was added, the size stays unset and compareEngine() reports the differing
        // number of pages.
        if (engine().pageCount() > *active + 1)
            page.size = engine().getPage(*active + 1).bounds().size();
        // The new page goes behind the active one: with page 0 active it gets index 1.
        model.doc.insert(model.doc.begin() + *active + 1, page);
        Model::Entry e;
        e.kind = Model::Entry::PageIn;
        e.pageIndex = *active + 1;
        e.page = page;
        model.record(e);
    }

    void stepDeletePage() {
        // The last page is not deleted; the step inserts one instead.
        if (model.doc.size() < 2)
            return stepInsertPage();
        const auto active = activate(rand(0, int(model.doc.size()) - 1));
        if (!active)
            return fail("no active page");
        log << QString("delete page %1").arg(*active);
        quirn->receivers()->dialogs.confirm = [](const QString&, const QString&) { return true; };
        quirn->layout().actionPageDeleteActive->trigger();
        QCoreApplication::processEvents();
        Model::Entry e;
        e.kind = Model::Entry::PageOut;
        e.pageIndex = *active;
        // The page is copied with its annotations before it is erased, so an undo can bring all of
        // it back.
        e.page = model.doc[size_t(*active)];
        model.doc.erase(model.doc.begin() + *active);
        model.record(e);
    }

    void step() {
        // The limits add up to 100, so each gap is a percentage: 28 to 35 gives ink 8 percent, 63
        // to 73 gives undo 11. Moving a limit changes what existing seeds do.
        const int r = rand(1, 100);
        if (r <= 10)
            stepTextBox(false);
        else if (r <= 20)
            stepTextBox(true);
        else if (r <= 27)
            stepEditText();
        else if (r <= 35)
            stepStroke("Ink");
        else if (r <= 41)
            stepStroke("Line");
        else if (r <= 47)
            stepStroke("Highlight");
        else if (r <= 55)
            stepMove();
        else if (r <= 62)
            stepErase();
        else if (r <= 73)
            stepUndoRedo(true);
        else if (r <= 80)
            stepUndoRedo(false);
        else if (r <= 85)
            stepSave();
        else if (r <= 87)
            stepSaveAs();
        else if (r <= 91)
            stepReload();
        else if (r <= 96)
            stepInsertPage();
        else
            stepDeletePage();
        QCoreApplication::processEvents();
    }

    // One whole sequence; an error text naming the step, or an empty one.
    QString runSequence(int seed, int* stepsRun) {
        // Seeded anew for each sequence, so its random choices do not depend on how many sequences
        // ran before. This is what makes rerunning a single seed possible.
        rng.seed(std::mt19937::result_type(seed) * 2654435761u + 1);
        log.clear();
        failure.clear();
        // The seeds take the three fixtures in turn: 0 plain, 1 rotated, 2 with another program's
        // notes, 3 plain again.
        const int kind = seed % 3;
        path = dir.filePath(QString("seq%1.pdf").arg(seed));
        writeBytes(path, kind == 0   ? plainFixture()
                         : kind == 1 ? rotatedFixture()
                                     : foreignFixture());
        // The previous sequence may have ended with unsaved changes in the shared window, so these
        // are discarded.
        if (!load(path, SaveAnswer::Discard, nullptr))
            return "the fixture did not load";
        if (!startModel())
            return failure;
        // Compared once before any step, so a difference in reading the fixture is not blamed on
        // the first action.
        QString error = compareEngine();
        if (!error.isEmpty())
            return "after opening: " + error;
        const int steps = rand(30, 60);
        for (int s = 0; s < steps; ++s) {
            step();
            ++*stepsRun;
            // A step that failed may have returned before updating the model, so a comparison
            // would add nothing.
            if (failure.isEmpty()) {
                error = compareEngine();
                if (!error.isEmpty())
                    fail(error);
            }
            if (!failure.isEmpty())
                return QString("step %1 (%2): %3")
                    .arg(s + 1)
                    .arg(log.value(log.size() - 1), failure);
        }
        return QString();
    }

public:
    // Set in the constructor, so the value is there before the test functions run. It is 24 hours
    // in milliseconds, and a value given from outside is kept.
    TestRandomEdits() {
        // A run without a time bound outlasts QtTest's five minutes per function.
        if (envInt("QUIRN_RANDOM_SECONDS", 60) <= 0 &&
            !qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
            qputenv("QTEST_FUNCTION_TIMEOUT", "86400000");
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        resetProgramState();
        const QString first = dir.filePath("start.pdf");
        QVERIFY(writeBytes(first, plainFixture()));
        // One window serves the whole run, so sequences also test that opening a file replaces
        // what the previous one left behind.
        quirn = std::make_unique<Quirn>(&ctx, first);
        quirn->mainWindow()->resize(900, 700);
        quirn->mainWindow()->show();
        QVERIFY(QTest::qWaitForWindowExposed(quirn->mainWindow()));
        QTest::qWait(1200);
        // The mouse draws, as with "Pen Draw Only" off.
        Preferences::updateKeyValue("radioButtonPenDrawOnly", "False");
    }

    void cleanupTestCase() {
        if (quirn) {
            // The callback from the last load() may hold a pointer to a local variable of
            // stepReload(), so it is replaced before closing the window can ask about unsaved
            // changes.
            quirn->receivers()->dialogs.saveChanges = [](const QString&) {
                return SaveAnswer::Discard;
            };
            quirn.reset();
        }
    }

    void randomSequences() {
        const int only = envInt("QUIRN_RANDOM_SEED", -1);
        const int count = envInt("QUIRN_RANDOM_SEQUENCES", 200);
        const int seconds = envInt("QUIRN_RANDOM_SECONDS", 60);
        QElapsedTimer clock;
        clock.start();
        int sequences = 0, steps = 0;
        QStringList failures;
        // With a seed given, the loop runs once with that number; otherwise it counts up from 0.
        for (int seed = only >= 0 ? only : 0; seed < (only >= 0 ? only + 1 : count); ++seed) {
            // The time is looked at between sequences, so the last one begun is finished even if
            // it runs past the limit.
            if (only < 0 && seconds > 0 && clock.elapsed() > seconds * 1000LL)
                break;
            // The program's own lines ("Cannot undo: ...") only when one seed is rerun.
            std::optional<StdoutCapture> quiet;
            // The capture lasts for one turn of the loop, so the summary below is printed
            // normally.
            if (only < 0)
                quiet.emplace();
            const QString error = runSequence(seed, &steps);
            ++sequences;
            // A failed sequence does not end the run. The next one loads a fixture of its own, and
            // the failures are reported together at the end with the seed to rerun.
            if (!error.isEmpty()) {
                failures << QString("seed %1: %2\n  steps: %3\n  rerun with QUIRN_RANDOM_SEED=%1")
                                .arg(seed)
                                .arg(error, log.join(" | "));
            }
        }
        std::cout << "Random edit sequences: " << sequences << " sequences, " << steps << " steps, "
                  << fileChecks << " saved files checked in " << clock.elapsed() / 1000 << " s, "
                  << failures.size() << " failed" << std::endl;
        if (!failures.isEmpty())
            QFAIL(qPrintable(failures.join('\n')));
    }
};

QUIRN_TEST_MAIN(TestRandomEdits)
#include "test_randomedits.moc"
