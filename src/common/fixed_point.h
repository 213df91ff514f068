#pragma once
// Fixed point: live readings, the selling price and the command wait time are
// kept as signed 64-bit counts of 1/10000 of their unit.

#include <QtGlobal>
#include <cmath>

constexpr double FixedPointScale = 10000.0;

inline double FromFixed(qint64 count)
{
    return double(count) / FixedPointScale;
}

inline qint64 ToFixed(double value)
{
    return std::llround(value * FixedPointScale);
}
