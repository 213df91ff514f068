// The window in Simplified and Traditional Chinese as a user meets it: every widget of every
// page, the menus, and the dialogs the program opens (questions and refusals, the CSV save
// dialog, the print preview and its print dialog, the About window and the user guide) show no
// English text of the language table and none of Qt's English button texts. Also: Qt's own
// catalogue follows the language, and System Help opens the guide in the current language.

#include "support/gui_fixture.h"

#include "app/qt_translations.h"
#include "app/user_guide.h"
#include "i18n/lang_table.h"
#include "i18n/text_ids.h"
#include "link/poll_session.h"
#include "store/station_model.h"
#include "views/data_page.h"
#include "views/history_grid_model.h"
#include "views/inverter_list_model.h"
#include "views/stations_page.h"
#include "views/day_power_chart.h"
#include "views/overviews_page.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QBarCategoryAxis>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QImage>
#include <QHeaderView>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSet>
#include <QTabBar>
#include <QTest>
#include <QValueAxis>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCharFormat>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>
#include <QTreeView>
#include <QTreeWidget>
#include <QTableView>

#include <functional>

namespace {

// A text as a user compares it: without accelerators ("(&D)", "&"), surrounding blanks and
// the closing ":", "..." or "?" that a caption may carry; case does not matter.
QString normalised(QString s)
{
    static const QRegularExpression accel(QStringLiteral("\\(&.\\)"));
    s.remove(accel);
    s.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    s.remove(u'&');
    s.replace(u'\x01', u'&');
    s = s.trimmed();
    static const QRegularExpression tail(QStringLiteral("[\\s:：.…?？!！]+$"));
    s.remove(tail);
    return s.trimmed().toCaseFolded();
}

// What a Chinese window must not show: every English text of the table whose Chinese texts
// differ from it (so not product names, units or IDs), and Qt's English button texts and the
// captions of its file and print dialogs.
const QSet<QString> &englishTexts()
{
    static const QSet<QString> set = [] {
        QSet<QString> out;
        static const QRegularExpression latin(QStringLiteral("[A-Za-z]{2}"));
        for (int i = 1; i < LangColumns; ++i) {
            const QString en = normalised(LangTextIn(1, i));
            if (en.isEmpty() || !en.contains(latin))
                continue;
            if (en == normalised(LangTextIn(2, i)) || en == normalised(LangTextIn(3, i)))
                continue;
            out << en;
        }
        for (const char *qt : {"Yes", "No", "OK", "Cancel", "Save", "Open", "Print", "Close", "Apply", "Look in",
                               "File name", "Files of type", "Back", "Forward", "Parent Directory",
                               "Create New Folder", "List View", "Detail View", "Size", "Date Modified",
                               "Page setup", "Print Preview", "Next page", "Previous page", "First page",
                               "Last page", "Portrait", "Landscape", "Properties", "Printer", "Options"})
            out << normalised(QString::fromLatin1(qt));
        return out;
    }();
    return set;
}

struct Shown {
    QString where;
    QString text;
};

void add(QList<Shown> &out, const QString &where, const QString &text)
{
    if (text.trimmed().isEmpty())
        return;
    out.append({where, text});
}

void addModel(QList<Shown> &out, const QString &where, const QAbstractItemModel *m, const QModelIndex &parent,
              int &budget)
{
    for (int r = 0; r < m->rowCount(parent) && budget > 0; ++r)
        for (int c = 0; c < m->columnCount(parent) && budget > 0; ++c, --budget) {
            const QModelIndex i = m->index(r, c, parent);
            add(out, where, i.data(Qt::DisplayRole).toString());
            add(out, where + QStringLiteral(" (hint)"), i.data(Qt::ToolTipRole).toString());
            if (c == 0 && m->hasChildren(i))
                addModel(out, where, m, i, budget);
        }
}

QString plain(const QString &text)
{
    return Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

// Every text the widgets under root show (those hidden on the page shown are left out), with
// their hints, list and tree items, column titles, chart titles and the actions of menus.
QList<Shown> shownTexts(QWidget *root)
{
    QList<Shown> out;
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    for (QWidget *w : std::as_const(widgets)) {
        if (w != root && !w->isVisibleTo(root) && !qobject_cast<QMenu *>(w))
            continue;
        const QString where = QString::fromLatin1(w->metaObject()->className()) + u' ' + w->objectName();
        if (w->isWindow())
            add(out, where + QStringLiteral(" (title)"), w->windowTitle());
        add(out, where + QStringLiteral(" (hint)"), w->toolTip());
        add(out, where + QStringLiteral(" (status tip)"), w->statusTip());
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            add(out, where, b->text());
        if (auto *l = qobject_cast<QLabel *>(w))
            add(out, where, plain(l->text()));
        if (auto *e = qobject_cast<QLineEdit *>(w)) {
            add(out, where, e->text());
            add(out, where + QStringLiteral(" (placeholder)"), e->placeholderText());
        }
        if (auto *c = qobject_cast<QComboBox *>(w))
            for (int i = 0; i < c->count(); ++i)
                add(out, where, c->itemText(i));
        if (auto *g = qobject_cast<QGroupBox *>(w))
            add(out, where, g->title());
        if (auto *t = qobject_cast<QTabBar *>(w))
            for (int i = 0; i < t->count(); ++i)
                add(out, where, t->tabText(i));
        if (auto *t = qobject_cast<QTextEdit *>(w))
            for (const QString &line : t->toPlainText().split(u'\n'))
                add(out, where, line);
        if (auto *t = qobject_cast<QPlainTextEdit *>(w))
            for (const QString &line : t->toPlainText().split(u'\n'))
                add(out, where, line);
        if (auto *v = qobject_cast<QAbstractItemView *>(w); v && !qobject_cast<QHeaderView *>(w) && v->model()) {
            int budget = 5000;
            addModel(out, where, v->model(), v->rootIndex(), budget);
            const QAbstractItemModel *m = v->model();
            bool columns = false, rows = false;
            if (auto *tree = qobject_cast<QTreeView *>(w))
                columns = !tree->isHeaderHidden();
            if (auto *table = qobject_cast<QTableView *>(w)) {
                columns = table->horizontalHeader()->isVisible();
                rows = table->verticalHeader()->isVisible();
            }
            for (int c = 0; columns && c < m->columnCount(); ++c)
                add(out, where + QStringLiteral(" (column)"), m->headerData(c, Qt::Horizontal).toString());
            for (int r = 0; rows && r < m->rowCount(); ++r)
                add(out, where + QStringLiteral(" (row)"), m->headerData(r, Qt::Vertical).toString());
        }
        if (auto *cv = qobject_cast<QChartView *>(w)) {
            const QChart *chart = cv->chart();
            add(out, where + QStringLiteral(" (chart title)"), chart->title());
            for (QAbstractAxis *a : chart->axes()) {
                if (a->isTitleVisible())
                    add(out, where + QStringLiteral(" (axis title)"), a->titleText());
                if (auto *cat = qobject_cast<QBarCategoryAxis *>(a))
                    for (const QString &s : cat->categories())
                        add(out, where + QStringLiteral(" (axis)"), s);
                if (auto *cat = qobject_cast<QCategoryAxis *>(a))
                    for (const QString &s : cat->categoriesLabels())
                        add(out, where + QStringLiteral(" (axis)"), s);
            }
        }
        for (const QAction *a : w->actions()) {
            if (a->isSeparator() || !a->isVisible())
                continue;
            add(out, where + QStringLiteral(" action"), a->text());
            add(out, where + QStringLiteral(" action (hint)"), a->toolTip());
        }
    }
    return out;
}

// The texts among shown that a Chinese user would read as English, as "where: text" lines.
QStringList englishAmong(const QList<Shown> &shown)
{
    QStringList bad;
    for (const Shown &s : shown) {
        QStringList parts = s.text.split(u'\n');
        if (parts.size() > 1)
            parts.prepend(s.text);
        for (const QString &p : std::as_const(parts))
            if (englishTexts().contains(normalised(p))) {
                bad << s.where + QStringLiteral(": ") + p;
                break;
            }
    }
    return bad;
}

QString describe(const QList<Shown> &shown)
{
    QStringList out;
    for (const Shown &s : shown)
        out << s.where + QStringLiteral(": ") + s.text;
    return out.join(u'|');
}

#define VERIFY_NO_ENGLISH(root)                                                                   \
    do {                                                                                          \
        const QList<Shown> shown_ = shownTexts(root);                                             \
        QVERIFY2(shown_.size() > 2, qPrintable(QStringLiteral("too few texts: ") + describe(shown_))); \
        const QStringList bad_ = englishAmong(shown_);                                            \
        QVERIFY2(bad_.isEmpty(), qPrintable(QStringLiteral("\n") + bad_.join(QLatin1Char('\n')))); \
    } while (0)

// Runs one step on each modal window as it comes up (a dialog opened from a dialog is the next
// step's), until every step has run or the time is up. Steps close their window themselves.
class ModalSteps : public QObject {
public:
    using Step = std::function<void(QWidget *)>;
    explicit ModalSteps(QList<Step> steps) : m_steps(std::move(steps))
    {
        connect(&m_poll, &QTimer::timeout, this, [this] {
            QWidget *m = QApplication::activeModalWidget();
            if (!m || m == m_last || !m->isVisible() || m_steps.isEmpty())
                return;
            m_last = m;
            m_steps.takeFirst()(m);
            // A step that failed may have left its window up: close it, or the test hangs in it.
            if (QTest::currentTestFailed())
                closeAll();
        });
        m_poll.start(20);
        // Nor may a window that no step came to.
        m_giveUp.setSingleShot(true);
        connect(&m_giveUp, &QTimer::timeout, this, [this] {
            m_steps.clear();
            closeAll();
        });
        m_giveUp.start(30000);
    }
    bool done() const { return m_steps.isEmpty(); }

private:
    static void closeAll()
    {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->isModal() && top->isVisible())
                QTimer::singleShot(0, top, &QWidget::close);
    }
    QList<Step> m_steps;
    QTimer m_poll;
    QTimer m_giveUp;
    QWidget *m_last = nullptr;
};

// Commands, paths and file names are set in a fixed-pitch face.
bool isCode(const QTextCharFormat &f)
{
    if (f.fontFixedPitch())
        return true;
    for (const QString &family : f.fontFamilies().toStringList())
        if (family.contains(QStringLiteral("courier"), Qt::CaseInsensitive)
            || family.contains(QStringLiteral("mono"), Qt::CaseInsensitive))
            return true;
    return false;
}

QString qtText(const char *context, const char *source)
{
    return QCoreApplication::translate(context, source);
}

}  // namespace

// Stops the test when the window did not start.
#define START_OR_RETURN(...)            \
    do {                                \
        start(__VA_ARGS__);             \
        if (QTest::currentTestFailed()) \
            return;                     \
    } while (0)

class TestEveryTextTranslated : public QObject {
    Q_OBJECT

    std::unique_ptr<GuiFixture> fx;
    std::unique_ptr<TfrmMain> w;

    // Two areas, three inverters with some history, the window started in language and
    // discovery over (the port does not exist). Boxes are real unless scripted is set.
    void start(int language, bool scripted = false)
    {
        QVERIFY(fx->exec(QStringLiteral("UPDATE SYSTEMINFO SET ILANGUAGE=?"), {language}));
        QVERIFY(fx->exec(QStringLiteral("INSERT INTO DATAPLUSLIST (DPID, DPNAME) VALUES ('0001', 'East')")));
        QVERIFY(fx->exec(QStringLiteral("INSERT INTO DATAPLUSLIST (DPID, DPNAME) VALUES ('0002', 'West')")));
        for (const char *id : {"11000001", "21000002", "31000003"})
            QVERIFY(fx->exec(QStringLiteral("INSERT INTO INVERTERLIST (MIID, MIDATAPLUSID, MIMODEL, MISTATUS,"
                                            " MIPOWERTRACK, MIPOWERKWH) VALUES (?, '0001', ?, 0, 100, 0)"),
                             {QString::fromLatin1(id), QString::fromLatin1(id).left(2).toInt()}));
        const QDateTime day(QDate::currentDate(), QTime(0, 30));
        QVERIFY(fx->addHistory(QStringLiteral("11000001"), day, 0.25));
        QVERIFY(fx->addHistory(QStringLiteral("21000002"), day, 0.5));
        w = fx->makeWindow();
        QVERIFY(fx->showAndStart(*w));
        QVERIFY(GuiFixture::discoveryOver(*w));  // and the no-DudoVur box went to the script
        QCOMPARE(CurrentLanguage, language);
        if (!scripted)
            w->setUserPrompt(nullptr);
    }
    StationsPage *stations() { return w->findChild<StationsPage *>(); }
    DataPage *data() { return w->findChild<DataPage *>(); }
    QPushButton *button(const char *name) { return w->findChild<QPushButton *>(QString::fromLatin1(name)); }
    void selectInverter(int row)
    {
        w->ShowTab(1);
        stations()->lvInverterList->setCurrentIndex(stations()->listModel()->index(row));
        QTRY_VERIFY(!w->session().SelectedInverterID.isEmpty());
    }
    // Opens a dialog with open(), runs steps on it and what it opens, and waits until all ran.
    // A file dialog lists its folder in the background; its rows (and their type texts) are
    // only there once the listing is in. Any other dialog is complete when shown.
    static bool waitForListing(QWidget *m)
    {
        auto *d = qobject_cast<QFileDialog *>(m);
        if (!d)
            return true;
        const QPointer<QFileSystemModel> model = d->findChild<QFileSystemModel *>();
        if (!model)
            return false;
        // What the listing will hold: the folders, and the files the name filter lets through
        // (or every file, where the filter only greys them out).
        const QDir folder(d->directory().absolutePath());
        const QDir::Filters hidden = d->filter() & QDir::Hidden;
        const QStringList patterns = model->nameFilterDisables() ? QStringList() : model->nameFilters();
        const qsizetype entries = folder.entryList(QDir::AllDirs | QDir::NoDotAndDotDot | hidden).size()
            + folder.entryList(patterns, QDir::Files | hidden).size();
        // The dialog may go while it lists (a step that gave up): then there is nothing to wait for.
        return QTest::qWaitFor([&] { return !model || model->rowCount(model->index(folder.path())) >= entries; },
                               10000)
            && model;
    }

    bool throughDialogs(const std::function<void()> &open, QList<ModalSteps::Step> steps)
    {
        ModalSteps s(std::move(steps));
        open();
        const bool ok = QTest::qWaitFor([&] { return s.done() && !QApplication::activeModalWidget(); }, 20000);
        // A step that failed leaves its window up: close it, or the test would hang in it.
        for (int i = 0; i < 5 && QApplication::activeModalWidget(); ++i) {
            QApplication::activeModalWidget()->close();
            QTest::qWait(50);
        }
        return ok;
    }

private slots:
    void init() { fx = std::make_unique<GuiFixture>(); }
    void cleanup()
    {
        if (w)
            w->setUserPrompt(&fx->prompt);
        w.reset();
        fx.reset();
    }

    void all_languages_data()
    {
        QTest::addColumn<int>("language");
        QTest::newRow("en") << 1;
        QTest::newRow("zh-CN") << 2;
        QTest::newRow("zh-TW") << 3;
    }
    void chinese_data()
    {
        QTest::addColumn<int>("language");
        QTest::newRow("zh-CN") << 2;
        QTest::newRow("zh-TW") << 3;
    }

    // Every page as the user switches through them, with an area and an inverter selected,
    // the history of a month shown and the date panel of the power curve opened.
    void everyPageAndMenu_data() { chinese_data(); }
    void everyPageAndMenu()
    {
        QFETCH(int, language);
        START_OR_RETURN(language, true);
        for (int tab : {0, 1, 2, 3}) {
            w->ShowTab(tab);
            if (tab == 1) {
                stations()->tvAreaList->setCurrentItem(stations()->tvAreaList->topLevelItem(1));
                selectInverter(0);
            }
            if (tab == 2) {
                button("btnShowData")->click();
                QTRY_VERIFY(data()->gridModel().rowCount() > 2);
            }
            QTest::qWait(50);
            VERIFY_NO_ENGLISH(w.get());
        }
        // The day chart's "Customize..." opens the date panel over the Overviews page.
        w->ShowTab(0);
        QAction *customize = w->findChild<QAction *>(QStringLiteral("N8"));
        QVERIFY(customize);
        customize->trigger();
        QTRY_VERIFY(w->findChild<QWidget *>(QStringLiteral("pnlSelectDate"))->isVisible());
        VERIFY_NO_ENGLISH(w.get());
        // The boxes the start showed (no DudoVur on the port that does not exist).
        QVERIFY(!fx->prompt.boxes.isEmpty());
        for (const ScriptedPrompt::Box &b : fx->prompt.boxes) {
            QVERIFY2(!englishTexts().contains(normalised(b.caption)), qPrintable(b.caption));
            for (const QString &line : b.text.split(u'\n'))
                QVERIFY2(!englishTexts().contains(normalised(line)), qPrintable(line));
        }
    }

    // The walk sees what it looks for: the same window in English is full of table texts, right
    // after the start (before the first status tick) as well.
    void theWalkFindsEnglish()
    {
        START_OR_RETURN(1, false);
        const QStringList bad = englishAmong(shownTexts(w.get()));
        for (const char *expected : {"btnTabOverviews: Overviews", "lblConnectStatus: DudoVur Not Connected",
                                     "btnExit (hint): Exit System"})
            QVERIFY2(std::any_of(bad.begin(), bad.end(),
                                 [&](const QString &b) { return b.endsWith(QString::fromLatin1(expected)); }),
                     qPrintable(bad.join(u'\n')));
        selectInverter(0);
        QStringList inBox;
        QVERIFY(throughDialogs([&] { stations()->btnDeleteInverter->click(); },
                               {[&](QWidget *m) {
                                   inBox = englishAmong(shownTexts(m));
                                   qobject_cast<QMessageBox *>(m)->button(QMessageBox::No)->click();
                               }}));
        QVERIFY2(inBox.size() >= 3, qPrintable(inBox.join(u'\n')));  // the caption, Yes and No

        // Qt's own dialogs, untranslated in English: the save dialog and the print preview.
        w->ShowTab(2);
        for (const char *name : {"btnExportDataGrid", "btnPrintDataGrid"}) {
            QStringList inDialog;
            QVERIFY(throughDialogs([&] { button(name)->click(); },
                                   {[&](QWidget *m) {
                                       QVERIFY(waitForListing(m));
                                       inDialog = englishAmong(shownTexts(m));
                                       qobject_cast<QDialog *>(m)->reject();
                                   }}));
            QVERIFY2(inDialog.size() >= 4, qPrintable(name + (u'\n' + inDialog.join(u'\n'))));
        }
    }

    // The real message boxes: a question and a refusal, with Qt's buttons in the language.
    void messageBoxes_data() { chinese_data(); }
    void messageBoxes()
    {
        QFETCH(int, language);
        START_OR_RETURN(language, false);
        selectInverter(0);
        const QString yes = qtText("QPlatformTheme", "&Yes");
        const QString no = qtText("QPlatformTheme", "&No");
        QVERIFY2(yes != QStringLiteral("&Yes") && no != QStringLiteral("&No"), qPrintable(yes));

        QStringList buttons;
        QString question;
        QVERIFY(throughDialogs([&] { stations()->btnDeleteInverter->click(); },
                               {[&](QWidget *m) {
                                   auto *box = qobject_cast<QMessageBox *>(m);
                                   QVERIFY(box);
                                   question = box->text();
                                   for (QAbstractButton *b : box->buttons())
                                       buttons << b->text();
                                   VERIFY_NO_ENGLISH(box);
                                   box->button(QMessageBox::No)->click();
                               }}));
        QVERIFY2(question.startsWith(LangText(Txt::AskDeleteInverter)), qPrintable(question));
        buttons.sort();
        QStringList expected{yes, no};
        expected.sort();
        QCOMPARE(buttons, expected);
        QCOMPARE(w->model().InverterCount, 3);  // No deleted nothing

        // A refusal with its OK button.
        QString refusal, ok;
        stations()->edtInverterID->clear();
        QVERIFY(throughDialogs([&] { stations()->btnSaveInverter->click(); },
                               {[&](QWidget *m) {
                                   auto *box = qobject_cast<QMessageBox *>(m);
                                   QVERIFY(box);
                                   refusal = box->text();
                                   ok = box->buttons().value(0)->text();
                                   VERIFY_NO_ENGLISH(box);
                                   box->buttons().value(0)->click();
                               }}));
        QCOMPARE(refusal, LangText(Txt::InverterIdMissing));
        QCOMPARE(ok, qtText("QPlatformTheme", "OK"));
        QVERIFY(ok != QStringLiteral("OK"));

        // The exit question; No keeps the window.
        QVERIFY(throughDialogs([&] { w->close(); },
                               {[&](QWidget *m) {
                                   VERIFY_NO_ENGLISH(m);
                                   qobject_cast<QMessageBox *>(m)->button(QMessageBox::No)->click();
                               }}));
        QVERIFY(w->isVisible());
    }

    // The CSV save dialog, the print preview with the print dialog it opens, and About.
    void qtDialogs_data() { chinese_data(); }
    void qtDialogs()
    {
        QFETCH(int, language);
        START_OR_RETURN(language, false);
        w->ShowTab(2);
        button("btnShowData")->click();
        QTRY_VERIFY(data()->gridModel().rowCount() > 2);

        bool sawSave = false;
        QVERIFY(throughDialogs([&] { button("btnExportDataGrid")->click(); },
                               {[&](QWidget *m) {
                                   auto *d = qobject_cast<QFileDialog *>(m);
                                   QVERIFY(d);
                                   QCOMPARE(d->windowTitle(), LangText(Txt::SaveGridData));
                                   QVERIFY(waitForListing(d));
                                   VERIFY_NO_ENGLISH(d);
                                   sawSave = true;
                                   d->reject();
                               }}));
        QVERIFY(sawSave);

        bool sawPreview = false, sawPrint = false;
        QVERIFY(throughDialogs([&] { button("btnPrintDataGrid")->click(); },
                               {[&](QWidget *m) {
                                    QVERIFY(qobject_cast<QPrintPreviewDialog *>(m));
                                    VERIFY_NO_ENGLISH(m);
                                    sawPreview = true;
                                    // Its print button opens the print dialog.
                                    const QString print = qtText("QPrintPreviewDialog", "Print");
                                    QAction *printAction = nullptr;
                                    for (QAction *a : m->findChildren<QAction *>())
                                        if (a->text() == print)
                                            printAction = a;
                                    QVERIFY2(printAction, qPrintable(print));
                                    QTimer::singleShot(0, printAction, &QAction::trigger);
                                },
                                [&](QWidget *m) {
                                    // The print dialog, or where to save the PDF when no printer is set up.
                                    QVERIFY(qobject_cast<QDialog *>(m));
                                    QTest::qWait(100);
                                    VERIFY_NO_ENGLISH(m);
                                    sawPrint = true;
                                    qobject_cast<QDialog *>(m)->reject();
                                    // Back in the preview, which closes next.
                                    QTimer::singleShot(50, [] {
                                        if (auto *p = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
                                            p->reject();
                                    });
                                }}));
        QVERIFY(sawPreview);
        QVERIFY(sawPrint);

        QVERIFY(throughDialogs([&] { w->findChild<QAction *>(QStringLiteral("menuAboutSystem"))->trigger(); },
                               {[&](QWidget *m) {
                                   QCOMPARE(m->windowTitle(), LangText(Txt::AboutCaption));
                                   VERIFY_NO_ENGLISH(m);
                                   qobject_cast<QDialog *>(m)->accept();
                               }}));
    }

    // Qt's catalogue is the one of the language saved last, and none in English.
    void qtCatalogueFollowsTheLanguage()
    {
        START_OR_RETURN(1, true);
        QCOMPARE(qtText("QPlatformTheme", "&Yes"), QStringLiteral("&Yes"));
        auto *language = w->findChild<QComboBox *>(QStringLiteral("cmbLanguage"));
        for (int to : {2, 3, 1}) {
            language->setCurrentIndex(to - 1);
            w->btnSaveSettingsClick();
            QVERIFY(GuiFixture::settle(*w));
            QCOMPARE(CurrentLanguage, to);
            QCOMPARE(QtTranslationsLanguage(), to);
            QString expected = QStringLiteral("&Yes");
            if (to != 1) {
                QTranslator direct;
                QVERIFY(direct.load(QtCatalogueOf(to), QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
                expected = direct.translate("QPlatformTheme", "&Yes");
                QVERIFY(!expected.isEmpty() && expected != QStringLiteral("&Yes"));
            }
            QCOMPARE(qtText("QPlatformTheme", "&Yes"), expected);
        }
        // Nothing about a missing catalogue was logged.
        for (const QString &line : fx->logLines(*w))
            QVERIFY2(!line.contains(QStringLiteral("qt6-translations-l10n")), qPrintable(line));
    }

    // System Help (button, menu item, F1) opens one guide window in the current language.
    void systemHelpOpensTheGuide_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("language");
        QTest::newRow("button, English") << "button" << 1;
        QTest::newRow("menu item, zh-CN") << "menu" << 2;
        QTest::newRow("F1, zh-TW") << "F1" << 3;
    }
    void systemHelpOpensTheGuide()
    {
        QFETCH(QString, how);
        QFETCH(int, language);
        START_OR_RETURN(language, true);
        QVERIFY(!w->userGuide());
        auto open = [&] {
            if (how == QLatin1String("button"))
                QTest::mouseClick(w->findChild<QToolButton *>(QStringLiteral("btnSystemHelp")), Qt::LeftButton);
            else if (how == QLatin1String("menu"))
                w->findChild<QAction *>(QStringLiteral("menuSystemHelp"))->trigger();
            else {
                w->activateWindow();
                QVERIFY(QTest::qWaitForWindowActive(w.get()));
                QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : w.get(), Qt::Key_F1);
            }
        };
        open();
        UserGuide *guide = w->userGuide();
        QVERIFY(guide);
        QTRY_VERIFY(guide->isVisible());
        QCOMPARE(guide->windowTitle(), LangText(Txt::GuideTitle));
        QCOMPARE(guide->language(), language);
        const QStringList contents = guide->contents();
        QVERIFY2(contents.size() >= 11 + 15, qPrintable(contents.join(u'|')));
        QCOMPARE(contents.first().left(2), QStringLiteral("1 "));
        // The guide's own document is the language's page.
        auto *browser = guide->findChild<QTextBrowser *>(QStringLiteral("txtGuide"));
        QCOMPARE(browser->document()->baseUrl(), QUrl(UserGuide::PageOf(language)));
        QVERIFY(contents.contains(guide->numberOf(QStringLiteral("mqtt")) + u' ' + LangText(Txt::MqttGroup).section(u'（', 0, 0).section(u'(', 0, 0).trimmed()
                                  + (language == 1 ? QStringLiteral(" and MQTT") : QStringLiteral(" 和 MQTT"))));
        // Opened again: the same window, not a second one.
        guide->close();
        open();
        QTRY_VERIFY(guide->isVisible());
        QCOMPARE(w->userGuide(), guide);
        QCOMPARE(w->findChildren<UserGuide *>().size(), 1);
    }

    // At the window's least (and default) size, 960 x 600: the power curve keeps a plot of at
    // least 120 pixels with three value ticks or more, and the status display shows the
    // selected inverter's AC power and today's energy without scrolling.
    void leastSizeKeepsCurveAndStatusReadable_data()
    {
        QTest::addColumn<int>("language");
        QTest::newRow("en") << 1;
        QTest::newRow("zh-TW") << 3;
    }
    void leastSizeKeepsCurveAndStatusReadable()
    {
        QFETCH(int, language);
        START_OR_RETURN(language, true);
        w->resize(960, 600);
        QTRY_COMPARE(w->size(), QSize(960, 600));
        w->ShowTab(0);
        auto *overviews = w->findChild<OverviewsPage *>();
        DayPowerChart *curve = overviews->PowerChart;
        QTRY_VERIFY(curve->isVisible() && curve->chart()->plotArea().height() > 0);
        QCoreApplication::processEvents();
        QVERIFY2(curve->chart()->plotArea().height() >= 120, qPrintable(QString::number(curve->chart()->plotArea().height())));
        auto *values = qobject_cast<QValueAxis *>(curve->chart()->axes(Qt::Vertical).value(0));
        QVERIFY(values);
        QVERIFY(values->tickCount() >= 3);
        // The gauges keep their captions in sight above the curve.
        auto *caption = w->findChild<QWidget *>(QStringLiteral("lblTotalKWH2"));
        QVERIFY(caption->mapTo(overviews, QPoint(0, caption->height())).y() <= curve->mapTo(overviews, QPoint(0, 0)).y());

        selectInverter(1);
        StationsPage *page = stations();
        QVERIFY(GuiFixture::settle(*w));
        for (int node : {19, 21, 22, 7, 10}) {
            QTreeWidgetItem *item = page->statusItem(node);
            QTreeWidget *tree = item->treeWidget();
            QVERIFY(tree->isVisible());
            const QRect r = tree->visualItemRect(item);
            QVERIFY2(!r.isEmpty() && tree->viewport()->rect().contains(r),
                     qPrintable(QStringLiteral("node %1 (%2) at %3,%4 in %5 high")
                                    .arg(node).arg(item->text(0)).arg(r.top()).arg(r.bottom()).arg(tree->viewport()->height())));
            // ... and whole: its text is not cut off at the side.
            QVERIFY2(r.left() + tree->fontMetrics().horizontalAdvance(item->text(0)) <= tree->viewport()->width(),
                     qPrintable(item->text(0)));
        }
        QVERIFY(page->statusInTwoColumns());
        QCOMPARE(page->statusItem(7)->text(0), LangText(511) + QStringLiteral(": 21000002"));
    }

    // At 960 x 600, every line of the status display reads whole in every language, with the
    // readings of a working inverter and a long port name: on one line, or broken after its
    // label (and the value where it is longer than the column), never cut off at the side.
    void statusLinesReadWholeAtLeastSize_data() { all_languages_data(); }
    void statusLinesReadWholeAtLeastSize()
    {
        QFETCH(int, language);
        START_OR_RETURN(language, true);
        w->resize(960, 600);
        QTRY_COMPARE(w->size(), QSize(960, 600));
        selectInverter(1);
        StationsPage *page = stations();
        PollSession &s = w->session();
        s.ModemID = QStringLiteral("A1B2");
        s.ModemPort = QStringLiteral("/tmp/qa7/home-1-small-h2-en-t1-small/dudovur.pty");
        for (InverterEntry &e : w->model().Inverters)
            if (e.InverterID == s.SelectedInverterID) {
                e.State = 0;
                e.DcVoltage = 356600;    // 35.66 V
                e.DcCurrent = 98700;     // 9.87 A
                e.AcVoltage = 2298100;   // 229.81 V
                e.AcCurrent = 15200;     // 1.52 A
                e.AcPower = 3496200;     // 349.62 W
                e.TodayEnergy = 12.34;
                e.LifetimeEnergy = 12345.67;
            }
        page->RefreshStatusDisplay();
        QVERIFY(GuiFixture::settle(*w));
        QVERIFY(page->statusInTwoColumns());
        QCOMPARE(page->statusItem(17)->toolTip(0), LangText(Txt::StatusAcVoltage) + QStringLiteral(": 229.81VAC"));
        int lines = 0;
        for (int node = 0; node < StationsPage::StatusNodeCount; ++node) {
            QTreeWidgetItem *item = page->statusItem(node);
            if (item->isHidden())
                continue;
            QTreeWidget *tree = item->treeWidget();
            QVERIFY(tree->isVisible());
            const QFontMetrics fm(item->parent() ? tree->font() : item->font(0));
            const QRect r = tree->visualItemRect(item);
            const QStringList parts = item->text(0).split(QLatin1Char('\n'));
            for (const QString &part : parts)
                QVERIFY2(r.left() + fm.horizontalAdvance(part) <= tree->viewport()->width(),
                         qPrintable(QStringLiteral("node %1: \"%2\" from %3 in %4")
                                        .arg(node).arg(part).arg(r.left()).arg(tree->viewport()->width())));
            // Drawn as many lines high as it has lines, and it says the whole line.
            QVERIFY2(r.height() >= parts.size() * fm.height(), qPrintable(item->text(0)));
            if (item->parent()) {
                QCOMPARE(QString(item->text(0)).remove(QLatin1Char('\n')).remove(QLatin1Char(' ')),
                         item->toolTip(0).remove(QLatin1Char(' ')));
                ++lines;
            }
            // The readings' column shows all of them without scrolling.
            if (tree == page->tvStatus2)
                QVERIFY2(tree->viewport()->rect().contains(r), qPrintable(item->text(0)));
        }
        QCOMPARE(lines, 15);
        // The long port name is broken, not cut.
        QVERIFY(page->statusItem(2)->text(0).count(QLatin1Char('\n')) >= 2);
    }

    // The guide in Chinese: its window and its text, apart from product names, commands,
    // paths and units, are Chinese; the search marks and filters.
    void guideInChinese_data() { chinese_data(); }
    void guideInChinese()
    {
        QFETCH(int, language);
        START_OR_RETURN(language, true);
        w->menuSystemHelpClick();
        UserGuide *guide = w->userGuide();
        QTRY_VERIFY(guide && guide->isVisible());
        VERIFY_NO_ENGLISH(guide);

        // Latin words outside code: only the names of products, units and keys.
        static const QSet<QString> allowed = {
            QStringLiteral("PVMON"), QStringLiteral("DudoVur"), QStringLiteral("DataPlus"), QStringLiteral("DPID"),
            QStringLiteral("Debian"), QStringLiteral("Linux"), QStringLiteral("USB"), QStringLiteral("CSV"),
            QStringLiteral("PDF"), QStringLiteral("Firebird"), QStringLiteral("KWh"), QStringLiteral("MWh"),
            QStringLiteral("GWh"), QStringLiteral("KW"), QStringLiteral("MW"), QStringLiteral("CO"),
            QStringLiteral("SO"), QStringLiteral("NOx"), QStringLiteral("FF"), QStringLiteral("Enter"),
            QStringLiteral("dialout"), QStringLiteral("MQTT"), QStringLiteral("Home"), QStringLiteral("Assistant"),
            QStringLiteral("JSON"), QStringLiteral("TLS"), QStringLiteral("CA"), QStringLiteral("Mosquitto")};
        auto *browser = guide->findChild<QTextBrowser *>(QStringLiteral("txtGuide"));
        QStringList stray;
        static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
        for (QTextBlock b = browser->document()->begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextFragment f = it.fragment();
                if (isCode(f.charFormat()))
                    continue;  // commands, paths and file names
                for (auto m = word.globalMatch(f.text()); m.hasNext();) {
                    const QString found = m.next().captured();
                    if (!allowed.contains(found))
                        stray << found + QStringLiteral(" in: ") + b.text().left(60);
                }
            }
        QVERIFY2(stray.isEmpty(), qPrintable(stray.join(u'\n')));

        // Searching keeps the sections that hold the word and marks each place.
        auto *search = guide->findChild<QLineEdit *>(QStringLiteral("edtGuideSearch"));
        auto *result = guide->findChild<QLabel *>(QStringLiteral("lblGuideSearchResult"));
        QTest::keyClicks(search, QStringLiteral("dialout"));
        QVERIFY(guide->matchCount() >= 3);
        QCOMPARE(result->text(), LangText(Txt::GuideFound).arg(guide->matchCount()));
        const QStringList shown = guide->contentsShown();
        QVERIFY2(shown.size() < guide->contents().size(), qPrintable(shown.join(u'|')));
        auto shows = [&](const QString &id) {
            const QString number = guide->numberOf(id) + u' ';
            return std::any_of(shown.begin(), shown.end(), [&](const QString &h) { return h.startsWith(number); });
        };
        QVERIFY(shows(QStringLiteral("dudovur")));
        QVERIFY(shows(QStringLiteral("troubleshooting")));
        QVERIFY(!shows(QStringLiteral("figures")));
        QVERIFY(browser->extraSelections().size() == guide->matchCount());
        QVERIFY(browser->textCursor().selectedText().compare(QStringLiteral("dialout"), Qt::CaseInsensitive) == 0);
        // Enter goes on to the next place.
        const int first = browser->textCursor().position();
        QTest::keyClick(search, Qt::Key_Return);
        QVERIFY(browser->textCursor().position() > first);

        search->clear();
        QTest::keyClicks(search, QStringLiteral("xyzzy"));
        QCOMPARE(guide->matchCount(), 0);
        QCOMPARE(result->text(), LangText(Txt::GuideNotFound));
        search->clear();
        QCOMPARE(guide->contentsShown(), guide->contents());

        // A contents entry brings its heading to the top of the guide.
        auto *tree = guide->findChild<QTreeWidget *>(QStringLiteral("tvGuideContents"));
        QTreeWidgetItem *last = tree->topLevelItem(tree->topLevelItemCount() - 1);
        guide->showHeading(last);
        QVERIFY(browser->verticalScrollBar()->value() > 0);
        QCOMPARE(browser->textCursor().block().text().simplified(), last->text(0));
    }

    // A language saved while the guide is open turns the guide over to it, with the search
    // of the old language cleared (its word would find nothing).
    void guideFollowsTheLanguage()
    {
        START_OR_RETURN(1, true);
        w->menuSystemHelpClick();
        UserGuide *guide = w->userGuide();
        QVERIFY(guide);
        const QString english = guide->contents().first();
        auto *search = guide->findChild<QLineEdit *>(QStringLiteral("edtGuideSearch"));
        auto *result = guide->findChild<QLabel *>(QStringLiteral("lblGuideSearchResult"));
        QTest::keyClicks(search, QStringLiteral("Permission"));
        QVERIFY(guide->matchCount() > 0);
        QVERIFY(guide->contentsShown().size() < guide->contents().size());
        w->findChild<QComboBox *>(QStringLiteral("cmbLanguage"))->setCurrentIndex(1);
        w->btnSaveSettingsClick();
        QVERIFY(GuiFixture::settle(*w));
        QCOMPARE(guide->language(), 2);
        QCOMPARE(guide->windowTitle(), LangTextIn(2, Txt::GuideTitle));
        QVERIFY(guide->contents().first() != english);
        QCOMPARE(guide->findChild<QPushButton *>(QStringLiteral("btnGuideClose"))->text(), LangTextIn(2, Txt::CloseCaption));
        QCOMPARE(search->text(), QString());
        QCOMPARE(guide->matchCount(), 0);
        QCOMPARE(result->text(), QString());
        QCOMPARE(guide->contentsShown(), guide->contents());
    }

    // Every contents entry can be read whole at the guide's default size, in every language:
    // the pane is as wide as its longest entry.
    void guideContentsAreNotCut_data() { all_languages_data(); }
    void guideContentsAreNotCut()
    {
        QFETCH(int, language);
        const int was = CurrentLanguage;
        const auto restore = qScopeGuard([was] { CurrentLanguage = was; });
        CurrentLanguage = language;
        UserGuide guide;
        guide.show();
        QVERIFY(QTest::qWaitForWindowExposed(&guide));
        auto *tree = guide.findChild<QTreeWidget *>(QStringLiteral("tvGuideContents"));
        const QFontMetrics fm(tree->font());
        int checked = 0;
        for (QTreeWidgetItemIterator it(tree); *it; ++it) {
            const QRect r = tree->visualItemRect(*it);
            const int needed = fm.horizontalAdvance((*it)->text(0));
            // Whole on one line, or wrapped onto more lines.
            QVERIFY2(r.left() + needed <= tree->viewport()->width() || r.height() >= 2 * fm.height(),
                     qPrintable(QStringLiteral("%1: %2 px from %3 in %4").arg((*it)->text(0)).arg(needed).arg(r.left()).arg(tree->viewport()->width())));
            ++checked;
        }
        QVERIFY(checked >= 26);
    }

    // The pictures: every one the guide names is in the language's own set, shown as wide as the
    // text, and a click shows it at 100 %.
    void guidePictures_data() { all_languages_data(); }
    void guidePictures()
    {
        QFETCH(int, language);
        const int was = CurrentLanguage;
        const auto restore = qScopeGuard([was] { CurrentLanguage = was; });
        CurrentLanguage = language;
        UserGuide guide;
        guide.resize(1000, 680);
        guide.show();
        QVERIFY(QTest::qWaitForWindowExposed(&guide));
        const QStringList named = UserGuide::PicturesNamed(language);
        QVERIFY(named.contains(QStringLiteral("mqtt.png")));
        QCOMPARE(named, UserGuide::PicturesNamed(1));
        for (const QString &name : named)
            QVERIFY2(!QImage(UserGuide::PicturePath(language, name)).isNull(), qPrintable(UserGuide::PicturePath(language, name)));

        auto *browser = guide.findChild<QTextBrowser *>(QStringLiteral("txtGuide"));
        const int room = browser->viewport()->width() - 2 * int(browser->document()->documentMargin());
        QStringList shown;
        for (QTextBlock b = browser->document()->begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it)
                if (const QTextCharFormat f = it.fragment().charFormat(); f.isImageFormat()) {
                    const QTextImageFormat image = f.toImageFormat();
                    const QImage picture(QUrl(image.name()).path().prepend(u':'));
                    QVERIFY2(image.name().contains(UserGuide::PicturePath(language, QString()).mid(1)), qPrintable(image.name()));
                    QVERIFY(image.width() >= std::min(room - 8, picture.width()));
                    QVERIFY2(image.width() <= room, qPrintable(QStringLiteral("%1 > %2").arg(image.width()).arg(room)));
                    QVERIFY(f.isAnchor());
                    shown << QUrl(f.anchorHref()).path();
                }
        QCOMPARE(shown, named);

        guide.showPicture(named.first());
        QLabel *full = nullptr;
        QTRY_VERIFY((full = guide.findChild<QLabel *>(QStringLiteral("imgGuidePicture"))));
        QCOMPARE(full->pixmap().size(), QImage(UserGuide::PicturePath(language, named.first())).size());
    }

    // The three guides say the same: the same chapters and parts, numbered alike, the same
    // pictures (each of them in the program) and the same commands, paths and settings.
    void guidesSayTheSame()
    {
        struct Outline {
            QStringList headings;  // level and number of each heading
            int pictures = 0;
            QStringList code;
        };
        UserGuide guide;  // registers the guide's resources
        auto outline = [](int language) {
            QTextBrowser b;
            QStringList problems;
            b.setHtml(UserGuide::PageHtml(language, &problems));
            Outline o;
            o.code << problems;
            for (QTextBlock blk = b.document()->begin(); blk.isValid(); blk = blk.next()) {
                if (const int level = blk.blockFormat().headingLevel(); level >= 2)
                    o.headings << QString::number(level) + u' ' + blk.text().section(u' ', 0, 0);
                for (auto it = blk.begin(); !it.atEnd(); ++it) {
                    const QTextFragment f = it.fragment();
                    if (f.charFormat().isImageFormat()) {
                        const QString name = f.charFormat().toImageFormat().name();
                        if (!QImage(QUrl(name).path().prepend(u':')).isNull())
                            ++o.pictures;
                        else
                            o.code << QStringLiteral("missing picture ") + name;
                    } else if (isCode(f.charFormat())) {
                        o.code << f.text();
                    }
                }
            }
            return o;
        };
        const Outline en = outline(1);
        QCOMPARE(en.pictures, 5);
        // The chapters are the same files in every language.
        auto names = [](int language) {
            QStringList out;
            for (const QString &f : UserGuide::ChaptersOf(language))
                out << QFileInfo(f).fileName();
            return out;
        };
        QVERIFY(en.headings.size() >= 26);
        for (int language : {2, 3}) {
            const Outline zh = outline(language);
            QCOMPARE(names(language), names(1));
            QCOMPARE(zh.headings, en.headings);
            QCOMPARE(zh.pictures, en.pictures);
            QCOMPARE(zh.code, en.code);
        }
    }
};

QTEST_MAIN(TestEveryTextTranslated)
#include "tst_every_text_translated.moc"
