// Creating, listing, moving, deleting and recreating annotations.

#include "pdfAnnot.h"

#include "engineAccess.h"
#include "pdfAnnotDetail.h"
#include "pdfAppearanceDetail.h"

namespace pdfAnnot {

using namespace detail;

// ---------------------------------------------------------------- creation

AnnotRef createFreeText(const PdfPage& page, const QRectF& rect, const QString& contents) {
    // Checked before create(), so a refused rectangle leaves no annotation on the page.
    requireFinite(rect);
    MuHandle<pdf_annot> a;
    AnnotRef ref = create(page, PDF_ANNOT_FREE_TEXT, a);
    const fz_rect r = toFz(rect);
    // Held outside the lambda because MuPDF is given a bare pointer into these bytes.
    const QByteArray text = contents.toUtf8();
    mu([&] {
        fz_context* ctx = muContext();
        pdf_set_annot_rect(ctx, a.get(), r);
        pdf_set_annot_contents(ctx, a.get(), text.constData());
        pdf_update_annot(ctx, a.get());
    });
    return ref;
}

AnnotRef createLine(const PdfPage& page, const QPointF& start, const QPointF& end) {
    requireFinite(start);
    requireFinite(end);
    MuHandle<pdf_annot> a;
    AnnotRef ref = create(page, PDF_ANNOT_LINE, a);
    mu([&] {
        pdf_set_annot_line(muContext(), a.get(), toFz(start), toFz(end));
        pdf_update_annot(muContext(), a.get());
    });
    return ref;
}

AnnotRef createInk(const PdfPage& page, const InkList& strokes) {
    if (strokes.isEmpty() || strokes.first().isEmpty())
        throw RejectedValueError("An ink list needs at least one point");
    MuHandle<pdf_annot> a;
    AnnotRef ref = create(page, PDF_ANNOT_INK, a);
    // setInk() can refuse the strokes when the annotation already exists, so the annotation is
    // taken off the page again before the error goes on.
    try {
        setInk(a.get(), strokes);
    } catch (...) {
        remove(ref);
        throw;
    }
    mu([&] { pdf_update_annot(muContext(), a.get()); });
    return ref;
}

AnnotRef createHighlight(const PdfPage& page, const Quads& quads) {
    return createTextMarkup(page, Type::Highlight, quads);
}

AnnotRef createTextMarkup(const PdfPage& page, Type kind, const Quads& quads) {
    int subtype = PDF_ANNOT_HIGHLIGHT;
    switch (kind) {
    case Type::Highlight:
        break;
    case Type::Underline:
        subtype = PDF_ANNOT_UNDERLINE;
        break;
    case Type::StrikeOut:
        subtype = PDF_ANNOT_STRIKE_OUT;
        break;
    case Type::Squiggly:
        subtype = PDF_ANNOT_SQUIGGLY;
        break;
    default:
        throw RejectedValueError("Not a kind of text markup");
    }
    // This and the check of each quad come before create(), so a refused list leaves the page as
    // it was.
    if (quads.isEmpty())
        throw RejectedValueError("Quad points need at least one quad");
    for (const QPolygonF& q : quads)
        toFz(q); // checks before anything is created
    MuHandle<pdf_annot> a;
    AnnotRef ref = create(page, subtype, a);
    setQuads(a.get(), quads);
    mu([&] { pdf_update_annot(muContext(), a.get()); });
    return ref;
}

AnnotRef createHighlight(const PdfPage& page, const QRectF& rect) {
    requireFinite(rect);
    // Normalizing turns a rectangle with negative width or height the right way round, so that the
    // corners get their proper names. They go row by row and not around the outline: a box at (10,
    // 20) of 100 by 12 gives (10, 20), (110, 20), (10, 32), (110, 32).
    const QRectF r = rect.normalized();
    return createHighlight(
        page, Quads{QPolygonF({r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})});
}

// ---------------------------------------------------------------- listing

std::vector<Placed> annotationsOn(const PdfPage& page) {
    pdf_page* p = EngineAccess::page(page);
    std::vector<Placed> result;
    // The page owns the annotations MuPDF returns here, so the loop holds plain pointers and
    // releases nothing.
    for (pdf_annot* a = mu([&] { return pdf_first_annot(muContext(), p); }); a;
         a = mu([&] { return pdf_next_annot(muContext(), a); })) {
        Placed placed;
        placed.ref = EngineAccess::refFor(page, a);
        placed.rect = fromFz(mu([&] { return pdf_bound_annot(muContext(), a); }));
        placed.type = typeFrom(mupdfType(a));
        result.push_back(placed);
    }
    return result;
}

// ---------------------------------------------------------------- moving, deleting

void move(const AnnotRef& ref, const QPointF& delta) {
    requireFinite(delta);
    MuHandle<pdf_annot> a = resolve(ref);
    // A look drawn from a PDF page moves along instead of being regenerated.
    const MuHandle<pdf_obj> ownLook = pdfAppearance::detail::takeOwnLook(a.get());
    const int t = mupdfType(a.get());
    const fz_matrix shift = fz_translate(float(delta.x()), float(delta.y()));
    // The branches go by the geometry the annotation can hold and not by its type. The rectangle
    // is moved directly in the last branch, for kinds with none of these four; for the others the
    // points are what gets shifted.
    const bool ink = mu([&] { return pdf_annot_has_ink_list(muContext(), a.get()); });
    const bool quads = mu([&] { return pdf_annot_has_quad_points(muContext(), a.get()); });
    const bool line = mu([&] { return pdf_annot_has_line(muContext(), a.get()); });
    const bool vertices = mu([&] { return pdf_annot_has_vertices(muContext(), a.get()); });
    if (ink) {
        InkList strokes = readInk(a.get());
        for (auto& stroke : strokes)
            for (QPointF& p : stroke)
                p += delta;
        // An empty list is left unwritten: there is nothing to shift, and an ink list without
        // points is a refused value.
        if (!strokes.isEmpty())
            setInk(a.get(), strokes);
    } else if (quads) {
        Quads q = readQuads(a.get());
        for (QPolygonF& quad : q)
            quad.translate(delta);
        if (!q.isEmpty())
            setQuads(a.get(), q);
    } else if (line) {
        mu([&] {
            fz_point p, q;
            pdf_annot_line(muContext(), a.get(), &p, &q);
            pdf_set_annot_line(muContext(), a.get(), fz_transform_point(p, shift),
                               fz_transform_point(q, shift));
        });
    } else if (vertices) {
        mu([&] {
            fz_context* ctx = muContext();
            // The vertices are rewritten one by one in place, so their number and order stay the
            // same.
            const int n = pdf_annot_vertex_count(ctx, a.get());
            for (int i = 0; i < n; ++i)
                pdf_set_annot_vertex(ctx, a.get(), i,
                                     fz_transform_point(pdf_annot_vertex(ctx, a.get(), i), shift));
        });
    } else {
        mu([&] {
            const fz_rect r = pdf_annot_rect(muContext(), a.get());
            pdf_set_annot_rect(muContext(), a.get(), fz_transform_rect(r, shift));
        });
    }
    // Read before the update: the colour belongs to the box look, and once MuPDF has generated its
    // own appearance it can no longer be found.
    const Color border = t == PDF_ANNOT_FREE_TEXT ? boxBorder(ref) : Color();
    mu([&] { pdf_update_annot(muContext(), a.get()); });
    // The special looks come after the general update because each replaces what MuPDF generated:
    // first the pen stroke outline, then the box, and last a look taken from a PDF page.
    drawPressureLook(a.get());
    if (!border.isEmpty())
        writeBoxAppearance(ref, border);
    if (ownLook)
        pdfAppearance::detail::attachOwnLook(a.get(), ownLook.get());
    touch(a.get());
}

bool remove(const AnnotRef& ref) {
    return EngineAccess::deleteAnnot(ref);
}

// ---------------------------------------------------------------- snapshot

Snapshot snapshot(const AnnotRef& ref) {
    MuHandle<pdf_annot> a = resolve(ref);
    Snapshot s;
    s.type = typeFrom(mupdfType(a.get()));
    // An unsupported kind returns here with nothing but its type, which restore() refuses.
    if (!s.isValid())
        return s;
    s.rect = fromFz(mu([&] { return pdf_bound_annot(muContext(), a.get()); }));
    s.contents = QString::fromUtf8(mu([&] { return pdf_annot_contents(muContext(), a.get()); }));
    s.subject = readTextString(a.get(), "Subj");
    s.color = color(ref);
    s.interiorColor = interiorColor(ref);
    s.borderWidth = mu([&] { return pdf_annot_border(muContext(), a.get()); });
    s.dashes = borderDashes(ref);
    s.opacity = mu([&] { return pdf_annot_opacity(muContext(), a.get()); });
    s.author = author(ref);
    s.created = createdText(ref);
    s.modified = modifiedText(ref);
    // Fields that belong to other kinds keep their defaults, and restore() reads the geometry by
    // the same type.
    switch (s.type) {
    case Type::FreeText:
        s.fontSize = fontSize(ref);
        s.textColor = textColor(ref);
        s.boxBorder = boxBorder(ref);
        break;
    case Type::Line:
        s.lineStart = lineStart(ref);
        s.lineEnd = lineEnd(ref);
        s.startEnding = lineStartEnding(ref);
        s.endEnding = lineEndEnding(ref);
        break;
    case Type::Ink:
        s.ink = readInk(a.get());
        // Stored beside the strokes, whose shape they must match when restore() writes them back.
        s.pressures = inkPressures(ref);
        break;
    case Type::Highlight:
    case Type::Underline:
    case Type::StrikeOut:
    case Type::Squiggly:
        s.quads = readQuads(a.get());
        break;
    default:
        break;
    }
    return s;
}

AnnotRef restore(const PdfPage& page, const Snapshot& s) {
    AnnotRef ref;
    switch (s.type) {
    case Type::FreeText:
        ref = createFreeText(page, s.rect, s.contents);
        // Without a stored text colour the text becomes black: one component means grey, and 0 is
        // its dark end.
        setTextStyle(ref, s.fontSize, s.textColor.isEmpty() ? Color{0} : s.textColor);
        break;
    // There is no create function for this kind, so the bare annotation is made here and then
    // given its box and text. Its appearance follows with the update further down.
    case Type::Text: {
        MuHandle<pdf_annot> a;
        ref = create(page, PDF_ANNOT_TEXT, a);
        setRect(ref, s.rect);
        setContents(ref, s.contents);
        break;
    }
    case Type::Line:
        ref = createLine(page, s.lineStart, s.lineEnd);
        setLineEndings(ref, s.startEnding, s.endEnding);
        break;
    case Type::Ink:
        ref = createInk(page, s.ink);
        break;
    case Type::Highlight:
    case Type::Underline:
    case Type::StrikeOut:
    case Type::Squiggly:
        ref = createTextMarkup(page, s.type, s.quads);
        break;
    case Type::Other:
        throw RejectedValueError("This kind of annotation cannot be recreated");
    }
    // The annotation is on the page from here on. If any later step fails it is removed again, so
    // the caller gets a complete annotation or an exception.
    try {
        // The two excluded kinds received their contents when they were created above.
        if (s.type != Type::FreeText && s.type != Type::Text)
            setContents(ref, s.contents);
        setSubject(ref, s.subject);
        setColor(ref, s.color);
        // Not every kind has an interior colour, so the setter is called just when the snapshot
        // holds one.
        if (!s.interiorColor.isEmpty())
            setInteriorColor(ref, s.interiorColor);
        setBorderWidth(ref, s.borderWidth);
        setBorderDashes(ref, s.dashes);
        // The pressures are checked against the ink's points, so the strokes must already be in
        // place, as createInk() has seen to.
        if (s.type == Type::Ink && !s.pressures.isEmpty())
            setInkPressures(ref, s.pressures);
        MuHandle<pdf_annot> a = resolve(ref);
        const float opacity = s.opacity;
        mu([&] {
            // Full opacity is the default of a new annotation and needs no entry.
            if (opacity < 1)
                pdf_set_annot_opacity(muContext(), a.get(), opacity);
            pdf_update_annot(muContext(), a.get());
        });
        drawPressureLook(a.get());
        // Drawn after the update, which would overwrite it, and after the width, dashes, fill and
        // text style, which it is built from.
        if (!s.boxBorder.isEmpty())
            writeBoxAppearance(ref, s.boxBorder);
        // Creation has put in the current author and time, and each setter above moves the
        // modification date to now. The stored author and dates therefore have to be written last,
        // or the history of the note would be lost.
        setAuthor(ref, s.author);
        setDates(ref, s.created, s.modified);
    } catch (...) {
        remove(ref);
        throw;
    }
    return ref;
}

} // namespace pdfAnnot
