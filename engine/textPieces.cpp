#include "textPieces.h"

// Callbacks MuPDF calls: failures go back to it with fz_throw/fz_rethrow,
// never as C++ exceptions.

namespace {

// Glyphs per piece: a short stretch of a line. At zoom 10 a line of text is
// many tiles wide; fewer glyphs a piece would only add display list nodes.
constexpr int PIECE = 16;

struct TextCutter {
    fz_device super;
    fz_device* target;
};

fz_device* targetOf(fz_device* dev) {
    return reinterpret_cast<TextCutter*>(dev)->target;
}

int glyphCount(const fz_text* text) {
    int count = 0;
    for (const fz_text_span* span = text->head; span; span = span->next)
        count += span->len;
    return count;
}

// Hands `text` to `draw` in pieces of PIECE glyphs, in their order.
template <class Draw> void inPieces(fz_context* ctx, const fz_text* text, Draw&& draw) {
    if (glyphCount(text) <= PIECE) {
        draw(text);
        return;
    }
    fz_text* piece = nullptr;
    fz_var(piece);
    fz_try(ctx) {
        int held = 0;
        for (const fz_text_span* span = text->head; span; span = span->next)
            for (int i = 0; i < span->len; ++i) {
                if (!piece)
                    piece = fz_new_text(ctx);
                const fz_text_item& item = span->items[i];
                fz_matrix trm = span->trm;
                trm.e = item.x;
                trm.f = item.y;
                fz_show_glyph(ctx, piece, span->font, trm, item.gid, item.ucs, span->wmode,
                              span->bidi_level, fz_bidi_direction(span->markup_dir),
                              fz_text_language(span->language));
                if (++held == PIECE) {
                    draw(piece);
                    fz_drop_text(ctx, piece);
                    piece = nullptr;
                    held = 0;
                }
            }
        if (piece)
            draw(piece);
    }
    fz_always(ctx) fz_drop_text(ctx, piece);
    fz_catch(ctx) fz_rethrow(ctx);
}

void fillPath(fz_context* ctx, fz_device* dev, const fz_path* path, int evenOdd, fz_matrix ctm,
              fz_colorspace* cs, const float* color, float alpha, fz_color_params params) {
    fz_fill_path(ctx, targetOf(dev), path, evenOdd, ctm, cs, color, alpha, params);
}
void strokePath(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke,
                fz_matrix ctm, fz_colorspace* cs, const float* color, float alpha,
                fz_color_params params) {
    fz_stroke_path(ctx, targetOf(dev), path, stroke, ctm, cs, color, alpha, params);
}
void clipPath(fz_context* ctx, fz_device* dev, const fz_path* path, int evenOdd, fz_matrix ctm,
              fz_rect scissor) {
    fz_clip_path(ctx, targetOf(dev), path, evenOdd, ctm, scissor);
}
void clipStrokePath(fz_context* ctx, fz_device* dev, const fz_path* path,
                    const fz_stroke_state* stroke, fz_matrix ctm, fz_rect scissor) {
    fz_clip_stroke_path(ctx, targetOf(dev), path, stroke, ctm, scissor);
}
void fillText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm,
              fz_colorspace* cs, const float* color, float alpha, fz_color_params params) {
    fz_device* target = targetOf(dev);
    inPieces(ctx, text, [&](const fz_text* piece) {
        fz_fill_text(ctx, target, piece, ctm, cs, color, alpha, params);
    });
}
void strokeText(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke,
                fz_matrix ctm, fz_colorspace* cs, const float* color, float alpha,
                fz_color_params params) {
    fz_device* target = targetOf(dev);
    inPieces(ctx, text, [&](const fz_text* piece) {
        fz_stroke_text(ctx, target, piece, stroke, ctm, cs, color, alpha, params);
    });
}
void clipText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm,
              fz_rect scissor) {
    fz_clip_text(ctx, targetOf(dev), text, ctm, scissor);
}
void clipStrokeText(fz_context* ctx, fz_device* dev, const fz_text* text,
                    const fz_stroke_state* stroke, fz_matrix ctm, fz_rect scissor) {
    fz_clip_stroke_text(ctx, targetOf(dev), text, stroke, ctm, scissor);
}
void ignoreText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm) {
    fz_ignore_text(ctx, targetOf(dev), text, ctm);
}
void fillShade(fz_context* ctx, fz_device* dev, fz_shade* shade, fz_matrix ctm, float alpha,
               fz_color_params params) {
    fz_fill_shade(ctx, targetOf(dev), shade, ctm, alpha, params);
}
void fillImage(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float alpha,
               fz_color_params params) {
    fz_fill_image(ctx, targetOf(dev), image, ctm, alpha, params);
}
void fillImageMask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm,
                   fz_colorspace* cs, const float* color, float alpha, fz_color_params params) {
    fz_fill_image_mask(ctx, targetOf(dev), image, ctm, cs, color, alpha, params);
}
void clipImageMask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm,
                   fz_rect scissor) {
    fz_clip_image_mask(ctx, targetOf(dev), image, ctm, scissor);
}
void popClip(fz_context* ctx, fz_device* dev) {
    fz_pop_clip(ctx, targetOf(dev));
}
void beginMask(fz_context* ctx, fz_device* dev, fz_rect area, int luminosity, fz_colorspace* cs,
               const float* backdrop, fz_color_params params) {
    fz_begin_mask(ctx, targetOf(dev), area, luminosity, cs, backdrop, params);
}
void endMask(fz_context* ctx, fz_device* dev) {
    fz_end_mask(ctx, targetOf(dev));
}
void beginGroup(fz_context* ctx, fz_device* dev, fz_rect area, fz_colorspace* cs, int isolated,
                int knockout, int blendmode, float alpha) {
    fz_begin_group(ctx, targetOf(dev), area, cs, isolated, knockout, blendmode, alpha);
}
void endGroup(fz_context* ctx, fz_device* dev) {
    fz_end_group(ctx, targetOf(dev));
}
int beginTile(fz_context* ctx, fz_device* dev, fz_rect area, fz_rect view, float xstep, float ystep,
              fz_matrix ctm, int id) {
    return fz_begin_tile_id(ctx, targetOf(dev), area, view, xstep, ystep, ctm, id);
}
void endTile(fz_context* ctx, fz_device* dev) {
    fz_end_tile(ctx, targetOf(dev));
}
void renderFlags(fz_context* ctx, fz_device* dev, int set, int clear) {
    fz_render_flags(ctx, targetOf(dev), set, clear);
}
void setDefaultColorspaces(fz_context* ctx, fz_device* dev, fz_default_colorspaces* defaults) {
    fz_set_default_colorspaces(ctx, targetOf(dev), defaults);
}
void beginLayer(fz_context* ctx, fz_device* dev, const char* name) {
    fz_begin_layer(ctx, targetOf(dev), name);
}
void endLayer(fz_context* ctx, fz_device* dev) {
    fz_end_layer(ctx, targetOf(dev));
}

} // namespace

namespace engine_detail {

fz_device* newTextCutter(fz_context* ctx, fz_device* target) {
    TextCutter* dev = fz_new_derived_device(ctx, TextCutter);
    dev->target = target;
    dev->super.fill_path = fillPath;
    dev->super.stroke_path = strokePath;
    dev->super.clip_path = clipPath;
    dev->super.clip_stroke_path = clipStrokePath;
    dev->super.fill_text = fillText;
    dev->super.stroke_text = strokeText;
    dev->super.clip_text = clipText;
    dev->super.clip_stroke_text = clipStrokeText;
    dev->super.ignore_text = ignoreText;
    dev->super.fill_shade = fillShade;
    dev->super.fill_image = fillImage;
    dev->super.fill_image_mask = fillImageMask;
    dev->super.clip_image_mask = clipImageMask;
    dev->super.pop_clip = popClip;
    dev->super.begin_mask = beginMask;
    dev->super.end_mask = endMask;
    dev->super.begin_group = beginGroup;
    dev->super.end_group = endGroup;
    dev->super.begin_tile = beginTile;
    dev->super.end_tile = endTile;
    dev->super.render_flags = renderFlags;
    dev->super.set_default_colorspaces = setDefaultColorspaces;
    dev->super.begin_layer = beginLayer;
    dev->super.end_layer = endLayer;
    return &dev->super;
}

} // namespace engine_detail
