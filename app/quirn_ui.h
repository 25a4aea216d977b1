#pragma once

#include "ui_quirn_qt_export.h"

class GraphicsViewHandler;
class ToolBoxWidget;

// The window's generated layout plus the widgets placed into it at start-up.
struct QuirnUi : public Ui_MainWindow {
    GraphicsViewHandler* graphicsView = nullptr;
    ToolBoxWidget* floatingToolBox = nullptr;
    GraphicsViewHandler* splitView = nullptr; // created by the first Split View
};
