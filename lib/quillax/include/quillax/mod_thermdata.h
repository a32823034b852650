// The thermodynamic data file "thermdata": loading, record parsing, and the
// evaluation of heat capacity, enthalpy and entropy.
//
// A record is four 80-column lines: name, composition and temperature range
// on line 1, the seven upper-range and seven lower-range coefficients (in
// units of R) on lines 2 to 4.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

using ThermLines = std::array<std::string, 4>;

// Builds the record dictionary from the lines of a file (records of four
// lines from the first line on; an incomplete last record is dropped; of
// two records with one name the first is kept). Replaces a loaded file.
void THERMDATA_load_lines(std::span<const std::string> lines);
// The four lines (80 columns each) of a record; the file is loaded through
// the data path on the first request. nullopt when there is no record.
std::optional<ThermLines> THERMDATA_find(std::string_view name);

struct ThermElement {
  std::string symbol;  // 2 characters, "0" turned into blanks
  bool count_ok = false;
  int count = 0;
};

struct ThermRecord {
  std::array<ThermElement, 4> elements;
  double t_low = 0.0;     // as in the file
  double t_high = 0.0;
  double t_switch = 0.0;  // 1000 when blank
  std::array<double, 7> upper{};
  std::array<double, 7> lower{};
  // False when a temperature or coefficient could not be read; the values
  // read up to that point are kept, the rest are 0.
  bool ok = false;
};

// Parses one record (lines are taken as 80 columns).
ThermRecord THERMDATA_parse(const ThermLines& lines);

// Field readers. A real in free format: the first blank- or comma-separated
// token of the field; "D" is accepted as exponent letter.
bool THERMDATA_free_real(std::string_view field, double& value);
bool THERMDATA_free_int(std::string_view field, int& value);
// A coefficient field read as E15.8: blanks ignored, all blank reads 0, a
// mantissa without a decimal point has its last 8 digits as decimals.
bool THERMDATA_coefficient(std::string_view field, double& value);

// Reads the record of registry species k into its fields.
void QXS_read_thermdata(int k);

// Molar heat capacity J/(mol K), enthalpy J/mol and entropy J/(mol K) at T.
// Outside the range of the data the heat capacity stays at its value at the
// nearest bound. 0 for a species without data.
double QXS_cp(int k, double T);
double QXS_h(int k, double T);
double QXS_s(int k, double T);
bool QXS_has_thermo(int k);
// The temperature at which species k's two fits meet, where h may jump; NaN
// for a species without data.
double QXS_fit_switch(int k);
