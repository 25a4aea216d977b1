/*
 * Keeps a list of open documents in step with a tab bar and decides which one the view shows. List
 * and bar share their indices, and current is the index of the shown document in both. Clicks,
 * addTab(), next() and previous() go through activate(), which notes the place in the document
 * being left, loads the chosen one and emits activeChanged(). Once the bar is connected, its
 * signals are blocked while the code adds, removes or selects a tab, so that it does not call back
 * halfway through a change.
 */
#include "documentTabs.h"

#include "GraphicsViewHandler.h"
#include "openDocument.h"
#include "recovery.h"
#include "util.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalBlocker>
#include <QTabBar>

DocumentTabs::DocumentTabs(GraphicsViewHandler* view, QTabBar* bar, QObject* parent)
    : QObject(parent), view(view), bar(bar) {
    Tab first;
    first.document = view->sharedDocument();
    tabs.push_back(std::move(first));
    bar->addTab(QString());
    follow(tabs.back());
    connect(bar, &QTabBar::currentChanged, this, [this](int index) {
        if (index >= 0 && index != current)
            activate(index);
    });
    // Dragging tab 0 to 2 turns A B C into B C A: with the erase done first, `to` is the final
    // index. The shown document stays the same, so only its index is taken over from the bar.
    connect(bar, &QTabBar::tabMoved, this, [this, bar](int from, int to) {
        Tab moved = std::move(tabs[size_t(from)]);
        tabs.erase(tabs.begin() + from);
        tabs.insert(tabs.begin() + to, std::move(moved));
        current = bar->currentIndex();
    });
    syncBar();
}

DocumentTabs::~DocumentTabs() = default;

void DocumentTabs::setRecoveryFactory(
    std::function<std::unique_ptr<Recovery>(OpenDocument*)> factory) {
    makeRecovery = std::move(factory);
    // The first tab was made before there was a factory, so it gets its Recovery here; tabs that
    // have one keep it.
    for (Tab& tab : tabs)
        if (!tab.recovery && makeRecovery)
            tab.recovery = makeRecovery(tab.document.get());
}

OpenDocument& DocumentTabs::active() const {
    return *tabs.at(size_t(current)).document;
}

OpenDocument& DocumentTabs::document(int index) const {
    return *tabs.at(size_t(index)).document;
}

Recovery* DocumentTabs::recovery(int index) const {
    if (index < 0 || index >= count())
        return nullptr;
    return tabs[size_t(index)].recovery.get();
}

int DocumentTabs::indexOf(const QString& path) const {
    const QString wanted = sameFilePath(path);
    for (int i = 0; i < count(); ++i) {
        const QString name = tabs[size_t(i)].document->fileName();
        // Documents without a name are passed over, so they never match a path.
        if (!name.isEmpty() && sameFilePath(name) == wanted)
            return i;
    }
    return -1;
}

void DocumentTabs::follow(Tab& tab) {
    // The connections hang on the document, not on the Tab, whose address changes when the vector
    // grows or tabs move.
    OpenDocument* document = tab.document.get();
    connect(document, &OpenDocument::modifiedChanged, this, &DocumentTabs::refreshTexts);
    connect(document, &OpenDocument::replaced, this, &DocumentTabs::refreshTexts);
}

int DocumentTabs::addTab() {
    Tab tab;
    tab.document = std::make_shared<OpenDocument>();
    if (makeRecovery)
        tab.recovery = makeRecovery(tab.document.get());
    tabs.push_back(std::move(tab));
    follow(tabs.back());
    {
        const QSignalBlocker quiet(bar);
        bar->addTab(QString());
    }
    activate(count() - 1);
    return count() - 1;
}

void DocumentTabs::rememberPlace() {
    Tab& tab = tabs[size_t(current)];
    tab.page = view->getCurrentPageNumber().value_or(0);
    tab.zoom = view->zoom();
}

void DocumentTabs::activate(int index) {
    if (index < 0 || index >= count())
        return;
    // The place is noted only while the view still shows the current tab's document; otherwise
    // another document's page and zoom would be stored for it.
    if (index != current && view->sharedDocument() == tabs[size_t(current)].document)
        rememberPlace();
    current = index;
    Tab& tab = tabs[size_t(index)];
    if (view->sharedDocument() != tab.document) {
        // Zoom is 0 for a tab that was never left, and the view is then given no zoom to restore.
        if (tab.zoom > 0)
            view->zoomOnNextLoad = tab.zoom;
        view->loadPdfInstanceToCurrentView(tab.document, tab.page);
    }
    syncBar();
    emit activeChanged();
}

void DocumentTabs::removeTab(int index) {
    if (count() <= 1 || index < 0 || index >= count())
        return;
    const bool wasActive = index == current;
    // Keeps the document alive past erase(). That call moves later tabs down member by member, so
    // the old document pointer is replaced before the old Recovery, made from a raw pointer to
    // that document, is destroyed.
    std::shared_ptr<OpenDocument> gone = tabs[size_t(index)].document;
    if (Recovery* recovery = tabs[size_t(index)].recovery.get())
        recovery->finish();
    disconnect(gone.get(), nullptr, this, nullptr);
    tabs.erase(tabs.begin() + index);
    {
        const QSignalBlocker quiet(bar);
        bar->removeTab(index);
    }
    // Tabs behind the removed one move down by one. With three tabs, removing 0 while 2 is shown
    // gives 1, removing 2 while it is shown gives 1, and removing 1 while it is shown keeps 1, now
    // the former tab 2.
    if (current > index || current >= count())
        current = std::max(0, current - 1);
    if (wasActive) {
        // Shown anew even when the index stayed: another document is there now.
        Tab& tab = tabs[size_t(current)];
        if (tab.zoom > 0)
            view->zoomOnNextLoad = tab.zoom;
        view->loadPdfInstanceToCurrentView(tab.document, tab.page);
    }
    syncBar();
    emit activeChanged();
}

void DocumentTabs::next() {
    if (count() > 1)
        activate((current + 1) % count());
}

// Adding count() keeps the sum from going negative: from tab 0 of three, (0 + 3 - 1) % 3 is 2.
void DocumentTabs::previous() {
    if (count() > 1)
        activate((current + count() - 1) % count());
}

void DocumentTabs::refreshTexts() {
    for (int i = 0; i < count(); ++i) {
        const OpenDocument& document = *tabs[size_t(i)].document;
        const QString name = document.fileName();
        QString text = name.isEmpty() ? tr("Untitled") : pathStem(name);
        if (document.isModified())
            text += QStringLiteral(" *");
        bar->setTabText(i, text);
        bar->setTabToolTip(i, name);
    }
}

void DocumentTabs::syncBar() {
    {
        const QSignalBlocker quiet(bar);
        bar->setCurrentIndex(current);
    }
    refreshTexts();
    bar->setVisible(count() > 1);
}
