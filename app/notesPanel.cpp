#include "notesPanel.h"

#include "annotEdit.h"
#include "authorName.h"
#include "noteEdits.h"
#include "noteKindLabel.h"
#include "notesModel.h"
#include "openDocument.h"
#include "pdfEngine.h"
#include "pdfNotes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTreeView>
#include <QVBoxLayout>
#include <iostream>

NotesPanel::NotesPanel(QWidget* parent)
    : QDockWidget(tr("Notes"), parent), m_model(new NotesModel(this)),
      m_filter(new NotesFilter(this)) {
    setObjectName(QStringLiteral("notesPanel"));
    m_filter->setSourceModel(m_model);
    connect(this, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        if (visible)
            attachDocument();
    });
    askText = [this](const QString& title, const QString& text) -> std::optional<QString> {
        bool ok = false;
        const QString answer = QInputDialog::getMultiLineText(this, title, tr("Text:"), text, &ok);
        return ok ? std::optional<QString>(answer) : std::nullopt;
    };
    openBox = [](const AnnotRef&) { return false; };
    author = [] { return authorName::current(); };
}

void NotesPanel::setVisible(bool visible) {
    if (visible)
        buildContent();
    QDockWidget::setVisible(visible);
}

QTreeView* NotesPanel::tree() {
    buildContent();
    return m_tree;
}

QLineEdit* NotesPanel::filterText() {
    buildContent();
    return m_text;
}

QComboBox* NotesPanel::kindChoice() {
    buildContent();
    return m_kind;
}

QCheckBox* NotesPanel::thisPageOnly() {
    buildContent();
    return m_thisPage;
}

void NotesPanel::buildContent() {
    if (m_tree)
        return;
    auto* content = new QWidget(this);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(4, 4, 4, 4);
    m_text = new QLineEdit(content);
    m_text->setPlaceholderText(tr("Filter by author or text"));
    m_text->setClearButtonEnabled(true);
    m_kind = new QComboBox(content);
    m_kind->addItem(tr("All kinds"), -1);
    for (int k = 0; k < pdfNotes::KINDCOUNT; ++k)
        m_kind->addItem(noteKindLabel(pdfNotes::Kind(k)), k);
    m_thisPage = new QCheckBox(tr("This page only"), content);
    m_tree = new QTreeView(content);
    m_tree->setModel(m_filter);
    m_tree->setUniformRowHeights(true);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_tree->header()->setStretchLastSection(true);
    m_tree->installEventFilter(this);
    m_text->installEventFilter(this);
    layout->addWidget(m_text);
    layout->addWidget(m_kind);
    layout->addWidget(m_thisPage);
    layout->addWidget(m_tree);
    setWidget(content);

    connect(m_text, &QLineEdit::textChanged, m_filter, &NotesFilter::setText);
    connect(m_kind, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this](int) { m_filter->setKind(m_kind->currentData().toInt()); });
    connect(m_thisPage, &QCheckBox::toggled, this,
            [this](bool on) { m_filter->setPage(on ? m_currentPage : -1); });
    // Rows come and go as pages are read again: show them open.
    connect(m_filter, &QAbstractItemModel::rowsInserted, m_tree, &QTreeView::expandAll);
    connect(m_filter, &QAbstractItemModel::modelReset, m_tree, &QTreeView::expandAll);
    connect(m_filter, &QAbstractItemModel::layoutChanged, m_tree, &QTreeView::expandAll);
    connect(m_tree, &QTreeView::clicked, this, [this](const QModelIndex& index) {
        if (!noteAt(index).isValid())
            return;
        emit showNote(index.data(NotesModel::PageRole).toInt(),
                      index.data(NotesModel::RectRole).toRectF());
    });
    connect(m_tree, &QTreeView::doubleClicked, this, &NotesPanel::editNote);
    connect(m_tree, &QWidget::customContextMenuRequested, this, &NotesPanel::showMenu);
}

// The flag is needed beside the pointer because nullptr is also a value to hand over. Of several
// documents set while hidden, the model gets the last, or nullptr if that one was destroyed
// meanwhile.
void NotesPanel::setDocument(OpenDocument* document) {
    m_waiting = document;
    m_documentWaits = true;
    if (isVisible())
        attachDocument();
}

void NotesPanel::attachDocument() {
    if (!m_documentWaits)
        return;
    m_documentWaits = false;
    m_model->setDocument(m_waiting.data());
    tree()->expandAll();
    m_tree->resizeColumnToContents(NotesModel::DateColumn);
}

void NotesPanel::setCurrentPage(int pageNumber) {
    m_currentPage = pageNumber;
    if (m_thisPage && m_thisPage->isChecked())
        m_filter->setPage(pageNumber);
}

AnnotRef NotesPanel::noteAt(const QModelIndex& index) const {
    return index.isValid() ? index.data(NotesModel::RefRole).value<AnnotRef>() : AnnotRef();
}

void NotesPanel::removeNote(const QModelIndex& index) {
    const AnnotRef note = noteAt(index);
    OpenDocument* document = m_model->document();
    if (!note.isValid() || !document)
        return;
    // Read before the removal, so that the signal does not depend on a reference whose note is
    // gone.
    const int page = note.page().number();
    try {
        if (noteEdits::remove(document->history(), note))
            emit pageEdited(page);
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
        emit statusMessage(tr("The note was not removed: %1").arg(QString::fromUtf8(e.what())));
    }
}

void NotesPanel::editNote(const QModelIndex& index) {
    const AnnotRef note = noteAt(index);
    OpenDocument* document = m_model->document();
    if (!note.isValid() || !document)
        return;
    // A true from openBox means the box is being edited elsewhere, so no dialog follows. With
    // false, a free text note gets the same dialog as the other kinds.
    if (index.data(NotesModel::KindRole).toInt() == int(pdfNotes::Kind::FreeText) && openBox(note))
        return;
    try {
        const std::optional<QString> text = askText(tr("Edit Note"), pdfNotes::text(note));
        // The dialog runs an event loop of its own, in which the note can disappear, so it is
        // checked again before the write.
        if (!text || !note.isValid())
            return;
        noteEdits::setText(document->history(), note, *text);
        emit pageEdited(note.page().number());
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
        emit statusMessage(tr("The note was not changed: %1").arg(QString::fromUtf8(e.what())));
    }
}

// Works like editNote(), but starts from an empty text and asks author() for the name only once
// the text is accepted, so a changed name counts from the next reply.
void NotesPanel::replyTo(const QModelIndex& index) {
    const AnnotRef note = noteAt(index);
    OpenDocument* document = m_model->document();
    if (!note.isValid() || !document)
        return;
    const std::optional<QString> text = askText(tr("Reply"), QString());
    if (!text || !note.isValid())
        return;
    try {
        noteEdits::reply(document->history(), note, *text, author());
        emit pageEdited(note.page().number());
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
        emit statusMessage(tr("The reply was not written: %1").arg(QString::fromUtf8(e.what())));
    }
}

void NotesPanel::showMenu(const QPoint& pos) {
    // For a scroll area such as the tree, Qt gives this position in viewport coordinates, so both
    // indexAt() and the mapping to the screen below use the viewport.
    const QModelIndex index = m_tree->indexAt(pos);
    if (!noteAt(index).isValid())
        return;
    QMenu menu(this);
    menu.addAction(tr("Reply"), this, [this, index] { replyTo(index); });
    menu.addAction(tr("Edit Text"), this, [this, index] { editNote(index); });
    menu.addAction(tr("Delete"), this, [this, index] { removeNote(index); });
    menu.exec(m_tree->viewport()->mapToGlobal(pos));
}

// Sees the keys of the filter line and the tree before they do; returning true keeps the key from
// them.
bool NotesPanel::eventFilter(QObject* watched, QEvent* event) {
    // Down in the filter line goes to the first note listed.
    if (watched == m_text && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Down) {
        m_tree->setFocus(Qt::TabFocusReason);
        // Walks the rows in the order shown, passing over page rows: with one page listed, the
        // first step is the page and the second its first note. With an empty list the loop ends
        // at once and just the focus moves.
        for (QModelIndex i = m_filter->index(0, 0); i.isValid(); i = m_tree->indexBelow(i))
            if (noteAt(i).isValid()) {
                m_tree->setCurrentIndex(i);
                break;
            }
        return true;
    }
    if (watched == m_tree && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Delete with a modifier, such as Shift+Delete, is left to the tree. On a page row the key
        // is taken but removeNote() does nothing.
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier) {
            removeNote(m_tree->currentIndex());
            return true;
        }
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            noteAt(m_tree->currentIndex()).isValid()) {
            // Sends the tree's own signal, so Enter takes the same path as a mouse click and ends
            // in showNote. On a page row Enter goes on to the tree.
            emit m_tree->clicked(m_tree->currentIndex());
            return true;
        }
    }
    return QDockWidget::eventFilter(watched, event);
}
