#pragma once

// Helpers shared by the annotation sources of the engine. Only engine/ includes this.

#include "engineImpl.h"
#include "pdfAnnot.h"

namespace pdfAnnot::detail {

// The annotation behind the reference; StaleHandleError when it is gone.
MuHandle<pdf_annot> resolve(const AnnotRef& ref);
QRectF fromFz(fz_rect r);
Color colorFrom(int n, const float c[4]);
void requireColor(const Color& color);
int mupdfType(pdf_annot* a);
void requireType(pdf_annot* a, int wanted, const char* what);

} // namespace pdfAnnot::detail
