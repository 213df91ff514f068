/*
 * Shows the history grid with frozen panes, using four views on one model. The grid view itself
 * shows the body cells. Three child views show the header rows (top), the label columns (left) and
 * their crossing (corner), and each hides the rows and columns that are not its own. applyLayout
 * spreads visibility and spans over the views on every model reset and fits the columns.
 * placeParts reserves viewport margins for the child views and positions them, while the
 * scroll-bar connections and scrollContentsBy keep them aligned with the body. An event filter on
 * the child views' viewports sends wheel turns to the body and lets a drag at a column edge in the
 * top or corner view resize that column in all four.
 */
#include "views/history_grid.h"

#include "views/history_grid_model.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <cstdlib>

namespace {

// All four views share this style, so the fixed parts look like the body.
const QString GridStyle = QStringLiteral(
    "QTableView{gridline-color:#D0E2F7; background:#FFFFFF; border:none;"
    " selection-background-color:#CFE3FA; selection-color:#0C2350;}");

// Pixels either side of a column's right edge where a press resizes the column.
constexpr int ResizeGrip = 3;

// The period's title merged over many columns reads from the visible left edge of its span,
// not from the span's middle, which a narrow grid cuts off or scrolls out of sight.
class TitleDelegate : public QStyledItemDelegate {
public:
    // The delegate is installed on the top part only, where the period title's span lies.
    TitleDelegate(const HistoryGridModel *model, QObject *parent) : QStyledItemDelegate(parent), m_model(model) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const HistoryGridModel::Span *span = m_model->spanAt(index.row(), index.column());
        // Cells that are not spans at least two columns wide paint as usual.
        if (!span || span->cols < 2) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        painter->fillRect(option.rect, index.data(Qt::BackgroundRole).value<QBrush>());
        // Clipping the span to the painter's viewport makes the text start at the visible left
        // edge. For example, a span from x = -300 to 500 in a 400 px viewport draws its text from
        // x = 4.
        const QRect visible = option.rect.intersected(painter->viewport());
        painter->save();
        painter->setPen(index.data(Qt::ForegroundRole).value<QBrush>().color());
        painter->setFont(option.font);
        painter->drawText(visible.adjusted(4, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter, index.data().toString());
        painter->restore();
    }

private:
    const HistoryGridModel *m_model;
};

}  // namespace

HistoryGrid::HistoryGrid(HistoryGridModel *model, QWidget *parent) : QTableView(parent), m_model(model)
{
    setObjectName(QStringLiteral("grdDetailData"));
    // Tab leaves the grid for the next control; the arrow keys move between cells.
    setTabKeyNavigation(false);
    setModel(model);
    setStyleSheet(GridStyle);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    horizontalHeader()->setMinimumSectionSize(MinColWidth);
    horizontalHeader()->setDefaultSectionSize(DefaultColWidth);
    verticalHeader()->setMinimumSectionSize(DefaultRowHeight);
    verticalHeader()->setDefaultSectionSize(DefaultRowHeight);
    // Every view scrolls per pixel, so a value copied between their scroll bars means the same
    // offset in each.
    setHorizontalScrollMode(ScrollPerPixel);
    setVerticalScrollMode(ScrollPerPixel);
    setSelectionMode(ContiguousSelection);
    setSelectionBehavior(SelectItems);
    setEditTriggers(NoEditTriggers);
    setWordWrap(false);
    setFrameShape(QFrame::NoFrame);

    // The parts must exist before applyLayout runs below; makePart relies on m_model, which the
    // initializer list has already set.
    m_corner = makePart(QStringLiteral("grdDetailDataCorner"));
    m_top = makePart(QStringLiteral("grdDetailDataTop"));
    m_top->setItemDelegate(new TitleDelegate(model, m_top));
    m_left = makePart(QStringLiteral("grdDetailDataLeft"));
    // The header rows follow the horizontal scroll, the label columns the vertical one.
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, m_top->horizontalScrollBar(), &QScrollBar::setValue);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, m_left->verticalScrollBar(), &QScrollBar::setValue);
    // A model reset can change the row, column and span counts, so the whole layout is redone.
    connect(model, &QAbstractItemModel::modelReset, this, &HistoryGrid::applyLayout);
    applyLayout();
}

QTableView *HistoryGrid::makePart(const QString &name)
{
    // The part is a child of the grid widget rather than its viewport, so it can sit in the
    // margins that placeParts leaves free.
    auto *v = new QTableView(this);
    v->setObjectName(name);
    v->setModel(m_model);
    v->setStyleSheet(GridStyle);
    v->horizontalHeader()->hide();
    v->verticalHeader()->hide();
    v->horizontalHeader()->setMinimumSectionSize(MinColWidth);
    v->verticalHeader()->setMinimumSectionSize(DefaultRowHeight);
    v->verticalHeader()->setDefaultSectionSize(DefaultRowHeight);
    // A part has no scroll bars of its own; its offsets are copied from the body's.
    v->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    v->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    v->setHorizontalScrollMode(ScrollPerPixel);
    v->setVerticalScrollMode(ScrollPerPixel);
    // Parts take neither selection nor focus, so keyboard navigation and selection stay in the
    // body.
    v->setSelectionMode(NoSelection);
    v->setFocusPolicy(Qt::NoFocus);
    v->setEditTriggers(NoEditTriggers);
    v->setWordWrap(false);
    v->setFrameShape(QFrame::NoFrame);
    // Wheel turns over the fixed parts scroll the grid itself; a press on a column's edge in
    // the header rows resizes the column.
    v->viewport()->installEventFilter(this);
    // Mouse tracking delivers moves with no button held, so the filter can show the split cursor
    // over a column edge.
    v->viewport()->setMouseTracking(true);
    return v;
}

void HistoryGrid::applyLayout()
{
    const int rows = m_model->rowCount(), cols = m_model->columnCount();
    const int fr = HistoryGridModel::FixedRows, fc = HistoryGridModel::FixedCols;
    // Spans are cleared in all four views first, so spans from the previous model do not linger.
    for (QTableView *v : {static_cast<QTableView *>(this), m_top, m_left, m_corner})
        v->clearSpans();
    // Each part shows its own rows and columns; the others are hidden in it.
    for (int r = 0; r < rows; ++r) {
        const bool head = r < fr;
        setRowHidden(r, head);
        m_top->setRowHidden(r, !head);
        m_left->setRowHidden(r, head);
        m_corner->setRowHidden(r, !head);
    }
    for (int c = 0; c < cols; ++c) {
        const bool label = c < fc;
        setColumnHidden(c, label);
        m_top->setColumnHidden(c, label);
        m_left->setColumnHidden(c, !label);
        m_corner->setColumnHidden(c, !label);
    }
    // Each span goes to the view that holds its origin cell, chosen by whether that cell lies in
    // the fixed rows and the fixed columns.
    for (const HistoryGridModel::Span &s : m_model->spans()) {
        QTableView *part;
        if (s.row < fr)
            part = s.col < fc ? m_corner : m_top;
        else
            part = s.col < fc ? m_left : this;
        part->setSpan(s.row, s.col, s.rows, s.cols);
    }
    fitAllColumns();
}

// The width is the widest text plus 10 px, and never less than MinColWidth; for example, a 70 px
// text gives 80. Cells for which inWideSpan holds are skipped.
int HistoryGrid::fittedWidth(const HistoryGridModel &model, int col, const QFont &font)
{
    const QFontMetrics fm(font);
    int w = MinColWidth;
    for (int r = 0; r < model.rowCount(); ++r) {
        if (model.inWideSpan(r, col))
            continue;
        const QString t = model.text(r, col);
        if (!t.isEmpty())
            w = qMax(w, fm.horizontalAdvance(t) + 10);
    }
    return w;
}

// Hidden columns get the width too, so column positions in the top and left parts match the body.
void HistoryGrid::setColumnWidthAll(int col, int width)
{
    for (QTableView *v : {static_cast<QTableView *>(this), m_top, m_left, m_corner})
        v->setColumnWidth(col, width);
}

// A negative or out-of-range to means up to the last column, and from is raised to 0. placeParts
// follows because fixed-column widths move the margins.
void HistoryGrid::fitColumns(int from, int to)
{
    const int cols = m_model->columnCount();
    if (to < 0 || to >= cols)
        to = cols - 1;
    for (int c = qMax(0, from); c <= to; ++c)
        setColumnWidthAll(c, fittedWidth(*m_model, c, font()));
    placeParts();
}

void HistoryGrid::scrollToStart()
{
    // The bars' ranges follow the new model only at the next layout: set the value of each
    // view's own bars, so neither a clamped body nor a header part keeps an old offset.
    updateGeometries();
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    for (QTableView *part : {m_top, m_left, m_corner}) {
        part->horizontalScrollBar()->setValue(0);
        part->verticalScrollBar()->setValue(0);
    }
    viewport()->update();
}

void HistoryGrid::placeParts()
{
    // The margins are the corner's fixed-column widths and the top part's fixed-row heights, each
    // summed only when the model has all of those columns or rows.
    const int fr = HistoryGridModel::FixedRows, fc = HistoryGridModel::FixedCols;
    int leftW = 0, topH = 0;
    if (m_model->columnCount() >= fc)
        for (int c = 0; c < fc; ++c)
            leftW += m_corner->columnWidth(c);
    if (m_model->rowCount() >= fr)
        for (int r = 0; r < fr; ++r)
            topH += m_top->rowHeight(r);
    // The margins shrink the body's viewport. The parts are then placed in the freed strips, in
    // the grid's coordinates, where the viewport geometry is also given.
    setViewportMargins(leftW, topH, 0, 0);
    const QRect vp = viewport()->geometry();
    m_corner->setGeometry(vp.left() - leftW, vp.top() - topH, leftW, topH);
    m_top->setGeometry(vp.left(), vp.top() - topH, vp.width(), topH);
    m_left->setGeometry(vp.left() - leftW, vp.top(), leftW, vp.height());
    // Changing the margins can move the body's scroll values, so the parts take them again.
    m_top->horizontalScrollBar()->setValue(horizontalScrollBar()->value());
    m_left->verticalScrollBar()->setValue(verticalScrollBar()->value());
}

// Returns the first visible column whose right edge lies within ResizeGrip pixels of x, in the
// part's viewport coordinates, or -1 if none does. For example, with an edge at 120, an x of 118
// matches.
int HistoryGrid::columnEdgeAt(const QTableView *part, int x)
{
    for (int c = 0; c < m_model->columnCount(); ++c) {
        if (part->isColumnHidden(c))
            continue;
        const int right = part->columnViewportPosition(c) + part->columnWidth(c);
        if (std::abs(x - right) <= ResizeGrip)
            return c;
    }
    return -1;
}

// A left press on an edge starts a resize, moves with the button held drag it, and the release
// ends it. m_resizeColumn is -1 when no drag is under way, and a true return means the event was
// consumed.
bool HistoryGrid::resizeByMouse(QTableView *part, QMouseEvent *m)
{
    const int x = m->position().toPoint().x();
    switch (m->type()) {
    case QEvent::MouseButtonPress:
        if (m->button() != Qt::LeftButton)
            return false;
        m_resizeColumn = columnEdgeAt(part, x);
        if (m_resizeColumn < 0)
            return false;
        m_resizeFromX = x;
        // All four views hold the same width for a column, so the body's width serves as the
        // starting width.
        m_resizeFromWidth = columnWidth(m_resizeColumn);
        return true;
    case QEvent::MouseMove:
        if (m_resizeColumn >= 0 && (m->buttons() & Qt::LeftButton)) {
            // The new width is the start width plus the mouse's travel. For example, 80 px pressed
            // at 200 and now at 170 gives 50, which is then raised to MinColWidth if lower.
            setColumnWidthAll(m_resizeColumn, qMax(int(MinColWidth), m_resizeFromWidth + x - m_resizeFromX));
            placeParts();
            return true;
        }
        // With no drag under way, only the cursor changes. The move is not consumed, so the part
        // still handles it.
        if (columnEdgeAt(part, x) >= 0)
            part->viewport()->setCursor(Qt::SplitHCursor);
        else
            part->viewport()->unsetCursor();
        return false;
    case QEvent::MouseButtonRelease:
        if (m_resizeColumn < 0)
            return false;
        m_resizeColumn = -1;
        return true;
    default:
        return false;
    }
}

bool HistoryGrid::eventFilter(QObject *watched, QEvent *e)
{
    // A wheel turn over a part is sent to the body's viewport and then consumed, so the whole grid
    // scrolls together.
    if (e->type() == QEvent::Wheel) {
        QCoreApplication::sendEvent(viewport(), e);
        return true;
    }
    if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseMove
        || e->type() == QEvent::MouseButtonRelease) {
        // Only the top and corner parts resize columns; the left part passes its mouse events on.
        for (QTableView *part : {m_top, m_corner})
            if (watched == part->viewport() && resizeByMouse(part, static_cast<QMouseEvent *>(e)))
                return true;
    }
    return QTableView::eventFilter(watched, e);
}

void HistoryGrid::resizeEvent(QResizeEvent *e)
{
    QTableView::resizeEvent(e);
    // A resize changes the body's viewport geometry, so the parts are placed again.
    placeParts();
}

void HistoryGrid::scrollContentsBy(int dx, int dy)
{
    QTableView::scrollContentsBy(dx, dy);
    // The parts are re-aligned on every scroll of the body, whatever caused it.
    m_top->horizontalScrollBar()->setValue(horizontalScrollBar()->value());
    m_left->verticalScrollBar()->setValue(verticalScrollBar()->value());
}
