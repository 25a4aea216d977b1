// Who wrote an annotation and when: /T, /CreationDate and /M.

#include "pdfAnnot.h"

#include "authorName.h"
#include "pdfAnnotDetail.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

namespace pdfAnnot {

using namespace detail;

namespace {

// Dates are byte strings, so Latin-1 turns each byte into one character and text that is no valid
// date can still be read. A missing entry gives an empty string.
QString readByteString(pdf_annot* a, pdf_obj* key) {
    const char* text = mu([&] {
        fz_context* ctx = muContext();
        return pdf_to_str_buf(ctx, pdf_dict_get(ctx, pdf_annot_obj(ctx, a), key));
    });
    return QString::fromLatin1(text);
}

// Writes the date text as it is, or removes the entry for an empty one.
void writeByteString(pdf_annot* a, pdf_obj* key, const QString& text) {
    const QByteArray bytes = text.toLatin1();
    const char* b = bytes.constData();
    const size_t n = size_t(bytes.size());
    mu([&] {
        fz_context* ctx = muContext();
        pdf_obj* obj = pdf_annot_obj(ctx, a);
        if (n == 0)
            pdf_dict_del(ctx, obj, key);
        else
            pdf_dict_put_string(ctx, obj, key, b, n);
    });
}

// The name is stored as a PDF text string, which can hold characters beyond Latin-1, unlike the
// date entries. An empty name removes /T instead of leaving a blank author.
void writeAuthor(pdf_annot* a, const QString& name) {
    const QByteArray utf8 = name.toUtf8();
    const char* text = utf8.constData();
    const bool none = name.isEmpty();
    mu([&] {
        fz_context* ctx = muContext();
        pdf_obj* obj = pdf_annot_obj(ctx, a);
        if (none)
            pdf_dict_del(ctx, obj, PDF_NAME(T));
        else
            pdf_dict_put_text_string(ctx, obj, PDF_NAME(T), text);
    });
}

} // namespace

QString pdfDate(const QDateTime& time) {
    const int offset = time.offsetFromUtc();
    // The sign is taken off before dividing and written separately. An offset of -12600 seconds
    // gives 210 minutes, so the text ends in -03'30'; UTC ends in +00'00'.
    const int minutes = std::abs(offset) / 60;
    return QStringLiteral("D:%1%2%3'%4'")
        .arg(QLocale::c().toString(time, QStringLiteral("yyyyMMddHHmmss")))
        .arg(offset < 0 ? '-' : '+')
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// Gives an invalid QDateTime when the text does not match or a field is out of range, so callers
// must check isValid(). A bare year such as "D:1999" becomes midnight on 1 January, UTC.
QDateTime parsePdfDate(const QString& text) {
    // The prefix is optional in practice; missing fields take their
    // smallest value, a missing zone is taken as UTC.
    static const QRegularExpression form(
        QStringLiteral("^(?:D:)?(\\d{4})(\\d{2})?(\\d{2})?(\\d{2})?(\\d{2})?(\\d{2})?"
                       "(?:([Zz])|([+-])(\\d{2})'?(?:(\\d{2})'?)?)?\\s*$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return QDateTime();
    // An optional group that did not match is captured as empty text. Month and day then fall back
    // to 1, since 0 would make the date invalid.
    auto field = [&m](int i, int fallback) {
        return m.captured(i).isEmpty() ? fallback : m.captured(i).toInt();
    };
    const QDate date(field(1, 0), field(2, 1), field(3, 1));
    const QTime clock(field(4, 0), field(5, 0), field(6, 0));
    // The pattern only counts digits; month 13 or hour 25 is caught here.
    if (!date.isValid() || !clock.isValid())
        return QDateTime();
    // Z needs no case of its own, as 0 already means UTC. For -03'30' the sum is 3 * 3600 + 30 *
    // 60 = 12600, then negated.
    int offset = 0;
    if (!m.captured(8).isEmpty()) {
        offset = field(9, 0) * 3600 + field(10, 0) * 60;
        if (m.captured(8) == QLatin1String("-"))
            offset = -offset;
    }
    // Clock time and offset are kept as written, not converted to local time.
    return QDateTime(date, clock, Qt::OffsetFromUTC, offset);
}

QString author(const AnnotRef& ref) {
    return readTextString(resolve(ref).get(), "T");
}

void setAuthor(const AnnotRef& ref, const QString& name) {
    writeAuthor(resolve(ref).get(), name);
}

// Returns the raw text; parsePdfDate turns it into a time.
QString modifiedText(const AnnotRef& ref) {
    return readByteString(resolve(ref).get(), PDF_NAME(M));
}

QString createdText(const AnnotRef& ref) {
    return readByteString(resolve(ref).get(), PDF_NAME(CreationDate));
}

// Both texts are stored without parsing. touch() must not follow, as it would overwrite the given
// /M.
void setDates(const AnnotRef& ref, const QString& created, const QString& modified) {
    MuHandle<pdf_annot> a = resolve(ref);
    writeByteString(a.get(), PDF_NAME(CreationDate), created);
    writeByteString(a.get(), PDF_NAME(M), modified);
}

namespace detail {

void stampNew(pdf_annot* a) {
    // The clock is read once, so creation and modification dates are equal on a new annotation.
    const QString now = pdfDate(QDateTime::currentDateTime());
    writeAuthor(a, authorName::current());
    writeByteString(a, PDF_NAME(CreationDate), now);
    writeByteString(a, PDF_NAME(M), now);
}

void touch(pdf_annot* a) {
    writeByteString(a, PDF_NAME(M), pdfDate(QDateTime::currentDateTime()));
}

} // namespace detail

} // namespace pdfAnnot
