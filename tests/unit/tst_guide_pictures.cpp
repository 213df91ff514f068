// The user guide's pictures: every picture a chapter names is there for every language, at the
// window's default size, in that language's own script (not a copy of another language's), and
// no older than the last change of the page it shows (./dev guide-shots makes them anew).

#include "app/user_guide.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTest>

namespace {

const QString Source = QStringLiteral(PVMON_SOURCE_DIR);
const QStringList Folders = {QStringLiteral("en"), QStringLiteral("zh_sc"), QStringLiteral("zh_tc")};

// The source files of the page each picture shows.
const QHash<QString, QStringList> &PagesShown()
{
    static const QHash<QString, QStringList> pages = {
        {QStringLiteral("overviews.png"),
         {QStringLiteral("src/views/overviews_page.cpp"), QStringLiteral("src/views/day_power_chart.cpp"),
          QStringLiteral("src/views/dashboard.cpp")}},
        {QStringLiteral("stations.png"), {QStringLiteral("src/views/stations_page.cpp")}},
        {QStringLiteral("data.png"),
         {QStringLiteral("src/views/data_page.cpp"), QStringLiteral("src/views/energy_charts.cpp"),
          QStringLiteral("src/views/history_grid.cpp")}},
        {QStringLiteral("setup.png"), {QStringLiteral("src/app/setup_page.cpp")}},
        {QStringLiteral("mqtt.png"), {QStringLiteral("src/app/setup_page.cpp")}},
    };
    return pages;
}

QString git(const QStringList &args, bool *ok = nullptr)
{
    QProcess p;
    p.setWorkingDirectory(Source);
    p.start(QStringLiteral("git"), args);
    const bool done = p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (ok)
        *ok = done;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// When a file last changed: its last commit, or the file's own time while it has changes
// not committed yet.
qint64 changedAt(const QString &path)
{
    if (!git({QStringLiteral("status"), QStringLiteral("--porcelain"), QStringLiteral("--"), path}).isEmpty())
        return QFileInfo(Source + u'/' + path).lastModified().toSecsSinceEpoch();
    return git({QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%ct"), QStringLiteral("--"), path})
        .toLongLong();
}

QByteArray digest(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1) : QByteArray();
}

}  // namespace

class TestGuidePictures : public QObject {
    Q_OBJECT

private slots:
    void everyPictureNamedIsThereInEveryLanguage()
    {
        const QStringList named = UserGuide::PicturesNamed(1);
        QVERIFY(named.size() >= 5);
        for (int language = 1; language <= 3; ++language) {
            QCOMPARE(UserGuide::PicturesNamed(language), named);
            for (const QString &name : named) {
                const QString file = Source + QStringLiteral("/src/app/guide/pictures/") + Folders[language - 1] + u'/' + name;
                const QImage picture(file);
                QVERIFY2(!picture.isNull(), qPrintable(file));
                // The window at its default size, nothing around it.
                QCOMPARE(picture.size(), QSize(960, 600));
                // The program carries the same picture.
                QCOMPARE(digest(UserGuide::PicturePath(language, name)), digest(file));
            }
        }
        // Each language's pictures are its own, not another language's copied over.
        for (const QString &name : named) {
            QSet<QByteArray> seen;
            for (const QString &folder : Folders)
                seen.insert(digest(Source + QStringLiteral("/src/app/guide/pictures/") + folder + u'/' + name));
            QVERIFY2(seen.size() == Folders.size(), qPrintable(name));
        }
    }

    void picturesAreNewerThanThePagesTheyShow()
    {
        bool ok = false;
        if (git({QStringLiteral("rev-parse"), QStringLiteral("--is-inside-work-tree")}, &ok) != u"true" || !ok)
            QSKIP("not a git checkout: the pictures' times cannot be told");
        QStringList stale;
        for (const QString &name : UserGuide::PicturesNamed(1)) {
            const QStringList pages = PagesShown().value(name);
            QVERIFY2(!pages.isEmpty(), qPrintable(QStringLiteral("no page known for ") + name));
            qint64 page = 0;
            for (const QString &p : pages)
                page = std::max(page, changedAt(p));
            QVERIFY(page > 0);
            for (const QString &folder : Folders) {
                const QString picture = QStringLiteral("src/app/guide/pictures/") + folder + u'/' + name;
                if (changedAt(picture) < page)
                    stale << picture;
            }
        }
        QVERIFY2(stale.isEmpty(), qPrintable(QStringLiteral("older than the page they show (run ./dev guide-shots): ")
                                             + stale.join(QStringLiteral(", "))));
    }
};

QTEST_MAIN(TestGuidePictures)
#include "tst_guide_pictures.moc"
