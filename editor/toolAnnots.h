#pragma once

#include "pdfAnnot.h"
#include "pdfPage.h"

#include <QString>
#include <functional>

// What the drawing tools share when they write annotations.
namespace toolAnnots {

// A tool's colour from the preferences, or the program's standard colour when
// it cannot be read.
pdfAnnot::Color toolColor(const QString& key);

// Creates an annotation and gives it its look with `finish`. The engine's
// runtime errors are printed, refused values dropped silently; an invalid
// reference when nothing was created. A half-made annotation is removed.
AnnotRef created(const std::function<AnnotRef()>& create,
                 const std::function<void(const AnnotRef&)>& finish);

} // namespace toolAnnots
