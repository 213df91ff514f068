#pragma once
// An end-to-end plant: the simulated DudoVur on a pseudo-terminal (a noon plant at ten times
// real speed), a data folder whose inverter list holds the plant's counters as they were saved
// an hour ago (the plant produced CatchUp kWh per inverter since) and whose energy ledger
// starts empty (an installation from before the ledger), and pvmon started on them.
// The sums a user would compare afterwards are read behind pvmon's back.

#include <QHash>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class PlantRun : public QObject {
public:
    static const QString Password;
    // Large models: a plant faster than real time stays within what they can produce between
    // two readings (a rise beyond rated power x time x 1.25 is not counted).
    static const QStringList Inverters;
    // What each inverter produced while pvmon was stopped, before the first run: the first
    // reading must count it (it is within what an hour allows, far beyond a few minutes).
    static constexpr double CatchUp = 0.8;

    // home: the data folder; made when missing. inverters: the plant (Inverters unless given);
    // speed: the simulator's --speed.
    explicit PlantRun(const QString &home, const QStringList &inverters = Inverters, int speed = 10);
    ~PlantRun() override;

    // The simulator started and the folder seeded. False with why set.
    bool setUp(QString *why);
    const QString &home() const { return m_home; }

    const QStringList &inverters() const { return m_inverters; }
    // One line on the simulator's control line ("fault dead 61000001"); its answer ("OK", "ERR ...").
    QString control(const QString &line);
    // The simulated plant's time now.
    QDateTime simClock();
    // The simulator's counters per inverter: now, or in the last state reply it sent.
    QHash<QString, double> truth(bool lastSent);
    // The counters the inverter list was seeded with (kWh, whole cents, as pvmon reads them).
    const QHash<QString, double> &seeded() const { return m_seeded; }

    // pvmon on this plant, with extra variables; its stderr gathers in log() (and goes to the
    // test's stderr as well when PLANT_RUN_ECHO is set, to follow a run by hand).
    bool startPvmon(const QHash<QString, QString> &extra = {});
    QProcess &pvmon() { return *m_pvmon; }
    QString &log() { return m_log; }
    // Waits until the log holds text at least n times.
    bool waitForLog(const QString &text, int n, int ms);
    // SIGTERM; true when pvmon ended with status 0 within ms.
    bool terminate(int ms);
    bool waitForCrash(int ms);

    // What the files say.
    struct Sums {
        double plant = 0;                 // SUM(TOTALPOWER.MIPOWERKWHFIVE)
        double detail = 0;                // SUM(DETAILHISTORY.MIPOWERKWHFIVE)
        int plantRows = 0;
        int detailRows = 0;
        QHash<QString, double> perInverter;  // SUM(DETAILHISTORY.MIPOWERKWHFIVE) by MIID
        QHash<QString, double> ledger;       // ENERGYLEDGER.MIPOWERKWH by MIID
        int repeatedMinutes = 0;  // plant or inverter rows sharing their minute with another
    };
    Sums sums() const;

    static double cents(double kwh);
    static QString kwh(double v);

    // The history against the simulator's truth (the counters of its last state replies) once
    // pvmon has ended: per inverter the recorded energy is the counter's growth since seeding,
    // plant rows = inverter rows = the plant's production, one plant row per pass with a row
    // for each inverter, no minute recorded twice, and with ledger set the ledger at the last
    // counter sent; all to
    // 1e-6 kWh. Empty when everything holds, else what does not; produced gets the production.
    QString truthMismatch(const Sums &s, bool ledger, double *produced);

private:
    QString m_home;
    QTemporaryDir m_dir;
    QProcess m_sim;
    std::unique_ptr<QProcess> m_pvmon;
    QString m_pty;
    QString m_log;
    QHash<QString, double> m_seeded;
    QStringList m_inverters;
    int m_speed = 10;
};
