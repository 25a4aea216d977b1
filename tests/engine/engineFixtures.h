#pragma once

// Fixtures and independent readers for the engine tests.

#include "engineAccess.h"
#include "pdfEngine.h"
#include "pdfTools.h"
#include "testmain.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <functional>
#include <iostream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Qt 5 has no check for an exception of a type from an expression with commas.
#define VERIFY_THROWS(Type, ...)                                                                   \
    do {                                                                                           \
        bool thrown_ = false;                                                                      \
        try {                                                                                      \
            (void)(__VA_ARGS__);                                                                   \
        } catch (const Type&) {                                                                    \
            thrown_ = true;                                                                        \
        }                                                                                          \
        QVERIFY2(thrown_, #__VA_ARGS__ " did not throw " #Type);                                   \
    } while (0)

namespace fixtures {

using quirn::test::StdoutCapture;

struct ToolResult {
    int exitCode = -1;
    QString output;
};

inline ToolResult runTool(const QString& program, const QStringList& args) {
    ToolResult r;
    r.output = quirn::test::runTool(program, args, &r.exitCode);
    return r;
}

using quirn::test::anyIn;
using quirn::test::hybridPdf;
using quirn::test::inkBands;
using quirn::test::isBlueish;
using quirn::test::isDark;
using quirn::test::pdfinfoField;
using quirn::test::popplerPage;
using quirn::test::popplerRenders;
using quirn::test::qpdfAccepts;
using quirn::test::readBytes;
using quirn::test::withBadStartxref;
using quirn::test::writeBytes;

// The /Contents of the annotations of every page, as qpdf reads the file.
inline QList<QStringList> annotationTexts(const QString& path) {
    const ToolResult r = runTool("qpdf", {"--json=2", "--json-key=pages", "--json-key=qpdf", path});
    const QJsonObject root = QJsonDocument::fromJson(r.output.toUtf8()).object();
    const QJsonObject objects = root["qpdf"].toArray().at(1).toObject();
    auto resolve = [&](const QJsonValue& v) -> QJsonValue {
        if (v.isString() && v.toString().endsWith(" R"))
            return objects["obj:" + v.toString()].toObject()["value"];
        return v;
    };
    QList<QStringList> result;
    for (const QJsonValue& page : root["pages"].toArray()) {
        const QJsonObject dict = resolve(page.toObject()["object"]).toObject();
        QStringList texts;
        for (const QJsonValue& a : resolve(dict["/Annots"]).toArray()) {
            QString text = resolve(a).toObject()["/Contents"].toString();
            texts << (text.startsWith("u:") ? text.mid(2) : text);
        }
        result << texts;
    }
    return result;
}

// Objects in the file's current cross-reference, as qpdf reads it.
inline int objectCount(const QString& path) {
    const ToolResult r = runTool("qpdf", {"--json=2", "--json-key=qpdf", path});
    const QJsonObject root = QJsonDocument::fromJson(r.output.toUtf8()).object();
    return root["qpdf"].toArray().at(1).toObject().size();
}

inline void setRotation(const PdfPage& page, int degrees) {
    pdf_page* p = EngineAccess::page(page);
    mu([&] { pdf_dict_put_int(muContext(), p->obj, PDF_NAME(Rotate), degrees); });
}

// A file of `pages` empty pages made by the engine, then opened from it into
// `engine`. `edit` may change the new document before it is written again.
inline void makeOpened(pdfEngine& engine, const QString& file, int pages = 1,
                       const std::function<void(pdfEngine&)>& edit = {}) {
    {
        pdfEngine maker;
        maker.newPdf(file);
        for (int i = 1; i < pages; ++i)
            maker.insertPage(i);
        if (edit)
            edit(maker);
        if (pages > 1 || edit)
            maker.savePdfAs(file);
    }
    engine.openPdf(file);
}

// An edit for makeOpened(): the first page turned by `degrees`; none for 0.
inline std::function<void(pdfEngine&)> rotateFirstPage(int degrees) {
    if (!degrees)
        return {};
    return [degrees](pdfEngine& maker) { setRotation(maker.getPage(0), degrees); };
}

// A FreeText annotation with the text and a red background, written through
// the engine's MuPDF layer as the annotation code does.
inline AnnotRef addFreeText(const PdfPage& page, const QString& text,
                            const QRectF& rect = QRectF(72, 72, 200, 60)) {
    MuHandle<pdf_annot> annot = EngineAccess::createAnnot(page, PDF_ANNOT_FREE_TEXT);
    const QByteArray utf8 = text.toUtf8();
    const fz_rect r = fz_make_rect(float(rect.left()), float(rect.top()), float(rect.right()),
                                   float(rect.bottom()));
    mu([&] {
        fz_context* ctx = muContext();
        const float red[3] = {1, 0, 0};
        pdf_set_annot_rect(ctx, annot.get(), r);
        pdf_set_annot_contents(ctx, annot.get(), utf8.constData());
        pdf_set_annot_color(ctx, annot.get(), 3, red);
        pdf_update_annot(ctx, annot.get());
    });
    return EngineAccess::refFor(page, annot.get());
}

// The /Contents of an annotation as MuPDF reads it, or a null string.
inline QString annotText(const AnnotRef& ref) {
    MuHandle<pdf_annot> a = EngineAccess::annot(ref);
    if (!a)
        return QString();
    const char* text = mu([&] { return pdf_annot_contents(muContext(), a.get()); });
    return QString::fromUtf8(text);
}

// Runs `body` with the file permissions in force: as root, in a child
// process that gave up its privileges (root writes into read-only folders).
// Returns the body's result.
inline int runUnprivileged(const std::function<int()>& body) {
    if (::geteuid() != 0)
        return body();
    std::cout.flush();
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        int code = 90;
        if (::setgid(65534) == 0 && ::setuid(65534) == 0)
            code = body();
        std::cout.flush();
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace fixtures
