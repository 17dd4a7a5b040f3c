// Starting an exporter on the picture that is on the screen.
#pragma once

// Runs the exporter for export_format (lzwout, rleout, tagout, rawout) on image_file and
// waits for it. On success: one bell and the next name written to skyvue.cfg. Otherwise
// (the program failed, could not start, or the format is unknown): two bells, nothing
// changed, so the next export uses the same name.
void launch_exporter();
