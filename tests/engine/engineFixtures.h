#pragma once

// Fixtures and independent readers for the engine tests.

#include "muLayer.h"
#include "pdfEngine.h"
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
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(120000))
        return {};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromLocal8Bit(p.readAll())};
}

// qpdf --check: 0 is clean, 3 means warnings only.
inline bool qpdfAccepts(const QString& path) {
    return runTool("qpdf", {"--check", path}).exitCode == 0;
}

// Poppler can render every page.
inline bool popplerRenders(const QString& path) {
    QDir dir(QFileInfo(path).absolutePath());
    const QString prefix = dir.filePath(".render-check");
    const ToolResult r = runTool("pdftoppm", {"-r", "20", "-png", path, prefix});
    for (const QString& f : dir.entryList({".render-check*"}, QDir::Files | QDir::Hidden))
        dir.remove(f);
    return r.exitCode == 0 && !r.output.contains("Error");
}

// pdfinfo's "Pages:" and "Page size:" fields.
inline QString pdfinfoField(const QString& path, const QString& field) {
    const ToolResult r = runTool("pdfinfo", {path});
    for (const QString& line : r.output.split('\n'))
        if (line.startsWith(field + ":"))
            return line.mid(field.size() + 1).trimmed();
    return QString();
}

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

inline QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QFile::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QFile::WriteOnly | QFile::Truncate) && f.write(bytes) == bytes.size();
}

// A FreeText annotation with the text and a red background, written through
// the engine's MuPDF layer as the annotation code does.
inline AnnotRef addFreeText(const PdfPage& page, const QString& text,
                            const QRectF& rect = QRectF(72, 72, 200, 60)) {
    pdf_page* p = EngineAccess::page(page);
    MuHandle<pdf_annot> annot(
        mu([&] { return pdf_create_annot(muContext(), p, PDF_ANNOT_FREE_TEXT); }));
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
