#include "quirn_receivers.h"

#include "guiHelper.h"
#include "quirn_ui.h"

Receivers::Receivers(QuirnUi* ui, QObject* parent)
    : QObject(parent), ui(ui), guiHelper(new GuiHelper()) {
    ui->splitView = nullptr;
}

Receivers::~Receivers() {
    delete guiHelper;
}

void Receivers::setClipboardInst(QClipboard* newClipboard) {
    clipboard = newClipboard;
}

void Receivers::updateWindowTitle(const QString& var, bool isDraft) {
    emit titleUpdate(var, isDraft ? QStringLiteral(" *") : QString());
}
