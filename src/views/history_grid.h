#pragma once
// grdDetailData: the history grid's view. The two header rows and the two label columns
// stay in place while the rest scrolls: three views over the same model sit in the main
// view's margins (header rows, label columns and their corner), each with the model's
// merged cells.

#include <QTableView>

class HistoryGridModel;
class QMouseEvent;

class HistoryGrid : public QTableView {
    Q_OBJECT
public:
    static constexpr int DefaultColWidth = 25;
    static constexpr int MinColWidth = 25;
    static constexpr int DefaultRowHeight = 20;

    explicit HistoryGrid(HistoryGridModel *model, QWidget *parent = nullptr);

    HistoryGridModel *gridModel() const { return m_model; }

    // After a fill: merged cells, hidden parts of the four views, row heights.
    void applyLayout();
    // Fits columns [from, to] to the widest text they hold (the fixed cells included; a
    // title merged over several columns does not widen any one of them).
    void fitColumns(int from, int to);
    void fitAllColumns() { fitColumns(0, -1); }
    // The first row and column in sight, in the body and the fixed parts alike.
    void scrollToStart();
    // The width a column needs for its texts in font.
    static int fittedWidth(const HistoryGridModel &model, int col, const QFont &font);

    // The fixed parts, for tests and screenshots.
    QTableView *topView() const { return m_top; }
    QTableView *leftView() const { return m_left; }
    QTableView *cornerView() const { return m_corner; }

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    QTableView *makePart(const QString &name);
    void placeParts();
    void setColumnWidthAll(int col, int width);
    // The column whose right edge lies within a few pixels of x in the part, or -1.
    int columnEdgeAt(const QTableView *part, int x);
    // Dragging a column's edge in the header rows; true when the event was used for it.
    bool resizeByMouse(QTableView *part, QMouseEvent *m);

    HistoryGridModel *m_model;
    QTableView *m_top, *m_left, *m_corner;
    int m_resizeColumn = -1, m_resizeFromX = 0, m_resizeFromWidth = 0;
};
