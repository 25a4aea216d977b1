#pragma once

#include "pdfNotes.h"

#include <QString>

// The name of a kind of note as the user reads it (the engine's names are
// the file's own, in English).
QString noteKindLabel(pdfNotes::Kind kind);
