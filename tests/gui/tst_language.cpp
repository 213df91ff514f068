// The language on the real main window: the table of fixed texts, the connect hint by link
// state, the system menu's accelerators, the grid's header cells, and a second application
// giving the same texts.

#include "support/gui_fixture.h"

#include "i18n/lang_table.h"
#include "link/poll_session.h"
#include "views/data_page.h"
#include "views/history_grid.h"
#include "views/history_grid_model.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QToolButton>

// Checks that the main window's texts follow the chosen language: fixed captions and properties,
// the grid's header cells, the connect button's tooltip and the system menu's accelerators. init
// builds a fresh GuiFixture for each case and cleanup drops it, so a SYSTEMINFO change made
// through fx->exec before makeWindow sets that case's starting language. tableTexts and gridLabels
// take snapshots of the current texts. The cases compare those snapshots with LangTextIn for the
// expected language, or with an earlier snapshot.
class TestLanguage : public QObject {
    Q_OBJECT

    std::unique_ptr<GuiFixture> fx;

    // Walks MainShell::windowTexts and reads each row's control through the property that row
    // names. A row whose control is not found adds nothing, so the list can be shorter than the
    // table.
    static QStringList tableTexts(TfrmMain &w)
    {
        QStringList out;
        for (const MainShell::WindowText &row : MainShell::windowTexts())
            if (QObject *c = w.findChild<QObject *>(QString::fromLatin1(row.objectName)))
                out << c->property(MainShell::propertyOf(row)).toString();
        return out;
    }
    static QStringList gridLabels(TfrmMain &w)
    {
        // Reads four cells: the first two of row 0, the last of row 0, and the first of the last
        // row. In English they read No., ID, Sub Amount and Total.
        const HistoryGridModel &m = w.findChild<DataPage *>()->gridModel();
        return {m.text(0, 0), m.text(0, 1), m.text(0, m.columnCount() - 1), m.text(m.rowCount() - 1, 0)};
    }

private slots:
    void init() { fx = std::make_unique<GuiFixture>(); }
    void cleanup() { fx.reset(); }

    // Every row of the table finds its control on one of the four pages: no caption is missed.
    void everyRowResolvesToAControl()
    {
        auto w = fx->makeWindow();
        QSet<QString> names;
        for (const MainShell::WindowText &row : MainShell::windowTexts()) {
            const QString name = QString::fromLatin1(row.objectName);
            QVERIFY2(!names.contains(name), qPrintable(name + " is listed twice"));
            names.insert(name);
            // A text id must lie from 1 to LangColumns - 1 and have a non-empty English entry.
            QVERIFY(row.text >= 1 && row.text < LangColumns && !LangTextIn(1, row.text).isEmpty());
            QObject *c = w->findChild<QObject *>(name);
            QVERIFY2(c, qPrintable(name + " is not in the window"));
            QVERIFY2(c->metaObject()->indexOfProperty(MainShell::propertyOf(row)) >= 0,
                     qPrintable(name + " has no " + MainShell::propertyOf(row)));
        }
    }

    void englishToSimplifiedChinese()
    {
        QVERIFY(fx->exec(QStringLiteral("UPDATE SYSTEMINFO SET ILANGUAGE=1")));
        auto w = fx->makeWindow();
        QVERIFY(fx->showAndStart(*w));
        QCOMPARE(gridLabels(*w), QStringList({"No.", "ID", "Sub Amount", "Total"}));
        QCOMPARE(w->findChild<QPushButton *>(QStringLiteral("btnShowData"))->text(), QStringLiteral("Show Data"));

        // Item 1 of the language box gives CurrentLanguage 2, one above the index. settle lets the
        // save come back before any text is read.
        w->findChild<QComboBox *>(QStringLiteral("cmbLanguage"))->setCurrentIndex(1);
        w->btnSaveSettingsClick();
        QVERIFY(GuiFixture::settle(*w));
        QCOMPARE(CurrentLanguage, 2);
        const struct {
            const char *name;
            int text;
        } tabs[] = {{"btnTabOverviews", 446}, {"btnTabStations", 447}, {"btnTabData", 448}, {"btnTabSetup", 276}};
        for (const auto &t : tabs)
            QCOMPARE(w->findChild<QPushButton *>(QString::fromLatin1(t.name))->text(), LangTextIn(2, t.text));
        QCOMPARE(w->findChild<QPushButton *>(QStringLiteral("btnPrintDataGrid"))->text(), LangTextIn(2, 382));
        QCOMPARE(gridLabels(*w), QStringList({LangTextIn(2, 380), LangTextIn(2, 511), LangTextIn(2, 391),
                                              LangTextIn(2, 23)}));
        // The fitted column holds the new text.
        const QFontMetrics fm(w->findChild<DataPage *>()->grid()->font());
        // The corner view's first column must be at least as wide as the new header text in the
        // grid's font. A width left fitted to the English text would fail here.
        QVERIFY(w->findChild<DataPage *>()->grid()->cornerView()->columnWidth(0) >= fm.horizontalAdvance(LangTextIn(2, 380)));
        // List items stay as designed.
        auto *interval = w->findChild<QComboBox *>(QStringLiteral("cmbAutoScanInterval"));
        QCOMPARE(interval->itemText(0), QStringLiteral("5mins(Default)"));
        QCOMPARE(interval->itemText(13), QStringLiteral("240mins"));
        QCOMPARE(w->findChild<QComboBox *>(QStringLiteral("cmbCMDWaitTime"))->itemText(0),
                 QStringLiteral("0.5sec(Default)"));
    }

    void connectHintFollowsTheLink()
    {
        auto w = fx->makeWindow();
        auto *connect = w->findChild<QToolButton *>(QStringLiteral("btnConnect"));
        // Connected is set by hand and ApplyLanguage is run again, so the tooltip is picked from
        // the link state at each apply: 450 while up, 449 while down.
        w->session().Connected = true;
        w->ApplyLanguage();
        QCOMPARE(connect->toolTip(), LangText(450));
        w->session().Connected = false;
        w->ApplyLanguage();
        QCOMPARE(connect->toolTip(), LangText(449));
    }

    void systemMenuAcceleratorsAreDistinct()
    {
        auto w = fx->makeWindow();
        w->ApplyLanguage();
        QString keys;
        for (const char *name : {"menuConnect", "menuDisConnect", "menuStartScan", "menuStopScan", "menuOnTop",
                                 "menuSystemHelp", "menuAboutSystem", "menuExit"}) {
            const QString text = w->findChild<QAction *>(QString::fromLatin1(name))->text();
            // Each text must end in the form (&K), with ')' last and '&' third from last, so the
            // letter sits at size - 2; a text ending in (&X) gives X. The eight letters joined
            // must read CDSTPHAX, which also shows that no two are the same.
            QVERIFY2(text.endsWith(u')') && text.at(text.size() - 3) == u'&', qPrintable(text));
            keys += text.at(text.size() - 2);
        }
        QCOMPARE(keys, QStringLiteral("CDSTPHAX"));
    }

    void applyingTwiceGivesTheSameTexts()
    {
        QVERIFY(fx->exec(QStringLiteral("UPDATE SYSTEMINFO SET ILANGUAGE=3")));
        auto w = fx->makeWindow();
        QVERIFY(fx->showAndStart(*w));
        QCOMPARE(CurrentLanguage, 3);
        // Containing text 491 of language 3 shows the snapshot is already in that language. The
        // second ApplyLanguage must then give the same list in the same order.
        const QStringList once = tableTexts(*w) + gridLabels(*w);
        QVERIFY(once.contains(LangTextIn(3, 491)));
        w->ApplyLanguage();
        QCOMPARE(tableTexts(*w) + gridLabels(*w), once);
    }
};

QTEST_MAIN(TestLanguage)
#include "tst_language.moc"
