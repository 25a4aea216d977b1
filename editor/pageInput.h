#pragma once

#include <QPoint>
#include <QPointF>
#include <QString>
#include <Qt>

class QPdfView;

// One mouse or pen event as every tool sees it, converted once.
struct PageInput {
    enum class Source { Mouse, Pen };
    enum class Phase { Press, Move, Release };

    Source source = Source::Mouse;
    Phase phase = Phase::Press;
    // Page space: whole units from the mouse, fractional from the pen.
    QPointF pos;
    // Item space, for the live preview.
    QPointF previewPos;
    // Scene space, for indicator points.
    QPoint scenePos;
    // 0 to 1; always 0 from the mouse.
    float pressure = 0;
    Qt::MouseButton button = Qt::NoButton;

    bool fromPen() const { return source == Source::Pen; }
};

// A drawing tool (marker, freehand, eraser, shapes): one gesture from press to
// release on one page item. Releases return whether the page changed.
class StrokeTool {
public:
    virtual ~StrokeTool() = default;
    virtual void press(QPdfView& item, const PageInput& input) const = 0;
    // Only while a gesture is under way.
    virtual void move(QPdfView& item, const PageInput& input) const = 0;
    virtual bool release(QPdfView& item, const PageInput& input) const = 0;
    // Whether a release only means something after a press on the same item.
    // A pen that comes from another page releases here without one, and the
    // tool would act on whatever the last gesture left behind.
    virtual bool releaseNeedsPress() const { return true; }

    // The release, or nothing when it has no press of its own.
    bool finish(QPdfView& item, const PageInput& input) const;
};

namespace tools {
// The drawing tool of an edit mode; null for modes without one.
const StrokeTool* drawingToolFor(const QString& mode);
const StrokeTool& freehand();
const StrokeTool& marker();
const StrokeTool& eraser();
const StrokeTool& forms();
} // namespace tools
