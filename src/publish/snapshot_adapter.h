#pragma once
// The one place that turns the window's registry and dashboard sums into the publisher's
// plain values, rounded as the pages show them.

#include "publish/plant_snapshot.h"

struct InverterEntry;
struct StationModel;

InverterValues InverterValuesOf(const InverterEntry &e);

// todayKwh and lifetimeKwh are the Overviews card's sums (recorded history) of day; sellPrice
// is the settings' price per kWh x 10000. The plant's power is marked known only by the caller
// that publishes a recorded pass.
PlantSnapshot SnapshotOf(const StationModel &model, bool dudovurConnected, const QString &dudovurId,
                         const QDate &day, double todayKwh, double lifetimeKwh, qint64 sellPrice,
                         const QString &currency);
