// skyvue's F2: set the level, confirm file, sync and pass, record the pass.
#pragma once

// The LEVEL SET window with the level monitor, then the CAPTURE form and its two
// choices. 0 when all were confirmed (the record is written back to skyvue.cfg);
// non-zero after Esc or when the record holds a value the run cannot use (a pop-up
// names the field); the file is then unchanged.
int pre_capture_form();

// The whole F2 activity; returns with the text screen as it was.
void run_capture();

// skyvue's level monitor in the active window (the LEVEL SET window).
void run_level_monitor();
