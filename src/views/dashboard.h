#pragma once
// The dashboard's figures: present plant power, today's and lifetime energy and the selling
// price turned into the nine card texts and the three gauge settings. Pure; the page reads
// the inputs and writes the results.

#include <QString>
#include <array>

class HistoryQueries;
struct StationModel;

struct DashboardInputs {
    double power = 0;       // P, W
    double today = 0;       // T, kWh
    double lifetime = 0;    // L, kWh
    qint64 sellPrice = 0;   // price per kWh x 10000
    QString currencySymbol;
    // False while the history's sums cannot be read: every figure made from energy is shown
    // as unknown, the present power as it is.
    bool energyKnown = true;
};

struct GaugeSetting {
    int position = 0;   // needle, whole units of the shown unit
    int maximum = 10;   // scale maximum
    QString unit;
    QString caption;    // title, "\r", value and unit
};

struct DashboardTexts {
    // lblSellDay, lblSellAll, lblTotalKWHDay1, lblTotalKWH1, lblSaveTrees, lblSaveC,
    // lblSaveCO2, lblSaveSO2, lblSaveNO2.
    std::array<QString, 9> cards;
    // MainCurrentPower, MainTodayKWH, MainTotalKWH.
    std::array<GaugeSetting, 3> gauges;
};

// What an unknown figure reads.
QString UnknownFigure();

// A reading that is not a number, infinite or below zero (a faulty reply) counts as 0.
double SaneReading(double v);

// Sum of the AC power of registry slots 1..count, W.
double PlantPower(const StationModel &model);

// The card texts and gauge settings, in the current language.
DashboardTexts DashboardFigures(const DashboardInputs &in);
