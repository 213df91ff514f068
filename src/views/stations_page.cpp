/*
 * Builds and drives the Stations page: an area tree, an inverter list with its alarm panel, a
 * status display of one or two trees, an operations panel, and an editing header that the window
 * shows elsewhere. The constructor's build steps run in order because each one reaches layouts
 * made before it; attach stores the context and wires the operations only when they are given.
 * Data comes from the StationModel: BuildStationViews fills the tree and the list, a change of
 * area refills the list, and a change of selection sets the session's SelectedInverterID and
 * redraws the status, its alarm lines and, by signal, the dashboard. Busy flags stop nested
 * refreshes.
 */
#include "views/stations_page.h"

#include "common/conversions.h"
#include "common/model_catalogue.h"
#include "common/seams.h"
#include "i18n/lang_table.h"
#include "i18n/state_text.h"
#include "i18n/text_ids.h"
#include "link/inverter_operations.h"
#include "link/poll_session.h"
#include "store/station_editor.h"
#include "store/station_model.h"
#include "store/station_registry.h"
#include "views/alarm_board.h"
#include "views/alarm_list.h"
#include "views/inverter_icon_atlas.h"
#include "views/inverter_list_model.h"
#include "views/page_title.h"
#include "views/station_pictures.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QScrollBar>
#include <QStyle>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <utility>

namespace {

// The group nodes of the status display and their title texts.
constexpr int GroupNodes[] = {0, 3, 6, 9, 12, 16, 20};
// In two columns, the groups from this one on (the readings) stand in the right column.
constexpr int FirstRightGroup = 4;
// The narrowest a status tree may be while the display is split in two; a single tree is held to
// at least 250 pixels instead (see layOutStatus).
constexpr int StatusColumnMinWidth = 172;
// A status line's label ("AC Voltage: ") and value, kept apart so that the readings' column can
// be sized to the widest values its labels take.
constexpr int StatusLabelRole = Qt::UserRole;
// Both roles are read by statusWidthNeeded and fitStatusLines. The item's visible text can differ
// from label + value, because it may be broken into lines.
constexpr int StatusValueRole = Qt::UserRole + 1;

// The widest value a reading commonly takes: the readings' column is sized to these (or to the
// value shown, when wider), so it does not change width with every pass.
QString widestValue(int node)
{
    // The nodes listed are the reading lines filled by RefreshStatusDisplay (13–15 DC, 17–19 AC,
    // 21–22 energy). Any other node returns an empty string, so its width comes from its label and
    // current value alone.
    switch (node) {
    case 13: return QStringLiteral("888.88VDC");
    case 14:
    case 18: return QStringLiteral("88.88Amp");
    case 15:
    case 19: return QStringLiteral("888.88KW");
    case 17: return QStringLiteral("888.88VAC");
    case 21: return QStringLiteral("888.88") + LangText(Txt::UnitKWh);
    case 22: return QStringLiteral("88888.88") + LangText(Txt::UnitKWh);
    default: return QString();
    }
}

int scrollBarRoom(const QTreeWidget *tree)
{
    // The width a vertical scroll bar takes in this tree's style. It is counted whether or not the
    // bar is showing.
    return tree->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, tree->verticalScrollBar());
}

// Text broken into lines of at most `room` pixels, after a '/', '-', '_' or blank where one
// falls in the line, else anywhere.
QString breakToFit(const QString &text, const QFontMetrics &fm, int room)
{
    // Nothing needs breaking when the room is unknown (zero or less) or when the whole text
    // already fits.
    if (room <= 0 || fm.horizontalAdvance(text) <= room)
        return text;
    QStringList lines;
    QString line;
    for (const QChar c : text) {
        // Once the next character would overflow, the line is cut after its last break character;
        // i stops before 0, so a cut never leaves an empty line. Example: the line "AC Voltage: 2"
        // overflows, so it is cut after the blank that follows the colon, and "2" starts the next
        // line.
        if (!line.isEmpty() && fm.horizontalAdvance(line + c) > room) {
            int cut = -1;
            for (int i = line.size() - 1; i > 0 && cut < 0; --i)
                if (QStringLiteral("/-_ ").contains(line.at(i)))
                    cut = i + 1;
            // With no break character, or with one only at the very end, the line is kept whole up
            // to the point of overflow.
            if (cut < 0 || cut >= line.size())
                cut = line.size();
            lines << line.left(cut);
            line = line.mid(cut);
        }
        // The character that overflowed starts or continues the next line, so no character is
        // lost.
        line += c;
    }
    lines << line;
    return lines.join(QLatin1Char('\n'));
}
// The title texts of the seven group nodes, in the same order as GroupNodes.
constexpr int GroupTexts[] = {Txt::GroupStation, Txt::GroupArea,   Txt::GroupInverter,  Txt::GroupStatus,
                              Txt::GroupInput,   Txt::GroupOutput, Txt::GroupGeneration};

QFont pageFont(int px, bool bold = false)
{
    // Starts from the application font so that the family follows the platform, then sets a size
    // in pixels rather than points.
    QFont f = QApplication::font();
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

// %1 is the selector of the widget being styled, so the white box and its border do not fall on
// child widgets of other types.
const QString BoxStyle = QStringLiteral(
    "%1{background:#FFFFFF; border:1px solid #C9D3E0;}");
const QString ButtonStyle = QStringLiteral(
    "QPushButton{background:qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 #FDFEFF, stop:1 #E4ECF6);"
    " border:1px solid #A9B4C2; border-radius:3px; color:#0C2350; padding:0 6px;}"
    "QPushButton:hover{background:qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 #FFFFFF, stop:1 #D6E6F8);"
    " border-color:#7FA6D6;}"
    "QPushButton:pressed{background:#C4DCF5;}"
    "QPushButton::menu-indicator{subcontrol-position:right center; right:6px;}");

// All operation buttons share one style sheet; their geometry is set by Panel19Resize rather than
// by a layout.
QPushButton *opButton(const char *name, const char *text, QWidget *parent)
{
    auto *b = new QPushButton(QString::fromLatin1(text), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setStyleSheet(ButtonStyle);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QAction *menuItem(QMenu *menu, const char *name, const QString &caption)
{
    QAction *a = menu->addAction(caption);
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

// The icon holds a coloured Normal picture and a grey Disabled one, so setEnabled on the button
// greys it with no further code.
QToolButton *toolButton(const char *name, StationPictures::Tool tool, const char *hint, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoRaise(true);
    QIcon icon;
    icon.addPixmap(StationPictures::tool(tool, 20, true), QIcon::Normal);
    icon.addPixmap(StationPictures::tool(tool, 20, false), QIcon::Disabled);
    b->setIcon(icon);
    b->setIconSize(QSize(20, 20));
    b->setFixedSize(24, 24);
    b->setToolTip(QString::fromLatin1(hint));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QLabel *headerLabel(const char *name, const char *text, QWidget *parent, bool strong = false)
{
    auto *l = new QLabel(QString::fromLatin1(text), parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setFont(pageFont(12, strong));
    l->setStyleSheet(strong ? QStringLiteral("color:#0C2350;") : QStringLiteral("color:#3A4A60;"));
    return l;
}

// True only for exactly one character from '0' to '9'; digits from other scripts do not count.
bool isDigitKey(const QKeyEvent *k)
{
    const QString t = k->text();
    return t.size() == 1 && t.at(0) >= QLatin1Char('0') && t.at(0) <= QLatin1Char('9');
}

// A key that types a character (as opposed to moving, deleting or a shortcut).
bool typesText(const QKeyEvent *k)
{
    // Chords with Ctrl, Alt or Meta are let through, so copy, paste and other shortcuts still work
    // in a digits-only field.
    if (k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString t = k->text();
    // Keys with no text, or with a control character (Backspace, Tab, arrows), are not typing, so
    // the digit filter leaves them alone.
    return !t.isEmpty() && t.at(0).isPrint();
}

}  // namespace

StationsPage::StationsPage(QWidget *parent) : QWidget(parent), m_listModel(new InverterListModel(this))
{
    setObjectName(QStringLiteral("pnlTabStations"));
    InverterIconAtlas::instance();  // all 216 pictures are drawn once, now
    // The order matters. buildOperations reaches the status column's layout that buildColumns
    // made, and buildMenus attaches the grade menu to a button that buildOperations made.
    buildColumns();
    buildOperations();
    buildMenus();
    buildHeader();
    // The area name and ID fields start out not editable.
    setAreaFieldsEditable(false);
}

StationsPage::~StationsPage() = default;

// Without operations, only the context is stored: the operation buttons and their menu items stay
// unconnected, so clicking them does nothing.
void StationsPage::attach(const StationsContext &context)
{
    m_ctx = context;
    if (!m_ctx.operations)
        return;
    connect(btnGetInverterStatus, &QPushButton::clicked, this, &StationsPage::btnGetInverterStatusClick);
    connect(menuGetInverterStatus, &QAction::triggered, this, &StationsPage::btnGetInverterStatusClick);
    connect(btnInverterOn, &QPushButton::clicked, this, &StationsPage::btnInverterOnClick);
    connect(menuInverterOn, &QAction::triggered, this, &StationsPage::btnInverterOnClick);
    connect(btnInverterOff, &QPushButton::clicked, this, &StationsPage::btnInverterOffClick);
    connect(menuInverterOff, &QAction::triggered, this, &StationsPage::btnInverterOffClick);
    connect(btnInverterReboot, &QPushButton::clicked, this, &StationsPage::btnInverterRebootClick);
    connect(menuInverterReboot, &QAction::triggered, this, &StationsPage::btnInverterRebootClick);
    connect(btnGetInverterFirmwareVer, &QPushButton::clicked, this, &StationsPage::btnGetInverterFirmwareVerClick);
    // findChildren searches recursively, so it also finds the items inside the grade submenus.
    // Submenu entries, separators and actions without text are skipped; each leaf passes its own
    // text to mnuPowerGrade1.
    const auto items = PopupMenuGrade->findChildren<QAction *>();
    for (QAction *a : items) {
        if (a->menu() || a->isSeparator() || a->text().isEmpty())
            continue;
        connect(a, &QAction::triggered, this, [this, a] { mnuPowerGrade1(a->text()); });
    }
}

// --- Construction -------------------------------------------------------------------------

void StationsPage::buildColumns()
{
    // Three columns side by side: the areas, the inverters and the status. Their stretch factors
    // below share the width 2 : 5 : 3.
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 8);
    row->setSpacing(8);

    auto *areaCol = new QVBoxLayout;
    lblAreaList = PageTitle(QStringLiteral("lblAreaList"), QStringLiteral("Area List"), this);
    areaCol->addWidget(lblAreaList);
    tvAreaList = new QTreeWidget(this);
    tvAreaList->setObjectName(QStringLiteral("tvAreaList"));
    tvAreaList->setHeaderHidden(true);
    // A flat list in tree form, with no expand marks and no indent, since areas hold no children.
    tvAreaList->setRootIsDecorated(false);
    tvAreaList->setIndentation(0);
    tvAreaList->setIconSize(QSize(24, 24));
    // A right-click emits customContextMenuRequested, which buildMenus connects to the area menu.
    tvAreaList->setContextMenuPolicy(Qt::CustomContextMenu);
    tvAreaList->setStyleSheet(BoxStyle.arg(QStringLiteral("QTreeWidget"))
                              + QStringLiteral("QTreeWidget::item{padding:3px 2px;}"
                                               "QTreeWidget::item:selected{background:#D6E6F8; color:#0C2350;}"));
    tvAreaList->setMinimumWidth(170);
    areaCol->addWidget(tvAreaList, 1);
    row->addLayout(areaCol, 2);

    auto *listCol = new QVBoxLayout;
    lblInverterList = PageTitle(QStringLiteral("lblInverterList"), QStringLiteral("Inverter List"), this);
    listCol->addWidget(lblInverterList);
    lvInverterList = new InverterListView(this);
    lvInverterList->setObjectName(QStringLiteral("lvInverterList"));
    lvInverterList->setModel(m_listModel);
    lvInverterList->setStyleSheet(BoxStyle.arg(QStringLiteral("QListView")));
    listCol->addWidget(lvInverterList, 1);
    // The alarm list below takes the height its alarms need (a few at most, then it scrolls),
    // one line when there are none; the inverter list has the rest.
    m_alarmList = new AlarmListPanel(this);
    listCol->addWidget(m_alarmList, 0);
    row->addLayout(listCol, 5);

    auto *statusCol = new QVBoxLayout;
    lblStatusData = PageTitle(QStringLiteral("lblStatusData"), QStringLiteral("Status"), this);
    statusCol->addWidget(lblStatusData);
    // Both status trees are built alike. The second one starts hidden and receives groups only
    // when layOutStatus splits the display.
    auto makeStatusTree = [this](const QString &name) {
        auto *tree = new QTreeWidget(this);
        tree->setObjectName(name);
        tree->setHeaderHidden(true);
        tree->setIndentation(14);
        tree->setSelectionMode(QAbstractItemView::NoSelection);
        tree->setFocusPolicy(Qt::NoFocus);
        tree->setStyleSheet(BoxStyle.arg(QStringLiteral("QTreeWidget"))
                            + QStringLiteral("QTreeWidget::item{padding:1px 0;}"));
        return tree;
    };
    tvStatus = makeStatusTree(QStringLiteral("tvStatus"));
    // On its own, the status tree keeps at least 250 pixels; layOutStatus lowers this while the
    // display is split.
    tvStatus->setMinimumWidth(250);
    tvStatus2 = makeStatusTree(QStringLiteral("tvStatus2"));
    tvStatus2->setMinimumWidth(StatusColumnMinWidth);
    tvStatus2->hide();
    // The page watches both trees' resizes: tvStatus decides between one and two columns, and
    // tvStatus2 only reflows its lines.
    tvStatus->installEventFilter(this);
    tvStatus2->installEventFilter(this);
    // m_status is filled in tree order, each group followed by its lines. There are two lines per
    // group, except groups 4 and 5 (counted from 0), which have three. That gives 7 + 16 = 23
    // nodes numbered 0..22, whose group starts match GroupNodes: 0, 3, 6, 9, 12, 16, 20.
    int node = 0;
    QTreeWidgetItem *group = nullptr;
    for (int g = 0; g < 7; ++g) {
        group = new QTreeWidgetItem(tvStatus);
        group->setFont(0, pageFont(12, true));
        group->setForeground(0, QColor(0x0C, 0x23, 0x50));
        group->setBackground(0, QColor(0xF0, 0xF5, 0xFB));
        m_status[node++] = group;
        const int lines = (g == 4 || g == 5) ? 3 : 2;
        for (int l = 0; l < lines; ++l) {
            auto *line = new QTreeWidgetItem(group);
            line->setForeground(0, QColor(0x3A, 0x4A, 0x60));
            m_status[node++] = line;
        }
    }
    for (int g = 0; g < 7; ++g)
        m_status[GroupNodes[g]]->setText(0, LangText(GroupTexts[g]));
    m_status[5]->setHidden(true);  // the DataPlus line is kept but not shown
    // The alarm group is added after the fixed nodes. It is therefore the last top-level item of
    // tvStatus and stays outside m_status.
    buildAlarmLines();
    tvStatus->expandAll();
    auto *statusTrees = new QHBoxLayout;
    statusTrees->setSpacing(6);
    statusTrees->addWidget(tvStatus, 1);
    statusTrees->addWidget(tvStatus2, 1);
    statusCol->addLayout(statusTrees, 1);
    row->addLayout(statusCol, 3);

    // currentItemChanged, not a click, is used, so keyboard moves and the setCurrentItem in
    // BuildStationViews also run the handler.
    connect(tvAreaList, &QTreeWidget::currentItemChanged, this, &StationsPage::tvAreaListSelectionChanged);
    connect(lvInverterList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &StationsPage::lvInverterListSelectItem);
    connect(lvInverterList, &InverterListView::mousePressed, this, &StationsPage::lvInverterListMouseDown);
    connect(lvInverterList, &QAbstractItemView::doubleClicked, this, &StationsPage::lvInverterListDblClick);
}

void StationsPage::buildOperations()
{
    // Reaches the third column's layout through the page's row. This needs buildColumns to have
    // added the area, list and status layouts in that order.
    auto *statusCol = static_cast<QVBoxLayout *>(static_cast<QHBoxLayout *>(layout())->itemAt(2)->layout());
    lblStatusData8 = PageTitle(QStringLiteral("lblStatusData8"), QStringLiteral("Inverter Operations"), this);
    statusCol->addWidget(lblStatusData8);
    Panel19 = new QFrame(this);
    Panel19->setObjectName(QStringLiteral("Panel19"));
    Panel19->setStyleSheet(BoxStyle.arg(QStringLiteral("#Panel19")));
    // Four button rows of 28 pixels, three gaps of 6 and 8 pixels of padding at top and bottom:
    // 112 + 18 + 16 = 146.
    Panel19->setFixedHeight(4 * 28 + 3 * 6 + 16);
    btnGetInverterStatus = opButton("btnGetInverterStatus", "Refresh Inverter Status", Panel19);
    btnInverterOn = opButton("btnInverterOn", "Turn On", Panel19);
    btnInverterOff = opButton("btnInverterOff", "Turn Off", Panel19);
    btnInverterReboot = opButton("btnInverterReboot", "Reboot Inverter", Panel19);
    btnGetInverterFirmwareVer = opButton("btnGetInverterFirmwareVer", "Firmware Ver", Panel19);
    btnSetInverterGrade = opButton("btnSetInverterGrade", "Adjust PowerGrade", Panel19);
    // The buttons are placed by hand in Panel19Resize on each resize of the panel, not by a
    // layout.
    Panel19->installEventFilter(this);
    statusCol->addWidget(Panel19);
}

void StationsPage::buildMenus()
{
    // The power grades: ten groups, 91 %..100 % first, each item a whole percentage.
    PopupMenuGrade = new QMenu(this);
    PopupMenuGrade->setObjectName(QStringLiteral("PopupMenuGrade"));
    const QIcon gradeIcon(StationPictures::grade());
    // The group captions and their items come from InverterOperations; the submenus carry the same
    // grade picture as their items.
    const QStringList groups = InverterOperations::PowerGradeGroups();
    for (int g = 0; g < groups.size(); ++g) {
        QMenu *sub = PopupMenuGrade->addMenu(gradeIcon, groups.at(g));
        sub->setObjectName(QStringLiteral("mnuPowerGradeGroup%1").arg(g));
        for (const QString &item : InverterOperations::PowerGradeItems(g)) {
            QAction *a = sub->addAction(gradeIcon, item);
            // The object name drops the item's last character, so an item text such as 95% gives
            // the name mnuPowerGrade95.
            a->setObjectName(QStringLiteral("mnuPowerGrade%1").arg(item.chopped(1)));
        }
    }
    // The button opens this menu when pressed, so it needs no clicked handler of its own.
    btnSetInverterGrade->setMenu(PopupMenuGrade);

    PopupMenuArea = new QMenu(this);
    PopupMenuArea->setObjectName(QStringLiteral("PopupMenuArea"));
    menuNewArea = menuItem(PopupMenuArea, "menuNewArea", QStringLiteral("New Area(&N)"));
    menuEditArea = menuItem(PopupMenuArea, "menuEditArea", QStringLiteral("Edit Area(&E)"));
    menuDeleteArea = menuItem(PopupMenuArea, "menuDeleteArea", QStringLiteral("Delete Area(&D)"));
    connect(menuNewArea, &QAction::triggered, this, &StationsPage::btnNewAreaClick);
    connect(menuEditArea, &QAction::triggered, this, &StationsPage::btnEditAreaClick);
    connect(menuDeleteArea, &QAction::triggered, this, &StationsPage::btnDeleteAreaClick);
    // For a scroll area the request's position is in viewport coordinates, so it is mapped to the
    // screen from the viewport, not from the tree.
    connect(tvAreaList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenuArea->popup(tvAreaList->viewport()->mapToGlobal(pos)); });

    PopupMenuInverter = new QMenu(this);
    PopupMenuInverter->setObjectName(QStringLiteral("PopupMenuInverter"));
    menuGetInverterStatus = menuItem(PopupMenuInverter, "menuGetInverterStatus", QStringLiteral("Refresh Inverter Status(&R)"));
    menuInverterOn = menuItem(PopupMenuInverter, "menuInverterOn", QStringLiteral("Turn On(&O)"));
    menuInverterOff = menuItem(PopupMenuInverter, "menuInverterOff", QStringLiteral("Turn Off(&F)"));
    menuInverterReboot = menuItem(PopupMenuInverter, "menuInverterReboot", QStringLiteral("Reboot Inverter(&B)"));
    // The separator is enabled and disabled together with the inverter operations in
    // lvInverterListMouseDown.
    MenuItem3 = PopupMenuInverter->addSeparator();
    MenuItem3->setObjectName(QStringLiteral("MenuItem3"));
    menuNewInverter = menuItem(PopupMenuInverter, "menuNewInverter", QStringLiteral("New Inverter(&N)"));
    menuDeleteInverter = menuItem(PopupMenuInverter, "menuDeleteInverter", QStringLiteral("Delete Inverter(&D)"));
    connect(menuNewInverter, &QAction::triggered, this, &StationsPage::btnNewInverterClick);
    connect(menuDeleteInverter, &QAction::triggered, this, &StationsPage::btnDeleteInverterClick);
}

void StationsPage::buildHeader()
{
    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("pnlStationsTools"));
    m_header->hide();  // shown once the window puts it into its header strip
    auto *row = new QHBoxLayout(m_header);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(14);

    // Makes one titled box in the header, with the title and subtitle on top. It returns the box
    // and an empty row for the fields, which the caller fills.
    auto group = [this, row](QLabel *title, QLabel *subtitle) {
        auto *box = new QWidget(m_header);
        auto *col = new QVBoxLayout(box);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(1);
        auto *top = new QHBoxLayout;
        top->setSpacing(6);
        title->setParent(box);
        subtitle->setParent(box);
        top->addWidget(title);
        top->addWidget(subtitle);
        top->addStretch(1);
        col->addLayout(top);
        auto *fields = new QHBoxLayout;
        fields->setSpacing(4);
        col->addLayout(fields);
        row->addWidget(box);
        return std::pair{box, fields};
    };
    auto field = [](const char *name, int width, QWidget *parent) {
        auto *e = new QLineEdit(parent);
        e->setObjectName(QString::fromLatin1(name));
        e->setFixedSize(width, 22);
        return e;
    };

    lblTabHeaderCaption4 = headerLabel("lblTabHeaderCaption4", "Area:", m_header, true);
    lblTabHeaderCaption6 = headerLabel("lblTabHeaderCaption6", "New/Edit Area", m_header);
    auto [areaBox, areaFields] = group(lblTabHeaderCaption4, lblTabHeaderCaption6);
    lblTabHeaderCaption7 = headerLabel("lblTabHeaderCaption7", "Name:", areaBox);
    edtAreaName = field("edtAreaName", 130, areaBox);
    edtAreaName->setMaxLength(AreaNameLength);  // the column's length, in characters
    lblTabHeaderCaption8 = headerLabel("lblTabHeaderCaption8", "DPID:", areaBox);
    edtAreaID = field("edtAreaID", 50, areaBox);
    // The DPID takes at most four characters, and eventFilter drops typed non-digits, so at most
    // four digits can be typed.
    edtAreaID->setMaxLength(4);
    btnNewArea = toolButton("btnNewArea", StationPictures::Tool::New, "New Area", areaBox);
    btnEditArea = toolButton("btnEditArea", StationPictures::Tool::Edit, "Edit Area", areaBox);
    btnDeleteArea = toolButton("btnDeleteArea", StationPictures::Tool::Delete, "Delete Area", areaBox);
    btnSaveArea = toolButton("btnSaveArea", StationPictures::Tool::Save, "Save Area", areaBox);
    btnCancelArea = toolButton("btnCancelArea", StationPictures::Tool::Cancel, "Cancel", areaBox);
    areaFields->addWidget(lblTabHeaderCaption7);
    areaFields->addWidget(edtAreaName);
    areaFields->addSpacing(4);
    areaFields->addWidget(lblTabHeaderCaption8);
    areaFields->addWidget(edtAreaID);
    areaFields->addSpacing(4);
    for (QToolButton *b : {btnNewArea, btnEditArea, btnDeleteArea, btnSaveArea, btnCancelArea})
        areaFields->addWidget(b);

    auto *rule = new QFrame(m_header);
    rule->setFrameShape(QFrame::VLine);
    rule->setStyleSheet(QStringLiteral("color:#C9D3E0;"));
    row->addWidget(rule);

    lblTabHeaderCaption5 = headerLabel("lblTabHeaderCaption5", "Inverter:", m_header, true);
    lblTabHeaderCaption9 = headerLabel("lblTabHeaderCaption9", "New Inverter", m_header);
    auto [inverterBox, inverterFields] = group(lblTabHeaderCaption5, lblTabHeaderCaption9);
    lblTabHeaderCaption10 = headerLabel("lblTabHeaderCaption10", "Inv.ID:", inverterBox);
    edtInverterID = field("edtInverterID", 84, inverterBox);
    // An inverter ID takes at most eight characters, and only digits can be typed into it.
    edtInverterID->setMaxLength(8);
    btnNewInverter = toolButton("btnNewInverter", StationPictures::Tool::New, "New Inverter", inverterBox);
    btnSaveInverter = toolButton("btnSaveInverter", StationPictures::Tool::Save, "Save Inverter", inverterBox);
    btnDeleteInverter = toolButton("btnDeleteInverter", StationPictures::Tool::Delete, "Delete Inverter", inverterBox);
    inverterFields->addWidget(lblTabHeaderCaption10);
    inverterFields->addWidget(edtInverterID);
    inverterFields->addSpacing(4);
    for (QToolButton *b : {btnNewInverter, btnSaveInverter, btnDeleteInverter})
        inverterFields->addWidget(b);

    // All three fields get focus colouring and key handling through eventFilter; colourField(e,
    // false) gives them the unfocused look from the start.
    for (QLineEdit *e : {edtAreaName, edtAreaID, edtInverterID}) {
        e->installEventFilter(this);
        colourField(e, false);
    }
    connect(btnNewArea, &QToolButton::clicked, this, &StationsPage::btnNewAreaClick);
    connect(btnEditArea, &QToolButton::clicked, this, &StationsPage::btnEditAreaClick);
    connect(btnDeleteArea, &QToolButton::clicked, this, &StationsPage::btnDeleteAreaClick);
    connect(btnSaveArea, &QToolButton::clicked, this, &StationsPage::btnSaveAreaClick);
    connect(btnCancelArea, &QToolButton::clicked, this, &StationsPage::btnCancelAreaClick);
    connect(btnNewInverter, &QToolButton::clicked, this, &StationsPage::btnNewInverterClick);
    connect(btnSaveInverter, &QToolButton::clicked, this, &StationsPage::btnSaveInverterClick);
    connect(btnDeleteInverter, &QToolButton::clicked, this, &StationsPage::btnDeleteInverterClick);
}

// --- Language -----------------------------------------------------------------------------

void StationsPage::applyLanguage()
{
    // Menus, buttons and captions come from the window's text table. The firmware button is
    // not among its listed captions, but an English caption in a Chinese window reads as
    // unfinished; the table has the text.
    btnGetInverterFirmwareVer->setText(LangText(Txt::FirmwareVersion));

    // The root's caption depends on whether any area is defined, so it is worked out again rather
    // than taken straight from the table.
    if (tvAreaList->topLevelItemCount() > 0)
        tvAreaList->topLevelItem(0)->setText(0, rootText());
    for (int g = 0; g < 7; ++g)
        m_status[GroupNodes[g]]->setText(0, LangText(GroupTexts[g]));
    m_alarmGroup->setText(0, LangText(Txt::StatusAlarm));
    m_alarmList->applyLanguage();
    // Status labels are looked up with LangText on each refresh, and setStatusLine rewrites any
    // line whose label changed, so this redraws them in the new language.
    RefreshStatusDisplay();
}

QString StationsPage::rootText() const
{
    // Scans areas 1..MaxAreas and stops at the first one with a non-blank DataPlusID. Without a
    // model, the default root text is used.
    bool anyArea = false;
    if (m_ctx.model)
        for (int k = 1; k <= StationModel::MaxAreas && !anyArea; ++k)
            anyArea = !m_ctx.model->Areas[k].DataPlusID.trimmed().isEmpty();
    return LangText(anyArea ? Txt::AreaRootAll : Txt::AreaRootDefault);
}

// --- The three views ----------------------------------------------------------------------

int StationsPage::selectedNode() const
{
    // The index of the current top-level item: 0 is the root (all inverters), and k > 0 is
    // Areas[k]. No current item counts as the root, and qMax turns the -1 of an item that is not
    // top-level into 0.
    QTreeWidgetItem *item = tvAreaList->currentItem();
    return item ? qMax(0, tvAreaList->indexOfTopLevelItem(item)) : 0;
}

int StationsPage::slotOfRow(int row) const
{
    // Maps a list row to an inverter slot (1-based), or to 0 when there is none. At the root, row
    // r is slot r + 1. In an area, row r is the r-th inverter (from 0) with a non-blank ID whose
    // trimmed DataPlusID equals the area's, so row 1 is the second such inverter.
    if (!m_ctx.model || row < 0)
        return 0;
    const StationModel &m = *m_ctx.model;
    const int k = selectedNode();
    if (k == 0)
        return row + 1 <= m.InverterCount ? row + 1 : 0;
    const QString area = m.Areas[k].DataPlusID.trimmed();
    int seen = 0;
    for (int s = 1; s <= m.InverterCount; ++s) {
        if (m.Inverters[s].InverterID.trimmed().isEmpty() || m.Inverters[s].DataPlusID.trimmed() != area)
            continue;
        if (seen++ == row)
            return s;
    }
    return 0;
}

QString StationsPage::captionOf(int slot) const
{
    // Takes a model; every caller checks m_ctx.model first.
    const InverterEntry &e = m_ctx.model->Inverters[slot];
    // Only inverters in state 0 show their power after the ID; any other state shows the ID alone.
    if (e.State != 0)
        return e.InverterID;
    // AcPower is held multiplied by 10000, so 1234567 becomes 123.4567 before ScalePower and the
    // unit text are applied.
    const double p = double(e.AcPower) / 10000.0;
    return e.InverterID + QLatin1Char('\r') + FormatNumber(RoundDecimals(2, ScalePower(p))) + PowerUnitText(p);
}

bool StationsPage::alarmOf(int slot) const
{
    // Without an alarm board, no inverter is marked.
    return m_ctx.alarms && m_ctx.alarms->hasOpen(m_ctx.model->Inverters[slot].InverterID);
}

int StationsPage::iconOf(int slot, int busy) const
{
    const InverterEntry &e = m_ctx.model->Inverters[slot];
    // busy selects the busy variant of the picture; list builds pass 0, and RefreshInverterItem
    // passes the entry's BusyMark.
    return InverterIconIndex(e.InverterID, e.State, busy, e.AcPower);
}

void StationsPage::BuildStationViews()
{
    // m_rebuilding also stops FillInverterList, which the clear and setCurrentItem below set off
    // through the area handler, from running against a half-built list.
    if (!m_ctx.model || m_rebuilding)
        return;
    m_rebuilding = true;
    const StationModel &m = *m_ctx.model;
    tvAreaList->clear();
    m_listModel->clear();

    const QIcon root(StationPictures::rootNode()), area(StationPictures::areaNode());
    QList<QTreeWidgetItem *> nodes;
    nodes << new QTreeWidgetItem(QStringList(rootText()));
    nodes.last()->setIcon(0, root);
    // Areas are taken in order up to the first one with a blank DataPlusID, which keeps tree index
    // k equal to Areas[k] for selectedNode and slotOfRow.
    for (int k = 1; k <= StationModel::MaxAreas; ++k) {
        if (m.Areas[k].DataPlusID.trimmed().isEmpty())
            break;
        nodes << new QTreeWidgetItem(QStringList(m.Areas[k].AreaName + QLatin1Char('[') + m.Areas[k].DataPlusID
                                                 + QLatin1Char(']')));
        nodes.last()->setToolTip(0, nodes.last()->text(0));  // a long name is cut in the tree
        nodes.last()->setIcon(0, area);
    }
    tvAreaList->addTopLevelItems(nodes);
    tvAreaList->setCurrentItem(nodes.first());

    // These rows carry the bare ID as their caption; FillInverterList gives them captionOf's power
    // line.
    QVector<InverterListModel::Row> rows;
    rows.reserve(m.InverterCount);
    for (int s = 1; s <= m.InverterCount; ++s)
        if (!m.Inverters[s].InverterID.trimmed().isEmpty())
            rows.append({m.Inverters[s].InverterID, iconOf(s, 0), alarmOf(s)});
    m_listModel->setRows(std::move(rows));

    // The selection goes with the old list, so the status shows no inverter until one is chosen
    // again.
    m_ctx.session->SelectedInverterID.clear();
    RefreshStatusDisplay();
    m_rebuilding = false;
}

void StationsPage::FillInverterList()
{
    if (!m_ctx.model || m_rebuilding)
        return;
    const StationModel &m = *m_ctx.model;
    const int k = selectedNode();
    // At the root, every inverter with a non-blank ID is listed; in an area, only those whose
    // trimmed DataPlusID matches the area's.
    const QString area = k > 0 ? m.Areas[k].DataPlusID.trimmed() : QString();
    QVector<InverterListModel::Row> rows;
    rows.reserve(m.InverterCount);
    for (int s = 1; s <= m.InverterCount; ++s) {
        const InverterEntry &e = m.Inverters[s];
        if (e.InverterID.trimmed().isEmpty() || (k > 0 && e.DataPlusID.trimmed() != area))
            continue;
        rows.append({captionOf(s), iconOf(s, 0), alarmOf(s)});
    }
    // Painting is paused while all rows are replaced, so the list repaints once.
    lvInverterList->setUpdatesEnabled(false);
    m_listModel->setRows(std::move(rows));
    lvInverterList->setUpdatesEnabled(true);
    m_ctx.session->SelectedInverterID.clear();
    RefreshStatusDisplay();
}

void StationsPage::RefreshInverterItem(const QString &id)
{
    // m_itemBusy keeps a refresh set off from inside this one from re-entering it.
    if (!m_ctx.model || m_itemBusy)
        return;
    m_itemBusy = true;
    const StationModel &m = *m_ctx.model;
    const int s = m_ctx.registry->InverterIndexOf(id);
    if (s > 0) {
        const int k = selectedNode();
        // The row is found straight from the slot at the root (slot s is row s - 1, as in
        // slotOfRow), and from the registry's ordinal within the area otherwise.
        int row = -1;
        if (k == 0)
            row = s - 1;
        else if (m.Inverters[s].DataPlusID == m.Areas[k].DataPlusID)
            row = m_ctx.registry->AreaOrdinalOf(id) - 1;
        // A row that does not exist (another area, or a list not yet refilled) is left alone.
        if (row >= 0)
            m_listModel->setRow(row, {captionOf(s), iconOf(s, m.Inverters[s].BusyMark), alarmOf(s)});
    }
    m_itemBusy = false;
}

void StationsPage::inverterChanged(int slot)
{
    // Slots outside 1..MaxInverters are ignored, and so is every call without a model.
    if (m_ctx.model && slot >= 1 && slot <= StationModel::MaxInverters)
        RefreshInverterItem(m_ctx.model->Inverters[slot].InverterID);
}

void StationsPage::setListBulkUpdate(bool begin)
{
    // true pauses the list's painting and false resumes it, with a repaint.
    lvInverterList->setUpdatesEnabled(!begin);
}

void StationsPage::setStatusLine(int node, int text, const QString &value)
{
    QTreeWidgetItem *item = m_status[node];
    const QString label = LangText(text) + QStringLiteral(": ");
    // Nothing changes when the label and value are the same and the item already has text, so
    // repeated passes do not redraw the tree. A line with empty text, as on its first fill, is
    // always written.
    if (item->data(0, StatusLabelRole).toString() == label && item->data(0, StatusValueRole).toString() == value
        && !item->text(0).isEmpty())
        return;
    item->setData(0, StatusLabelRole, label);
    item->setData(0, StatusValueRole, value);
    item->setToolTip(0, label + value);
    item->setText(0, label + value);  // until fitStatusLines has its column's width
}

// The width a status tree needs for its groups and lines on one line each (the readings at
// their widest usual values).
int StationsPage::statusWidthNeeded(QTreeWidget *tree) const
{
    // The horizontal padding an item gets besides its text: the focus-frame margin plus one on
    // each side, plus two pixels. With a margin of 2 that is 2 * (2 + 1) + 2 = 8.
    const int margin = 2 * (tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1) + 2;
    int widest = 0;
    for (int node = 0; node < StatusNodeCount; ++node) {
        QTreeWidgetItem *item = m_status[node];
        // Lines that belong to the other tree, and hidden ones such as the DataPlus line, do not
        // count.
        if (item->treeWidget() != tree || item->isHidden())
            continue;
        const bool group = !item->parent();
        const QFontMetrics fm(group ? item->font(0) : tree->font());
        const QString label = item->data(0, StatusLabelRole).toString();
        const QString value = item->data(0, StatusValueRole).toString();
        // Groups are measured in their own bold font, with their text as shown. Lines take the
        // wider of their current value and widestValue, so the column grows past its usual width
        // only for an unusual value.
        const int text = group ? fm.horizontalAdvance(item->text(0))
                               : std::max(fm.horizontalAdvance(label + value), fm.horizontalAdvance(label + widestValue(node)));
        // Lines sit one indentation deeper than groups.
        widest = std::max(widest, tree->indentation() * (group ? 1 : 2) + text + margin);
    }
    // Adds the frame on both sides and a scroll bar's room, whether or not the bar shows.
    return widest + 2 * tree->frameWidth() + scrollBarRoom(tree);
}

void StationsPage::fitStatusLines()
{
    // Only the right tree's minimum width follows the content; the left one keeps the minimum that
    // layOutStatus set.
    if (m_statusTwoColumns) {
        const int need = std::max(StatusColumnMinWidth, statusWidthNeeded(tvStatus2));
        if (tvStatus2->minimumWidth() != need)
            tvStatus2->setMinimumWidth(need);
    }
    auto fit = [](QTreeWidgetItem *item) {
        QTreeWidget *tree = item->treeWidget();
        const QString label = item->data(0, StatusLabelRole).toString();
        const QString value = item->data(0, StatusValueRole).toString();
        // Lines that setStatusLine has not filled yet have no label and are skipped.
        if (!tree || label.isEmpty())
            return;
        const QFontMetrics fm(tree->font());
        const int margin = 2 * (tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1) + 2;
        // From the tree's own width (on its resize the viewport follows only after this), less
        // a scroll bar's room whether one shows or not: broken lines that bring the bar up would
        // otherwise stay broken after it goes.
        const int room = tree->contentsRect().width() - scrollBarRoom(tree) - 2 * tree->indentation() - margin;
        QString text = label + value;
        // The text is rebuilt from the stored label and value each time, so a line broken at a
        // narrow width joins up again when the column widens.
        if (room > 0 && fm.horizontalAdvance(text) > room)
            text = breakToFit(text, fm, room);
        if (item->text(0) != text)
            item->setText(0, text);
    };
    // Only the m_status lines are reflowed; alarm lines keep the text that refreshAlarmLines gives
    // them.
    for (QTreeWidgetItem *item : m_status)
        if (item->parent())
            fit(item);
}

void StationsPage::RefreshStatusDisplay()
{
    // m_statusBusy stops a nested call that the changes below could set off from redrawing the
    // status halfway through.
    if (!m_ctx.model || m_statusBusy)
        return;
    m_statusBusy = true;
    const StationModel &m = *m_ctx.model;
    const PollSession &s = *m_ctx.session;

    // Without a modem ID, both modem lines show their labels with no value.
    if (!s.ModemID.trimmed().isEmpty()) {
        setStatusLine(1, Txt::StatusDudoVurId, s.ModemID);
        setStatusLine(2, Txt::StatusPort, s.ModemPort);
    } else {
        setStatusLine(1, Txt::StatusDudoVurId);
        setStatusLine(2, Txt::StatusPort);
    }
    // The selected area's name; the root's text when all inverters are shown.
    const int node = selectedNode();
    // Node 4 names the selected area, or gives the root's text when all inverters are shown.
    setStatusLine(4, Txt::NameCaption, node > 0 ? m.Areas[node].AreaName : rootText());
    // The hidden DataPlus node is still written, with the "none" text, so it has a label like
    // every other line.
    setStatusLine(5, Txt::StatusDataPlusId, LangText(Txt::StatusNone));

    // The slot is 0 when no inverter is selected; the filled branch below runs only for a slot
    // above 0.
    const int slot = s.SelectedInverterID.isEmpty() ? 0 : m_ctx.registry->InverterIndexOf(s.SelectedInverterID);
    // The node numbers of the six readings, paired by position with their label texts.
    constexpr int Readings[] = {13, 14, 15, 17, 18, 19};
    constexpr int ReadingTexts[] = {Txt::StatusDcVoltage, Txt::StatusDcCurrent, Txt::StatusDcPower,
                                    Txt::StatusAcVoltage, Txt::StatusAcCurrent, Txt::StatusAcPower};
    if (slot > 0) {
        const InverterEntry &e = m.Inverters[slot];
        setStatusLine(7, Txt::IdCaption, e.InverterID);
        QString model;
        // ModelCodeOf throws ConversionError for an ID it cannot read; the model line is then left
        // empty instead of the refresh stopping.
        try {
            model = ModelName(ModelCodeOf(e.InverterID));
        } catch (const ConversionError &) {
            model.clear();  // an ID edited into the database by hand names no model
        }
        setStatusLine(8, Txt::Model, model);
        setStatusLine(10, Txt::StatusState, StateText(e.State));
        setStatusLine(11, Txt::StatusPowerGrade, QString::number(e.PowerGrade) + QLatin1Char('%'));
        // In state 2 the six readings show their labels with no values.
        if (e.State == 2) {
            for (int i = 0; i < 6; ++i)
                setStatusLine(Readings[i], ReadingTexts[i]);
        } else {
            // The raw readings are held multiplied by 10000. DC power is computed as voltage times
            // current, so 300 V and 5 A give 1500 before PowerUnitText picks the unit.
            const double vdc = double(e.DcVoltage) / 10000.0, adc = double(e.DcCurrent) / 10000.0;
            const double vac = double(e.AcVoltage) / 10000.0, aac = double(e.AcCurrent) / 10000.0;
            const double pac = double(e.AcPower) / 10000.0;
            const double pdc = vdc * adc;
            setStatusLine(13, Txt::StatusDcVoltage, FormatNumber(RoundDecimals(2, vdc)) + QStringLiteral("VDC"));
            setStatusLine(14, Txt::StatusDcCurrent, FormatNumber(RoundDecimals(2, adc)) + QStringLiteral("Amp"));
            setStatusLine(15, Txt::StatusDcPower, FormatNumber(ScalePower(RoundDecimals(2, pdc))) + PowerUnitText(pdc));
            setStatusLine(17, Txt::StatusAcVoltage, FormatNumber(RoundDecimals(2, vac)) + QStringLiteral("VAC"));
            setStatusLine(18, Txt::StatusAcCurrent, FormatNumber(RoundDecimals(2, aac)) + QStringLiteral("Amp"));
            setStatusLine(19, Txt::StatusAcPower, FormatNumber(RoundDecimals(2, ScalePower(pac))) + PowerUnitText(pac));
        }
        // The energy lines are filled for any selected inverter, whatever its state, straight from
        // the entry's kWh values.
        setStatusLine(21, Txt::EnergyToday, FormatNumber(RoundDecimals(2, e.TodayEnergy)) + LangText(Txt::UnitKWh));
        setStatusLine(22, Txt::EnergyTotal, FormatNumber(RoundDecimals(2, e.LifetimeEnergy)) + LangText(Txt::UnitKWh));
    } else {
        const std::pair<int, int> lines[] = {{7, Txt::IdCaption},    {8, Txt::Model},
                                             {10, Txt::StatusState}, {11, Txt::StatusPowerGrade},
                                             {21, Txt::EnergyToday}, {22, Txt::EnergyTotal}};
        // Passing no value leaves only the label on each line.
        for (auto [node, text] : lines)
            setStatusLine(node, text);
        for (int i = 0; i < 6; ++i)
            setStatusLine(Readings[i], ReadingTexts[i]);
    }
    // Every redraw of the status also updates the alarm lines for the same slot and asks for a
    // dashboard refresh by signal.
    refreshAlarmLines(slot);
    emit dashboardRefreshRequested();
    m_statusBusy = false;
}

// --- Plant health ------------------------------------------------------------------------------

void StationsPage::attachAlarms(AlarmBoard *alarms, StoreThread *store, const Clock *clock, LogSink *log)
{
    // The board is kept for the list's alarm marks and the status alarm lines; the alarm panel
    // gets its own sources.
    m_ctx.alarms = alarms;
    m_alarmList->attach(store, alarms, clock, log);
}

void StationsPage::buildAlarmLines()
{
    // A group of its own after the fixed nodes, so their numbering stays as it is.
    m_alarmGroup = new QTreeWidgetItem(tvStatus);
    m_alarmGroup->setFont(0, pageFont(12, true));
    m_alarmGroup->setForeground(0, QColor(0xC6, 0x28, 0x28));
    m_alarmGroup->setBackground(0, QColor(0xFD, 0xEC, 0xEA));
    m_alarmGroup->setText(0, LangText(Txt::StatusAlarm));
    // Hidden until a selected inverter has open alarms; refreshAlarmLines shows it.
    m_alarmGroup->setHidden(true);
}

void StationsPage::refreshAlarmLines(int slot)
{
    // No selection, or no alarm board, means no open alarms, which empties and hides the group.
    const QVector<health::Alarm> open = slot > 0 && m_ctx.alarms
                                            ? m_ctx.alarms->openOf(m_ctx.model->Inverters[slot].InverterID)
                                            : QVector<health::Alarm>();
    // Two lines an alarm, its kind and its start, so that each fits a column of the display
    // in two; the tooltip says it whole with the figures.
    const int lines = 2 * int(open.size());
    // Extra lines are removed from the end and the rest are reused. A group of three alarms that
    // drops to one keeps its first two lines and deletes four.
    while (m_alarmGroup->childCount() > lines)
        delete m_alarmGroup->takeChild(m_alarmGroup->childCount() - 1);
    for (int i = 0; i < open.size(); ++i) {
        const health::Alarm &a = open.at(i);
        const QString kind = AlarmBoard::kindText(a.kind);
        const QString since = LangText(Txt::AlarmSince).arg(a.start.toString(QStringLiteral("MM-dd HH:mm")));
        const QString tip = kind + QStringLiteral(": ") + a.start.toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                            + QLatin1Char('\n') + AlarmBoard::figuresText(a);
        for (int k = 0; k < 2; ++k) {
            const int n = 2 * i + k;
            // Alarm i uses children 2i (its kind) and 2i + 1 (its start); children that do not
            // exist yet are created in order.
            QTreeWidgetItem *line = n < m_alarmGroup->childCount() ? m_alarmGroup->child(n) : new QTreeWidgetItem(m_alarmGroup);
            line->setText(0, k == 0 ? kind : since);
            line->setToolTip(0, tip);
            line->setForeground(0, QColor(0xC6, 0x28, 0x28));
        }
    }
    // appeared is worked out before the group is shown, so the scroll happens only when the group
    // goes from hidden to shown, not on every refresh.
    const bool appeared = m_alarmGroup->isHidden() && !open.isEmpty();
    m_alarmGroup->setHidden(open.isEmpty());
    // The row count changes with the alarm lines, which can switch the display between one tree
    // and two.
    layOutStatus();
    if (appeared) {
        // Below the fixed lines: brought into view when the selection has alarms.
        m_alarmGroup->setExpanded(true);
        // Scrolling to the last alarm line brings the whole group into view below the fixed lines.
        tvStatus->scrollToItem(m_alarmGroup->child(m_alarmGroup->childCount() - 1));
    }
}

void StationsPage::alarmsChanged()
{
    if (!m_ctx.model)
        return;
    // Each row's alarm mark is set again from its slot; a row without a slot gets no mark.
    for (int r = 0; r < m_listModel->rowCount(); ++r) {
        const int s = slotOfRow(r);
        m_listModel->setAlarm(r, s > 0 && alarmOf(s));
    }
    // No session, or no selected inverter, gives slot 0, which clears and hides the alarm lines.
    const int slot = m_ctx.session && !m_ctx.session->SelectedInverterID.isEmpty()
                         ? m_ctx.model->slotOf(m_ctx.session->SelectedInverterID)
                         : 0;
    refreshAlarmLines(slot);
}

void StationsPage::showAlarmList()
{
    // Reloads first, so the list holds the current alarms when it takes the keyboard.
    m_alarmList->reload();
    m_alarmList->tvAlarmList->setFocus();
}

// --- Selection and mouse ------------------------------------------------------------------

void StationsPage::tvAreaListSelectionChanged()
{
    if (!m_ctx.model)
        return;
    // Selecting the root clears the area fields, and selecting an area fills them from the model.
    // Either way editing ends (AreaEditMode 0) and the list is refilled, which also clears the
    // selected inverter.
    const int k = selectedNode();
    if (k > 0) {
        edtAreaName->setText(m_ctx.model->Areas[k].AreaName);
        edtAreaID->setText(m_ctx.model->Areas[k].DataPlusID);
    } else {
        edtAreaName->clear();
        edtAreaID->clear();
    }
    setAreaFieldsEditable(false);
    AreaEditMode = 0;
    FillInverterList();
}

void StationsPage::lvInverterListSelectItem()
{
    if (!m_ctx.model)
        return;
    // The highlighted item is the selected inverter, and no highlight means none: a Ctrl+click
    // that unselects, a press dragged off to empty space and a removed row all end here.
    const QModelIndexList selected = lvInverterList->selectionModel()->selectedIndexes();
    // Only the first selected index counts.
    const int slot = selected.isEmpty() ? 0 : slotOfRow(selected.first().row());
    const QString id = slot > 0 ? m_ctx.model->Inverters[slot].InverterID : QString();
    // The same ID as before leaves nothing to redraw.
    if (id == m_ctx.session->SelectedInverterID)
        return;
    m_ctx.session->SelectedInverterID = id;
    RefreshStatusDisplay();
}

void StationsPage::lvInverterListMouseDown(Qt::MouseButton button, const QPoint &globalPos)
{
    if (!m_ctx.model)
        return;
    // A menu still open from an earlier right-click is closed first.
    if (PopupMenuInverter->isVisible())
        PopupMenuInverter->close();
    // A press that leaves no selection clears the session's inverter before the menu decides what
    // to enable.
    if (!lvInverterList->selectionModel()->hasSelection()) {
        m_ctx.session->SelectedInverterID.clear();
        RefreshStatusDisplay();
    }
    if (button == Qt::RightButton) {
        const bool any = !m_ctx.session->SelectedInverterID.isEmpty();
        // The operation items and the separator need a selected inverter, and Delete also needs
        // editing not to be locked. New needs only the lock to be off.
        for (QAction *a : {menuGetInverterStatus, menuInverterOn, menuInverterOff, menuInverterReboot,
                           menuDeleteInverter, MenuItem3})
            a->setEnabled(any && (a != menuDeleteInverter || !m_editingLocked));
        menuNewInverter->setEnabled(!m_editingLocked);
        // popup does not block, so the handler returns while the menu is still open.
        PopupMenuInverter->popup(globalPos);
    }
}

void StationsPage::lvInverterListDblClick()
{
    // A double-click refreshes the selected inverter's status, and only when operations are
    // attached.
    if (m_ctx.session && m_ctx.operations && !m_ctx.session->SelectedInverterID.isEmpty())
        btnGetInverterStatusClick();
}

void StationsPage::Panel19Resize()
{
    // The buttons fill the panel's width less 8 pixels on each side, in four rows 28 pixels high
    // with 6 pixels between them.
    const int pad = 8, h = 28, gap = 6;
    const int w = Panel19->width() - 2 * pad;
    btnGetInverterStatus->setGeometry(pad, pad, w, h);
    // On takes half the status button's width, Off the rest with a one-pixel overlap.
    const int onWidth = btnGetInverterStatus->width() / 2;
    int y = pad + h + gap;
    btnInverterOn->setGeometry(pad, y, onWidth, h);
    // Off starts on On's last pixel and is one pixel wider than the rest of the row, so the pair
    // spans it exactly. In a 200-pixel row, On is 100 wide from x 8 and Off is 101 wide from x
    // 107, ending at x 207.
    btnInverterOff->setGeometry(btnInverterOn->geometry().right(), y,
                                btnGetInverterStatus->width() - btnInverterOn->width() + 1, h);
    y += h + gap;
    btnInverterReboot->setGeometry(pad, y, onWidth, h);
    btnGetInverterFirmwareVer->setGeometry(btnInverterReboot->geometry().right(), y,
                                           btnGetInverterStatus->width() - onWidth + 1, h);
    y += h + gap;
    btnSetInverterGrade->setGeometry(pad, y, w, h);
}

// One column while every line fits the display's height, else two (the height is the same in
// both, so the choice does not swing back and forth).
void StationsPage::layOutStatus()
{
    // Counts the visible nodes of m_status, leaving out the hidden DataPlus line, plus the alarm
    // group and its lines when they are shown.
    int rows = 0;
    for (int node = 0; node < StatusNodeCount; ++node)
        rows += m_status[node]->isHidden() ? 0 : 1;
    if (!m_alarmGroup->isHidden())
        rows += 1 + m_alarmGroup->childCount();
    // The row height is taken from the font or from the tree's first row, whichever is taller.
    const int rowHeight = std::max(tvStatus->fontMetrics().height() + 2, tvStatus->sizeHintForRow(0));
    const int room = tvStatus->viewport()->height();
    // A viewport with no height yet keeps one column. Example: 24 visible rows at 18 pixels need
    // 432 pixels, so a 400-pixel viewport splits the display.
    const bool two = room > 0 && rows * rowHeight > room;
    // If the column count does not change, the lines are only reflowed to the current widths.
    if (two == m_statusTwoColumns) {
        fitStatusLines();
        return;
    }
    m_statusTwoColumns = two;
    // Groups 4 to 6 move with their lines. Going back, they are inserted before the alarm group,
    // so it stays last in tvStatus.
    for (int g = FirstRightGroup; g < 7; ++g) {
        QTreeWidgetItem *group = m_status[GroupNodes[g]];
        QTreeWidget *from = two ? tvStatus : tvStatus2;
        QTreeWidget *to = two ? tvStatus2 : tvStatus;
        from->takeTopLevelItem(from->indexOfTopLevelItem(group));
        if (two)
            to->addTopLevelItem(group);
        else
            to->insertTopLevelItem(to->indexOfTopLevelItem(m_alarmGroup), group);
    }
    // While split, each tree may shrink to StatusColumnMinWidth; a single tree keeps at least 250
    // pixels.
    tvStatus->setMinimumWidth(two ? StatusColumnMinWidth : 250);
    if (!two)
        tvStatus2->setMinimumWidth(StatusColumnMinWidth);
    tvStatus2->setVisible(two);
    // Both trees are expanded again after the move, so every line of the moved groups shows.
    tvStatus->expandAll();
    tvStatus2->expandAll();
    fitStatusLines();
}

bool StationsPage::eventFilter(QObject *watched, QEvent *event)
{
    // Resizes of tvStatus decide the column count again, and those of tvStatus2 only reflow its
    // lines. In both cases, and for Panel19, the event passes on (return false).
    if (watched == tvStatus) {
        if (event->type() == QEvent::Resize)
            layOutStatus();
        return false;
    }
    if (watched == tvStatus2) {
        if (event->type() == QEvent::Resize)
            fitStatusLines();
        return false;
    }
    if (watched == Panel19) {
        if (event->type() == QEvent::Resize)
            Panel19Resize();
        return false;
    }
    // The remaining watched objects are the three header fields; anything else goes to the base
    // class.
    auto *field = qobject_cast<QLineEdit *>(watched);
    if (!field)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::FocusIn:
        // A field gets its focus colour only when it can be edited; losing focus always restores
        // the plain look.
        if (!field->isReadOnly())
            colourField(field, true);
        break;
    case QEvent::FocusOut:
        colourField(field, false);
        break;
    case QEvent::KeyPress: {
        auto *k = static_cast<QKeyEvent *>(event);
        const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
        // Enter in the name moves to the DPID. Enter in the DPID saves only while an area is being
        // created or edited and the field is writable. Enter in the inverter ID saves it. Each
        // Enter is consumed.
        if (field == edtAreaName && enter) {
            edtAreaID->setFocus();
            return true;
        }
        if (field == edtAreaID && enter) {
            if (AreaEditMode != 0 && !edtAreaID->isReadOnly())
                btnSaveAreaClick();
            return true;
        }
        if (field == edtInverterID && enter) {
            btnSaveInverterClick();
            return true;
        }
        // The two ID fields take digits only.
        if ((field == edtAreaID || field == edtInverterID) && typesText(k) && !isDigitKey(k))
            return true;
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}
