/*
 * Presents a document's notes as a tree: page rows at the top, the page's notes below them,
 * replies under the note they answer. setDocument() connects to the document's change signals and
 * reads everything; after that a changed page goes through readPage(), which patches its rows with
 * update() or builds its group anew. A group owns its nodes, while `roots` and `children` only
 * point at them, and parent() answers from the row numbers stored in groups and nodes. NotesFilter
 * sits on top and picks rows by the roles that data() serves.
 */
#include "notesModel.h"

#include "annotEdit.h"
#include "noteKindLabel.h"
#include "openDocument.h"
#include "pageEdits.h"
#include "pdfEngine.h"

#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <deque>
#include <climits>
#include <iostream>

NotesModel::NotesModel(QObject* parent) : QAbstractItemModel(parent) {}

NotesModel::~NotesModel() {
    // Some connections run lambdas that use the members, so they are cut here, before the members
    // go, and not left to QObject's destructor.
    for (const QMetaObject::Connection& c : m_connections)
        disconnect(c);
}

void NotesModel::setDocument(OpenDocument* document) {
    // Null passes even when no document is set, so the rows are emptied in any case. It also comes
    // from the `destroyed` signal, when nothing may be called on the old document any more;
    // follow() and readAll() stop at null.
    if (document == m_document && document)
        return;
    for (const QMetaObject::Connection& c : m_connections)
        disconnect(c);
    m_connections.clear();
    m_document = document;
    follow();
    readAll();
}

// Guards the page slots: a page number means something only together with the engine it was
// reported for.
bool NotesModel::ours(const pdfEngine* engine) const {
    return m_document && engine == &m_document->engine();
}

void NotesModel::follow() {
    if (!m_document)
        return;
    PageChanges& changes = m_document->pageChanges();
    auto& c = m_connections;
    auto reread = [this](const pdfEngine* e, int n) {
        if (ours(e))
            readPage(n);
    };
    c.push_back(connect(&changes, &PageChanges::annotationsChanged, this, reread));
    c.push_back(connect(&changes, &PageChanges::contentChanged, this, reread));
    c.push_back(connect(&changes, &PageChanges::resized, this, reread));
    auto renumbered = [this](const pdfEngine* e) {
        if (ours(e))
            renumber();
    };
    // An inserted page may be one put back with its notes.
    c.push_back(connect(&changes, &PageChanges::inserted, this,
                        [this, renumbered](const pdfEngine* e, int n) {
                            // Renumbering comes first, because readPage() finds its place by a
                            // binary search over the groups' page numbers.
                            renumbered(e);
                            if (ours(e))
                                readPage(n);
                        }));
    c.push_back(connect(&changes, &PageChanges::removed, this,
                        [renumbered](const pdfEngine* e, int) { renumbered(e); }));
    c.push_back(connect(&changes, &PageChanges::moved, this,
                        [renumbered](const pdfEngine* e, int, int) { renumbered(e); }));
    c.push_back(connect(m_document, &OpenDocument::replaced, this, &NotesModel::readAll));
    c.push_back(connect(m_document, &QObject::destroyed, this, [this] { setDocument(nullptr); }));
}

void NotesModel::readAll() {
    // A reset makes the indexes held by views invalid, so it is kept for a new or replaced
    // document; changes to one page go through readPage().
    beginResetModel();
    m_groups.clear();
    if (m_document && m_document->engine().hasDocument()) {
        QStringList failed;
        std::vector<pdfNotes::PageNotes> pages = pdfNotes::notesOfDocument(
            m_document->engine(), pdfNotes::Covered::Later, &failed);
        for (const QString& line : failed)
            std::cout << line.toStdString() << std::endl;
        for (pdfNotes::PageNotes& p : pages) {
            m_groups.push_back(makeGroup(p.page, std::move(p.notes)));
            m_groups.back()->row = int(m_groups.size()) - 1;
        }
    }
    endResetModel();
}

// Brings one page up to date, with three outcomes: update() patches the group in place, a page
// with notes gets a new group at the same row, or a page without notes loses its group. A number
// outside the document is ignored.
void NotesModel::readPage(int pageNumber) {
    if (!m_document || pageNumber < 0 || pageNumber >= m_document->engine().pageCount())
        return;
    // Where the page's row is, or would go.
    auto at = std::lower_bound(
        m_groups.begin(), m_groups.end(), pageNumber,
        [](const std::unique_ptr<Group>& g, int n) { return g->page.number() < n; });
    // The first group at or after the page. With groups for pages 2, 5 and 9, page 5 gives row 1
    // and its group; page 6 gives row 2 and no group.
    const int row = int(at - m_groups.begin());
    Group* group =
        at != m_groups.end() && (*at)->page.number() == pageNumber ? at->get() : nullptr;
    try {
        const PdfPage page = m_document->engine().getPage(pageNumber);
        const std::vector<pdfNotes::Listed> listed = pdfNotes::listedOn(page);
        // An empty list skips update(), so a page that lost its last note loses its page row too.
        if (group && group->page == page && !listed.empty() && update(*group, listed))
            return;
        std::vector<pdfNotes::Note> notes;
        if (!listed.empty())
            notes = pdfNotes::notesOn(page, pdfNotes::Covered::Later);
        if (group)
            removeGroup(row);
        if (!notes.empty())
            insertGroup(row, makeGroup(page, std::move(notes)));
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
        // A late failure can come when the group is already removed. Comparing the pointer then
        // keeps the next page, which moved up into this row, from being removed in its place.
        if (row < int(m_groups.size()) && m_groups[size_t(row)].get() == group && group)
            removeGroup(row);
    }
}

void NotesModel::insertGroup(int row, std::unique_ptr<Group> group) {
    beginInsertRows(QModelIndex(), row, row);
    m_groups.insert(m_groups.begin() + row, std::move(group));
    // The groups behind the new one shift by one. Their rows are corrected before endInsertRows(),
    // because listeners to its signal may call parent(), which answers from them.
    for (size_t i = size_t(row); i < m_groups.size(); ++i)
        m_groups[i]->row = int(i);
    endInsertRows();
}

void NotesModel::removeGroup(int row) {
    beginRemoveRows(QModelIndex(), row, row);
    m_groups.erase(m_groups.begin() + row);
    for (size_t i = size_t(row); i < m_groups.size(); ++i)
        m_groups[i]->row = int(i);
    endRemoveRows();
}

// Patches a page's rows to match the notes now listed, so views keep their state for notes that
// stay. Held nodes are matched by object number, only new or changed notes are read, then rows are
// removed, refreshed and inserted, in that order. False means nothing was changed: the kept notes
// are in another order or the engine returned an unexpected number of notes. readPage() then
// rebuilds the group.
bool NotesModel::update(Group& group, const std::vector<pdfNotes::Listed>& listed) {
    std::vector<std::unique_ptr<Node>>& old = group.nodes;
    const size_t count = listed.size();
    auto numberOf = [&old](size_t i) { return old[i]->note.ref.objectNumber(); };
    // matched[j] is the held node for listed note j, newPlace[i] the listed place of held node i,
    // -1 meaning none. Held 5, 7, 9 against listed 5, 8, 9 gives matched 0, -1, 2 and newPlace 0,
    // -1, 2.
    std::vector<int> matched(count, -1);
    std::vector<int> newPlace(old.size(), -1);
    // Most changes leave the notes before and after them where they were.
    size_t head = 0;
    while (head < old.size() && head < count && numberOf(head) == listed[head].number)
        ++head;
    size_t tail = 0;
    // Subtracting `head` keeps a note from being counted at both ends: held 4, 4 against listed 4
    // gives head 1 and tail 0.
    while (tail < old.size() - head && tail < count - head &&
           numberOf(old.size() - 1 - tail) == listed[count - 1 - tail].number)
        ++tail;
    for (size_t j = 0; j < head; ++j)
        matched[j] = int(j);
    for (size_t k = 1; k <= tail; ++k)
        matched[count - k] = int(old.size() - k);
    // In between, each listed note takes the first row held under its number.
    QHash<int, int> first;
    std::vector<int> next(old.size(), -1);
    // Walking backwards leaves the lowest row of each number in `first` and the following row with
    // the same number in `next`. Held 7, 3, 7 gives 0 for number 7 in `first` and next[0] = 2, so
    // duplicates are handed out in order. Once they are used up the entry is -1 and a further
    // listed note counts as new.
    for (size_t i = old.size() - tail; i-- > head;) {
        const auto it = first.constFind(numberOf(i));
        next[i] = it == first.constEnd() ? -1 : *it;
        first.insert(numberOf(i), int(i));
    }
    for (size_t j = head; j < count - tail; ++j) {
        const auto it = first.find(listed[j].number);
        if (it != first.end() && *it >= 0) {
            matched[j] = *it;
            *it = next[size_t(*it)];
        }
    }
    std::vector<int> places; // of notes to read: new or changed
    for (size_t j = 0; j < count; ++j) {
        if (matched[j] >= 0)
            newPlace[size_t(matched[j])] = int(j);
        if (matched[j] < 0 || old[size_t(matched[j])]->note.digest != listed[j].digest)
            places.push_back(int(j));
    }
    // Notes that changed their order (rare) make the page's rows anew.
    int last = -1;
    for (int place : newPlace) {
        if (place < 0)
            continue;
        // putIn() searches siblings by their order, which works only if the kept notes still
        // ascend in their new places. A newPlace of 1, 0 fails here.
        if (place < last)
            return false;
        last = place;
    }
    if (places.empty() && count == old.size())
        return true;
    std::vector<pdfNotes::Note> read =
        pdfNotes::notesAt(group.page, listed, places, pdfNotes::Covered::Later);
    // Results are paired with `places` by position, so a different count could not be assigned to
    // the right notes.
    if (read.size() != places.size())
        return false;
    // The next update() compares with digests from a list, so the one from this list is stored.
    for (size_t r = 0; r < places.size(); ++r)
        read[r].digest = listed[size_t(places[r])].digest;

    // Nothing below calls the engine: the rows change without a failure halfway.
    std::vector<Node*> now(count);
    std::vector<std::unique_ptr<Node>> fresh(count);
    std::vector<char> changed(old.size(), 0);
    // `places` ascends, so `r` walks the read notes in step with `j`. An unmatched note is always
    // in `places`, so the else branch has a result waiting.
    for (size_t j = 0, r = 0; j < count; ++j) {
        const bool reread = r < places.size() && places[r] == int(j);
        if (matched[j] >= 0) {
            now[j] = old[size_t(matched[j])].get();
            if (reread) {
                now[j]->note = std::move(read[r++]);
                changed[size_t(matched[j])] = 1;
            }
        } else {
            fresh[j] = std::make_unique<Node>();
            fresh[j]->group = &group;
            fresh[j]->note = std::move(read[r++]);
            now[j] = fresh[j].get();
        }
    }
    std::vector<int> parents, parentsFirst;
    shape(now, parents, parentsFirst);

    // Rows of notes that went or answer another note now go; what was below
    // them comes back under its parent.
    std::vector<char> leaving(old.size(), 0);
    // A parent that is new is a fresh node, so its replies count as having changed parents and
    // leave their old rows as well.
    for (size_t i = 0; i < old.size(); ++i) {
        const int j = newPlace[i];
        leaving[i] = j < 0 || (parents[size_t(j)] >= 0 ? now[size_t(parents[size_t(j)])]
                                                       : nullptr) != old[i]->parent;
    }
    // takeOut() looks up `leaving` by the nodes' old order, so it has to run before the orders are
    // given out anew below.
    takeOut(createIndex(group.row, 0, static_cast<Entry*>(&group)), group.roots, leaving);
    // A changed note that lost its row needs no signal here: its new content arrives when the row
    // is inserted again.
    for (size_t i = 0; i < old.size(); ++i)
        if (changed[i] && old[i]->shown)
            emit dataChanged(indexOfNode(old[i].get()),
                             createIndex(old[i]->row, ColumnCount - 1,
                                         static_cast<Entry*>(old[i].get())));

    std::vector<std::unique_ptr<Node>> nodes(count);
    // Nodes that stay and new ones are gathered in page order. Their new order numbers are what
    // putIn() sorts and searches by.
    for (size_t j = 0; j < count; ++j) {
        nodes[j] = matched[j] >= 0 ? std::move(old[size_t(matched[j])]) : std::move(fresh[j]);
        nodes[j]->order = int(j);
    }
    nodes.swap(group.nodes); // the notes that went are freed with `nodes`

    // Parents get their rows before their replies.
    for (size_t k = 0; k < count;) {
        const size_t j = size_t(parentsFirst[k]);
        if (now[j]->shown) {
            ++k;
            continue;
        }
        const int parent = parents[j];
        // Neighbours in parentsFirst that have no row yet and share a parent go in together, which
        // saves insert signals.
        std::vector<Node*> run;
        while (k < count && !now[size_t(parentsFirst[k])]->shown &&
               parents[size_t(parentsFirst[k])] == parent)
            run.push_back(now[size_t(parentsFirst[k++])]);
        putIn(group, parent >= 0 ? now[size_t(parent)] : nullptr, run);
    }
    return true;
}

// Removes the marked rows under `parent`, then goes into the children that stay. It works from the
// last row up, so a removal does not shift rows still to be looked at, and joins neighbours: with
// rows 1, 2 and 4 of five leaving, it removes 4 alone and then 1 to 2.
void NotesModel::takeOut(const QModelIndex& parent, std::vector<Node*>& children,
                         const std::vector<char>& leaving) {
    for (int i = int(children.size()) - 1; i >= 0; --i) {
        if (!leaving[size_t(children[size_t(i)]->order)])
            continue;
        const int lastRow = i;
        while (i > 0 && leaving[size_t(children[size_t(i) - 1]->order)])
            --i;
        beginRemoveRows(parent, i, lastRow);
        // Whatever was below the rows loses its row too.
        std::vector<Node*> below(children.begin() + i, children.begin() + lastRow + 1);
        while (!below.empty()) {
            Node* node = below.back();
            below.pop_back();
            // update() inserts the nodes it finds with `shown` false, so a reply below a removed
            // row comes back even when it was not marked itself.
            node->shown = false;
            node->parent = nullptr;
            below.insert(below.end(), node->children.begin(), node->children.end());
            node->children.clear();
        }
        children.erase(children.begin() + i, children.begin() + lastRow + 1);
        for (size_t r = size_t(i); r < children.size(); ++r)
            children[r]->row = int(r);
        endRemoveRows();
    }
    for (Node* child : children)
        if (!child->children.empty())
            takeOut(indexOfNode(child), child->children, leaving);
}

// Inserts nodes under `parent`, or directly under the page when that is null, as runs that fit
// between the siblings present. With siblings of order 1 and 5 and new nodes 2, 3 and 7, the nodes
// 2 and 3 become rows 1 and 2, then 7 becomes row 4.
void NotesModel::putIn(Group& group, Node* parent, std::vector<Node*> nodes) {
    std::sort(nodes.begin(), nodes.end(),
              [](const Node* a, const Node* b) { return a->order < b->order; });
    std::vector<Node*>& siblings = parent ? parent->children : group.roots;
    const QModelIndex at =
        parent ? indexOfNode(parent) : createIndex(group.row, 0, static_cast<Entry*>(&group));
    for (size_t k = 0; k < nodes.size();) {
        const auto place = std::lower_bound(
            siblings.begin(), siblings.end(), nodes[k]->order,
            [](const Node* n, int order) { return n->order < order; });
        const int row = int(place - siblings.begin());
        // The run ends before the sibling that follows; at the end of the list nothing limits it.
        const int limit = place == siblings.end() ? INT_MAX : (*place)->order;
        size_t end = k;
        while (end < nodes.size() && nodes[end]->order < limit)
            ++end;
        beginInsertRows(at, row, row + int(end - k) - 1);
        siblings.insert(place, nodes.begin() + long(k), nodes.begin() + long(end));
        for (size_t r = size_t(row); r < siblings.size(); ++r)
            siblings[r]->row = int(r);
        for (size_t n = k; n < end; ++n) {
            // The links are set before endInsertRows(), so a listener that asks for the parent of
            // a new row gets the right one.
            nodes[n]->parent = parent;
            nodes[n]->group = &group;
            nodes[n]->shown = true;
        }
        endInsertRows();
        k = end;
    }
}

QModelIndex NotesModel::indexOfNode(Node* node) const {
    // The pointer goes in as an Entry*, because index(), parent() and data() read it back as one
    // and ask isPage before casting further.
    return createIndex(node->row, 0, static_cast<Entry*>(node));
}

void NotesModel::renumber() {
    // Pages that went drop their rows; the others keep theirs, which only
    // change order when pages moved.
    for (int row = int(m_groups.size()) - 1; row >= 0; --row) {
        if (m_groups[size_t(row)]->page.isValid())
            continue;
        beginRemoveRows(QModelIndex(), row, row);
        m_groups.erase(m_groups.begin() + row);
        endRemoveRows();
    }
    // Inserting or removing a page leaves the others in order, so the sort below is needed only
    // after a move.
    const bool sorted =
        std::is_sorted(m_groups.begin(), m_groups.end(), [](const auto& a, const auto& b) {
            return a->page.number() < b->page.number();
        });
    if (!sorted) {
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        const QModelIndexList before = persistentIndexList();
        std::vector<Group*> groupsBefore;
        // The groups behind page indexes are noted before the sort, to look up their new rows
        // after it. Indexes of notes get null and stay as they are: their own row does not change,
        // and parent() finds the page through the group's row.
        for (const QModelIndex& i : before)
            groupsBefore.push_back(i.parent().isValid() ? nullptr
                                                        : static_cast<Group*>(static_cast<Entry*>(
                                                              i.internalPointer())));
        std::stable_sort(m_groups.begin(), m_groups.end(), [](const auto& a, const auto& b) {
            return a->page.number() < b->page.number();
        });
        for (size_t i = 0; i < m_groups.size(); ++i)
            m_groups[i]->row = int(i);
        QModelIndexList after;
        for (int i = 0; i < before.size(); ++i) {
            const QModelIndex& old = before[i];
            after << (groupsBefore[size_t(i)] ? createIndex(groupsBefore[size_t(i)]->row,
                                                            old.column(), old.internalPointer())
                                              : old);
        }
        changePersistentIndexList(before, after);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    } else {
        for (size_t i = 0; i < m_groups.size(); ++i)
            m_groups[i]->row = int(i);
    }
    // The page label and PageRole depend on the page number, which can change without the row
    // moving, so the page rows are all reported.
    if (!m_groups.empty())
        emit dataChanged(index(0, 0), index(int(m_groups.size()) - 1, ColumnCount - 1));
}

// Builds a page's group apart from the model, without signals. Its `row` is left to readAll() or
// insertGroup(). A node's `order` equals its index in group->nodes, which update() relies on when
// takeOut() looks up `leaving`.
std::unique_ptr<NotesModel::Group> NotesModel::makeGroup(const PdfPage& page,
                                                         std::vector<pdfNotes::Note> notes) {
    auto group = std::make_unique<Group>();
    group->page = page;
    std::vector<Node*> nodes;
    nodes.reserve(notes.size());
    group->nodes.reserve(notes.size());
    for (size_t i = 0; i < notes.size(); ++i) {
        group->nodes.push_back(std::make_unique<Node>());
        Node* node = group->nodes.back().get();
        node->group = group.get();
        node->order = int(i);
        node->shown = true;
        node->note = std::move(notes[i]);
        nodes.push_back(node);
    }
    std::vector<int> parents, parentsFirst;
    shape(nodes, parents, parentsFirst);
    // In page order, so that every row list is in page order.
    for (size_t i = 0; i < nodes.size(); ++i) {
        Node* node = nodes[i];
        // A reply may stand before the note it answers on the page; the nodes all exist by now, so
        // the link can be made either way.
        node->parent = parents[i] >= 0 ? nodes[size_t(parents[i])] : nullptr;
        std::vector<Node*>& siblings = node->parent ? node->parent->children : group->roots;
        node->row = int(siblings.size());
        siblings.push_back(node);
    }
    return group;
}

// Works out the tree without changing a node: `parents` gets the place of each note's parent or
// -1, `parentsFirst` the places with parents ahead of their replies. Reply targets -1, 0, 0, 1
// give offsets 0, 2, 3, 3, 3, the reply list 1, 2, 3 and, within the depth limit, the parents -1,
// 0, 0, 1.
void NotesModel::shape(const std::vector<Node*>& nodes, std::vector<int>& parents,
                       std::vector<int>& parentsFirst) {
    const size_t n = nodes.size();
    std::vector<int> numbers(n), replyToNumbers(n);
    for (size_t i = 0; i < n; ++i) {
        numbers[i] = nodes[i]->note.ref.objectNumber();
        replyToNumbers[i] = nodes[i]->note.replyToNumber;
    }
    const std::vector<int> to = pdfNotes::replyTargets(numbers, replyToNumbers);
    // The replies of each note, in page order, as one list with offsets.
    std::vector<int> start(n + 1, 0);
    for (int t : to)
        if (t >= 0)
            ++start[size_t(t) + 1];
    for (size_t i = 0; i < n; ++i)
        start[i + 1] += start[i];
    std::vector<int> replies(static_cast<size_t>(start[n]));
    // A moving copy of the offsets, holding the next free slot for each note's replies; `start`
    // stays intact for the walk below.
    std::vector<int> filled(start.begin(), start.end() - 1);
    for (size_t i = 0; i < n; ++i)
        if (to[i] >= 0)
            replies[size_t(filled[size_t(to[i])]++)] = int(i);
    // Breadth first from the notes that answer nothing; replyTargets leaves
    // no circles, so every note is reached. Replies deeper than MAXDEPTH show
    // beside the note they answer.
    parents.assign(n, -1);
    parentsFirst.clear();
    parentsFirst.reserve(n);
    std::vector<int> depth(n, 0);
    for (size_t i = 0; i < n; ++i)
        if (to[i] < 0)
            parentsFirst.push_back(int(i));
    for (size_t k = 0; k < parentsFirst.size(); ++k) {
        const size_t i = size_t(parentsFirst[k]);
        // A note at the limit hands its own parent and depth on to its replies, so a longer chain
        // continues as siblings instead of nesting further.
        const bool deep = depth[i] >= MAXDEPTH;
        for (int r = start[i]; r < start[i + 1]; ++r) {
            const size_t reply = size_t(replies[size_t(r)]);
            parents[reply] = deep ? parents[i] : int(i);
            depth[reply] = deep ? depth[i] : depth[i] + 1;
            parentsFirst.push_back(int(reply));
        }
    }
}

// Reads the covered text of the page's unread notes in one call. It is const because data() calls
// it, yet it fills in the nodes the group points at.
void NotesModel::readCovered(const Group& group) const {
    std::vector<AnnotRef> marks;
    std::vector<Node*> nodes;
    for (const auto& node : group.nodes) {
        if (node->note.coveredUnread) {
            marks.push_back(node->note.ref);
            nodes.push_back(node.get());
        }
    }
    std::vector<QString> texts;
    try {
        texts = pdfNotes::coveredTexts(group.page, marks);
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
    }
    // The flag is cleared after a failure too, so the read is not repeated and the message not
    // printed on each repaint; those notes then have an empty covered text.
    for (size_t i = 0; i < nodes.size(); ++i) {
        nodes[i]->note.coveredText = i < texts.size() ? texts[i] : QString();
        nodes[i]->note.coveredUnread = false;
    }
}

QModelIndex NotesModel::indexOf(const AnnotRef& ref) const {
    for (const auto& group : m_groups)
        for (const auto& node : group->nodes)
            if (node->note.ref == ref)
                return createIndex(node->row, 0, node.get());
    return QModelIndex();
}

int NotesModel::noteCount() const {
    int count = 0;
    for (const auto& group : m_groups)
        count += int(group->nodes.size());
    return count;
}

QModelIndex NotesModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column >= ColumnCount)
        return QModelIndex();
    if (!parent.isValid()) {
        if (row >= int(m_groups.size()))
            return QModelIndex();
        return createIndex(row, column, static_cast<Entry*>(m_groups[size_t(row)].get()));
    }
    const auto* entry = static_cast<const Entry*>(parent.internalPointer());
    const std::vector<Node*>& children = entry->isPage ? static_cast<const Group*>(entry)->roots
                                                       : static_cast<const Node*>(entry)->children;
    if (row >= int(children.size()))
        return QModelIndex();
    return createIndex(row, column, static_cast<Entry*>(children[size_t(row)]));
}

// A reply hangs under its note, any other note under its page. The index returned is in column 0,
// the only column for which rowCount() reports children.
QModelIndex NotesModel::parent(const QModelIndex& child) const {
    if (!child.isValid())
        return QModelIndex();
    const auto* entry = static_cast<const Entry*>(child.internalPointer());
    if (entry->isPage)
        return QModelIndex();
    const auto* node = static_cast<const Node*>(entry);
    if (node->parent)
        return createIndex(node->parent->row, 0, static_cast<Entry*>(node->parent));
    return createIndex(node->group->row, 0, static_cast<Entry*>(node->group));
}

int NotesModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid())
        return int(m_groups.size());
    if (parent.column() != 0)
        return 0;
    const auto* entry = static_cast<const Entry*>(parent.internalPointer());
    return entry->isPage ? int(static_cast<const Group*>(entry)->roots.size())
                         : int(static_cast<const Node*>(entry)->children.size());
}

int NotesModel::columnCount(const QModelIndex&) const {
    return ColumnCount;
}

namespace {

QString firstLine(const QString& text) {
    for (const QString& line : text.split('\n'))
        if (!line.trimmed().isEmpty())
            return line.trimmed();
    return QString();
}

} // namespace

QVariant NotesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return QVariant();
    const auto* entry = static_cast<const Entry*>(index.internalPointer());
    if (entry->isPage) {
        const auto* group = static_cast<const Group*>(entry);
        switch (role) {
        case Qt::DisplayRole:
            if (index.column() == AuthorColumn)
                return tr("Page %1").arg(group->page.number() + 1);
            return QVariant();
        case PageRole:
            return group->page.number();
        case IsPageRole:
            return true;
        default:
            return QVariant();
        }
    }
    const auto* node = static_cast<const Node*>(entry);
    // The page's text is read when a row first shows what it covers.
    const bool showsText = (role == Qt::DisplayRole && index.column() == TextColumn) ||
                           role == Qt::ToolTipRole || role == SearchRole;
    // This reads for the whole page, so one row serves the others on it. A search text in
    // NotesFilter causes the read as well, through SearchRole.
    if (showsText && node->note.coveredUnread)
        readCovered(*node->group);
    const pdfNotes::Note& note = node->note;
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case AuthorColumn:
            return note.author.isEmpty() ? noteKindLabel(note.kind) : note.author;
        case DateColumn:
            return note.modified.isValid()
                       ? note.modified.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                       : QString();
        case TextColumn:
            // A note with only blank text shows what it covers, in curly quotes. Otherwise the
            // first line that is not blank stands for the text, trimmed.
            return note.text.trimmed().isEmpty() && !note.coveredText.isEmpty()
                       ? QString("\u201c%1\u201d").arg(note.coveredText)
                       : firstLine(note.text);
        }
        return QVariant();
    case Qt::DecorationRole:
        if (index.column() == AuthorColumn)
            return kindIcon(note.kind, note.color);
        return QVariant();
    case Qt::ToolTipRole:
        return noteKindLabel(note.kind) + "\n" +
               (note.text.isEmpty() ? note.coveredText : note.text).left(500);
    case RefRole:
        return QVariant::fromValue(note.ref);
    case KindRole:
        return int(note.kind);
    case PageRole:
        return static_cast<const Node*>(entry)->group->page.number();
    case RectRole:
        return note.rect;
    case SearchRole:
        return note.author + '\n' + note.text + '\n' + note.coveredText;
    case IsPageRole:
        return false;
    default:
        return QVariant();
    }
}

QVariant NotesModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case AuthorColumn:
        return tr("Author");
    case DateColumn:
        return tr("Date");
    case TextColumn:
        return tr("Text");
    }
    return QVariant();
}

// Draws a small rounded square with the first letter of the kind's name, once for each kind and
// colour. The cache is shared by all models and has no lock, so calls belong on the GUI thread, as
// QPixmap does.
QIcon NotesModel::kindIcon(pdfNotes::Kind kind, const QColor& color) {
    static QHash<QPair<int, QRgb>, QIcon> made;
    const QColor fill = color.isValid() ? color : QColor(Qt::gray);
    // rgb() leaves out transparency, so colours that differ only in alpha share an icon.
    const QPair<int, QRgb> key(int(kind), fill.rgb());
    if (const auto it = made.constFind(key); it != made.constEnd())
        return *it;
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(fill.darker(160), 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 3, 3);
    // The letter contrasts with the fill: yellow (255, 255, 0) has a grey value of 215 and gets
    // black, pure blue has 39 and gets white.
    painter.setPen(qGray(fill.rgb()) > 128 ? Qt::black : Qt::white);
    QFont font = painter.font();
    font.setPixelSize(10);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, pdfNotes::kindName(kind).left(1));
    painter.end();
    const QIcon icon(pixmap);
    made.insert(key, icon);
    return icon;
}

// ---------------------------------------------------------------- filter

NotesFilter::NotesFilter(QObject* parent) : QSortFilterProxyModel(parent) {
    // A row stays visible when a row below it passes. Pages appear only this way, and a note that
    // fails itself still shows above a matching reply.
    setRecursiveFilteringEnabled(true);
}

void NotesFilter::setText(const QString& text) {
    m_text = text.trimmed();
    invalidateFilter();
}

// A negative kind lifts this condition; a negative page does the same in setPage().
void NotesFilter::setKind(int kind) {
    m_kind = kind;
    invalidateFilter();
}

void NotesFilter::setPage(int pageNumber) {
    // Setting the same page again does not filter the whole tree anew.
    if (m_page == pageNumber)
        return;
    m_page = pageNumber;
    invalidateFilter();
}

bool NotesFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    const QModelIndex i = sourceModel()->index(sourceRow, 0, sourceParent);
    // A page shows when one of its notes passes.
    if (i.data(NotesModel::IsPageRole).toBool())
        return false;
    // Page, kind and text must all match on the same note; a reply does not pass because its
    // parent does.
    if (m_page >= 0 && i.data(NotesModel::PageRole).toInt() != m_page)
        return false;
    if (m_kind >= 0 && i.data(NotesModel::KindRole).toInt() != m_kind)
        return false;
    return m_text.isEmpty() ||
           i.data(NotesModel::SearchRole).toString().contains(m_text, Qt::CaseInsensitive);
}
