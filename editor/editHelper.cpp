/*
 * Holds the current edit mode in a function-local static, set to none on first use.
 */
#include "editHelper.h"

namespace {
QString& mode() {
    static QString current = editModes::none;
    return current;
}
} // namespace

namespace core {
const QString& currentEditMode() {
    return mode();
}
void setCurrentEditMode(const QString& newMode) {
    mode() = newMode;
}
} // namespace core
