#pragma once

#include <QString>

// Names of the tools. The strings travel in signals between the tool box and
// the views and are compared exactly.
namespace editModes {
inline const QString none = QStringLiteral("none");
inline const QString marker = QStringLiteral("marker");
inline const QString newTextBox = QStringLiteral("newTextBox");
inline const QString editTextBox = QStringLiteral("editTextBox");
inline const QString freehand = QStringLiteral("freehand");
inline const QString forms = QStringLiteral("forms");
inline const QString eraser = QStringLiteral("eraser");
inline const QString markdown = QStringLiteral("markdown");
} // namespace editModes

// The one current edit mode of the process, read by every page item of every
// view. Changed only by the view's mode request, a page item's reset after
// text input, and a page item opening a text box for editing.
namespace core {
const QString& currentEditMode();
void setCurrentEditMode(const QString& mode);
} // namespace core
