/*
 * Holds the history grid as text cells, a matching grid of kWh values and a list of merged ranges,
 * and serves them through the table-model interface. Prepare builds a whole Table for one period
 * without touching the model: it lays out the header spans and one column per day, month or year,
 * places each inverter's sums by trimmed id, then lets writeSums add the row and column totals.
 * setTable swaps that result in under one reset, and fill does both on the calling thread with the
 * current language's labels. The span queries scan the whole span list on each call.
 */
#include "views/history_grid_model.h"

#include "common/conversions.h"
#include "i18n/lang_table.h"
#include "i18n/text_ids.h"

#include <QBrush>
#include <QColor>
#include <QDate>
#include <QFont>
#include <QHash>

int HistoryGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int HistoryGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_cols;
}

QVariant HistoryGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const int r = index.row(), c = index.column();
    // A cell counts as fixed when it lies in either header row or either label column. That choice
    // sets the alignment and colours below.
    const bool fixed = r < FixedRows || c < FixedCols;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return text(r, c);
    case Qt::TextAlignmentRole:
        // Header rows and label columns centred, numbers right-aligned.
        return int(Qt::AlignVCenter | (fixed ? Qt::AlignHCenter : Qt::AlignRight));
    case Qt::BackgroundRole:
        if (fixed)
            return QBrush(QColor(0xEA, 0xF1, 0xFB));
        // The last row holds the totals and the last column the sub amounts, so they get their own
        // tint. A fixed cell in them keeps the fixed colour, because that test comes first.
        if (r == m_rows - 1 || c == m_cols - 1)
            return QBrush(QColor(0xF6, 0xF9, 0xFD));
        return {};
    case Qt::ForegroundRole:
        return QBrush(fixed ? QColor(0x0C, 0x23, 0x50) : QColor(0x20, 0x20, 0x20));
    default:
        return {};
    }
}

QString HistoryGridModel::text(int row, int col) const
{
    // Coordinates outside the grid give an empty string rather than indexing m_cells.
    if (row < 0 || row >= m_rows || col < 0 || col >= m_cols)
        return {};
    return m_cells[row][col];
}

void HistoryGridModel::setText(int row, int col, const QString &text)
{
    // Coordinates outside the grid are ignored without a signal. A valid write emits dataChanged
    // for that one cell and DisplayRole only.
    if (row < 0 || row >= m_rows || col < 0 || col >= m_cols)
        return;
    m_cells[row][col] = text;
    const QModelIndex i = index(row, col);
    emit dataChanged(i, i, {Qt::DisplayRole});
}

bool HistoryGridModel::inWideSpan(int row, int col) const
{
    // Only spans wider than one column count. The two-row spans of the label columns and year
    // titles still let their cells widen a column, while a month or year title spread over all
    // period columns does not.
    for (const Span &s : m_spans)
        if (s.cols > 1 && row >= s.row && row < s.row + s.rows && col >= s.col && col < s.col + s.cols)
            return true;
    return false;
}

const HistoryGridModel::Span *HistoryGridModel::spanAt(int row, int col) const
{
    // Matches only a span's top-left cell. The pointer goes into m_spans, which setTable replaces.
    for (const Span &s : m_spans)
        if (s.row == row && s.col == col)
            return &s;
    return nullptr;
}

bool HistoryGridModel::coveredBySpan(int row, int col) const
{
    // A span's anchor cell is excluded. For the span {0, 2, 1, 12}, cell (0, 2) is not covered,
    // but (0, 3) through (0, 13) are.
    for (const Span &s : m_spans)
        if (row >= s.row && row < s.row + s.rows && col >= s.col && col < s.col + s.cols
            && !(row == s.row && col == s.col))
            return true;
    return false;
}

void HistoryGridModel::setLabelTexts(const QString &no, const QString &id, const QString &subAmount,
                                     const QString &total)
{
    // A grid from Prepare always has at least three rows and three columns, so this only skips a
    // model that has not been filled.
    if (m_rows < 3 || m_cols < 3)
        return;
    setText(0, 0, no);
    setText(0, 1, id);
    // These are the same positions Prepare writes the labels to: the sub amount title in the last
    // column, the total label at the start of the last row.
    setText(0, m_cols - 1, subAmount);
    setText(m_rows - 1, 0, total);
}

HistoryGridModel::Labels HistoryGridModel::Labels::Current()
{
    // LangText is read on the calling thread, which is why Labels are taken separately from
    // Prepare.
    return {LangText(Txt::GridNo), LangText(Txt::IdCaption), LangText(Txt::GridSubAmount), LangText(Txt::GridTotal)};
}

void HistoryGridModel::fill(int year, int month, const QStringList &inverters,
                            const QVector<HistoryQueries::GridSum> &sums, int firstYear, int currentYear)
{
    setTable(Prepare(year, month, inverters, sums, firstYear, currentYear, Labels::Current()));
}

void HistoryGridModel::setTable(Table table)
{
    // One reset covers all of it because rows, columns, cells and spans change together. Views
    // must read spans() again afterwards.
    beginResetModel();
    m_rows = table.rows;
    m_cols = table.cols;
    m_cells = std::move(table.cells);
    m_energy = std::move(table.energy);
    m_spans = std::move(table.spans);
    m_year = table.year;
    m_month = table.month;
    endResetModel();
}

HistoryGridModel::Table HistoryGridModel::Prepare(int year, int month, const QStringList &inverters,
                                                  const QVector<HistoryQueries::GridSum> &sums, int firstYear,
                                                  int currentYear, const Labels &labels)
{
    Table t;
    t.year = year;
    t.month = month;
    // Year 0 selects all years. Month 0 with a year selects the whole year. Anything else is one
    // month.
    const bool allYears = year == 0;
    const bool wholeYear = !allYears && month == 0;
    // Without a positive first year, the all-years layout starts at a fixed year.
    if (allYears && firstYear <= 0)
        firstYear = 2018;
    // For example, all years from 2020 to 2024 give 5 units, and February 2024 gives 29. A
    // currentYear before firstYear gives 0 period columns.
    int units;
    if (allYears)
        units = qMax(0, currentYear - firstYear + 1);
    else if (wholeYear)
        units = 12;
    else
        units = QDate(year, month, 1).daysInMonth();

    // Two header rows and a total row surround the inverters. Two label columns come before the
    // units and the sub amount column after them. For example, 4 inverters over a whole year give
    // 7 rows by 15 columns.
    t.rows = int(inverters.size()) + 3;
    t.cols = units + 3;
    t.cells = QVector<QStringList>(t.rows, QStringList(t.cols, QString()));
    t.energy = QVector<QVector<double>>(t.rows, QVector<double>(t.cols, 0.0));
    const int last = t.cols - 1;

    // Header rows and labels.
    t.spans.append({0, 0, 2, 1});
    // Span fields are row, col, rows, cols. The No., ID and Sub Amount cells span both header
    // rows, and the Total label spans both label columns of the last row.
    t.spans.append({0, 1, 2, 1});
    t.spans.append({0, last, 2, 1});
    t.spans.append({t.rows - 1, 0, 1, 2});
    if (allYears) {
        for (int k = 0; k < units; ++k) {
            t.cells[0][2 + k] = QString::number(firstYear + k);
            // A year column has no second-level unit, so its title takes both header rows.
            t.spans.append({0, 2 + k, 2, 1});
        }
    } else if (units > 0) {
        // One title spans all period columns in row 0. Row 1 numbers the units 1..units.
        t.spans.append({0, 2, 1, units});
        // A month's title sits in every cell of its span, a year's in the first only.
        const QString title = wholeYear ? QString::number(year)
                                        : QStringLiteral("%1-%2").arg(year).arg(month, 2, 10, QLatin1Char('0'));
        for (int k = 0; k < units; ++k) {
            if (!wholeYear || k == 0)
                t.cells[0][2 + k] = title;
            t.cells[1][2 + k] = QString::number(k + 1);
        }
    }
    t.cells[0][0] = labels.no;
    t.cells[0][1] = labels.id;
    t.cells[0][last] = labels.subAmount;
    t.cells[t.rows - 1][0] = labels.total;

    // Maps trimmed ids to grid rows. With a duplicate id, insert keeps the later row, so its sums
    // land there and the earlier row stays blank.
    QHash<QString, int> rowOf;
    for (int r = 0; r < inverters.size(); ++r) {
        const QString id = inverters[r].trimmed();
        t.cells[FixedRows + r][0] = QString::number(r + 1);
        t.cells[FixedRows + r][1] = id;
        rowOf.insert(id, FixedRows + r);
    }
    for (const HistoryQueries::GridSum &s : sums) {
        // Sums for ids missing from the inverter list are dropped.
        const auto it = rowOf.constFind(s.inverterId.trimmed());
        if (it == rowOf.constEnd())
            continue;
        // The unit is a year in the all-years layout, and a month or day otherwise. Month 3 lands
        // in column 4, and year firstYear + 1 in column 3.
        const int col = allYears ? s.unit - firstYear + 2 : s.unit + 1;
        if (col < 2 || col >= last)
            continue;  // a unit outside the period's columns (a clock set back) has no cell
        // Several sums for the same cell add up. The text is rebuilt from the running total each
        // time, rounded to two decimals.
        t.energy[*it][col] += s.kwh;
        t.cells[*it][col] = FormatNumber(RoundDecimals(2, t.energy[*it][col]));
    }
    writeSums(t);
    return t;
}

void HistoryGridModel::writeSums(Table &t)
{
    const int last = t.cols - 1, totalRow = t.rows - 1;
    // Sub amounts and totals add the energies as summed, and are rounded once for display,
    // so that a total reads as the bar of the same period does. A cell that rounds to "0"
    // shows empty; its energy still counts.
    auto show = [](double kwh) { return RoundDecimals(2, kwh) > 0 ? FormatNumber(RoundDecimals(2, kwh)) : QString(); };
    // For each inverter row, a period cell showing "0" is blanked. The unrounded energies are
    // added into the sub amount column.
    for (int r = FixedRows; r < totalRow; ++r) {
        double sum = 0;
        for (int c = FixedCols; c < last; ++c) {
            if (t.cells[r][c] == QLatin1String("0"))
                t.cells[r][c].clear();
            sum += t.energy[r][c];
        }
        t.energy[r][last] = sum;
        t.cells[r][last] = show(sum);
    }
    // Column sums, the "Sub Amount" column included: its total is the grand total.
    for (int c = FixedCols; c <= last; ++c) {
        double sum = 0;
        for (int r = FixedRows; r < totalRow; ++r)
            sum += t.energy[r][c];
        // The total row keeps the unrounded column sum. Only its text is rounded.
        t.energy[totalRow][c] = sum;
        t.cells[totalRow][c] = show(sum);
    }
}

double HistoryGridModel::energy(int row, int col) const
{
    // Outside the grid this gives 0, as do label and header cells, whose energy stays 0.
    if (row < 0 || row >= m_rows || col < 0 || col >= m_cols)
        return 0;
    return m_energy[row][col];
}
