// Filter design: the window and the ideal low-pass that the signal side's filters are
// built from (windowed-sinc designs).
#pragma once

namespace apt {

// The Kaiser window of beta 6 at x in -1..1 (0 outside): low side lobes for a short filter.
double kaiser(double x);
// sin(pi x) / (pi x), 1 at 0.
double sinc(double x);

}  // namespace apt
