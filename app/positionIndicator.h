#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <vector>

class GraphicsViewHandler;
class QLabel;
class QStatusBar;
class QWidget;

// The status bar's permanent "Page 5 of 200" and zoom ("120%") of the view
// the user works in: the page under the centre of the view, the one the page
// commands act on. Refreshed once per turn of the event loop after anything
// that may move it.
class PositionIndicator : public QObject {
    Q_OBJECT
public:
    explicit PositionIndicator(QStatusBar* bar);

    // Follows the view's scrolling, zoom, layouts and page changes; the view
    // the keyboard focus went to last is the one shown.
    void follow(GraphicsViewHandler* view);
    void show(GraphicsViewHandler* view);
    // Reads the shown view again soon (after this turn of the event loop).
    void refreshSoon();
    // While held, nothing is read (at launch the page goes to the screen
    // first); let go, the shown view is read soon.
    void setHeld(bool hold);
    void refreshNow();

    QLabel* pageLabel() const { return page; }
    QLabel* zoomLabel() const { return zoom; }

private:
    QLabel* page;
    QLabel* zoom;
    // Held as widgets: focus moves while the window takes its views down,
    // when they are views no more.
    QPointer<QWidget> shown;
    std::vector<QPointer<QWidget>> followed;
    QTimer pending;
    bool held = false;
};
