// The Data tab's Show Data on a year of five-minute rows: the grid fill and the three bar
// charts with their widgets, for a month and for a year (and all years).
//
//   bench_data [--inverters N] [--days D] [--keep DIR] [--pdf FILE]
//
// With --keep, DIR keeps the generated history and a later run reuses it. With --pdf, the
// month's grid is printed to FILE (A4 landscape) instead of timing. Prints a table; asserts nothing
// about time.

#include "common/seams.h"
#include "i18n/lang_table.h"
#include "store/database.h"
#include "store/history_generator.h"
#include "store/store_thread.h"
#include "views/data_page.h"
#include "views/history_grid_model.h"
#include "bench_timing.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <functional>

namespace {

QTextStream out(stdout);


}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InitLangTable();
    CurrentLanguage = 1;
    int inverters = 20;
    int days = 365;
    QString keep, pdf;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--inverters")
            inverters = args[++i].toInt();
        else if (args[i] == "--days")
            days = args[++i].toInt();
        else if (args[i] == "--keep")
            keep = args[++i];
        else if (args[i] == "--pdf")
            pdf = args[++i];
    }

    QTemporaryDir tmp;
    const QString home = keep.isEmpty() ? tmp.path() : keep;
    DbSettings settings;
    settings.sysDbPath = home + "/SysData/PVMSYSTEM.FDB";
    settings.detailDbPath = home + "/SysData/PVMDETAIL.FDB";
    const QDate lastDay(2021, 6, 30);
    ManualClock clock(QDateTime(lastDay, QTime(23, 59)));

    Database db(settings);
    if (!QFileInfo::exists(settings.detailDbPath)) {
        HistoryGenerator::Plan plan;
        plan.inverterIds = HistoryGenerator::MakeInverterIds(inverters);
        plan.lastDay = lastDay;
        plan.days = days;
        QElapsedTimer gen;
        gen.start();
        const auto made = HistoryGenerator::Generate(db, plan);
        if (!made.ok) {
            out << "generation failed: " << made.error << Qt::endl;
            return 1;
        }
        out << "history: " << inverters << " inverters x " << days << " days = " << made.detailRows
            << " DETAILHISTORY rows, written in " << QString::number(gen.elapsed() / 1000.0, 'f', 1) << " s"
            << Qt::endl;
    } else {
        out << "history: reused from " << home << Qt::endl;
    }

    StoreThread store(settings, nullptr);
    DataPage page;
    page.attach(store, &clock, nullptr, nullptr);
    page.resize(1280, 720);
    page.show();
    page.setUp();
    runUntil([&] { return !page.busy(); });
    auto *years = page.headerTools()->findChild<QComboBox *>("cmbYearList");
    auto *months = page.headerTools()->findChild<QComboBox *>("cmbMonthList");

    if (!pdf.isEmpty()) {
        years->setCurrentText(QString::number(lastDay.year()));
        months->setCurrentIndex(lastDay.month());
        page.btnShowDataClick();
        runUntil([&] { return !page.busy(); });
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setPageOrientation(QPageLayout::Landscape);
        out << "printed " << page.printGrid(printer) << " page(s) to " << pdf << Qt::endl;
        return 0;
    }

    struct Case {
        const char *what;
        int year, month;
    } cases[] = {{"Show Data, a month (2021-06)", 2021, 6},
                 {"Show Data, a year (2021)", 2021, 0},
                 {"Show Data, all years", 0, 0}};
    // Show Data is read on the store thread: the time is until the grid and the charts are
    // shown (bench_ui_stall reports how late the window's timers run meanwhile).
    out << Qt::endl << qSetFieldWidth(34) << Qt::left << "median of 5 runs" << qSetFieldWidth(12) << Qt::right
        << "ms" << "grid rows" << "grid cols" << qSetFieldWidth(0) << Qt::endl;
    for (const Case &c : cases) {
        years->setCurrentText(c.year ? QString::number(c.year) : QString());
        months->setCurrentIndex(c.month);
        const double ms = medianMs(5, [&] {
            page.btnShowDataClick();
            runUntil([&] { return !page.busy(); });
            // The repaint of the grid and the charts is part of what the user waits for.
            page.repaint();
        });
        out << qSetFieldWidth(34) << Qt::left << c.what << qSetFieldWidth(12) << Qt::right
            << QString::number(ms, 'f', 1) << page.gridModel().rowCount() << page.gridModel().columnCount()
            << qSetFieldWidth(0) << Qt::endl;
    }
    return 0;
}
