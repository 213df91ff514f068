// pvmon-seed --home DIR --areas N --inverters M [--days D] [--ids-out FILE] [--replace]
//
// Makes DIR/SysData/PVMSYSTEM.FDB and PVMDETAIL.FDB with the real schema, registers N areas
// and M inverters with well-formed IDs (model prefixes spread over 10..62), and with --days
// writes D days of five-minute history ending now (today's passes up to the current five
// minutes, so a demo started at any hour shows a plausible day). An existing database is left alone
// unless --replace is given. --ids-out writes the registered IDs, one per line, each followed
// by its lifetime counter in kWh when history was added (a simulator started with these
// counters continues them).

#include "common/seams.h"
#include "i18n/lang_table.h"
#include "store/database.h"
#include "store/engine_lock.h"
#include "store/history_generator.h"
#include "store/history_writer.h"
#include "store/settings_store.h"
#include "store/station_editor.h"
#include "store/station_model.h"
#include "store/station_registry.h"
#include "store/station_sql.h"
#include "store/store_channel.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>
#include <memory>

namespace {

// Log sink that prints only failed entries (ok false) to stderr, with the tool's prefix;
// successful entries are dropped, so a normal run stays quiet apart from the final summary.
class StderrLog : public LogSink {
public:
    void AppendLog(bool ok, const QString &line) override
    {
        if (!ok)
            QTextStream(stderr) << "pvmon-seed: " << line << Qt::endl;
    }
};

// Prints the message and returns 1, so every failure path in main can end with `return die(...)`
// and exit with status 1.
int die(const QString &message)
{
    QTextStream(stderr) << "pvmon-seed: " << message << Qt::endl;
    return 1;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pvmon-seed"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Makes a PVMON data folder with registry and history."));
    parser.addHelpOption();
    const QCommandLineOption home(QStringLiteral("home"), QStringLiteral("The data folder."), QStringLiteral("DIR"));
    const QCommandLineOption areas(QStringLiteral("areas"), QStringLiteral("Areas to register (0..99)."),
                                   QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption inverters(QStringLiteral("inverters"),
                                       QStringLiteral("Inverters to register (0..10000)."), QStringLiteral("M"),
                                       QStringLiteral("0"));
    const QCommandLineOption days(QStringLiteral("days"), QStringLiteral("Days of history ending now (today included)."),
                                  QStringLiteral("D"), QStringLiteral("0"));
    const QCommandLineOption idsOut(QStringLiteral("ids-out"), QStringLiteral("Write the registered IDs to FILE."),
                                    QStringLiteral("FILE"));
    const QCommandLineOption password(QStringLiteral("db-password"),
                                      QStringLiteral("Database password (embedded access ignores it)."),
                                      QStringLiteral("PASSWORD"));
    const QCommandLineOption replace(QStringLiteral("replace"),
                                     QStringLiteral("Replace existing database files in the folder."));
    const QCommandLineOption language(QStringLiteral("language"),
                                      QStringLiteral("System language: 1 English, 2 Simplified, 3 Traditional Chinese."),
                                      QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption price(QStringLiteral("price"), QStringLiteral("Selling price per kWh (0 keeps the default)."),
                                   QStringLiteral("PRICE"), QStringLiteral("0"));
    parser.addOptions({home, areas, inverters, days, idsOut, password, replace, language, price});
    parser.process(app);
    // The lock folder pvmon uses, so a running pvmon and this tool never disagree about a file.
    if (QString why; !UseEngineLockDir(&why))
        return die(why);

    if (!parser.isSet(home))
        return die(QStringLiteral("--home DIR is required"));
    bool ok1 = false, ok2 = false, ok3 = false;
    const int areaCount = parser.value(areas).toInt(&ok1);
    const int inverterCount = parser.value(inverters).toInt(&ok2);
    const int dayCount = parser.value(days).toInt(&ok3);
    if (!ok1 || areaCount < 0 || areaCount > StationModel::MaxAreas)
        return die(QStringLiteral("--areas takes 0..%1").arg(StationModel::MaxAreas));
    if (!ok2 || inverterCount < 0 || inverterCount > StationModel::MaxInverters)
        return die(QStringLiteral("--inverters takes 0..%1").arg(StationModel::MaxInverters));
    if (!ok3 || dayCount < 0 || dayCount > 3660)
        return die(QStringLiteral("--days takes 0..3660"));
    bool ok4 = false;
    const int languageNumber = parser.value(language).toInt(&ok4);
    if (!ok4 || languageNumber < 1 || languageNumber > 3)
        return die(QStringLiteral("--language takes 1..3"));

    bool ok5 = false;
    const double sellPrice = parser.value(price).toDouble(&ok5);
    if (!ok5 || sellPrice < 0 || sellPrice > 1000)
        return die(QStringLiteral("--price takes 0..1000"));

    InitLangTable();
    // The in-memory language is fixed at 1 for this run whatever --language says; the chosen
    // language is written only into SYSTEMINFO further down.
    CurrentLanguage = 1;
    const QString dir = QDir(parser.value(home)).absolutePath();
    DbSettings settings;
    settings.sysDbPath = dir + QStringLiteral("/SysData/PVMSYSTEM.FDB");
    settings.detailDbPath = dir + QStringLiteral("/SysData/PVMDETAIL.FDB");
    if (parser.isSet(password))
        settings.password = parser.value(password);

    // Without --replace, the first existing file stops the run before anything is removed. With
    // --replace, each existing file is deleted in turn, and a failed removal exits with status 1,
    // possibly after the first file is already gone.
    for (const QString &f : {settings.sysDbPath, settings.detailDbPath}) {
        if (!QFileInfo::exists(f))
            continue;
        if (!parser.isSet(replace))
            return die(QStringLiteral("%1 exists; it is left alone (use --replace to start over)")
                           .arg(QDir::toNativeSeparators(f)));
        if (!QFile::remove(f))
            return die(QStringLiteral("cannot remove %1").arg(QDir::toNativeSeparators(f)));
    }

    StderrLog log;
    SystemClock clock;
    auto model = std::make_unique<StationModel>();
    Database db(settings, &log);
    HistoryWriter writer(db, &log);
    DirectStore direct(db, writer, &log);  // this thread owns the attachments
    SettingsStore store(direct, *model, &log);
    StationRegistry registry(*model);
    StationEditor editor(direct, *model, registry, &store, &log);
    // The loaded model and settings become the starting state that the area and inverter
    // registration below edits; a failed load has already been reported through StderrLog.
    const StationSql::LoadedStation loaded = StationSql::LoadStation(db, &clock, &log);
    if (!loaded.ok)
        return 1;  // reported through the log
    *model = *loaded.model;
    store.settings() = loaded.settings;

    // Areas are numbered from 1, and each code is the number padded to four digits, so k = 7
    // registers "Area 7" with code "0007".
    for (int k = 1; k <= areaCount; ++k) {
        const auto r = editor.SaveArea(1, 0, QStringLiteral("Area %1").arg(k),
                                       QStringLiteral("%1").arg(k, 4, 10, QLatin1Char('0')));
        if (!r.ok())
            return die(QStringLiteral("cannot register area %1: %2").arg(k).arg(r.message));
    }

    const QStringList ids = HistoryGenerator::MakeInverterIds(inverterCount);
    HistoryGenerator::Result history;
    // History is generated only when both --days and --inverters are nonzero; otherwise history
    // keeps its default value, and the registry below uses its ok flag and detailRows as they are.
    if (dayCount > 0 && inverterCount > 0) {
        HistoryGenerator::Plan plan;
        plan.inverterIds = ids;
        const QDateTime now = clock.now();
        plan.lastDay = now.date();
        // Minutes since midnight, so that today's rows stop at the current time; at 14:37 this is
        // 14*60+37 = 877.
        plan.lastDayMinutes = now.time().hour() * 60 + now.time().minute();
        // For example, --days 3 plans 4 days: three whole days before today, plus today up to now.
        plan.days = dayCount + 1;  // the D whole days before today, and today so far
        history = HistoryGenerator::Generate(db, plan);
        if (!history.ok)
            return die(history.error);
    }

    // The registry in one transaction, with counters that match the history.
    for (int i = 0; i < ids.size(); ++i) {
        // Inverter slots in the model are 1-based, so ID i goes to slot i+1. The slot is reset to
        // a default entry first, so no field from the loaded model survives.
        InverterEntry &e = model->Inverters[i + 1];
        e = InverterEntry{};
        e.InverterID = ids[i];
        // Areas are assigned round-robin. With 3 areas, inverters 0, 1, 2 and 3 go to areas 1, 2,
        // 3 and 1. With no areas, the DataPlusID is empty.
        e.DataPlusID = areaCount > 0 ? model->Areas[1 + i % areaCount].DataPlusID : QString();
        // The model code comes from the first two characters of the ID; toInt gives 0 if they are
        // not digits.
        e.ModelCode = ids[i].left(2).toInt();
        e.State = 1;
        if (history.ok) {
            // The history ends now: today's energy so far is in it and in the counter.
            e.LifetimeEnergy = history.lifetimeEnergy[i];
            e.TodayEnergy = history.lastDayEnergy[i];
            // This keeps the day's start consistent with the counter. A lifetime of 1200.5 kWh
            // with 12.3 kWh today gives a day start of 1188.2.
            e.DayStartEnergy = e.LifetimeEnergy - e.TodayEnergy;
        }
        // The plant total sums every entry's lifetime counter. Without history, it adds each fresh
        // entry's default value.
        model->PlantLifetimeEnergy += e.LifetimeEnergy;
    }
    model->InverterCount = ids.size();
    const QVector<StationSql::InverterListRow> rows = StationSql::ListRows(*model);
    // An empty string means every row was inserted; otherwise the text names what failed and
    // becomes the exit message.
    const QString notRegistered = StationSql::InsertInverterRows(db, rows);
    if (!notRegistered.isEmpty())
        return die(notRegistered);
    if (!StationSql::WriteInverterList(db, rows, clock.now(), &log))
        return 1;
    // The scan interval is recomputed from the inverter count that was just registered.
    store.AdjustScanInterval(model->InverterCount);
    // SYSTEMINFO is touched only when the language differs from 1 or a price was given. If
    // switching the system connection fails, the update is skipped without an error.
    if ((languageNumber != 1 || sellPrice > 0) && db.SwitchSysCon(true, false)) {
        WriteTransaction tx(db.SysCon());
        QSqlQuery q(db.SysCon());
        // The && chain runs each step only after the previous one succeeds. The comma expression
        // binds :l, binds :p only when a price is set, and yields exec()'s result, so commit runs
        // only after a successful update.
        const bool written =
            tx.begin()
            && q.prepare(sellPrice > 0 ? QStringLiteral("UPDATE SYSTEMINFO SET ILANGUAGE = :l, SELLPOWERPRICE = :p")
                                       : QStringLiteral("UPDATE SYSTEMINFO SET ILANGUAGE = :l"))
            && (q.bindValue(QStringLiteral(":l"), languageNumber),
                sellPrice > 0 ? q.bindValue(QStringLiteral(":p"), sellPrice) : void(), q.exec())
            && tx.commit();
        // On failure, the message joins the query's error text with the transaction's error text.
        const QString error = written ? QString() : q.lastError().text() + tx.error;
        q.finish();
        tx.rollback();  // only when the commit did not happen
        // The system connection is switched back on both the success and the failure path, before
        // the exit status is decided.
        db.SwitchSysCon(false, false);
        if (!written)
            return die(QStringLiteral("cannot set the language and price: %1").arg(error));
    }

    // Writes one line per registered inverter, in slot order 1..InverterCount, in the form the
    // simulator's counters can start from.
    if (parser.isSet(idsOut)) {
        QFile out(parser.value(idsOut));
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
            return die(QStringLiteral("cannot write %1").arg(parser.value(idsOut)));
        QTextStream ts(&out);
        for (int i = 1; i <= model->InverterCount; ++i) {
            const InverterEntry &e = model->Inverters[i];
            ts << e.InverterID;
            // Only a positive counter is appended, with three decimals (for example "ID
            // 1188.200"). Without history, each line holds just the ID.
            if (e.LifetimeEnergy > 0)
                ts << ' ' << QString::number(e.LifetimeEnergy, 'f', 3);
            ts << '\n';
        }
    }
    // The summary line goes to stdout even on quiet runs. detailRows comes from the generator's
    // result and reflects whatever history, if any, was written.
    QTextStream(stdout) << "pvmon-seed: " << QDir::toNativeSeparators(dir) << ": " << areaCount << " areas, "
                        << inverterCount << " inverters, " << history.detailRows << " history rows" << Qt::endl;
    return 0;
}
