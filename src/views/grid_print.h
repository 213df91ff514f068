#pragma once
// The history grid on paper: a title, the whole grid scaled to the page width and split
// over as many pages as it needs (the two header rows repeated on each), page numbers in
// the footer. Draws on any QPrinter: the print preview's, a real printer's or a PDF file.

#include <QString>

class HistoryGridModel;
class QFont;
class QPrinter;

// The defaults for the grid: A4, landscape when the grid is wider than tall or would print
// below 7 pt on a portrait page, margins of at least 10 mm (or the printer's own minimum
// when that is more).
void SetUpGridPrinter(QPrinter &printer, const HistoryGridModel &model, const QFont &font);

// Returns the number of pages printed (0 when the printer could not be opened).
int PrintHistoryGrid(QPrinter &printer, const HistoryGridModel &model, const QString &title, const QFont &font);
