#pragma once
// The Stations tab: the area tree (tvAreaList), the inverter list (lvInverterList), the
// status display (tvStatus) with the inverter operation buttons under it, and the area and
// inverter editing tools that the window puts into the Stations header strip.
//
// The page shows the station registry and the link state it is attached to; the editing
// goes through StationEditor and the operations through InverterOperations. Until
// attach() runs every routine does nothing.

#include "store/station_editor.h"

#include <QColor>
#include <QWidget>

class AlarmBoard;
class AlarmListPanel;
class InverterListModel;
class InverterListView;
class InverterOperations;
class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class StationRegistry;
class UserPrompt;
struct PollSession;
struct StationModel;

struct StationsContext {
    StationModel *model = nullptr;
    PollSession *session = nullptr;
    StationRegistry *registry = nullptr;
    StationEditor *editor = nullptr;
    InverterOperations *operations = nullptr;
    UserPrompt *prompt = nullptr;
    const AlarmBoard *alarms = nullptr;  // plant health's open alarms (icon marks, status lines)
};

class StationsPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int StatusNodeCount = 23;
    // DPNAME holds at most this many characters.
    static constexpr int AreaNameLength = 20;
    // Field colours: white while being edited, pale blue when read-only or not focused.
    static QColor EditColour() { return QColor(0xFF, 0xFF, 0xFF); }
    static QColor IdleColour() { return QColor(0xEA, 0xF1, 0xFB); }

    explicit StationsPage(QWidget *parent = nullptr);
    ~StationsPage() override;

    void attach(const StationsContext &context);
    // Plant health: the open alarms (icon marks, status lines) and the alarm list's store.
    void attachAlarms(AlarmBoard *alarms, class StoreThread *store, const class Clock *clock, class LogSink *log);
    // The editing tools of the Stations header strip; the window places them.
    QWidget *headerTools() const { return m_header; }

    // Rebuild tree and list from the registry (root selected, bare IDs, nothing selected).
    void BuildStationViews();
    // Refill the list for the selected tree node.
    void FillInverterList();
    // Caption and picture of one inverter's item; nothing when it is not shown.
    void RefreshInverterItem(const QString &id);
    // The sixteen status lines, then the dashboard.
    void RefreshStatusDisplay();
    // The page's captions in the current language, the tree root, the status group titles,
    // then the status lines.
    void applyLanguage();
    // Start of the first show: a rebuild may run.
    void clearRebuildFlag() { m_rebuilding = false; }

    int AreaEditMode = 0;  // 0 none, 1 new areas, 2 the selected area
    // The selected area-tree node: 0 the root (also when none is selected).
    int selectedNode() const;
    // The registry slot behind a list row for the selected node, 0 for none.
    int slotOfRow(int row) const;
    InverterListModel *listModel() const { return m_listModel; }
    // The alarm list under the inverter list.
    AlarmListPanel *alarmList() const { return m_alarmList; }
    // A status node by its absolute index (groups and lines counted together).
    QTreeWidgetItem *statusItem(int node) const { return node >= 0 && node < StatusNodeCount ? m_status[node] : nullptr; }
    // Too low for every status line in one column, the status display flows into two:
    // the station, area, inverter and state on the left (tvStatus), the readings on the right
    // (tvStatus2).
    bool statusInTwoColumns() const { return m_statusTwoColumns; }

    // Controls by their described names.
    QTreeWidget *tvAreaList;
    InverterListView *lvInverterList;
    QTreeWidget *tvStatus;
    QTreeWidget *tvStatus2;
    QFrame *Panel19;
    QLabel *lblAreaList, *lblInverterList, *lblStatusData, *lblStatusData8;
    QPushButton *btnGetInverterStatus, *btnInverterOn, *btnInverterOff, *btnInverterReboot,
        *btnGetInverterFirmwareVer, *btnSetInverterGrade;
    QMenu *PopupMenuGrade;
    QMenu *PopupMenuArea;
    QAction *menuNewArea, *menuEditArea, *menuDeleteArea;
    QMenu *PopupMenuInverter;
    QAction *menuGetInverterStatus, *menuInverterOn, *menuInverterOff, *menuInverterReboot, *MenuItem3,
        *menuNewInverter, *menuDeleteInverter;
    // Header.
    QLabel *lblTabHeaderCaption4, *lblTabHeaderCaption5, *lblTabHeaderCaption6, *lblTabHeaderCaption7,
        *lblTabHeaderCaption8, *lblTabHeaderCaption9, *lblTabHeaderCaption10;
    QLineEdit *edtAreaName, *edtAreaID, *edtInverterID;
    QToolButton *btnNewArea, *btnEditArea, *btnDeleteArea, *btnSaveArea, *btnCancelArea, *btnNewInverter,
        *btnSaveInverter, *btnDeleteInverter;

    // After a failed start: every button and menu item that registers, renames or deletes
    // stays disabled.
    void lockEditing();
    bool editingLocked() const { return m_editingLocked; }

public slots:
    // Plant health's open alarms changed: the icon marks and the status display's alarm lines.
    void alarmsChanged();
    // The alarm list in view with the focus (the Overviews card, a notification).
    void showAlarmList();
    // LinkEvents::inverterChanged: the item of the inverter in this registry slot.
    void inverterChanged(int slot);
    // LinkEvents::inverterListBulkUpdate: hold the list's drawing during the animation step.
    void setListBulkUpdate(bool begin);

    void tvAreaListSelectionChanged();
    void lvInverterListSelectItem();
    void lvInverterListMouseDown(Qt::MouseButton button, const QPoint &globalPos);
    void lvInverterListDblClick();
    void Panel19Resize();

    void btnNewAreaClick();
    void btnEditAreaClick();
    void btnDeleteAreaClick();
    void btnSaveAreaClick();
    void btnCancelAreaClick();
    void btnNewInverterClick();
    void btnSaveInverterClick();
    void btnDeleteInverterClick();

    // The operations on the selected inverter; a refusal is shown in a message box.
    void btnGetInverterStatusClick();
    void btnInverterOnClick();
    void btnInverterOffClick();
    void btnInverterRebootClick();
    void btnGetInverterFirmwareVerClick();
    // A power-grade menu item; caption is its text such as "55%".
    void mnuPowerGrade1(const QString &caption);

signals:
    // The status display has been rewritten; the dashboard follows.
    void dashboardRefreshRequested();
    // An inverter's deletion is stored.
    void inverterDeleted(const QString &id);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildColumns();
    void buildOperations();
    void buildMenus();
    void buildHeader();
    QString rootText() const;
    QString captionOf(int slot) const;
    int iconOf(int slot, int busy) const;
    bool alarmOf(int slot) const;
    void buildAlarmLines();
    void layOutStatus();
    // Every status line readable whole: the readings' column as wide as its lines need, and a
    // line too long for its column broken into lines that fit (after its label, or at a slash or
    // dash of a long value, where it can).
    void fitStatusLines();
    int statusWidthNeeded(QTreeWidget *tree) const;
    void refreshAlarmLines(int slot);
    void setStatusLine(int node, int text, const QString &value = QString());
    void setAreaFieldsEditable(bool editable);
    void colourField(QLineEdit *field, bool editing);
    void showRefusal(int field, const QString &message, const QString &caption);
    // What an edit's first answer asks of the page: a refusal shown, or a wait for the write.
    void afterEdit(const StationEditor::Result &r);
    // A deletion's check: its refusal shown, or its question asked; true on the user's yes.
    bool confirmDelete(const StationEditor::Result &check);
    void writeFinished();
    // An edit's outcome for the page: dropped when the page is gone before the store answers.
    template <typename F>
    StationEditor::Done whileShown(F f);
    // The editing tools, off while a write is on its way and back as they were after it.
    void setToolsWaiting(bool waiting);
    void selectNode(int k);
    QString selectedInverter() const;

    StationsContext m_ctx;
    InverterListModel *m_listModel;
    QWidget *m_header;
    QTreeWidgetItem *m_status[StatusNodeCount] = {};
    QTreeWidgetItem *m_alarmGroup = nullptr;  // after the fixed nodes; shown while the selection has alarms
    bool m_statusTwoColumns = false;
    AlarmListPanel *m_alarmList = nullptr;
    bool m_editingLocked = false;
    QList<QObject *> m_toolsOffForWrite;  // the tools that were on when the write was sent
    bool m_rebuilding = false;
    bool m_statusBusy = false;
    bool m_itemBusy = false;
};
