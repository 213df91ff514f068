#pragma once
// The state of an inverter. The numbers are the codes the registry keeps
// (InverterEntry::State), the history stores (MISTATUS) and the state texts are
// picked by, so they never change.

enum class InverterState { On = 0, Off = 1, Fault = 2, Null = 3 };

constexpr int StateCode(InverterState s)
{
    return static_cast<int>(s);
}
