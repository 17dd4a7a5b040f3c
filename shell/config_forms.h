// The F1 configuration forms (DISPLAY, CAPTURE, HARDWARE).
#pragma once

// Edits the whole configuration in three stacked windows and two pick lists, writes the
// record once and derives the video setup again. Escape ends only the section it is
// pressed in and keeps that section's previous values.
void run_configuration_forms();
