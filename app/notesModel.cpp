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
#include <iostream>

NotesModel::NotesModel(QObject* parent) : QAbstractItemModel(parent) {}

NotesModel::~NotesModel() {
    for (const QMetaObject::Connection& c : m_connections)
        disconnect(c);
}

void NotesModel::setDocument(OpenDocument* document) {
    if (document == m_document && document)
        return;
    for (const QMetaObject::Connection& c : m_connections)
        disconnect(c);
    m_connections.clear();
    m_document = document;
    follow();
    readAll();
}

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
    beginResetModel();
    m_groups.clear();
    if (m_document && m_document->engine().hasDocument()) {
        pdfEngine& engine = m_document->engine();
        for (int n = 0; n < engine.pageCount(); ++n) {
            try {
                const PdfPage page = engine.getPage(n);
                std::vector<pdfNotes::Note> notes = pdfNotes::notesOn(page);
                if (!notes.empty()) {
                    m_groups.push_back(makeGroup(page, std::move(notes)));
                    m_groups.back()->row = int(m_groups.size()) - 1;
                }
            } catch (const std::exception& e) {
                std::cout << e.what() << std::endl;
            }
        }
    }
    endResetModel();
}

void NotesModel::readPage(int pageNumber) {
    if (!m_document || pageNumber < 0 || pageNumber >= m_document->engine().pageCount())
        return;
    std::vector<pdfNotes::Note> notes;
    PdfPage page;
    try {
        page = m_document->engine().getPage(pageNumber);
        notes = pdfNotes::notesOn(page);
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
    }
    // Where the page's row is, or would go.
    auto at = std::lower_bound(
        m_groups.begin(), m_groups.end(), pageNumber,
        [](const std::unique_ptr<Group>& g, int n) { return g->page.number() < n; });
    const int row = int(at - m_groups.begin());
    if (at != m_groups.end() && (*at)->page.number() == pageNumber) {
        beginRemoveRows(QModelIndex(), row, row);
        m_groups.erase(at);
        for (size_t i = size_t(row); i < m_groups.size(); ++i)
            m_groups[i]->row = int(i);
        endRemoveRows();
    }
    if (notes.empty())
        return;
    beginInsertRows(QModelIndex(), row, row);
    m_groups.insert(m_groups.begin() + row, makeGroup(page, std::move(notes)));
    for (size_t i = size_t(row); i < m_groups.size(); ++i)
        m_groups[i]->row = int(i);
    endInsertRows();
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
    const bool sorted =
        std::is_sorted(m_groups.begin(), m_groups.end(), [](const auto& a, const auto& b) {
            return a->page.number() < b->page.number();
        });
    if (!sorted) {
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        const QModelIndexList before = persistentIndexList();
        std::vector<Group*> groupsBefore;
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
    if (!m_groups.empty())
        emit dataChanged(index(0, 0), index(int(m_groups.size()) - 1, ColumnCount - 1));
}

std::unique_ptr<NotesModel::Group> NotesModel::makeGroup(const PdfPage& page,
                                                         std::vector<pdfNotes::Note> notes) {
    auto group = std::make_unique<Group>();
    group->page = page;
    const size_t n = notes.size();
    std::vector<std::vector<size_t>> replies(n);
    std::vector<size_t> roots;
    for (size_t i = 0; i < n; ++i) {
        group->nodes.push_back(std::make_unique<Node>());
        group->nodes.back()->group = group.get();
        group->nodes.back()->note = std::move(notes[i]);
        const int to = group->nodes.back()->note.replyTo;
        if (to >= 0 && size_t(to) < n)
            replies[size_t(to)].push_back(i);
        else
            roots.push_back(i);
    }
    // Breadth first from the notes that answer nothing; the engine leaves no
    // circles, so every note is reached.
    struct Step {
        size_t index;
        Node* parent;
        int depth;
    };
    std::deque<Step> queue;
    for (size_t r : roots)
        queue.push_back({r, nullptr, 0});
    while (!queue.empty()) {
        const Step step = queue.front();
        queue.pop_front();
        Node* node = group->nodes[step.index].get();
        node->parent = step.parent;
        std::vector<Node*>& siblings = step.parent ? step.parent->children : group->roots;
        node->row = int(siblings.size());
        siblings.push_back(node);
        const bool deep = step.depth >= MAXDEPTH;
        for (size_t reply : replies[step.index])
            queue.push_back({reply, deep ? step.parent : node, deep ? step.depth : step.depth + 1});
    }
    return group;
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
    const pdfNotes::Note& note = static_cast<const Node*>(entry)->note;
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

QIcon NotesModel::kindIcon(pdfNotes::Kind kind, const QColor& color) {
    static QHash<QPair<int, QRgb>, QIcon> made;
    const QColor fill = color.isValid() ? color : QColor(Qt::gray);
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
    setRecursiveFilteringEnabled(true);
}

void NotesFilter::setText(const QString& text) {
    m_text = text.trimmed();
    invalidateFilter();
}

void NotesFilter::setKind(int kind) {
    m_kind = kind;
    invalidateFilter();
}

void NotesFilter::setPage(int pageNumber) {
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
    if (m_page >= 0 && i.data(NotesModel::PageRole).toInt() != m_page)
        return false;
    if (m_kind >= 0 && i.data(NotesModel::KindRole).toInt() != m_kind)
        return false;
    return m_text.isEmpty() ||
           i.data(NotesModel::SearchRole).toString().contains(m_text, Qt::CaseInsensitive);
}
