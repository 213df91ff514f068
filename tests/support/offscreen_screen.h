#pragma once
// A test program's main on an offscreen screen of a chosen size (the platform's default is
// 800 x 600, smaller than the window's designed minimum of 960 x 600).

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

template <class Test>
int RunOnScreen(int argc, char **argv, int width, int height)
{
    QTemporaryDir dir;
    QFile config(dir.filePath(QStringLiteral("screen.json")));
    if (!dir.isValid() || !config.open(QIODevice::WriteOnly))
        return 1;
    config.write(QStringLiteral(R"({"windowFrameMargins": false,
                     "screens": [{"name": "test", "x": 0, "y": 0, "width": %1, "height": %2,
                                  "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                     .arg(width)
                     .arg(height)
                     .toUtf8());
    config.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config.fileName()));
    QApplication app(argc, argv);
    Test test;
    return QTest::qExec(&test, argc, argv);
}
