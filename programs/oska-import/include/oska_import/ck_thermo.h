// Reader of NASA 7-coefficient thermo data: a THERMO section inside a
// mechanism file or a thermo file of its own.
#pragma once

#include <string>
#include <vector>

#include "oska_import/ck_diagnostics.h"
#include "oska_import/ck_model.h"

namespace ck {

// Reads the section whose THERMO line is lines[start]: the optional line of
// default temperatures (required after THERMO ALL), then records of four
// lines up to END, ENDOFDATA, the next section keyword or the end of the
// lines. Returns the index of the line after the section. Every record is
// kept, repeats included: a record that cannot be read keeps its name and
// its flaw, to be judged by whether its species is in use. Errors of the
// section itself go to `d`.
size_t read_thermo_section(const std::vector<std::string>& lines, size_t start, const std::string& file,
                           std::vector<Thermo>& records, Diagnostics& d);

// A thermo file: its first THERMO line starts the section.
std::vector<Thermo> read_thermo_file(const std::string& path, Diagnostics& d);
// The same; the first error is an InputError.
std::vector<Thermo> read_thermo_file(const std::string& path);

// Two records with the same data (repeats of a record are accepted).
bool same_thermo(const Thermo& a, const Thermo& b);

}  // namespace ck
