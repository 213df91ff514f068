#pragma once
// The cells of the history grid: text cells with merged ranges, two fixed header rows and
// two fixed label columns. Filled for one period from the store's per-inverter sums; the
// view, the CSV export and the printout all read it.

#include "store/history_queries.h"

#include <QAbstractTableModel>
#include <QStringList>
#include <QVector>

class HistoryGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int FixedRows = 2;
    static constexpr int FixedCols = 2;

    struct Span {
        int row = 0, col = 0, rows = 1, cols = 1;
        bool operator==(const Span &) const = default;
    };

    // The grid's cells for one period, made where the sums are read (on the store thread), so
    // the window's thread only swaps them in.
    struct Table {
        int rows = 0, cols = 0;
        QVector<QStringList> cells;
        QVector<QVector<double>> energy;
        QVector<Span> spans;
        int year = 0, month = 0;
    };
    // The language-dependent header and label cells, taken on the window's thread.
    struct Labels {
        QString no, id, subAmount, total;
        static Labels Current();
    };

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // Lays the grid out for a period (year 0: all years from firstYear to currentYear;
    // month 0: the whole year) and fills it: header and label cells, one cell per summed
    // unit, row sums, column sums and the grand total. sums are ordered by inverter.
    static Table Prepare(int year, int month, const QStringList &inverters,
                         const QVector<HistoryQueries::GridSum> &sums, int firstYear, int currentYear,
                         const Labels &labels);
    void fill(int year, int month, const QStringList &inverters, const QVector<HistoryQueries::GridSum> &sums,
              int firstYear, int currentYear);
    // Shows a prepared table, in one reset.
    void setTable(Table table);
    // The four language-dependent header and label cells ("No.", "ID", "Sub Amount", "Total").
    void setLabelTexts(const QString &no, const QString &id, const QString &subAmount, const QString &total);

    QString text(int row, int col) const;
    // The energy behind a period, sub-amount or total cell, in kWh as summed (0 elsewhere).
    double energy(int row, int col) const;
    void setText(int row, int col, const QString &text);
    const QVector<Span> &spans() const { return m_spans; }
    // True for a cell inside a span that covers more than one column: its text does not
    // widen its own column.
    bool inWideSpan(int row, int col) const;
    // The span that starts at (row, col), if any.
    const Span *spanAt(int row, int col) const;
    // True for a cell hidden under another cell's span.
    bool coveredBySpan(int row, int col) const;

    // The period the grid shows (year 0 all years, month 0 whole year).
    int year() const { return m_year; }
    int month() const { return m_month; }

private:
    static void writeSums(Table &t);

    int m_rows = 0, m_cols = 0;
    QVector<QStringList> m_cells;
    QVector<QVector<double>> m_energy;
    QVector<Span> m_spans;
    int m_year = 0, m_month = 0;
};
