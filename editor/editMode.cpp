/*
 * Maps each edit mode to a fixed text.
 */
#include "editMode.h"

QString editModeName(EditMode mode) {
    switch (mode) {
    case EditMode::None:
        return QStringLiteral("none");
    case EditMode::Marker:
        return QStringLiteral("marker");
    case EditMode::NewTextBox:
        return QStringLiteral("newTextBox");
    case EditMode::EditTextBox:
        return QStringLiteral("editTextBox");
    case EditMode::Freehand:
        return QStringLiteral("freehand");
    case EditMode::Forms:
        return QStringLiteral("forms");
    case EditMode::Eraser:
        return QStringLiteral("eraser");
    case EditMode::Markdown:
        return QStringLiteral("markdown");
    case EditMode::TextHighlight:
        return QStringLiteral("textHighlight");
    case EditMode::Select:
        return QStringLiteral("select");
    }
    // Reached only by a value outside the enumerators, such as a cast integer. The switch has no
    // default, so a compiler can warn when a new mode lacks its case.
    return QString();
}
