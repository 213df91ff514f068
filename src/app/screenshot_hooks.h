#pragma once
// Pictures of the program for ./dev shot and the user guide: a picture of the screen once the
// window is painted, and the window put into one state for it (a tab, an earlier day's curve,
// a Data period, a printed grid, the guide, a question or a selected inverter). Everything is
// asked for through the environment; without such a request Install() makes nothing and a
// normal run never meets any of it.

#include <QObject>
#include <QString>

class TfrmMain;

class ScreenshotHooks : public QObject {
    Q_OBJECT
public:
    // Made as a child of the window when the environment asks for a picture, else null.
    static ScreenshotHooks *Install(TfrmMain &window);

private:
    explicit ScreenshotHooks(TfrmMain &window);
    // The window has shown its station: put it into the state asked for.
    void stationShown();
    void showTab();
    void showEarlierDay();
    void showDataPeriod();
    void printGrid();
    void openGuide();
    void askDelete();
    void selectInverter();
    // The user guide's pictures of the window itself (its own size, no screen around it).
    void pictureSet();
    void takeSet(const QString &dir);
    // The whole screen into a PNG file once the window is painted, then the run ends.
    void armScreenPicture();

    TfrmMain &m_window;
};
