/*
 * Prints the history grid in on-screen pixel units scaled to the page width. SetUpGridPrinter
 * picks A4 orientation from the grid's fitted column widths at a 12 px font. PrintHistoryGrid lays
 * out the same widths, works out how many body rows fit on a page, and draws each page. Each page
 * gets a title, the header rows, its share of body rows and a page counter. drawRow draws one
 * row's cells, skipping cells a span covers and stretching a span's origin cell over its whole
 * area.
 */
#include "views/grid_print.h"

#include "views/history_grid.h"
#include "views/history_grid_model.h"

#include <QFont>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QVector>

namespace {

constexpr int TitleHeight = 34;
constexpr int FooterHeight = 22;
constexpr int RowHeight = HistoryGrid::DefaultRowHeight;
// A narrow grid is not blown up beyond the scale of a grid this wide.
constexpr int MinPrintWidth = 760;

const QColor LineColour(0xB4, 0xCB, 0xEA);
const QColor FixedFill(0xEA, 0xF1, 0xFB);
const QColor SumFill(0xF6, 0xF9, 0xFD);

// Holds columnCount plus one edges, so a column's width is x[c + 1] - x[c]; width() gives 0 for an
// empty grid.
struct Layout {
    QVector<int> x;  // left edge of each column, plus the right edge of the last
    int width() const { return x.isEmpty() ? 0 : x.last(); }
};

void drawRow(QPainter &p, const HistoryGridModel &m, const Layout &l, int row, int top)
{
    const int cols = m.columnCount();
    const int lastRow = m.rowCount() - 1, lastCol = cols - 1;
    for (int c = 0; c < cols; ++c) {
        if (m.coveredBySpan(row, c))
            continue;
        int rows = 1, span = 1;
        if (const HistoryGridModel::Span *s = m.spanAt(row, c)) {
            rows = s->rows;
            span = s->cols;
        }
        // A span's origin cell draws the whole merged area. qMin keeps the right-edge index at
        // most cols, the last valid entry of x, when a span reaches past the last column.
        const QRect cell(l.x[c], top, l.x[qMin(c + span, cols)] - l.x[c], rows * RowHeight);
        // Header rows and label columns get the darker fill; the last row and last column of the
        // body get the lighter one.
        const bool fixed = row < HistoryGridModel::FixedRows || c < HistoryGridModel::FixedCols;
        if (fixed)
            p.fillRect(cell, FixedFill);
        else if (row == lastRow || c == lastCol)
            p.fillRect(cell, SumFill);
        p.setPen(LineColour);
        p.drawRect(cell);
        const QString t = m.text(row, c);
        if (t.isEmpty())
            continue;
        // Fixed cells are centred in dark blue, body cells right-aligned in near-black, with 4 px
        // kept clear on both sides.
        p.setPen(fixed ? QColor(0x0C, 0x23, 0x50) : QColor(0x20, 0x20, 0x20));
        p.drawText(cell.adjusted(4, 0, -4, 0), int(Qt::AlignVCenter | (fixed ? Qt::AlignHCenter : Qt::AlignRight)),
                   t);
    }
}

}  // namespace

void SetUpGridPrinter(QPrinter &printer, const HistoryGridModel &model, const QFont &screenFont)
{
    QFont font = screenFont;
    font.setPixelSize(12);
    int width = 0;
    for (int c = 0; c < model.columnCount(); ++c)
        width += HistoryGrid::fittedWidth(model, c, font);
    const int height = TitleHeight + model.rowCount() * RowHeight + FooterHeight;
    // Portrait shrinks a month's 34 columns to about 5 pt; landscape when the grid is wider
    // than tall or portrait would print it below 7 pt.
    constexpr double PortraitMm = 210 - 2 * 10, PxToPt = 72.0 / 25.4;
    // This is the font's printed size in points on a portrait page with 10 mm margins. For
    // example, a 1600 px wide grid gives 12 × 190 / 1600 × 2.835 ≈ 4.0 pt, which is landscape. A
    // 760 px grid gives about 8.5 pt, which stays portrait unless it is wider than tall.
    const double portraitPt = 12.0 * PortraitMm / qMax(width, MinPrintWidth) * PxToPt;
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(width > height || portraitPt < 7 ? QPageLayout::Landscape : QPageLayout::Portrait);
    // Below the printer's minimum the layout keeps the minimum.
    printer.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
}

int PrintHistoryGrid(QPrinter &printer, const HistoryGridModel &model, const QString &title, const QFont &screenFont)
{
    // Sizes in pixels of the grid on screen; the painter's scale maps them onto the page.
    QFont font = screenFont;
    font.setPixelSize(12);
    Layout layout;
    layout.x.append(0);
    for (int c = 0; c < model.columnCount(); ++c)
        layout.x.append(layout.x.last() + HistoryGrid::fittedWidth(model, c, font));

    QPainter p;
    // If the printer cannot be opened, nothing is drawn and 0 pages are reported.
    if (!p.begin(&printer))
        return 0;
    const QRectF page = printer.pageRect(QPrinter::DevicePixel);
    // Narrow grids are treated as MinPrintWidth wide, so they are not enlarged beyond that.
    // pageHeight is the page's height expressed in grid pixels.
    const double scale = page.width() / qMax(layout.width(), MinPrintWidth);
    const int pageHeight = int(page.height() / scale);
    const int bodyRows = model.rowCount() - HistoryGridModel::FixedRows;
    const int headerHeight = HistoryGridModel::FixedRows * RowHeight;
    // These are the body rows left after the title, footer and header rows. The value is at least
    // 1, so a page too short for even one row still advances the loop.
    const int perPage = qMax(1, (pageHeight - TitleHeight - FooterHeight - headerHeight) / RowHeight);
    // This is ceiling division; for example, 31 body rows at 20 per page give 2 pages. It gives
    // one page even when there are no body rows or too few rows for the header.
    const int pages = qMax(1, (bodyRows + perPage - 1) / perPage);

    QFont titleFont = font;
    titleFont.setPixelSize(16);
    titleFont.setBold(true);
    QFont footerFont = font;
    footerFont.setPixelSize(10);
    for (int n = 0; n < pages; ++n) {
        if (n > 0)
            printer.newPage();
        // Saving and restoring per page keeps the scale from compounding on later pages.
        p.save();
        p.scale(scale, scale);
        p.setFont(titleFont);
        p.setPen(QColor(0x0C, 0x23, 0x50));
        p.drawText(QRect(0, 0, qMax(layout.width(), MinPrintWidth), TitleHeight - 8), Qt::AlignLeft | Qt::AlignVCenter,
                   title);
        p.setFont(font);
        int top = TitleHeight;
        // The header rows head every page.
        if (model.rowCount() >= HistoryGridModel::FixedRows) {
            for (int r = 0; r < HistoryGridModel::FixedRows; ++r)
                drawRow(p, model, layout, r, top + r * RowHeight);
            top += headerHeight;
        }
        const int first = HistoryGridModel::FixedRows + n * perPage;
        const int end = qMin(model.rowCount(), first + perPage);
        for (int r = first; r < end; ++r, top += RowHeight)
            drawRow(p, model, layout, r, top);
        p.setFont(footerFont);
        p.setPen(QColor(0x61, 0x61, 0x61));
        // The footer sits at the bottom of the page in grid pixels and reads "page / pages".
        p.drawText(QRect(0, pageHeight - FooterHeight, qMax(layout.width(), MinPrintWidth), FooterHeight),
                   Qt::AlignCenter, QStringLiteral("%1 / %2").arg(n + 1).arg(pages));
        p.restore();
    }
    p.end();
    return pages;
}
