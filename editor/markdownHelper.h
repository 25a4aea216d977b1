#pragma once

#include <QByteArray>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <memory>

// Holds one markdown text and tells when it changes.
class Document : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text MEMBER m_text NOTIFY textChanged)
public:
    using QObject::QObject;

    const QString& text() const { return m_text; }
    // Replaces the text and emits textChanged, unless it is the same text.
    void setText(const QString& text);

signals:
    void textChanged(const QString& text);

private:
    QString m_text;
};

class markdownHelper : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Takes the markdown into the helper's text holder.
    void loadGetMarkdownPage(const QString& markdown);
    const Document* document() const { return m_document.get(); }

private:
    std::unique_ptr<Document> m_document;
};

// Markdown rendered as vector PDF without a web engine: Qt's own markdown
// reader lays the text out and the PDF writer draws it, fonts embedded.
namespace markdown {

// Marks a FreeText annotation as a markdown box: its /Contents is the
// markdown source and its appearance the rendered page, so a right click
// reopens the source rather than the plain text editor. A private key of this
// program; other readers ignore it and show the appearance and the text.
inline const QString PRIVATEKEY = QStringLiteral("QuirnMarkdown");

// Widest box at text size 100, in points: two text box widths, so headings
// and list items have room; narrower content gives a narrower box.
constexpr double MAXBOXWIDTH = 260;
constexpr double MARGIN = 4;

struct RenderedPage {
    QByteArray pdf; // one page, sized to the content
    QSizeF size;    // the page's size in points
};

// Renders the markdown into a one-page PDF: body text at 12 points times
// `scale`, at most MAXBOXWIDTH times `scale` wide, as narrow as the longest
// line allows, with a white background and the text box's dashed frame.
// Empty text gives an empty result.
RenderedPage renderToPdf(const QString& markdown, double scale = 1);

// The text size preference as a factor (100 is 1); a value that is not a
// whole number counts as 100, as for text boxes.
double textScale();

} // namespace markdown
