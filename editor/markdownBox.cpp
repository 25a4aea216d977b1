#include "markdownBox.h"

#include "QPdfView.h"
#include "editMode.h"
#include "historyEntries.h"
#include "historyHandler.h"
#include "markdownHelper.h"
#include "pdfAnnot.h"
#include "pdfAppearance.h"
#include "styledef.h"
#include "textBox.h"

#include <exception>
#include <iostream>
#include <memory>

namespace pa = pdfAnnot;
using namespace style;

namespace markdownBox {

namespace {

pa::Color color(const NormRgb& c) {
    return {c[0], c[1], c[2]};
}

void printError(const std::exception& e) {
    std::cout << e.what() << std::endl;
}

// Writes the entries other readers draw from when they regenerate the look
// (the text box's border, fill and text style), the mark and, last, the
// rendered look, so that no pending property change replaces it.
void dress(const AnnotRef& box, const markdown::RenderedPage& rendered, double scale) {
    pa::setBorderWidth(box, pdf_annots::lineWidth);
    pa::setBorderDashes(box, {pdf_annots::dashLevel});
    pa::setTextStyle(box, float(pdf_annots::defaultTextSize * scale), color(norm_rgb::black));
    pa::setColor(box, color(norm_rgb::white));
    pdfAppearance::setPrivateFlag(box, markdown::PRIVATEKEY, true);
    pdfAppearance::setFromPdf(box, rendered.pdf);
}

AnnotRef create(const PdfPage& page, const QRectF& rect, const QString& source,
                const markdown::RenderedPage& rendered, double scale) {
    const AnnotRef box = pa::createFreeText(page, rect, source);
    try {
        dress(box, rendered, scale);
    } catch (...) {
        pa::remove(box);
        throw;
    }
    return box;
}

} // namespace

bool isMarkdownBox(const AnnotRef& annot) {
    return pa::type(annot) == pa::Type::FreeText &&
           pdfAppearance::privateFlag(annot, markdown::PRIVATEKEY);
}

AnnotRef boxAt(const PdfPage& page, const PagePoint& pos) {
    for (const pa::Placed& a : pa::annotationsOn(page)) {
        if (a.type != pa::Type::FreeText || !annotEdit::pointInArea(pos, a.rect))
            continue;
        return isMarkdownBox(a.ref) ? a.ref : AnnotRef();
    }
    return AnnotRef();
}

AnnotRef insert(const PdfPage& page, const PagePoint& pos, const QString& source, double scale) {
    const markdown::RenderedPage rendered = markdown::renderToPdf(source, scale);
    if (rendered.pdf.isEmpty())
        return AnnotRef();
    const QSizeF size = rendered.size;
    const QRectF rect = textBox::calculateTextRectPos(
        QRectF(QPointF(pos.x, pos.y - size.height() / 2), size), page.bounds().size());
    return create(page, rect, source, rendered, scale);
}

AnnotRef insertAt(const PdfPage& page, const QPointF& topLeft, const QString& source,
                  double scale) {
    const markdown::RenderedPage rendered = markdown::renderToPdf(source, scale);
    if (rendered.pdf.isEmpty())
        return AnnotRef();
    return create(page, QRectF(topLeft, rendered.size), source, rendered, scale);
}

void setSource(const AnnotRef& box, const QString& source, double scale) {
    const markdown::RenderedPage rendered = markdown::renderToPdf(source, scale);
    if (rendered.pdf.isEmpty())
        throw RejectedValueError("A markdown box needs text");
    const QRectF old = pa::rect(box);
    pa::setContents(box, source);
    pa::setRect(box, QRectF(old.topLeft(), rendered.size));
    dress(box, rendered, scale);
}

void renderAgain(const AnnotRef& box, float fontSize) {
    const double scale = fontSize > 0 ? fontSize / double(pdf_annots::defaultTextSize) : 1.0;
    setSource(box, pa::contents(box), scale);
}

// ---------------------------------------------------------------- history

namespace {

// Undo puts the box back where it stood, rendered from its source again;
// redo removes it again.
void recordRemoval(History& history, const PdfPage& page, const QPointF& topLeft,
                   const QString& source, double scale) {
    auto restored = std::make_shared<AnnotRef>();
    history.addToHistory(
        [page, topLeft, source, scale, restored](const QVariant&) {
            if (!page.isValid()) {
                std::cout << "Cannot undo: the page is no longer there" << std::endl;
                return;
            }
            try {
                *restored = insertAt(page, topLeft, source, scale);
            } catch (const RejectedValueError&) {
            } catch (const std::exception& e) {
                printError(e);
            }
        },
        QVariant(),
        [restored](const QVariant&) -> QVariant {
            if (historyEntries::stillThere(*restored, "redo"))
                annotEdit::deleteAnnot(*restored);
            *restored = AnnotRef();
            return QVariant();
        },
        QVariant(), page);
}

void recordSourceChange(History& history, const AnnotRef& box, const QString& before,
                        const QString& after, double scale) {
    auto setTo = [box, scale](const QString& source, const char* action) {
        if (!historyEntries::stillThere(box, action))
            return;
        try {
            setSource(box, source, scale);
        } catch (const RejectedValueError&) {
        } catch (const std::exception& e) {
            printError(e);
        }
    };
    history.addToHistory([setTo, before](const QVariant&) { setTo(before, "undo"); }, QVariant(),
                         [setTo, after](const QVariant&) -> QVariant {
                             setTo(after, "redo");
                             return QVariant();
                         },
                         QVariant(), box.page());
}

} // namespace

} // namespace markdownBox

// ---------------------------------------------------------------- page item

bool QPdfView::openMarkdownBoxForEdit(const PagePoint& pos) {
    TextRequest request;
    request.kind = TextRequest::Kind::EditMarkdown;
    request.page = page;
    request.pos = pos;
    try {
        request.box = markdownBox::boxAt(page, pos);
        if (request.box.isValid())
            request.content = pdfAnnot::contents(request.box);
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
        return false;
    }
    if (!request.box.isValid() || request.content.isEmpty())
        return false;
    visualizeCorners(request.box);
    mode->setMode(EditMode::Markdown);
    emit eh->requestTextInput(request);
    return true;
}

void QPdfView::markdownInputReceived(const TextRequest& request, const QString& content) {
    const double scale = markdown::textScale();
    if (request.kind == TextRequest::Kind::EditMarkdown) {
        removeVisualCorners();
        const AnnotRef edited = request.box;
        if (!historyEntries::stillThere(edited, "edit the markdown box"))
            return;
        try {
            const QString before = pdfAnnot::contents(edited);
            if (content.isEmpty()) {
                const QRectF rect = pdfAnnot::rect(edited);
                const PdfPage boxPage = edited.page();
                annotEdit::deleteAnnot(edited);
                markdownBox::recordRemoval(history(), boxPage, rect.topLeft(), before, scale);
            } else if (content != before) {
                markdownBox::setSource(edited, content, scale);
                markdownBox::recordSourceChange(history(), edited, before, content, scale);
            }
        } catch (const RejectedValueError&) {
        } catch (const std::exception& e) {
            std::cout << e.what() << std::endl;
        }
        return;
    }
    // A new box: the press and the release each showed a point.
    emit eh->deleteLastIndicatorPoint();
    emit eh->deleteLastIndicatorPoint();
    const PagePoint pos = request.pos;
    AnnotRef box;
    try {
        box = markdownBox::insert(request.page, pos, content, scale);
    } catch (const RejectedValueError&) {
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
    }
    if (box.isValid())
        historyEntries::recordCreation(history(), box, [pos, content, scale](const PdfPage& p) {
            return markdownBox::insert(p, pos, content, scale);
        });
}
