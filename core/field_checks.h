// Field checks for the kit forms of the station record, shared by the configuration
// forms and the display's own form.
#pragma once

#include <string>

// Field checks for kit forms: they get the blank-padded field text, may rewrite it, and
// return 0 to accept or 1 to keep the cursor in the field.
//
// A blank field opens the file picker on *.* (its full path becomes the text; a path
// longer than the field is refused with a pop-up, since a cut path names another file);
// then the name must find a file, else "FILENAME NOT FOUND".
int check_file_field(std::string& text);
// A value of 0 is refused with "Ratio must be greater than zero".
int check_ratio_field(std::string& text);
// Lets the user pick the export format; its extension replaces the text's. Always 0.
int choose_export_format(std::string& text);
