#pragma once
// The text of an inverter state in the current language.

#include <QString>

// 0 On, 1 Off, 2 Fault, 3 Null (language texts 228..231); empty for any other value.
QString StateText(int state);
