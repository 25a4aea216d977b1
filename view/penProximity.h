#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

// Keeps a palm resting on a touch screen from acting while the pen writes.
// Qt delivers the pen's proximity to the application object, so one filter on
// the application watches it for every view.
class PenProximity : public QObject {
    Q_OBJECT
public:
    // A palm lifts a moment after the pen: touch stays refused this long.
    static constexpr qint64 afterLeaveMs = 500;

    // The application's guard, installed at the first call.
    static PenProximity& instance();

    // True while the pen is near the screen and shortly after it left.
    bool refusesTouch() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;

    bool near = false;
    // Since the pen was last near (left, or last reported anything).
    QElapsedTimer sinceNear;
};

namespace touchRule {
// "Touch scrolls and zooms": on unless the user turned it off.
bool scrollsAndZooms();
inline const QString key = QStringLiteral("checkBoxTouchScrollsZooms");
} // namespace touchRule
