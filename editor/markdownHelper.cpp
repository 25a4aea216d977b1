#include "markdownHelper.h"

#include "preferences.h"
#include "styledef.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextObjectInterface>
#include <cmath>
#include <utility>
#include <vector>

void Document::setText(const QString& text) {
    if (text == m_text)
        return;
    m_text = text;
    emit textChanged(m_text);
}

void markdownHelper::loadGetMarkdownPage(const QString& markdown) {
    if (!m_document)
        m_document = std::make_unique<Document>();
    m_document->setText(markdown);
}

namespace markdown {

namespace {

// Layout units per point: the text is laid out at this resolution so that
// glyph positions are not rounded to whole points.
constexpr int RESOLUTION = 720;
constexpr double UNITS = RESOLUTION / 72.0;

QColor toColor(const style::NormRgb& c) {
    return QColor::fromRgbF(double(c[0]), double(c[1]), double(c[2]));
}

// Code spans and blocks in a fixed-pitch face at the size of the text around
// them. The reader gives them the platform's fixed font, which may be the
// normal face (headless) or a smaller size; no other markup names a family.
void useMonospace(QTextDocument& doc) {
    std::vector<std::pair<QPair<int, int>, QTextCharFormat>> code;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid() && fragment.charFormat().hasProperty(QTextFormat::FontFamily))
                code.push_back({{fragment.position(), fragment.length()}, fragment.charFormat()});
        }
    for (auto& [span, format] : code) {
        format.setFontFamily(QStringLiteral("DejaVu Sans Mono"));
        format.setFontFixedPitch(true);
        format.clearProperty(QTextFormat::FontPointSize);
        QTextCursor cursor(&doc);
        cursor.setPosition(span.first);
        cursor.setPosition(span.first + span.second, QTextCursor::KeepAnchor);
        cursor.setCharFormat(format);
    }
}

// A box's source comes with the document, from anyone: it may name any
// file, device or address as a picture. Nothing is ever loaded for it.
class SealedDocument : public QTextDocument {
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int, const QUrl&) override { return QVariant(); }
};

// Draws nothing and takes no room. Qt's own image handler reads the file an
// image names by itself when no resource is given.
class NoImage : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    using QObject::QObject;
    QSizeF intrinsicSize(QTextDocument*, int, const QTextFormat&) override { return QSizeF(); }
    void drawObject(QPainter*, const QRectF&, QTextDocument*, int, const QTextFormat&) override {}
};

// Every image becomes its alt text, in the format of the text around it.
void imagesToAltText(QTextDocument& doc) {
    std::vector<std::pair<int, QTextImageFormat>> images;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid() && fragment.charFormat().isImageFormat())
                for (int i = 0; i < fragment.length(); ++i)
                    images.push_back(
                        {fragment.position() + i, fragment.charFormat().toImageFormat()});
        }
    // From the end, so the positions before stay where they are.
    for (auto it = images.rbegin(); it != images.rend(); ++it) {
        QTextCharFormat format = it->second;
        format.setObjectType(QTextFormat::NoObject);
        for (const int property : {int(QTextFormat::ImageName), int(QTextFormat::ImageWidth),
                                   int(QTextFormat::ImageHeight), int(QTextFormat::ImageAltText),
                                   int(QTextFormat::ImageTitle), int(QTextFormat::ImageQuality)})
            format.clearProperty(property);
        QTextCursor cursor(&doc);
        cursor.setPosition(it->first);
        cursor.setPosition(it->first + 1, QTextCursor::KeepAnchor);
        cursor.insertText(it->second.property(QTextFormat::ImageAltText).toString(), format);
    }
}

} // namespace

double textScale() {
    const std::optional<int> size = Preferences::intValue(QStringLiteral("textSize"));
    return size ? *size / 100.0 : 1.0;
}

RenderedPage renderToPdf(const QString& markdownText, double scale) {
    if (markdownText.trimmed().isEmpty() || !(scale > 0) || !std::isfinite(scale))
        return {};
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(RESOLUTION);
    writer.setCreator(QStringLiteral("Quirn"));

    NoImage noImage;
    SealedDocument doc;
    // Layout with the writer's metrics, so what is measured is what is drawn.
    doc.documentLayout()->setPaintDevice(&writer);
    doc.documentLayout()->registerHandler(QTextFormat::ImageObject, &noImage);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(double(style::pdf_annots::defaultTextSize) * scale);
    // No ligatures for scripts that need no shaping, so readers extract and
    // find "fi" as two letters rather than one ligature glyph.
    font.setStyleStrategy(QFont::PreferNoShaping);
    doc.setDefaultFont(font);
    // The layout scales margins and indents from 96 pixels per inch.
    doc.setDocumentMargin(MARGIN * scale * 96 / 72);
    // Raw HTML stays text: it could name pictures too.
    doc.setMarkdown(markdownText,
                    QTextDocument::MarkdownFeatures(int(QTextDocument::MarkdownDialectGitHub) |
                                                    int(QTextDocument::MarkdownNoHTML)));
    imagesToAltText(doc);
    useMonospace(doc);

    const double maxWidth = MAXBOXWIDTH * scale * UNITS;
    doc.setTextWidth(maxWidth);
    // Shrink to the longest line; a little slack keeps the wrapping as it is.
    const double ideal = std::min(maxWidth, std::ceil(doc.idealWidth()) + 2 * doc.documentMargin());
    doc.setTextWidth(ideal + 1);
    const QSizeF units = doc.size();
    // Page sizes are whole points.
    const QSizeF points(std::ceil(units.width() / UNITS), std::ceil(units.height() / UNITS));

    writer.setPageSize(QPageSize(points, QPageSize::Point, QString(), QPageSize::ExactMatch));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));

    QPainter painter;
    if (!painter.begin(&writer))
        return {};
    const QRectF page(0, 0, points.width() * UNITS, points.height() * UNITS);
    painter.fillRect(page, Qt::white);

    QAbstractTextDocumentLayout::PaintContext context;
    // The application's palette may be the dark theme's; the page is paper.
    context.palette.setColor(QPalette::Text, Qt::black);
    context.palette.setColor(QPalette::Link, QColor(0, 0, 160));
    doc.documentLayout()->draw(&painter, context);

    QPen frame(toColor(style::norm_rgb::main));
    frame.setWidthF(double(style::pdf_annots::lineWidth) * UNITS);
    // Qt counts dashes in pen widths, PDF in points.
    const double dash = double(style::pdf_annots::dashLevel) / double(style::pdf_annots::lineWidth);
    frame.setDashPattern({dash, dash});
    frame.setCapStyle(Qt::FlatCap);
    painter.setPen(frame);
    painter.setBrush(Qt::NoBrush);
    const double inset = frame.widthF() / 2;
    painter.drawRect(page.adjusted(inset, inset, -inset, -inset));
    painter.end();
    return {buffer.data(), points};
}

} // namespace markdown

#include "markdownHelper.moc"
