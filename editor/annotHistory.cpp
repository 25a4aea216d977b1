/*
 * Gives the drawing tools their colour and turns a new annotation into an undo entry. The undo
 * step passes the stored reference to the deletion, which reports a vanished annotation instead of
 * throwing. The redo step runs the stored creation again and returns its fresh reference, because
 * the deleted one no longer stands for anything.
 */
#include "annotHistory.h"

#include "historyHandler.h"
#include "preferences.h"
#include "styledef.h"

#include <iostream>
#include <stdexcept>

namespace annotHistory {

pdfAnnot::Color toolColor(const QString& key) {
    if (const auto stored = Preferences::colorValue(key))
        return {(*stored)[0], (*stored)[1], (*stored)[2]};
    const style::NormRgb& main = style::norm_rgb::main;
    return {main[0], main[1], main[2]};
}

AnnotRef created(const std::function<AnnotRef()>& create) {
    try {
        return create();
    } catch (const RejectedValueError&) {
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
    }
    return AnnotRef();
}

void recordCreation(const AnnotRef& annot, std::function<AnnotRef()> recreate) {
    History::addToHistory([](const QVariant& param) { deleteCreated(param.value<AnnotRef>()); },
                          QVariant::fromValue(annot),
                          [recreate = std::move(recreate)](const QVariant&) {
                              return QVariant::fromValue(recreate());
                          },
                          QVariant());
}

void deleteCreated(const AnnotRef& annot) {
    try {
        if (pdfAnnot::remove(annot))
            return;
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
        // Leaves here so that an error prints its own message only, not the line below as well.
        return;
    }
    std::cout << "The annotation is no longer on its page" << std::endl;
}

} // namespace annotHistory
