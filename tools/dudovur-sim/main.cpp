// dudovur-sim: a simulated DudoVur concentrator with a modelled plant behind
// it, on a pseudo-terminal.
//
//   dudovur-sim [--link PATH] [--id HHHH] [--inverters ID,ID,...] [--any] [--seed N]
//               [--start "yyyy-MM-ddThh:mm:ss"] [--speed X]
//               [--drop PCT] [--corrupt PCT] [--split] [--noise PCT] [--late MS]
//               [--ff-counter ID] [--reset-counter ID] [--close-after N] [--quiet]
//               [--clouds] [--counter ID=KWH]... [--fault "KIND ID ..."]...
//
// Without --inverters every well-formed ID is answered, as with --any.
//
// stdout, one line per event, flushed per line:
//   PTY <slave path>          always the first line
//   RX <hex>                  a frame with a right checksum came in
//   TX <hex>                  a reply was queued for writing (as written, faults included)
//   JUNK <hex>                bytes that formed no frame
//   SILENT <reason>           a frame that gets no answer (wrong DudoVur ID, unknown inverter, ...)
//   FAULT <kind> ...          a fault was applied to a reply
//   PORT closed|open          the application closed or reopened the port
//   CLOSED                    the close-after fault closed the terminal
//   PTY <slave path>          again after reopen: the new terminal
// (--quiet keeps only PTY, CLOSED, the answers to control lines and the truth.)
//
// stdin, one control line each, answered by OK or ERR <reason>:
//   truth | clock | quit | reopen | fault drop <pct> | fault corrupt <pct> |
//   fault split on|off | fault noise <pct> | fault late <ms> | fault ff <id> |
//   fault reset <id> | fault close-after <n> | fault none |
//   fault dead <id> | fault stuck <id> | fault weak <id> <pct> |
//   fault shade <id> <pct> <hh:mm>-<hh:mm> | fault state <id> fault | fault none <id>
// The faults of one inverter (they last until fault none <id> or fault none):
//   dead    it stops answering: no reply to any frame for it, and it makes nothing
//   stuck   it answers with 0 W (no DC or AC current, so the state Off) and makes nothing
//   weak    it makes pct % of what it would make (and so of what its peers make)
//   shade   from hh:mm to hh:mm of the plant day (past midnight when the end is earlier)
//           a shade takes pct % of its light
//   state   it is in its Fault state: each state request gets a fault answer, the request
//           with the code E0 in place of C0 (15 bytes, right checksum, no readings), where the
//           27-byte state reply belongs; it makes nothing; a restart (C1 00000003) clears it
// --fault "KIND ID ..." applies one of these (the words after "fault") at start; repeatable.
// reopen, after the terminal was closed (close-after), opens a new one and points
// --link at it: the device is back, with the same plant and counters.
// clock prints the plant clock as CLOCK yyyy-MM-ddTHH:mm:ss.zzz (local time).
// End of stdin leaves the simulator running; quit, SIGTERM and SIGINT end it.
//
// Ground truth, on `truth` and at exit: one line per known inverter, then END.
//   TRUTH <id> <counterKwh> <producedKwh> <counterHex> <lastSentKwh> <firstSentKwh>
//   counterKwh    the lifetime counter a state reply would carry now, as the
//                 float32 it is sent as (printed so that it reads back exactly)
//   producedKwh   energy produced since the simulator started (exact, not
//                 float32); resets of the counter do not touch it
//   counterHex    counterKwh as the eight hex digits of the reply
//   lastSentKwh   the counter of the latest state reply queued for writing
//                 ("-" before the first); dropped replies and FF FF FF FF
//                 replies do not count, corrupted, split, noisy or late ones do
//                 (and so does one lost because the port closed before it
//                 went out)
//   firstSentKwh  the counter of the first such reply ("-" before it)
// So as long as no reset or FF fault intervenes, lastSentKwh - firstSentKwh is
// what an application that saw every reply can have recorded.
//
// Frames: only 15-byte frames with a right checksum are taken; the identify
// frame (FC) is answered when it carries 00 00 or this DudoVur's ID, every
// other frame only when it carries this DudoVur's ID and a known inverter.
//   C0  27-byte state reply, area and inverter bytes as asked
//   C1  00000001 on, 00000002 off, 00000003 restart (on); echoed; other
//       parameters get no answer
//   C3  a grade of 1..100 is taken; the echo carries the grade in force
//   01, C9  echoed
// Unknown codes get no answer.
//
// Plant: power = sun(plant time of day) x rated power of the model x a
// per-inverter factor <= 1, capped at rated power x power grade, 0 when the
// inverter is switched off. The sun rises at 06:00 and sets at 18:00 plant
// time. The plant clock starts at --start (default now) and runs --speed times
// as fast as real time; the counters integrate the power over it. --clouds
// lets passing clouds (the same for the whole plant, fixed by --seed) dim the
// sun now and then. Counters start at a few hundred kWh, fixed by --seed and
// ID, or at the value --counter gives (an application's recorded counter, so
// that its first reading continues from there).

#include "simulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRegularExpression>

#include <cstdio>

namespace {

int fail(const QString &message)
{
    std::fprintf(stderr, "dudovur-sim: %s\n", qPrintable(message));
    return 2;
}

bool percent(const QCommandLineParser &p, const QString &name, int *out, QString *why)
{
    if (!p.isSet(name))
        return true;
    bool ok = false;
    const int v = p.value(name).toInt(&ok);
    if (!ok || v < 0 || v > 100) {
        *why = QStringLiteral("--%1 needs a percentage 0..100").arg(name);
        return false;
    }
    *out = v;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("dudovur-sim"));

    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Simulated DudoVur on a pseudo-terminal.\n"
        "\n"
        "Control lines on stdin (each answered by OK or ERR <reason>):\n"
        "  truth | clock | quit | reopen\n"
        "  fault drop <pct> | fault corrupt <pct> | fault split on|off | fault noise <pct>\n"
        "  fault late <ms> | fault ff <id> | fault reset <id> | fault close-after <n>\n"
        "  fault dead <id>         the inverter stops answering (and makes nothing)\n"
        "  fault stuck <id>        it answers with 0 W (and makes nothing)\n"
        "  fault weak <id> <pct>   it makes pct % of what it would, so of what its peers make\n"
        "  fault shade <id> <pct> <hh:mm>-<hh:mm>\n"
        "                          a shade takes pct % of its light at those hours of the plant day\n"
        "  fault state <id> fault  it is in its Fault state: state requests get a fault answer, the\n"
        "                          request with code E0 for C0 (15 bytes, no readings); a restart\n"
        "                          (C1 00000003) clears it\n"
        "  fault none <id>         ends the faults of that inverter\n"
        "  fault none              ends every fault"));
    p.addHelpOption();
    const auto opt = [&](const char *name, const char *help, const char *value = nullptr) {
        if (value)
            p.addOption({QString::fromLatin1(name), QString::fromLatin1(help), QString::fromLatin1(value)});
        else
            p.addOption({QString::fromLatin1(name), QString::fromLatin1(help)});
    };
    opt("link", "Make a symbolic link PATH to the terminal.", "PATH");
    opt("id", "DudoVur ID, four hex digits (default A1B2).", "HHHH");
    opt("inverters", "Inverter IDs the DudoVur knows, comma-separated.", "IDS");
    opt("any", "Answer every well-formed inverter ID.");
    opt("seed", "Seed of the plant and of the faults (default 1).", "N");
    opt("start", "Start of the plant clock, local time (default now).", "yyyy-MM-ddThh:mm:ss");
    opt("speed", "Plant time runs this many times as fast (default 1).", "X");
    opt("drop", "Drop this percentage of replies.", "PCT");
    opt("corrupt", "Corrupt the checksum of this percentage of replies.", "PCT");
    opt("split", "Deliver replies in random pieces.");
    opt("noise", "Put noise bytes before this percentage of replies.", "PCT");
    opt("late", "Answer this many milliseconds late.", "MS");
    opt("ff-counter", "The next state reply of ID carries FF FF FF FF.", "ID");
    opt("reset-counter", "The counter of ID starts at 0.", "ID");
    opt("close-after", "Close the terminal after N frames.", "N");
    opt("quiet", "Print no RX/TX event lines.");
    opt("clouds", "Let passing clouds dim the sun now and then.");
    opt("counter", "The counter of ID starts at KWH; may be repeated.", "ID=KWH");
    opt("fault",
        "A fault of one inverter from the start, as on the control line without \"fault\"; may be repeated: "
        "\"dead ID\" (no answer), \"stuck ID\" (answers with 0 W), \"weak ID PCT\" (makes PCT % of what it "
        "would), \"shade ID PCT HH:MM-HH:MM\" (a shade takes PCT % of its light at those hours), "
        "\"state ID fault\" (answers state requests without readings until a restart), \"none ID\".",
        "SPEC");
    p.process(app);

    sim::Options o;
    QString why;
    if (p.isSet(QStringLiteral("id"))) {
        const QString id = p.value(QStringLiteral("id"));
        if (!QRegularExpression(QStringLiteral("^[0-9A-Fa-f]{4}$")).match(id).hasMatch())
            return fail(QStringLiteral("--id needs four hex digits"));
        o.dudovurId = QByteArray::fromHex(id.toLatin1());
    }
    if (p.isSet(QStringLiteral("inverters"))) {
        for (const QString &id : p.value(QStringLiteral("inverters")).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QString t = id.trimmed();
            if (!sim::isWellFormedId(t))
                return fail(QStringLiteral("not an inverter ID: ") + t);
            if (!o.inverters.contains(t))
                o.inverters << t;
        }
    }
    o.any = p.isSet(QStringLiteral("any")) || !p.isSet(QStringLiteral("inverters"));
    if (p.isSet(QStringLiteral("seed"))) {
        bool ok = false;
        o.seed = p.value(QStringLiteral("seed")).toULongLong(&ok);
        if (!ok)
            return fail(QStringLiteral("--seed needs a number"));
    }
    o.start = QDateTime::currentDateTime();
    if (p.isSet(QStringLiteral("start"))) {
        o.start = QDateTime::fromString(p.value(QStringLiteral("start")), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        if (!o.start.isValid())
            return fail(QStringLiteral("--start needs yyyy-MM-ddThh:mm:ss"));
    }
    if (p.isSet(QStringLiteral("speed"))) {
        bool ok = false;
        o.speed = p.value(QStringLiteral("speed")).toDouble(&ok);
        if (!ok || !(o.speed > 0) || o.speed > 1e6)
            return fail(QStringLiteral("--speed needs a positive number"));
    }
    if (!percent(p, QStringLiteral("drop"), &o.faults.dropPct, &why)
        || !percent(p, QStringLiteral("corrupt"), &o.faults.corruptPct, &why)
        || !percent(p, QStringLiteral("noise"), &o.faults.noisePct, &why))
        return fail(why);
    o.faults.split = p.isSet(QStringLiteral("split"));
    if (p.isSet(QStringLiteral("late"))) {
        bool ok = false;
        o.faults.lateMs = p.value(QStringLiteral("late")).toInt(&ok);
        if (!ok || o.faults.lateMs < 0 || o.faults.lateMs > 60000)
            return fail(QStringLiteral("--late needs 0..60000 milliseconds"));
    }
    if (p.isSet(QStringLiteral("close-after"))) {
        bool ok = false;
        o.faults.closeAfter = p.value(QStringLiteral("close-after")).toInt(&ok);
        if (!ok || o.faults.closeAfter < 1)
            return fail(QStringLiteral("--close-after needs a number of frames, at least 1"));
    }
    for (const char *name : {"ff-counter", "reset-counter"}) {
        for (const QString &id : p.values(QString::fromLatin1(name))) {
            if (!sim::isWellFormedId(id) || (!o.any && !o.inverters.contains(id)))
                return fail(QStringLiteral("--%1: unknown inverter %2").arg(QString::fromLatin1(name), id));
            (QByteArray(name) == "ff-counter" ? o.ffIds : o.resetIds) << id;
        }
    }
    for (const QString &pair : p.values(QStringLiteral("counter"))) {
        const QString id = pair.section(QLatin1Char('='), 0, 0).trimmed();
        bool ok = false;
        const double kwh = pair.section(QLatin1Char('='), 1).trimmed().toDouble(&ok);
        if (!sim::isWellFormedId(id) || (!o.any && !o.inverters.contains(id)))
            return fail(QStringLiteral("--counter: unknown inverter %1").arg(id));
        if (!ok || !(kwh >= 0) || kwh >= 400000)
            return fail(QStringLiteral("--counter needs ID=KWH with 0 <= KWH < 400000"));
        o.startCounters.insert(id, kwh);
        if (!o.inverters.contains(id))
            o.inverters << id;
    }
    for (const QString &spec : p.values(QStringLiteral("fault"))) {
        const QString line = spec.simplified();
        const QString id = line.section(QLatin1Char(' '), 1, 1);
        if (!sim::isWellFormedId(id) || (!o.any && !o.inverters.contains(id)))
            return fail(QStringLiteral("--fault %1: unknown inverter %2").arg(line, id));
        o.faultLines << line;
        o.inverters << id;
    }
    // Inverters named by a fault are known from the start.
    for (const QString &id : o.ffIds + o.resetIds)
        if (!o.inverters.contains(id))
            o.inverters << id;
    o.inverters.removeDuplicates();
    o.link = p.value(QStringLiteral("link"));
    o.quiet = p.isSet(QStringLiteral("quiet"));
    o.clouds = p.isSet(QStringLiteral("clouds"));

    sim::Simulator simulator(o);
    if (!simulator.start(&why))
        return fail(why);
    return app.exec();
}
