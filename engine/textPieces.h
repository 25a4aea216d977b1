#pragma once

// For code inside engine/ only.

#include "muLayer.h"

namespace engine_detail {

// A device that passes everything on to `target` (which it does not own),
// but cuts long filled or stroked text into pieces of a few glyphs each.
// Recorded into a display list, each piece gets bounds of its own, so a
// run clipped to one tile of a zoomed page skips the glyphs elsewhere: a
// page of text is often one text object, whose every glyph the draw device
// otherwise looks up in MuPDF's shared glyph cache, under its lock, for
// every tile. The pieces draw the same pixels: the draw device paints each
// glyph on its own either way. Clipping text stays whole, since a clip of
// pieces would be their intersection. Plain MuPDF calls; may throw as
// MuPDF does (call it inside mu()).
fz_device* newTextCutter(fz_context* ctx, fz_device* target);

} // namespace engine_detail
