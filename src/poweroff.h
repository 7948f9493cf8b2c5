#ifndef NOCTURO_POWEROFF_H
#define NOCTURO_POWEROFF_H

namespace nocturo {

// Asks the system to power off now, and returns once it has answered or given up. Nothing
// is reported: whatever the outcome, the window goes on showing zero.
void powerOff();

} // namespace nocturo

#endif // NOCTURO_POWEROFF_H
