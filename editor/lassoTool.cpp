#include "lassoTool.h"

#include "QPdfView.h"
#include "noteSelection.h"

namespace {

class LassoTool : public StrokeTool {
public:
    std::unique_ptr<Gesture> begin(QPdfView& item, const PageInput& press) const override {
        if (item.selection().hitAt(item.page, press.pos))
            return std::make_unique<SelectionMoveGesture>(item, press.pos);
        return std::make_unique<LassoGesture>(item, press);
    }
};

} // namespace

const StrokeTool& tools::lasso() {
    static const LassoTool tool;
    return tool;
}

LassoGesture::LassoGesture(QPdfView& item, const PageInput& press) : item_(item), page_(item.page) {
    loop_ << press.pos.toPointF();
    item_.addPreviewPoint(press.previewPos);
}

void LassoGesture::move(const PageInput& input) {
    loop_ << input.pos.toPointF();
    item_.addPreviewPoint(input.previewPos);
}

bool LassoGesture::finish(const PageInput& input) {
    loop_ << input.pos.toPointF();
    item_.selection().select(lasso::notesInLoop(page_, loop_));
    return false;
}

bool SelectionMoveGesture::finish(const PageInput& input) {
    return item_.selection().moveBy(item_.history(), input.pos.toPointF() - start_.toPointF());
}
