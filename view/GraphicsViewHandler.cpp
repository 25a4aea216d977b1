#include "GraphicsViewHandler.h"

#include "editHelper.h"

GraphicsViewHandler::GraphicsViewHandler(QWidget* parent) : QGraphicsView(parent) {}

void GraphicsViewHandler::terminate() {}

void GraphicsViewHandler::editModeChangeRequest(const QString& mode) {
    core::setCurrentEditMode(mode);
}

void GraphicsViewHandler::updateSuggested() {}
void GraphicsViewHandler::settingsUpdateSuggested() {}
void GraphicsViewHandler::toolBoxTextInputEvent(int, int, int, bool, const QString&) {}
