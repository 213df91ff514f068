#pragma once
// The inverter list behind lvInverterList: one row per shown inverter, holding the caption
// and the picture index the list routines give it. Rows are plain values, so a refill of
// ten thousand inverters is one reset and a reply's refresh is one row's dataChanged.

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <QVector>

class InverterListModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int ImageRole = Qt::UserRole + 1;
    // True while the inverter has an open plant-health alarm: its picture carries a warning mark.
    static constexpr int AlarmRole = Qt::UserRole + 2;

    struct Row {
        QString caption;
        int image = -1;
        bool alarm = false;
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    void setRows(QVector<Row> rows);
    void clear() { setRows({}); }
    void appendRow(const Row &row);
    // False when r is no row.
    bool setRow(int r, const Row &row);
    bool removeRowAt(int r);
    const Row &row(int r) const { return m_rows.at(r); }
    // Only the alarm mark of row r; false when r is no row.
    bool setAlarm(int r, bool alarm);

private:
    QVector<Row> m_rows;
};

// Draws an item as its picture with the caption's one or two lines centred below it.
class InverterItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int CellWidth = 88;
    static constexpr int CellHeight = 78;
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The warning mark drawn beside the lower right corner of an alarmed inverter's picture.
    static void paintAlarmMark(QPainter *painter, const QRectF &box);
};

// The list view: a wrapping grid of equal cells. It reports every mouse press after the
// view has applied it to the selection.
class InverterListView : public QListView {
    Q_OBJECT
public:
    explicit InverterListView(QWidget *parent = nullptr);
    // Shown in the middle of the list while it holds no inverter; empty shows nothing.
    void setEmptyText(const QString &text);
    QString emptyText() const { return m_emptyText; }

signals:
    void mousePressed(Qt::MouseButton button, const QPoint &globalPos);

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void paintEvent(QPaintEvent *e) override;

private:
    QString m_emptyText;
};
