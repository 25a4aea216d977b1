#pragma once

#include "pdfNotes.h"

#include <QAbstractItemModel>
#include <QIcon>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <memory>
#include <vector>

#include "openDocument.h"

// The notes of one document as a tree: a row per page with notes, under it
// the notes that answer nothing, under each note its replies. A page is read
// when it changes (its annotations, content or size), not the whole document;
// page insertions, deletions and moves renumber what was read, and a
// replaced document is read again.
class NotesModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Column { AuthorColumn, DateColumn, TextColumn, ColumnCount };
    enum Role {
        RefRole = Qt::UserRole + 1, // AnnotRef (notes)
        KindRole,                   // int of pdfNotes::Kind (notes)
        PageRole,                   // 0-based page number (pages and notes)
        RectRole,                   // QRectF in page space (notes)
        SearchRole,                 // author, text and covered text (notes)
        IsPageRole,                 // true for page rows
    };
    // Replies deeper than this are shown at this depth.
    static constexpr int MAXDEPTH = 16;

    explicit NotesModel(QObject* parent = nullptr);
    ~NotesModel() override;

    // Follows the document (nullptr: none) and reads it.
    void setDocument(OpenDocument* document);
    OpenDocument* document() const { return m_document; }
    // Reads one page again.
    void readPage(int pageNumber);
    // The row of a note, or an invalid index.
    QModelIndex indexOf(const AnnotRef& ref) const;
    int noteCount() const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // A small sign of the kind in the note's colour.
    static QIcon kindIcon(pdfNotes::Kind kind, const QColor& color);

private:
    struct Group;
    // What a row's index points at.
    struct Entry {
        bool isPage = false;
    };
    struct Node : Entry {
        Group* group = nullptr;
        Node* parent = nullptr;
        int row = 0;
        int order = 0; // place in the page's list of notes
        bool shown = false; // has a row now
        std::vector<Node*> children; // in page order
        pdfNotes::Note note;
    };
    struct Group : Entry {
        Group() { isPage = true; }
        PdfPage page;
        int row = 0;
        std::vector<std::unique_ptr<Node>> nodes; // in page order
        std::vector<Node*> roots;                 // in page order
    };

    void readAll();
    void follow();
    // Rows of pages whose numbers changed, removed pages dropped.
    void renumber();
    void insertGroup(int row, std::unique_ptr<Group> group);
    void removeGroup(int row);
    // Brings a page's rows to what the page holds now: rows come and go, and
    // change, only for the notes that did. False (nothing changed) when the
    // page's rows must be made anew. Throws when the page cannot be read.
    bool update(Group& group, const std::vector<pdfNotes::Listed>& listed);
    // Takes out the rows of nodes marked leaving (by their order) under a
    // parent and below; the nodes under a row that goes lose theirs too.
    void takeOut(const QModelIndex& parent, std::vector<Node*>& children,
                 const std::vector<char>& leaving);
    // Gives rows to `nodes`, all with that parent (nullptr: the page).
    void putIn(Group& group, Node* parent, std::vector<Node*> nodes);
    QModelIndex indexOfNode(Node* node) const;
    static std::unique_ptr<Group> makeGroup(const PdfPage& page, std::vector<pdfNotes::Note> notes);
    // Where each note of a page shows: the list index of its parent row
    // (-1: under the page), and an order in which parents come first.
    static void shape(const std::vector<Node*>& nodes, std::vector<int>& parents,
                      std::vector<int>& parentsFirst);
    // Reads the covered text of every text mark of the group that lacks it.
    void readCovered(const Group& group) const;
    bool ours(const pdfEngine* engine) const;

    QPointer<OpenDocument> m_document;
    std::vector<QMetaObject::Connection> m_connections;
    std::vector<std::unique_ptr<Group>> m_groups; // in page order
};

// The panel's filters over NotesModel: a text found in the author or the
// texts, one kind, one page. A reply that passes shows the notes it answers.
class NotesFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit NotesFilter(QObject* parent = nullptr);
    void setText(const QString& text);
    // -1: every kind.
    void setKind(int kind);
    // -1: every page.
    void setPage(int pageNumber);
    int page() const { return m_page; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QString m_text;
    int m_kind = -1;
    int m_page = -1;
};
