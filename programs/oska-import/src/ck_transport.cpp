/*
 * Reads transport records, one line per species: a name and six numbers. They come either from the
 * TRANSPORT section of a mechanism or from a file that may open with a TRANSPORT line. read_record
 * parses each line. A record that fails keeps its error in flaw and is stored anyway, so reading
 * goes on to the next line.
 */
#include "oska_import/ck_transport.h"

#include "oska_import/ck_text.h"

namespace ck {

namespace {

// Reads one record; throws for a record that cannot be read.
void read_record(const std::vector<std::string>& w, Transport& t) {
  const Location& at = t.at;
  // Exactly six numbers must follow the name; extra words on the line are refused as well.
  if (w.size() != 7)
    throw InputError(at, "transport record of " + w[0] + " has " + std::to_string(w.size() - 1) +
                             " numbers; 6 are needed (geometry, well depth, diameter, dipole moment, "
                             "polarizability, rotational relaxation number)");
  const double geometry = require_number(w[1], at, "geometry flag of " + t.name);
  // The flag is read as a number, so "1.0" passes and "1.5" is refused.
  if (geometry != 0.0 && geometry != 1.0 && geometry != 2.0)
    throw InputError(at, "transport record of " + t.name + " has the geometry flag " + w[1] +
                             "; only 0 (atom), 1 (linear) and 2 (nonlinear) exist");
  t.geometry = static_cast<int>(geometry);
  t.well_depth = require_number(w[2], at, "well depth of " + t.name);
  t.diameter = require_number(w[3], at, "collision diameter of " + t.name);
  t.dipole = require_number(w[4], at, "dipole moment of " + t.name);
  t.polarizability = require_number(w[5], at, "polarizability of " + t.name);
  t.zrot = require_number(w[6], at, "rotational relaxation number of " + t.name);
}

}  // namespace

bool same_transport(const Transport& a, const Transport& b) {
  return a.geometry == b.geometry && a.well_depth == b.well_depth && a.diameter == b.diameter &&
         a.dipole == b.dipole && a.polarizability == b.polarizability && a.zrot == b.zrot &&
         a.flaw.has_value() == b.flaw.has_value();
}

size_t read_transport_records(const std::vector<std::string>& lines, size_t first, const std::string& file,
                              std::vector<Transport>& records) {
  size_t i = first;
  for (; i < lines.size(); ++i) {
    const auto w = words(strip_comment(lines[i]));
    if (w.empty()) continue;
    const std::string head = upper(w[0]);
    if (head == "END" || head == "ENDOFDATA") return i + 1;
    // The next section's keyword ends the section as END does.
    if (section_keyword(w[0]) && (w.size() == 1 || !parse_number(w[1]))) return i;
    Transport t;
    t.name = w[0];
    t.at = {file, static_cast<int>(i + 1)};
    try {
      read_record(w, t);
    } catch (const InputError& e) {
      t.flaw = Issue{e.at, kind::transport, e.what(), false};
    }
    records.push_back(std::move(t));
  }
  return i;
}

std::vector<Transport> read_transport_file(const std::string& path, Diagnostics& d) {
  std::vector<Transport> records;
  attempt(d, kind::file, [&] {
    const auto lines = read_lines(path);
    size_t first = 0;
    // An optional TRANSPORT keyword line opens the file.
    for (; first < lines.size(); ++first) {
      const auto w = words(upper(strip_comment(lines[first])));
      if (w.empty()) continue;
      // When the first non-blank line is not the keyword, reading starts on that line.
      if (w[0].rfind("TRAN", 0) == 0) ++first;
      break;
    }
    read_transport_records(lines, first, path, records);
  });
  return records;
}

std::vector<Transport> read_transport_file(const std::string& path) {
  return first_error_thrown([&](Diagnostics& d) { return read_transport_file(path, d); });
}

}  // namespace ck
