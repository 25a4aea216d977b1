#include "randomEditFiles.h"

#include "pdfAnnot.h"
#include "pdfEngine.h"
#include "pdfTools.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace randomEdits {

using quirn::test::pdfFromObjects;

// ---- fixture documents, written byte by byte

QByteArray textStream(const QString& text) {
    const QByteArray s = QString("BT /F1 14 Tf 72 500 Td (%1) Tj ET").arg(text).toLatin1();
    return "<< /Length " + QByteArray::number(s.size()) + " >>\nstream\n" + s + "\nendstream";
}

// Pages of (width, height, rotation); `annots` are extra objects whose
// numbers the first page's /Annots lists (they follow the pages and their
// contents).
QByteArray fixture(const QList<std::array<int, 3>>& pages, const QList<QByteArray>& annots) {
    QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>",
                              {},
                              "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    QByteArray kids;
    const int first = objects.size() + 1;
    const int firstAnnot = first + 2 * int(pages.size());
    QByteArray annotRefs;
    for (int i = 0; i < annots.size(); ++i)
        annotRefs += QByteArray::number(firstAnnot + i) + " 0 R ";
    for (int i = 0; i < pages.size(); ++i) {
        const int page = first + 2 * i;
        kids += QByteArray::number(page) + " 0 R ";
        objects << QString("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %1 %2] /Rotate %3 "
                           "/Resources << /Font << /F1 3 0 R >> >> /Contents %4 0 R %5>>")
                       .arg(pages[i][0])
                       .arg(pages[i][1])
                       .arg(pages[i][2])
                       .arg(page + 1)
                       .arg(i == 0 && !annots.isEmpty() ? QString("/Annots [" + annotRefs + "] ")
                                                        : QString())
                       .toLatin1();
        objects << textStream(QString("Page %1").arg(i + 1));
    }
    objects[1] =
        "<< /Type /Pages /Count " + QByteArray::number(pages.size()) + " /Kids [" + kids + "] >>";
    objects << annots;
    return pdfFromObjects(objects);
}

QByteArray plainFixture() {
    return fixture({{595, 842, 0}, {595, 842, 0}, {595, 842, 0}});
}

// Turned pages: a portrait page shown landscape and a landscape one shown portrait.
QByteArray rotatedFixture() {
    return fixture({{595, 842, 0}, {595, 842, 90}, {842, 595, 270}});
}

// Notes another program wrote on the first page: a square, a sticky note, a
// line and a text box whose subject happens to be the square's number. The
// note is 18 x 18, the size MuPDF gives its icon whenever the look is redrawn.
QByteArray foreignFixture() {
    // Objects 1-3, then two pages with their contents (4-7): the notes are 8-11.
    return fixture({{595, 842, 0}, {595, 842, 0}},
                   {"<< /Type /Annot /Subtype /Square /Rect [100 600 200 700] /C [1 0 0] "
                    "/Contents (square note) /F 4 >>",
                    "<< /Type /Annot /Subtype /Text /Rect [300 700 318 718] "
                    "/Contents (sticky \\(note\\)) /Name /Comment /F 4 >>",
                    "<< /Type /Annot /Subtype /Line /L [100 300 300 330] /Rect [99 299 301 331] "
                    "/C [0 0 1] /Contents (their line) /F 4 >>",
                    "<< /Type /Annot /Subtype /FreeText /Rect [100 400 260 440] "
                    "/Contents (their box) /DA (0 g /Helv 12 Tf) /Subj (8) /F 4 >>"});
}

namespace {

// ---- qpdf's view of a saved file

QJsonValue resolve(const QJsonObject& objects, const QJsonValue& v) {
    if (v.isString() && v.toString().endsWith(" R")) {
        const QJsonValue o = objects.value("obj:" + v.toString());
        return o.toObject().value("value");
    }
    return v;
}

QString pdfString(const QJsonValue& v) {
    const QString s = v.toString();
    if (s.startsWith("u:"))
        return s.mid(2);
    if (s.startsWith("b:"))
        return QString::fromLatin1(QByteArray::fromHex(s.mid(2).toLatin1()));
    return s;
}

// A page's entry, looked up through its parents when inherited.
QJsonValue inherited(const QJsonObject& objects, QJsonObject page, const QString& key) {
    for (int depth = 0; depth < 32; ++depth) {
        if (page.contains(key))
            return resolve(objects, page.value(key));
        if (!page.contains("/Parent"))
            break;
        page = resolve(objects, page.value("/Parent")).toObject();
    }
    return QJsonValue();
}

// A rectangle in PDF space as page space: y down, the page's rotation applied.
QRectF toPageSpace(const QRectF& r, double w, double h, int rotate) {
    auto map = [&](double x, double y) -> QPointF {
        switch (((rotate % 360) + 360) % 360) {
        case 90:
            return {y, x};
        case 180:
            return {w - x, y};
        case 270:
            return {h - y, w - x};
        default:
            return {x, h - y};
        }
    };
    return QRectF(map(r.left(), r.top()), map(r.right(), r.bottom())).normalized();
}

} // namespace

// Every page's annotations as qpdf reads them; an error text when it cannot.
std::vector<std::vector<Seen>> fileAnnotations(const QString& path, QString* error) {
    std::vector<std::vector<Seen>> result;
    QProcess p;
    p.start("qpdf", {"--json=2", "--json-key=pages", "--json-key=qpdf", path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        *error = "qpdf --json failed: " + QString::fromUtf8(p.readAllStandardError());
        return result;
    }
    const QJsonObject json = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    const QJsonObject objects = json.value("qpdf").toArray().at(1).toObject();
    for (const QJsonValue& pageEntry : json.value("pages").toArray()) {
        const QJsonObject page = resolve(objects, pageEntry.toObject().value("object")).toObject();
        const QJsonArray box = inherited(objects, page, "/MediaBox").toArray();
        const double w = box.at(2).toDouble() - box.at(0).toDouble();
        const double h = box.at(3).toDouble() - box.at(1).toDouble();
        const int rotate = inherited(objects, page, "/Rotate").toInt();
        std::vector<Seen> seen;
        for (const QJsonValue& ref : resolve(objects, page.value("/Annots")).toArray()) {
            const QJsonObject a = resolve(objects, ref).toObject();
            Seen s;
            s.type = a.value("/Subtype").toString().mid(1);
            const QJsonArray r = resolve(objects, a.value("/Rect")).toArray();
            s.rect = toPageSpace(QRectF(QPointF(r.at(0).toDouble(), r.at(1).toDouble()),
                                        QPointF(r.at(2).toDouble(), r.at(3).toDouble())),
                                 w, h, rotate);
            s.contents = pdfString(resolve(objects, a.value("/Contents")));
            s.subject = pdfString(resolve(objects, a.value("/Subj")));
            s.number = ref.toString().section(' ', 0, 0).toInt();
            if (s.type != "Popup")
                seen.push_back(s);
        }
        result.push_back(seen);
    }
    return result;
}

std::vector<Seen> engineAnnotations(pdfEngine& engine, int page) {
    std::vector<Seen> seen;
    for (const pdfAnnot::Placed& p : pdfAnnot::annotationsOn(engine.getPage(page))) {
        Seen s;
        s.type = pdfAnnot::typeName(p.ref);
        s.rect = p.rect;
        s.contents = pdfAnnot::contents(p.ref);
        s.subject = pdfAnnot::subject(p.ref);
        s.number = p.ref.objectNumber();
        if (s.type != "Popup")
            seen.push_back(s);
    }
    return seen;
}

} // namespace randomEdits
