// The four exporter programs: the common frame around each writer.
//
// Statuses: 0 the file was written and closed; 254 too few arguments (nothing printed,
// no file); 255 "Error": the file could not be opened, a buffer could not be had, or the
// file could not be written whole (a full disk is not passed off as success). A run that
// opened its file and ends with 255 removes that file again.
#pragma once

namespace exporters {

constexpr int kStatusDone = 0;
constexpr int kStatusTooFewArguments = 254;
constexpr int kStatusError = 255;

int run_lzwout(int argc, char** argv);  // GIF
int run_rleout(int argc, char** argv);  // PCX
int run_tagout(int argc, char** argv);  // TIFF; argument 3 is the grey flag
int run_rawout(int argc, char** argv);  // raw red levels

}  // namespace exporters
