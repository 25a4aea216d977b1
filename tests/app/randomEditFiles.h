#pragma once

// The random edit sequences' documents and readers: fixtures written byte by
// byte, and the annotations of a page as qpdf reads them from the saved file
// and as the engine holds them.

#include "randomEditModel.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <array>
#include <vector>

class pdfEngine;

namespace randomEdits {

QByteArray textStream(const QString& text);
// Pages of (width, height, rotation); `annots` are extra objects whose
// numbers the first page's /Annots lists (they follow the pages and their
// contents).
QByteArray fixture(const QList<std::array<int, 3>>& pages, const QList<QByteArray>& annots = {});
QByteArray plainFixture();
// Turned pages: a portrait page shown landscape and a landscape one shown portrait.
QByteArray rotatedFixture();
// Notes another program wrote on the first page.
QByteArray foreignFixture();

// Every page's annotations as qpdf reads them; an error text when it cannot.
std::vector<std::vector<Seen>> fileAnnotations(const QString& path, QString* error);
std::vector<Seen> engineAnnotations(pdfEngine& engine, int page);

} // namespace randomEdits
