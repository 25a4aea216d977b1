/*
 * Supplies tool colours, and runs creation and styling as one step that yields a finished
 * annotation or an invalid reference.
 */
#include "toolAnnots.h"

#include "preferences.h"
#include "styledef.h"

#include <iostream>
#include <stdexcept>

namespace toolAnnots {

pdfAnnot::Color toolColor(const QString& key) {
    if (const auto stored = Preferences::colorValue(key))
        return {(*stored)[0], (*stored)[1], (*stored)[2]};
    const style::NormRgb& main = style::norm_rgb::main;
    return {main[0], main[1], main[2]};
}

AnnotRef created(const std::function<AnnotRef()>& create,
                 const std::function<void(const AnnotRef&)>& finish) {
    // Declared outside the try so the clean-up still reaches it when finish throws.
    AnnotRef annot;
    try {
        annot = create();
        finish(annot);
        return annot;
    } catch (const RejectedValueError&) {
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
    }
    // Removal can throw too, hence its own try; if create threw, annot is still invalid and is
    // skipped.
    try {
        if (annot.isValid())
            pdfAnnot::remove(annot);
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
    }
    return AnnotRef();
}

} // namespace toolAnnots
