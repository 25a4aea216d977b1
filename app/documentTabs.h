#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class GraphicsViewHandler;
class OpenDocument;
class QTabBar;
class Recovery;

// The documents open in the window, one per tab, and which of them the main
// view shows. Each keeps its own history, unsaved state, place in the
// document and recovery copies. With one document the tab bar is hidden and
// the window looks as it always did.
class DocumentTabs : public QObject {
    Q_OBJECT
public:
    // Starts with the document the view shows as the only tab.
    DocumentTabs(GraphicsViewHandler* view, QTabBar* bar, QObject* parent = nullptr);
    ~DocumentTabs() override;

    // Makes the safety net of each document, the first one's included.
    void setRecoveryFactory(std::function<std::unique_ptr<Recovery>(OpenDocument*)> factory);

    int count() const { return int(tabs.size()); }
    int activeIndex() const { return current; }
    OpenDocument& active() const;
    OpenDocument& document(int index) const;
    Recovery* recovery(int index) const;
    Recovery* activeRecovery() const { return recovery(current); }
    // The tab of the document read from `path`, or -1.
    int indexOf(const QString& path) const;

    // A new tab with an empty document, shown at once; its index.
    int addTab();
    // Shows the document of tab `index`, where it was left.
    void activate(int index);
    // Drops a tab without asking (the caller settled its changes); the
    // nearest one is shown when it was the active one. The last tab stays.
    void removeTab(int index);
    void next();
    void previous();
    // Tab texts: each document's file name, marked when it has unsaved changes.
    void refreshTexts();

signals:
    // The main view shows another document.
    void activeChanged();

private:
    struct Tab {
        std::shared_ptr<OpenDocument> document;
        std::unique_ptr<Recovery> recovery;
        int page = 0;
        double zoom = 0;
    };
    void follow(Tab& tab);
    void rememberPlace();
    void syncBar();

    GraphicsViewHandler* const view;
    QTabBar* const bar;
    std::vector<Tab> tabs;
    int current = 0;
    std::function<std::unique_ptr<Recovery>(OpenDocument*)> makeRecovery;
};
