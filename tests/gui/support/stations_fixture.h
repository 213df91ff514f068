#pragma once
// The Stations page in the real window: areas and inverters registered through SQL, the
// window started until discovery has given up on its port that does not exist, and the
// page's views read back as texts.

#include "support/gui_fixture.h"

#include "common/model_catalogue.h"
#include "i18n/lang_table.h"
#include "link/command_queue.h"
#include "link/dudovur_link.h"
#include "link/poll_session.h"
#include "store/station_model.h"
#include "views/inverter_list_model.h"
#include "views/stations_page.h"

#include <QObject>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

struct Area {
    QString id;
    QString name;
};
struct Inverter {
    QString id;
    QString area;
};

// Stops the test when the window did not start.
#define START(...)                        \
    do {                                  \
        start(__VA_ARGS__);               \
        if (QTest::currentTestFailed())   \
            return;                       \
    } while (0)

class StationsTestBase : public QObject {
protected:
    std::unique_ptr<GuiFixture> fx;
    std::unique_ptr<TfrmMain> w;
    StationsPage *page = nullptr;

    void setUpFixture() { fx = std::make_unique<GuiFixture>(); }
    void tearDownFixture()
    {
        page = nullptr;
        w.reset();
        fx.reset();
    }

    // Registers areas and inverters behind the window's back, then starts the window and
    // waits until discovery has given up on the port that does not exist.
    void start(const QList<Area> &areas, const QList<Inverter> &inverters)
    {
        QList<QVariantList> areaRows, inverterRows;
        for (const Area &a : areas)
            areaRows.append({a.id, a.name});
        for (const Inverter &i : inverters)
            inverterRows.append({i.id, i.area, ModelCodeOf(i.id)});
        QVERIFY(fx->execRows(QStringLiteral("INSERT INTO DATAPLUSLIST (DPID, DPNAME) VALUES (?, ?)"), areaRows));
        QVERIFY(fx->execRows(QStringLiteral("INSERT INTO INVERTERLIST (MIID, MIDATAPLUSID, MIMODEL, MISTATUS,"
                                            " MIPOWERTRACK, MIPOWERKWH) VALUES (?, ?, ?, 0, 100, 0)"),
                             inverterRows));
        w = fx->makeWindow();
        page = w->findChild<StationsPage *>(QStringLiteral("pnlTabStations"));
        QVERIFY(page);
        QVERIFY(fx->showAndStart(*w));
        QVERIFY(GuiFixture::discoveryOver(*w));  // and the no-DudoVur box was told
        fx->prompt.clearShown();
        w->ShowTab(1);
    }

    QStringList nodeTexts() const
    {
        QStringList out;
        for (int i = 0; i < page->tvAreaList->topLevelItemCount(); ++i)
            out << page->tvAreaList->topLevelItem(i)->text(0);
        return out;
    }
    QStringList captions() const
    {
        QStringList out;
        for (int r = 0; r < page->listModel()->rowCount(); ++r)
            out << page->listModel()->row(r).caption;
        return out;
    }
    // Status node by its absolute index (groups and lines counted together).
    QString statusLine(int node) const
    {
        const QTreeWidgetItem *item = page->statusItem(node);
        return item ? item->text(0) : QStringLiteral("<no node %1>").arg(node);
    }
    void selectNode(int k) { page->tvAreaList->setCurrentItem(page->tvAreaList->topLevelItem(k)); }
    void selectRow(int r) { page->lvInverterList->setCurrentIndex(page->listModel()->index(r)); }
    QPoint rowCentre(int r) const { return page->lvInverterList->visualRect(page->listModel()->index(r)).center(); }
    CommandQueue &operationQueue() { return w->link().pump()->queue(QueueKind::Operations); }
    // A click on a tool, then its write (if any) stored and shown.
    void click(QToolButton *b)
    {
        QTest::mouseClick(b, Qt::LeftButton);
        QVERIFY(GuiFixture::settle(*w));
    }
    void expectBox(int text)
    {
        QCOMPARE(fx->prompt.shown().size(), 1);
        QCOMPARE(fx->prompt.shown().first().text, LangText(text));
        QCOMPARE(fx->prompt.shown().first().caption, LangText(415));
        fx->prompt.clearShown();
    }
};
