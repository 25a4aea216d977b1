#pragma once

#include "editMode.h"
#include "pdfTypes.h"

#include <QPointF>
#include <QString>
#include <Qt>
#include <memory>

class QPdfView;

// One mouse or pen event as every tool sees it, converted once.
struct PageInput {
    enum class Source { Mouse, Pen };
    enum class Phase { Press, Move, Release };

    Source source = Source::Mouse;
    Phase phase = Phase::Press;
    // Page space, as precise as the device reports it.
    PagePoint pos;
    // Item space, for the live preview.
    QPointF previewPos;
    // 0 to 1; always 0 from the mouse.
    float pressure = 0;
    Qt::MouseButton button = Qt::NoButton;
    // Keys held with the event.
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;

    bool fromPen() const { return source == Source::Pen; }
    StrokePoint strokePoint() const { return {pos, pressure}; }

    // Input at a page point of an item placed at its origin, where item space
    // is page space.
    static PageInput at(const PagePoint& pos, float pressure = 0, Phase phase = Phase::Move);
};

// One gesture on one page item, from the press that creates it to the release
// that finishes it. Everything the gesture collects lives here; the page item
// only keeps the live preview.
class Gesture {
public:
    virtual ~Gesture() = default;
    virtual void move(const PageInput&) {}
    // Acts on what the gesture collected; true when the page changed.
    virtual bool finish(const PageInput& input) = 0;
    // Ends the gesture without acting (its page went away).
    virtual void cancel() {}
    // A press while this gesture is still open (its release happened on
    // another page) carries it on instead of starting anew.
    virtual bool resumesOnPress() const { return false; }
};

// A drawing tool (marker, freehand, eraser, shapes): makes the gesture of a
// press on a page item.
class StrokeTool {
public:
    virtual ~StrokeTool() = default;
    virtual std::unique_ptr<Gesture> begin(QPdfView& item, const PageInput& press) const = 0;
};

namespace penRule {
// "Pen Draw Only" holds once a pen has been seen (in any run, remembered in
// the settings as "penSeen"); until then the mouse and touch draw, so a
// computer without a tablet is never left with tools that do nothing.
bool penDrawOnly();
// A tablet pen was used: remembered from now on. True the first time.
bool notePenSeen();
inline const QString seenKey = QStringLiteral("penSeen");

// How hard the user has to press: a curve p^gamma over the pen's 0..1
// pressure, by the index of the "Pen pressure" choice.
enum class PressureFeel { Soft = 0, Normal = 1, Firm = 2 };
inline const QString pressureKey = QStringLiteral("comboBoxPenPressure");
float pressureCurve(float pressure, PressureFeel feel);
// The pressure a pen reports, as the chosen feel makes it.
float feltPressure(float pressure);
} // namespace penRule

namespace tools {
// The drawing tool of an edit mode; null for modes without one.
const StrokeTool* drawingToolFor(EditMode mode);
const StrokeTool& freehand();
const StrokeTool& marker();
const StrokeTool& eraser();
const StrokeTool& forms();
const StrokeTool& textHighlight();
const StrokeTool& lasso();
} // namespace tools
