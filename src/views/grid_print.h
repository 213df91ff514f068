#pragma once
// The history grid on paper: a title, the whole grid scaled to the page width and split
// over as many pages as it needs (the two header rows repeated on each), page numbers in
// the footer. Draws on any QPrinter: the print preview's, a real printer's or a PDF file.

#include <QString>

class HistoryGridModel;
class QFont;
class QPrinter;

// Returns the number of pages printed (0 when the printer could not be opened).
int PrintHistoryGrid(QPrinter &printer, const HistoryGridModel &model, const QString &title, const QFont &font);
