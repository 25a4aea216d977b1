#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <utility>

// Work that can wait until the window is on screen: it runs on the turn of
// the event loop after `widget` is first painted (the paint has reached the
// screen by then), or after `latestMs` if no paint comes, as for a window
// that starts minimised. Runs once; never after `widget` is gone.
class AfterFirstPaint : public QObject {
public:
    static void run(QWidget* widget, std::function<void()> work, int latestMs = 1000) {
        new AfterFirstPaint(widget, std::move(work), latestMs);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget && event->type() == QEvent::Paint) {
            widget->removeEventFilter(this);
            QTimer::singleShot(0, this, &AfterFirstPaint::finish);
        }
        return false;
    }

private:
    AfterFirstPaint(QWidget* watched, std::function<void()> job, int latestMs)
        : QObject(watched), widget(watched), work(std::move(job)) {
        widget->installEventFilter(this);
        QTimer::singleShot(latestMs, this, &AfterFirstPaint::finish);
    }

    void finish() {
        if (!work)
            return;
        const std::function<void()> now = std::move(work);
        work = nullptr;
        if (widget)
            widget->removeEventFilter(this);
        deleteLater();
        now();
    }

    QPointer<QWidget> widget;
    std::function<void()> work;
};
