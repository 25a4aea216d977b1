#pragma once

// Helpers shared by the annotation sources of the engine. Only engine/ includes this.

#include "engineImpl.h"
#include "pdfAnnot.h"

namespace pdfAnnot::detail {

// The annotation behind the reference; StaleHandleError when it is gone.
MuHandle<pdf_annot> resolve(const AnnotRef& ref);
QRectF fromFz(fz_rect r);
InkList readInk(pdf_annot* a);
Color colorFrom(int n, const float c[4]);
void requireColor(const Color& color);
int mupdfType(pdf_annot* a);
void requireType(pdf_annot* a, int wanted, const char* what);
// A number for a content stream, in the C locale.
QByteArray pdfNumber(double v);
// The operator that sets `c` as stroke or fill colour; empty for no colour.
QByteArray colorOp(const Color& c, bool stroke);
// The annotation's normal appearance when it is a stream object of its own
// (one that can be rewritten in place); null otherwise. Not kept.
pdf_obj* normalAppearanceStream(pdf_annot* a);
// After MuPDF's update of an ink annotation: draws the pen pressure look when
// the ink carries pressures that match its points. False (nothing written)
// otherwise.
bool drawPressureLook(pdf_annot* a);

} // namespace pdfAnnot::detail
