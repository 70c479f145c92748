#pragma once
// The PDF layouts of a note and of a task: title, time stamp or meta line, then
// the body and sections, on the pages of renderPdfPages.

#include "data/tables/notes.h"
#include "data/tables/tasks.h"

#include <QByteArray>

namespace ketravo {

QByteArray notePdf(const Note& note);
QByteArray taskPdf(const Task& task);

} // namespace ketravo
