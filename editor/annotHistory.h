#pragma once

#include "pdfAnnot.h"
#include "pdfPage.h"

#include <QMetaType>
#include <QString>
#include <functional>

Q_DECLARE_METATYPE(AnnotRef)

// Undo and redo of the drawing tools, on engine references only: an entry
// never holds a page item, which goes with a page deletion or a reload, and
// never acts on an annotation or page that is gone.
namespace annotHistory {

// A tool's colour from the preferences, or the program's standard colour when
// it cannot be read.
pdfAnnot::Color toolColor(const QString& key);

// Runs a creation; the engine's runtime errors are printed, refused values
// dropped silently. An invalid reference when nothing was created.
AnnotRef created(const std::function<AnnotRef()>& create);

// Records a new annotation: undo deletes it while it is still on its page,
// redo creates it anew with `recreate` (which must not record history).
void recordCreation(const AnnotRef& annot, std::function<AnnotRef()> recreate);

// Deletes an annotation that a tool created; prints one line and changes
// nothing when it is gone (erased, its page deleted, another document).
void deleteCreated(const AnnotRef& annot);

} // namespace annotHistory
