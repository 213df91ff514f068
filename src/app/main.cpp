#include "app/app_config.h"
#include "app/display_gone.h"
#include "app/main_window.h"
#include "app/message_log.h"
#include "app/single_instance.h"
#include "app/splash.h"
#include "app/system_init.h"
#include "common/test_waits.h"
#include "i18n/lang_table.h"
#include "i18n/text_ids.h"
#include "link/serial_transport.h"
#include "store/database.h"
#include "store/engine_lock.h"

#include <QApplication>
#include <QGuiApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <utility>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#if defined(PVMON_HAVE_XLIB) && QT_CONFIG(xcb)
#define PVMON_XLIB_CONNECTION_LOSS 1
#include <X11/Xlib.h>
#endif

namespace {

// SIGTERM, SIGINT and SIGHUP (the terminal or the session went away) end the program the
// way a confirmed exit does. The handler only writes a byte; the rest happens in the event
// loop. Before the main window exists nothing has been loaded, so there is nothing to save:
// start-up simply stops.
int SignalPipe[2] = {-1, -1};
std::atomic<TfrmMain *> MainWindow = nullptr;
bool TerminationRequested = false;

void onTerminationSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(SignalPipe[0], &c, 1);
}

void HandleTerminationSignals(QObject *context)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, SignalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(SignalPipe[1], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [] {
        char c;
        [[maybe_unused]] const auto n = ::read(SignalPipe[1], &c, 1);
        TerminationRequested = true;
        if (TfrmMain *w = MainWindow.load())
            w->CloseWithoutQuestion();
        else
            QCoreApplication::exit(0);  // ends a message box shown during start-up
    });
    struct sigaction sa = {};
    sa.sa_handler = onTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
}

// A crash cannot close the port in order; it at least takes the port out of exclusive mode,
// so the next start (or another program) can open it, then dies as it would have.
void onFatalSignal(int sig)
{
    ReleaseOpenPortExclusive();
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void ReleasePortOnFatalSignals()
{
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        ::signal(sig, onFatalSignal);
}

// The display going away (the X server ended with the session, a Wayland compositor gone)
// makes Qt end the process with exit(1) from inside its event handling: no event loop runs
// after that, and the window is never closed. Qt says so first, and that is where the
// confirmed-exit work is done, without the loop and before exit() takes the database engine
// down: what it sends the store is waited for (at most 5 s), the port is closed in order, and
// the process ends there with status 0. Any other exit() that skips the window's close does
// the same from an exit handler (the engine may be gone by then; the port is still closed in
// order).
//
// On X, Xlib meets the loss first as often as Qt does, and its own handler ends the process
// with exit(1) at once, also when the loss is met again during the closing work. So the
// program handles Xlib's loss of the connection itself: the first loss starts the closing,
// which touches nothing of the display, a loss met again during it only fails that call, and
// nothing but the closing ends the process.
std::atomic<bool> ClosingWithoutTheLoop = false;

bool OnWindowThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

void CloseWithoutTheLoop(const char *why, bool displayGone)
{
    if (!OnWindowThread()) {
        // The window's thread closes, and it meets the dead display itself; this thread
        // waits for the end it brings.
        if (displayGone || ClosingWithoutTheLoop.load())
            for (;;)
                ::pause();
        return;
    }
    if (ClosingWithoutTheLoop.exchange(true))
        return;  // met again inside the closing work: the failing call just fails
    TfrmMain *w = MainWindow.exchange(nullptr);
    if (!w) {
        ClosingWithoutTheLoop = false;
        return;
    }
    if (displayGone)
        TheDisplayIsGone = true;
    std::fprintf(stderr, "pvmon: %s; closing as at the end of the session\n", why);
    // A window already closed has done its exit work; what it sent the store is still owed.
    if (!w->IsClosed())
        w->CloseWithoutQuestion();
    if (!w->finishStore(5000))
        std::fprintf(stderr, "pvmon: the database did not finish within 5 s; ending without it\n");
    std::fflush(nullptr);
    std::_Exit(0);
}

void WatchForTheDisplayGoingAway(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // As Qt's own handler prints it.
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    if (type == QtFatalMsg)
        std::abort();
    if (type == QtWarningMsg
        && (message.startsWith(QLatin1String("The X11 connection broke"))
            || message.startsWith(QLatin1String("The Wayland connection broke"))))
        CloseWithoutTheLoop("the display went away", true);
}

#ifdef PVMON_XLIB_CONNECTION_LOSS
int OnXlibConnectionLost(Display *)
{
    CloseWithoutTheLoop("the display went away (the X11 connection broke)", true);
    return 0;
}

void AfterXlibConnectionLost(Display *, void *)
{
    // Returning leaves the connection marked dead: every later Xlib call on it fails
    // at once. Only a loss with no window to close ends the process here, as Xlib would.
    if (!ClosingWithoutTheLoop.load())
        std::exit(1);
}
#endif

void CloseOnUnexpectedExit()
{
    qInstallMessageHandler(WatchForTheDisplayGoingAway);
    std::atexit([] { CloseWithoutTheLoop("the program is ending without its window closed", false); });
#ifdef PVMON_XLIB_CONNECTION_LOSS
    // Only the xcb platform's own connection: the offscreen one answers for X11 too.
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 && QGuiApplication::platformName() == QLatin1String("xcb") && x11->display()) {
        XSetIOErrorHandler(OnXlibConnectionLost);
        XSetIOErrorExitHandler(x11->display(), AfterXlibConnectionLost, nullptr);
    }
#endif
}

// Qt's own options (a session restore passes -session; -platform, -style, -display ...) are
// Qt's business: QApplication takes them, the program's parser never sees them.
QStringList WithoutQtOptions(const QStringList &args)
{
    static const QStringList withValue = {
        QStringLiteral("platform"), QStringLiteral("platformpluginpath"), QStringLiteral("platformtheme"),
        QStringLiteral("plugin"), QStringLiteral("qwindowgeometry"), QStringLiteral("geometry"),
        QStringLiteral("qwindowtitle"), QStringLiteral("title"), QStringLiteral("qwindowicon"),
        QStringLiteral("icon"), QStringLiteral("display"), QStringLiteral("session"), QStringLiteral("style"),
        QStringLiteral("stylesheet"), QStringLiteral("name"), QStringLiteral("visual"), QStringLiteral("ncols"),
        QStringLiteral("cmap"), QStringLiteral("qmljsdebugger")};
    static const QStringList flags = {QStringLiteral("reverse"), QStringLiteral("widgetcount"),
                                      QStringLiteral("nograb"), QStringLiteral("dograb"), QStringLiteral("sync")};
    QStringList kept;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (i == 0 || !a.startsWith(u'-') || a == QLatin1String("--")) {
            kept << a;
            continue;
        }
        QString name = a.mid(a.startsWith(QLatin1String("--")) ? 2 : 1);
        const qsizetype eq = name.indexOf(u'=');
        const bool inline_value = eq >= 0;
        if (inline_value)
            name.truncate(eq);
        if (withValue.contains(name)) {
            if (!inline_value)
                ++i;  // its value
            continue;
        }
        if (flags.contains(name) && !inline_value)
            continue;
        kept << a;
    }
    return kept;
}

// What the command line asked for. --data-dir and --port act through the environment
// variables they stand for, so the rest of the program has one source for each.
struct CommandLine {
    bool proceed = true;
    int exitCode = 0;
};

CommandLine ParseCommandLine(int argc, char **argv)
{
    // A plain core application: --help and --version need no display, and nothing is
    // created on disk before the arguments are known to be good.
    QCoreApplication core(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("PVMON monitors a photovoltaic plant through a DudoVur "
                                                    "concentrator on a serial port."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the versions of PVMON, Qt and the Firebird client and exit."));
    const QCommandLineOption dataDir(QStringLiteral("data-dir"),
                                     QStringLiteral("Keep the databases and pvmonys.cfg in DIR (as PVMON_HOME does)."),
                                     QStringLiteral("DIR"));
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("Add the serial device DEVICE to the port list (as PVMON_SERIAL_PORTS "
                                                 "does); may be given more than once."),
                                  QStringLiteral("DEVICE"));
    parser.addOptions({help, version, dataDir, port});

    auto fail = [](const QString &why) {
        std::fprintf(stderr, "pvmon: %s\nTry 'pvmon --help' for the options.\n", qPrintable(why));
        return CommandLine{false, 2};
    };
    if (!parser.parse(WithoutQtOptions(QCoreApplication::arguments())))
        return fail(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("unexpected argument '%1'.").arg(parser.positionalArguments().constFirst()));
    if (parser.isSet(help)) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return {false, 0};
    }
    if (parser.isSet(version)) {
        std::printf("PVMON %s\nQt %s\nFirebird client %s\n", PVMON_VERSION, qVersion(),
                    qPrintable(Database::ClientVersion()));
        return {false, 0};
    }
    if (parser.isSet(dataDir)) {
        const QString dir = parser.value(dataDir);
        if (dir.trimmed().isEmpty())
            return fail(QStringLiteral("--data-dir needs a folder."));
        qputenv("PVMON_HOME", QFile::encodeName(QDir(dir).absolutePath()));
    }
    const QStringList ports = parser.values(port);
    if (!ports.isEmpty()) {
        QStringList all = ports;
        const QString earlier = qEnvironmentVariable("PVMON_SERIAL_PORTS");
        if (!earlier.isEmpty())
            all << earlier;
        qputenv("PVMON_SERIAL_PORTS", QFile::encodeName(all.join(QLatin1Char(':'))));
    }
    return {};
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication::setApplicationName(QStringLiteral("pvmon"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PVMON_VERSION));
    if (const CommandLine cl = ParseCommandLine(argc, argv); !cl.proceed)
        return cl.exitCode;
    // Before any database is opened: the engine's lock files go to a folder of this user's,
    // which children and isql-fb by hand find through FIREBIRD_LOCK.
    if (QString why; !UseEngineLockDir(&why))
        std::fprintf(stderr, "pvmon: %s\n", qPrintable(why));

    // The single-copy check comes before the display is opened: a second start only asks the
    // running copy to show itself and ends, without touching the display at all.
    QString dataDir;
    std::unique_ptr<SingleInstance> instance;
    SingleInstance::Result lock = SingleInstance::Result::Acquired;
    {
        QCoreApplication core(argc, argv);
        try {
            dataDir = DataDir();
        } catch (const std::exception &) {
            // Without a data folder there is nothing to lock; SystemInit reports the failure.
        }
        if (!dataDir.isEmpty()) {
            instance = std::make_unique<SingleInstance>(dataDir);
            lock = instance->TryAcquire();
            if (lock == SingleInstance::Result::HeldByOther) {
                // Another copy runs on this data folder: it is asked to show its window, and
                // this one ends silently (the command line is not handed over).
                AskRunningCopyToShow(SingleInstance::SocketPath(dataDir), 5000);
                return 0;
            }
        }
    }

    QApplication app(argc, argv);
    HandleTerminationSignals(&app);
    ReleasePortOnFatalSignals();

    InstanceServer instanceServer;
    if (instance) {
        switch (lock) {
        case SingleInstance::Result::Acquired:
        case SingleInstance::Result::HeldByOther:
            break;
        case SingleInstance::Result::Unavailable: {
            // Started unguarded, two copies could share one data folder and one port.
            InitLangTable();
            const int language = SavedLanguage();
            std::fprintf(stderr, "pvmon: %s\n",
                         qPrintable(LangTextIn(1, Txt::InstanceLockUnavailable).arg(instance->Error(1))));
            QMessageBox box(QMessageBox::Critical, LangTextIn(language, Txt::Error),
                            LangTextIn(language, Txt::InstanceLockUnavailable).arg(instance->Error(language)),
                            QMessageBox::Ok);
            box.exec();
            return 1;
        }
        }
        // Without the socket a second start still ends; it only cannot bring this window up.
        if (QString why; !instanceServer.listen(SingleInstance::SocketPath(dataDir), &why))
            std::fprintf(stderr, "pvmon: a second start cannot reach this one (%s)\n", qPrintable(why));
        // The per-user folder is named by the window's log, which reaches stderr as well.
        if (DataDirOrigin() != DataDirSource::UserFolder) {
            InitLangTable();
            qCInfo(lcPvmonLog).noquote() << DataDirNote(1);
        }
    }

    if (!SystemInit()) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"),
                        QStringLiteral("System initialization failed, please re-run or re-install after uninstallation!"),
                        QMessageBox::Ok);
        box.exec();
        return 1;
    }
    // pvmonys.cfg can hold passwords: a copy that an older build left readable to others is
    // made the owner's alone.
    if (!KeepConfigFilePrivate(ConfigFilePath()))
        std::fprintf(stderr, "pvmon: %s belongs to another user; its permissions are left as they are\n",
                     qPrintable(ConfigFilePath()));
    // The product title in its English wording: the language is chosen later from the settings.
    QGuiApplication::setApplicationDisplayName(LangTextIn(1, 8));

    auto splash = std::make_unique<TfrmSplash>();
    splash->show();
    splash->repaint();
    QCoreApplication::processEvents();
    // The splash stays up for a fixed moment before the window is built.
    QThread::msleep(TestWaits::ms("splash", 500));

    TfrmMain frmMain;
    QCoreApplication::processEvents();
    splash->close();
    splash.reset();
    if (TerminationRequested)
        return 0;
    MainWindow = &frmMain;
    instanceServer.setWindow(&frmMain);
    CloseOnUnexpectedExit();

    frmMain.show();
    const int status = app.exec();
    MainWindow = nullptr;
    instanceServer.setWindow(nullptr);
    // The store gets a few seconds for what it was sent; one stuck on a server that stopped
    // answering is not waited for: the counters that were not written stay owed in the energy
    // ledger and are recorded at the next start.
    if (!frmMain.finishStore(5000)) {
        std::fprintf(stderr, "pvmon: the database did not finish within 5 s; ending without it\n");
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
