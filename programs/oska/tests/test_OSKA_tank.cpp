// Whole runs of the program on what it writes besides the plot file and on
// stirred tanks: the run summary, outlets and inlets, compositions, the
// CSV copy, the plot script and messages that name their subject.
#include "oska_run_support.h"

using namespace oska_run;

// ---- run summary -------------------------------------------------------------------

// The summary of the H2/air example: ignition times by both criteria close
// to the reference (data README: 8.8956e-5 s by T0 + 400 K, 8.8614e-5 s by
// the largest dT/dt), the end state, and the same lines in the file and on
// standard error; the plot file is not changed by it.
TEST(OskaSummary, H2AirIgnitionTimesAndEndState) {
  const Folder folder(copy_example("h2o2"));
  const fs::path& dir = folder.path;
  const Outcome o = run_oska(dir);
  ASSERT_EQ(o.status, 0);
  const std::string summary = read_file(dir / "oska.summary");
  EXPECT_EQ(o.err.substr(o.err.find("end_state")), summary);
  std::map<std::string, std::string> m;
  std::vector<std::string> keys;
  for (const std::string& line : split_lines(summary)) {
    const size_t eq = line.find(" = ");
    ASSERT_NE(eq, std::string::npos) << line;
    keys.push_back(line.substr(0, eq));
    m[keys.back()] = line.substr(eq + 3);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"end_state", "end_reason", "t_end_s", "ignition",
                                            "ignition_time_T0_plus_400K_s", "ignition_time_max_dTdt_s",
                                            "max_dTdt_K_per_s", "T_initial_K", "T_final_K", "x_N2", "x_H2O",
                                            "x_H2", "x_OH", "x_O2", "steady_last_10pct",
                                            "max_relative_rate_last_10pct_per_s", "fastest_change_last_10pct",
                                            "records", "steps", "model_calls", "jacobians", "wall_time_s"}));
  EXPECT_EQ(m["end_state"], "completed");
  EXPECT_EQ(m["t_end_s"], "0.001");
  EXPECT_NEAR(std::stod(m["ignition_time_T0_plus_400K_s"]), 8.8956e-5, 2e-3 * 8.8956e-5);
  EXPECT_NEAR(std::stod(m["ignition_time_max_dTdt_s"]), 8.8614e-5, 5e-3 * 8.8614e-5);
  EXPECT_NEAR(std::stod(m["T_final_K"]), 2728.854, 1e-4 * 2728.854);
  EXPECT_NEAR(std::stod(m["x_H2O"]), 0.277905, 1e-3 * 0.277905);
  EXPECT_EQ(m["steady_last_10pct"], "yes");
  const Table plot = read_plot(dir);
  EXPECT_EQ(m["records"], std::to_string(plot.rows.size()));
  EXPECT_EQ(std::stol(m["steps"]), static_cast<long>(plot.rows.size()) - 1);
}

// ---- stirred tank --------------------------------------------------------------------

// The stirred-tank example: lean H2/air fed at 900 K ignites and burns in a
// tank whose outlet holds the gas volume. The volume stays through the
// ignition, and at the steady state the tank holds the feed's elements in
// the feed's ratio (H/N and O/N of the <FUEL-OXIDISER> mixture at phi 0.5).
TEST(OskaTank, ConstantVolumeTankReachesTheFeedsElementRatios) {
  const Folder folder(copy_example("psr-h2-air"));
  const fs::path& dir = folder.path;
  const Outcome o = run_oska(dir);
  ASSERT_EQ(o.status, 0) << o.out;
  // After the mechanism's duplicate-reaction notes, the two mixtures.
  const auto err = split_lines(o.err);
  ASSERT_GE(err.size(), 5u);
  EXPECT_EQ(err[3], " <FUEL-OXIDISER> at phi 0.5 gives the mole fractions: H2 0.173554 O2 0.173554 N2 0.652893");
  EXPECT_EQ(err[4], err[3]);
  const Table plot = read_plot(dir);
  ASSERT_GT(plot.rows.size(), 100u);
  for (const auto& row : plot.rows) EXPECT_NEAR(row[plot.column("V_gas")], 1e-3, 1e-6 * 1e-3) << "t = " << row[0];
  const auto& end = plot.rows.back();
  const auto n = [&](const char* name) { return end[plot.column(name)]; };
  const double H = 2 * n("H2") + n("H") + n("OH") + 2 * n("H2O") + n("HO2") + 2 * n("H2O2");
  const double O = n("O") + 2 * n("O2") + n("OH") + n("H2O") + 2 * n("HO2") + 2 * n("H2O2");
  const double N = 2 * n("N2");
  // Feed: 1 mol H2 with 0.5 / 0.21 / 0.5 mol of air per mol of fuel.
  const double air = 0.5 / 0.21 / 0.5;
  EXPECT_NEAR(H / N, 2.0 / (2 * 0.79 * air), 1e-5);
  EXPECT_NEAR(O / N, 2 * 0.21 * air / (2 * 0.79 * air), 1e-5);
  EXPECT_GT(end[plot.column("T")], 2000.0);  // burning
  const std::string summary = read_file(dir / "oska.summary");
  EXPECT_NE(summary.find("steady_last_10pct = yes\n"), std::string::npos) << summary;
}

// A tank heated along the profile from 300 K to 600 K with an outlet that
// holds the volume: the expanding gas leaves, n = p V / (R T) throughout.
TEST(OskaTank, ConstantVolumeOutletFollowsAForcedTemperatureRamp) {
  const Folder folder(copy_example("liquid-co2"));
  const fs::path& dir = folder.path;
  replace_reactor(dir, "<OSKA>\n<T-PROFILE> 0 300 1 600 2 600 </T-PROFILE>\nV_gas 1e-3\n<GASPHASE> N2 1 </GASPHASE>\n"
                       "Textern yes\n<OUTLET> <GASPHASE> constant_volume yes </GASPHASE> </OUTLET>\n</OSKA>\n");
  ASSERT_EQ(run_oska(dir).status, 0);
  const Table plot = read_plot(dir);
  ASSERT_GT(plot.rows.size(), 20u);
  for (const auto& row : plot.rows) {
    const double n = 101325.0 * 1e-3 / (EVA_R * row[plot.column("T")]);
    // The step across the kink at 1 s removes a little too much gas, which
    // an outlet cannot give back (3.1e-5 of it with the present step
    // control): 5e-5 then.
    EXPECT_NEAR(row[plot.column("N2")], n, 5e-5 * n) << "t = " << row[0];
    EXPECT_NEAR(row[plot.column("V_gas")], 1e-3, 5e-5 * 1e-3) << "t = " << row[0];
  }
  EXPECT_EQ(plot.rows.back()[plot.column("T")], 600.0);
}

// An outlet with residence time tau: N2 is washed out by CO2 entering at
// one tank volume per second. n_N2 = n0 exp(-t/tau) and
// n_CO2 = n0 tau (1 - exp(-t/tau)) per second of feed.
TEST(OskaTank, ResidenceTimeOutletFollowsTheWashOut) {
  const Folder folder(copy_example("liquid-co2"));
  const fs::path& dir = folder.path;
  replace_reactor(dir, "<OSKA>\n<T-PROFILE> 0 300 2 300 </T-PROFILE>\nV_gas 1e-3\n<GASPHASE> N2 1 </GASPHASE>\n"
                       "Textern yes rtol 1e-8\n"
                       "<INLET> <GASPHASE> T Textern volume_flux 1e-3 CO2 1 </GASPHASE> </INLET>\n"
                       "<OUTLET> <GASPHASE> tau 0.5 [s] </GASPHASE> </OUTLET>\n</OSKA>\n");
  const Outcome o = run_oska(dir);
  ASSERT_EQ(o.status, 0) << o.out;
  const Table plot = read_plot(dir);
  ASSERT_GT(plot.rows.size(), 10u);
  const double n0 = 101325.0 * 1e-3 / (EVA_R * 300.0), tau = 0.5;
  for (const auto& row : plot.rows) {
    const double t = row[0];
    EXPECT_NEAR(row[plot.column("N2")], n0 * std::exp(-t / tau), 1e-6 * n0) << "t = " << t;
    EXPECT_NEAR(row[plot.column("CO2")], n0 * tau * (1 - std::exp(-t / tau)), 1e-6 * n0) << "t = " << t;
  }
  EXPECT_EQ(plot.rows.back()[0], 2.0);
}

// A fixed outflow with nothing flowing in: the tank of 1.137 g of N2 is
// empty after 1.137 s; the run ends there with its message and status 2.
TEST(OskaTank, AnOutletThatEmptiesTheTankEndsTheRun) {
  const Folder folder(copy_example("liquid-co2"));
  const fs::path& dir = folder.path;
  replace_reactor(dir, "<OSKA>\n<T-PROFILE> 0 300 10 300 </T-PROFILE>\nV_gas 1e-3\n<GASPHASE> N2 1 </GASPHASE>\n"
                       "Textern yes\n<OUTLET> <GASPHASE> mass_flux 1e-3 </GASPHASE> </OUTLET>\n</OSKA>\n");
  const Outcome o = run_oska(dir);
  EXPECT_EQ(o.status, 2) << o.out;
  const auto lines = o.lines();
  ASSERT_FALSE(lines.empty());
  double t = 0.0;
  ASSERT_EQ(std::sscanf(lines.back().c_str(), " Tank emptied: the outlet has removed the gas of the tank by t = %lf s",
                        &t),
            1)
      << lines.back();
  const double m0 = 101325.0 * 1e-3 / (EVA_R * 300.0) * 2 * 14.0067e-3;
  EXPECT_GE(t, m0 / 1e-3 * (1 - 1e-6));
  EXPECT_LT(t, 10.0);
  const std::string summary = read_file(dir / "oska.summary");
  EXPECT_EQ(summary.substr(0, summary.find('\n')), "end_state = tank_empty");
  const Table plot = read_plot(dir);
  EXPECT_NEAR(plot.rows.back()[0], t, 1e-5 * t);
}

// Mass fractions are named when read, and an inlet without an outlet warns;
// both on standard error, before the summary.
TEST(OskaTank, InletNotesMassFractionsAndWarnsWithoutAnOutlet) {
  const Folder folder(copy_example("liquid-co2"));
  const fs::path& dir = folder.path;
  replace_reactor(dir, "<OSKA>\n<T-PROFILE> 0 300 1 300 </T-PROFILE>\nV_gas 1e-3\n<GASPHASE> N2 1 </GASPHASE>\n"
                       "<PHASE> WATER mass 0.1 H2OL 1 </PHASE>\n"
                       "Textern yes\n<INLET> <GASPHASE> T Textern mass_flux 1e-6 CO2 0.5 N2 * </GASPHASE> </INLET>\n"
                       "</OSKA>\n");
  const Outcome o = run_oska(dir);
  ASSERT_EQ(o.status, 0) << o.out;
  const auto input = split_lines(read_file(dir / "oska.inp"));
  const auto line_of = [&](const char* start) {
    const auto at = std::find_if(input.begin(), input.end(), [&](const std::string& l) { return l.find(start) == 0; });
    EXPECT_NE(at, input.end()) << start;
    return std::to_string(at - input.begin() + 1);
  };
  const auto err = split_lines(o.err);
  ASSERT_GE(err.size(), 5u) << o.err;
  EXPECT_EQ(err[0], " Note: the fractions of <PHASE> WATER are mass fractions, since mass is given (file oska.inp, "
                    "line " + line_of("<PHASE>") + ")");
  EXPECT_EQ(err[1], " Note: the fractions of <INLET> <GASPHASE> are mass fractions, since mass_flux is given (file "
                    "oska.inp, line " + line_of("<INLET>") + ")");
  EXPECT_EQ(err[2], " WARNING: <INLET> without <OUTLET>: the tank fills without limit. For a stirred tank add");
  EXPECT_EQ(err[3], " <OUTLET> <GASPHASE> tau ... </GASPHASE> </OUTLET> or constant_volume yes.");
  EXPECT_EQ(err[4], "end_state = completed");
}

// ---- compositions and CSV ----------------------------------------------------------

// Stoichiometric methane/air from its elements: one mole of CH4 needs two
// of O2, so 2 / 0.21 moles of air: x_CH4 = 1 / (1 + 2 / 0.21).
TEST(OskaCompose, FuelOxidiserGivesMethaneAirFromTheElements) {
  const Folder folder(copy_example("pt-ch4"));
  const fs::path& dir = folder.path;
  replace_reactor(dir, "<OSKA>\n<T-PROFILE> 0 1000 </T-PROFILE>\nV_gas 1e-3\n"
                       "<FUEL-OXIDISER> phi 1 <FUEL> CH4 1 </FUEL>\n<OXIDISER> O2 0.21 N2 * </OXIDISER> </FUEL-OXIDISER>\n"
                       "Textern yes\n</OSKA>\n");
  const Outcome o = run_oska(dir);
  ASSERT_EQ(o.status, 0) << o.out;
  EXPECT_EQ(split_lines(o.err).at(0),
            " <FUEL-OXIDISER> at phi 1 gives the mole fractions: O2 0.190045 CH4 0.0950226 N2 0.714932");
  const Table plot = read_plot(dir);
  ASSERT_EQ(plot.rows.size(), 1u);
  const auto& row = plot.rows[0];
  const double total = row[plot.column("O2")] + row[plot.column("CH4")] + row[plot.column("N2")];
  EXPECT_NEAR(row[plot.column("CH4")] / total, 1 / (1 + 2 / 0.21), 1e-6);
  EXPECT_NEAR(total, 101325.0 * 1e-3 / (EVA_R * 1000.0), 1e-6 * total);
}

// "csv yes": oska.csv with named, unit-labelled columns and mole fractions,
// one line per record; standard output and oska.plt as without it.
TEST(OskaCsv, CopyOfTheRecordsWithNamesUnitsAndMoleFractions) {
  const Folder plain(copy_example("h2o2"));
  const Outcome without = run_oska(plain.path);
  ASSERT_EQ(without.status, 0);
  const Folder folder(copy_example("h2o2"));
  const fs::path& dir = folder.path;
  std::string input = read_file(dir / "oska.inp");
  input.replace(input.rfind("</OSKA>"), 7, "  csv yes\n</OSKA>");
  std::ofstream(dir / "oska.inp") << input;
  const Outcome o = run_oska(dir);
  ASSERT_EQ(o.status, 0);
  EXPECT_EQ(o.out, without.out);
  EXPECT_EQ(read_file(dir / "oska.plt"), read_file(plain.path / "oska.plt"));

  const auto lines = split_lines(read_file(dir / "oska.csv"));
  ASSERT_GT(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            "time [s],Textern [K],T [K],x_H2 [-],x_H [-],x_O [-],x_O2 [-],x_OH [-],x_H2O [-],x_HO2 [-],x_H2O2 [-],"
            "x_AR [-],x_N2 [-],mass [kg],volume [m3],V_gas [m3],Film_thick [m],heat_flow [W]");
  const Table plot = read_plot(dir);
  ASSERT_EQ(lines.size() - 1, plot.rows.size());
  for (size_t r = 1; r < lines.size(); r += 37) {
    const auto items = split_items(lines[r], ',');
    ASSERT_EQ(items.size(), 18u) << lines[r];
    const auto& row = plot.rows[r - 1];
    const double total = sum_of(row, 3, 10);
    EXPECT_NEAR(std::stod(items[2]), row[2], 1e-6 * row[2]);
    double sum = 0.0;
    for (size_t c = 3; c < 13; ++c) {
      sum += std::stod(items[c]);
      EXPECT_NEAR(std::stod(items[c]), row[c] / total, 1e-6) << lines[0] << " column " << c;
    }
    EXPECT_NEAR(sum, 1.0, 1e-9);
    EXPECT_EQ(items[16], "nan");  // no interface area: no film thickness
  }
}

// ---- plot script ------------------------------------------------------------------------

// Output and exit status of a shell command.
std::pair<int, std::string> shell(const std::string& command) {
  std::string out;
  std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return {-1, out};
  char buffer[4096];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// The gnuplot script that scripts/plot-columns.sh writes (-s) for the H2/air
// run: literal titles, the ignition time of the summary marked, a log y
// axis on request, and the data it plots: mole fractions of gas species and
// any other column as written.
TEST(PlotScript, PlotsAnyColumnAndMarksTheIgnition) {
  const Folder folder(copy_example("h2o2"));
  const fs::path& dir = folder.path;
  ASSERT_EQ(run_oska(dir).status, 0);
  const std::string script = std::string(OSKA_SOURCE_DIR) + "/scripts/plot-columns.sh";
  const auto [status, gp] = shell(script + " -s -l " + dir.string() + " out.png H2O V_gas heat_flow");
  ASSERT_EQ(status, 0) << gp;
  const auto lines = split_lines(gp);
  const auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  EXPECT_TRUE(has("set terminal pngcairo size 900,800 font \",11\" noenhanced")) << gp;
  EXPECT_TRUE(has("set logscale y")) << gp;
  const std::string summary = read_file(dir / "oska.summary");
  const size_t at = summary.find("ignition_time_T0_plus_400K_s = ") + 31;
  const std::string ignition = summary.substr(at, summary.find('\n', at) - at);
  EXPECT_TRUE(has("set arrow 1 from " + ignition + ", graph 0 to " + ignition +
                  ", graph 1 nohead dashtype 2 linecolor rgb 'black'"))
      << gp;
  // The data file of the last plot command: time, T, then the columns.
  const std::string& plot = lines.back() == "unset multiplot" ? lines[lines.size() - 2] : lines.back();
  const size_t q = plot.find('\'');
  const std::string data_file = plot.substr(q + 1, plot.find('\'', q + 1) - q - 1);
  EXPECT_NE(plot.find("title 'heat_flow'"), std::string::npos) << plot;
  const auto rows = split_lines(read_file(data_file));
  fs::remove(data_file);
  const Table table = read_plot(dir);
  ASSERT_EQ(rows.size(), table.rows.size() - 1);  // t = 0 is left out of the log time axis
  const auto& end = table.rows.back();
  const auto items = split_items(rows.back(), ' ');
  ASSERT_EQ(items.size(), 5u);
  EXPECT_NEAR(std::stod(items[2]), end[table.column("H2O")] / sum_of(end, 3, 10), 1e-6);
  EXPECT_NEAR(std::stod(items[3]), end[table.column("V_gas")], 1e-6 * end[table.column("V_gas")]);
  EXPECT_NEAR(std::stod(items[4]), end[table.column("heat_flow")], 1e-6 * std::fabs(end[table.column("heat_flow")]));

  const auto [bad, message] = shell(script + " -s " + dir.string() + " out.png cov_PT");
  EXPECT_EQ(bad, 1);
  EXPECT_EQ(message, "no column cov_PT in the plot file\n");
}

// A run at constant temperature gets one panel, titled so.
TEST(PlotScript, LeavesOutAFlatTemperature) {
  const Folder folder(copy_example("liquid-co2"));
  const fs::path& dir = folder.path;
  ASSERT_EQ(run_oska(dir).status, 0);
  const auto [status, gp] = shell(std::string(OSKA_SOURCE_DIR) + "/scripts/plot-columns.sh -s -t lin " +
                                  dir.string() + " out.png CO2L Film_thick");
  ASSERT_EQ(status, 0) << gp;
  EXPECT_EQ(gp.find("multiplot"), std::string::npos) << gp;
  EXPECT_NE(gp.find("set title '" + dir.filename().string() + " (T = const)' noenhanced\n"), std::string::npos) << gp;
  EXPECT_EQ(gp.find("set logscale"), std::string::npos) << gp;
}

// ---- messages that name their subject ----------------------------------------------

// "WARNING: multiply defined reaction" is followed on standard error by the
// reaction and where it was read: the line of a fixed-column file (not the
// line the reader looked ahead to), or of the input file for a tagged one.
TEST(OskaMessages, MultiplyDefinedReactionsNameTheReactionAndItsLine) {
  const Folder folder(copy_example("h2o2"));
  const fs::path& dir = folder.path;
  const Outcome stock = run_oska(dir);
  ASSERT_EQ(stock.status, 0);
  const auto err = split_lines(stock.err);
  ASSERT_GE(err.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(err.begin(), err.begin() + 3),
            (std::vector<std::string>{
                " multiply defined reaction: H2O2 + OH = HO2 + H2O (file h2o2.mech, line 30)",
                " multiply defined reaction: HO2 + HO2 = H2O2 + O2 (file h2o2.mech, line 32)",
                " multiply defined reaction: HO2 + OH = H2O + O2 (file h2o2.mech, line 33)"}));
  const auto mech = split_lines(read_file(dir / "h2o2.mech"));
  ASSERT_GE(mech.size(), 33u);
  EXPECT_EQ(mech[31].substr(0, 26), "HO2     +HO2     =O2      ");  // the second of the pair

  std::string input = read_file(dir / "oska.inp");
  input.replace(input.find("    file h2o2.mech\n"), 19,
                "    file h2o2.mech\n    <REACTION> H2 + O > H + OH A/SIunits 1 </REACTION>\n"
                "    <REACTION> H2 + O > H + OH A/SIunits 2 </REACTION>\n");
  std::ofstream(dir / "oska.inp") << input;
  const auto lines = split_lines(input);
  const auto second = std::find(lines.begin(), lines.end(), "    <REACTION> H2 + O > H + OH A/SIunits 2 </REACTION>");
  ASSERT_NE(second, lines.end());
  const Outcome o = run_oska(dir);
  ASSERT_EQ(o.status, 0);
  EXPECT_NE(o.err.find(" multiply defined reaction: H2 + O > H + OH (file oska.inp, line " +
                       std::to_string(second - lines.begin() + 1) + ")\n"),
            std::string::npos)
      << o.err;
}

