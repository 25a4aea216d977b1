#pragma once

// Helpers shared by the annotation sources of the engine. Only engine/ includes this.

#include "engineImpl.h"
#include "pdfAnnot.h"

#include <string>

namespace pdfAnnot::detail {

// The annotation behind the reference; StaleHandleError when it is gone.
MuHandle<pdf_annot> resolve(const AnnotRef& ref);

// Coordinates: Qt to MuPDF and back. Non-finite values and quads without four
// corners are rejected (RejectedValueError).
bool finite(const QPointF& p);
void requireFinite(const QPointF& p);
void requireFinite(const QRectF& r);
fz_point toFz(const QPointF& p);
QPointF fromFz(fz_point p);
fz_rect toFz(const QRectF& r);
QRectF fromFz(fz_rect r);
fz_quad toFz(const QPolygonF& q);
QPolygonF fromFz(const fz_quad& q);

Color colorFrom(int n, const float c[4]);
void requireColor(const Color& color);
int mupdfType(pdf_annot* a);
Type typeFrom(int mupdfType);
void requireType(pdf_annot* a, int wanted, const char* what);

// Creates an annotation of a pdf_annot_type on the page; `out` holds it.
AnnotRef create(const PdfPage& page, int type, MuHandle<pdf_annot>& out);
InkList readInk(pdf_annot* a);
void setInk(pdf_annot* a, const InkList& strokes);
Quads readQuads(pdf_annot* a);
void setQuads(pdf_annot* a, const Quads& quads);
QString readTextString(pdf_annot* a, const char* key);

// A new annotation gets the author from the preferences and the time now as
// its creation and modification dates.
void stampNew(pdf_annot* a);
// An edit by us: the modification date becomes now; nothing else changes.
void touch(pdf_annot* a);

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
