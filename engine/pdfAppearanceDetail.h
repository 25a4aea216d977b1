#pragma once

// For code inside engine/ that changes annotations: keeps an appearance made
// by pdfAppearance::setFromPdf across MuPDF's regeneration of the look.

#include "muLayer.h"

namespace pdfAppearance::detail {

// Deflated copy of a buffer.
MuHandle<fz_buffer> deflated(fz_buffer* plain);

// The annotation's normal appearance when setFromPdf made it, taken off the
// annotation (MuPDF would write its generated look into it), else empty.
MuHandle<pdf_obj> takeOwnLook(pdf_annot* annot);
// Makes `form` the annotation's normal appearance again, fitted onto its
// current rectangle, and keeps MuPDF from replacing it.
void attachOwnLook(pdf_annot* annot, pdf_obj* form);

} // namespace pdfAppearance::detail
