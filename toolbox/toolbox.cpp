#include "toolbox.h"

ToolBoxWidget::ToolBoxWidget(QWidget* parent) : QWidget(parent) {}

void ToolBoxWidget::restoreDefaults() {}

void ToolBoxWidget::handleTextInputRequest(int, int, int, const QString&) {}
