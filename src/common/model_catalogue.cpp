/*
 * Turns the first two digits of an inverter ID into a model code and looks it up in a fixed table
 * of sixteen power steps for a name, a class (the row index) and a rated power. Each lookup goes
 * through rowOf; a code outside 10..62 gets an empty name, class 0 and rating 1. InverterIconIndex
 * chains these into one image number from the ID, state, busy frame and AC power.
 */
#include "common/model_catalogue.h"

#include "common/conversions.h"

#include <array>

namespace {

// A name is picked by code minus firstCode; rows with fewer than four codes leave the tail slots
// null, and those are never read.
struct ModelStep {
    int firstCode;
    int lastCode;
    int ratedPower;
    std::array<const char *, 4> names;
};

// One row per power step; the row index is the class, codes run without gaps from 10 to 62.
constexpr std::array<ModelStep, 16> Catalogue{{
    {10, 13, 200, {"QX200LS", "QX200MS", "QX200HS", "QX200TS"}},
    {14, 17, 250, {"QX250LS", "QX250MS", "QX250HS", "QX250TS"}},
    {18, 21, 300, {"QX300LS", "QX300MS", "QX300HS", "QX300TS"}},
    {22, 25, 350, {"QX350LS", "QX350MS", "QX350HS", "QX350TS"}},
    {26, 29, 400, {"QX400MD", "QX400MS", "QX400HS", "QX400TD"}},
    {30, 33, 450, {"QX450MD", "QX450MS", "QX450HS", "QX450TD"}},
    {34, 37, 500, {"QX500MD", "QX500MS", "QX500HS", "QX500TD"}},
    {38, 40, 600, {"QX600MD", "QX600HD", "QX600TD", nullptr}},
    {41, 43, 700, {"QX700MD", "QX700HD", "QX700TD", nullptr}},
    {44, 47, 800, {"QX800MQ", "QX800MD", "QX800TD", "QX800TQ"}},
    {48, 51, 1000, {"QX1000MQ", "QX1000MD", "QX1000HD", "QX1000TQ"}},
    {52, 54, 1200, {"QX1200MQ", "QX1200MT", "QX1200HT", nullptr}},
    {55, 56, 1400, {"QX1400MQ", "QX1400HQ", nullptr, nullptr}},
    {57, 58, 1600, {"QX1600MQ", "QX1600HQ", nullptr, nullptr}},
    {59, 60, 1800, {"QX1800MQ", "QX1800HQ", nullptr, nullptr}},
    {61, 62, 2000, {"QX2000MQ", "QX2000HQ", nullptr, nullptr}},
}};

constexpr int ImagesPerClass = 13;
// Busy frames follow the 16 × 13 class images, so busy 1..8 gives images 208..215.
constexpr int FirstBusyImage = 208;
constexpr int BusyFrames = 8;

// The catalogue row of a code, or -1 outside 10..62.
int rowOf(int code)
{
    for (int k = 0; k < int(Catalogue.size()); ++k)
        if (code >= Catalogue[k].firstCode && code <= Catalogue[k].lastCode)
            return k;
    return -1;
}

}  // namespace

int ModelCodeOf(const QString &id)
{
    QString prefix = id.left(2);
    if (prefix.trimmed().isEmpty())
        return 0;
    // Only leading spaces are dropped: " 7" reads as 7 and then maps to 0, while "7 " throws.
    while (prefix.startsWith(u' '))
        prefix.remove(0, 1);
    int code = 0;
    for (QChar c : prefix) {
        if (c < u'0' || c > u'9')
            throw ConversionError("inverter ID does not start with digits: \"" + id.toStdString() + "\"");
        code = code * 10 + (c.unicode() - '0');
    }
    return (code >= 10 && code <= 62) ? code : 0;
}

QString ModelName(int code)
{
    const int k = rowOf(code);
    if (k < 0)
        return {};
    return QString::fromLatin1(Catalogue[k].names[code - Catalogue[k].firstCode]);
}

int ModelClass(int code)
{
    const int k = rowOf(code);
    return k < 0 ? 0 : k;
}

int RatedPower(int code)
{
    const int k = rowOf(code);
    // The fallback of 1 keeps the division by the rating in InverterIconIndex defined.
    return k < 0 ? 1 : Catalogue[k].ratedPower;
}

int InverterIconIndex(const QString &id, int state, int busy, qint64 acPower)
{
    // Busy values are clamped to the frames: busy 12 shows image 215, busy -3 image 208.
    if (busy != 0)
        return FirstBusyImage + (qBound(1, busy, BusyFrames) - 1);

    int code = 0;
    try {
        code = ModelCodeOf(id);
    } catch (const ConversionError &) {
        code = 0;  // an ID edited into the database by hand: drawn as the first class
    }
    const int k = ModelClass(code);
    const qint64 rated = RatedPower(code);
    // More than the rated power is drawn full; a negative reading is drawn empty.
    acPower = qBound<qint64>(0, acPower, rated * 10000);

    // Code 0 is On and 2 Fault; Off, Null and any other code take the class's last image.
    switch (state) {
    case 0: {
        // Example: 250 W on a 500 W model is 2 500 000 counts, 2500 here, step 5, image k × 13 +
        // 6; the full rating gives step 10.
        const qint64 tenthsOfWatt = acPower / 1000;
        const int step = int(tenthsOfWatt / rated);
        return k * ImagesPerClass + step + 1;
    }
    case 2:
        return k * ImagesPerClass;
    default:
        return k * ImagesPerClass + 12;
    }
}
