#pragma once

#include "pdfPage.h"

#include <QDockWidget>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <functional>
#include <optional>

class NotesFilter;
class NotesModel;
class OpenDocument;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QTreeView;

// The dock that lists the notes of the active document (see NotesModel)
// with filters, and acts on the note of a row: a click shows it, Delete
// removes it, a double click edits its text, "Reply" answers it. Edits are
// steps of the document's history.
class NotesPanel : public QDockWidget {
    Q_OBJECT
public:
    explicit NotesPanel(QWidget* parent = nullptr);

    // The panel lists the document's notes from when it is first shown: a
    // hidden panel reads nothing (listing a long document's notes reads
    // every page object, which would delay the window's first page).
    void setDocument(OpenDocument* document);
    // The page on screen, for "This page only".
    void setCurrentPage(int pageNumber);

    NotesModel* model() const { return m_model; }
    NotesFilter* filter() const { return m_filter; }
    // The panel's widgets are made when it is first shown or asked for:
    // a hidden panel costs the window's start nothing but its frame.
    QTreeView* tree();
    QLineEdit* filterText();
    QComboBox* kindChoice();
    QCheckBox* thisPageOnly();
    void setVisible(bool visible) override;

    // Asks for a text (title, text to start with); nothing when cancelled.
    // Replaceable by tests.
    std::function<std::optional<QString>(const QString& title, const QString& text)> askText;
    // Opens one of our boxes through the tool box; false for other notes.
    std::function<bool(const AnnotRef& note)> openBox;
    // The author written into replies (the "Author" preference).
    std::function<QString()> author;

    // The note of a row (a proxy index), invalid for page rows.
    AnnotRef noteAt(const QModelIndex& index) const;
    void removeNote(const QModelIndex& index);
    void editNote(const QModelIndex& index);
    void replyTo(const QModelIndex& index);

signals:
    // A note was picked: the view shows it.
    void showNote(int pageNumber, const QRectF& rect);
    // The panel changed the page's annotations.
    void pageEdited(int pageNumber);
    void statusMessage(const QString& message);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildContent();
    void showMenu(const QPoint& pos);
    // Gives the model the document set while the panel was hidden.
    void attachDocument();

    NotesModel* m_model;
    NotesFilter* m_filter;
    QTreeView* m_tree = nullptr;
    QLineEdit* m_text = nullptr;
    QComboBox* m_kind = nullptr;
    QCheckBox* m_thisPage = nullptr;
    int m_currentPage = 0;
    QPointer<OpenDocument> m_waiting;
    bool m_documentWaits = false;
};
