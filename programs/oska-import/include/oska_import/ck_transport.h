// Reader of CHEMKIN transport records: a TRANSPORT section inside a
// mechanism file or a transport file of its own.
#pragma once

#include <string>
#include <vector>

#include "oska_import/ck_diagnostics.h"
#include "oska_import/ck_model.h"

namespace ck {

// Reads records from lines[first] up to END, ENDOFDATA, the next section
// keyword or the end of the lines; returns the index of the line after the
// section. Every record is kept, repeats included; a record that cannot be
// read keeps its name and its flaw, to be judged by whether its species is
// in use.
size_t read_transport_records(const std::vector<std::string>& lines, size_t first, const std::string& file,
                              std::vector<Transport>& records);

std::vector<Transport> read_transport_file(const std::string& path, Diagnostics& d);
// The same; an unreadable file is an InputError.
std::vector<Transport> read_transport_file(const std::string& path);

// Two records with the same data (repeats of a record are accepted).
bool same_transport(const Transport& a, const Transport& b);

}  // namespace ck
