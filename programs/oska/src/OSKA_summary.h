// Run summary: a few key = value lines that answer what a user asks after
// a run (how it ended, when it ignited, where it ended up, whether it was
// steady at the end, what it cost). The lines go to the file "oska.summary"
// and, the same, to standard error; standard output and oska.plt are not
// touched. Everything is gathered record by record during the run, so the
// plot file is never read back.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

// Meaning of an integrator error code in plain words.
std::string OSKA_error_meaning(int code);

// How a run ended.
enum class SummaryEnd { completed, stopped_abnormally, tank_empty, plot_not_written, steady_not_converged };

// Integrator counts of the whole run.
struct SummaryCounts {
  long steps = 0, model_calls = 0, jacobians = 0;
};

// Starts a run's summary: t_end is the last time of the temperature
// profile, forced whether the temperature follows the profile.
void SUMMARY_begin(double t_end, bool forced);
// One accepted record: time and the solution vector (gas amounts,
// liquid amounts, coverages, H, T, ...), as written to oska.plt.
void SUMMARY_record(double t, std::span<const double> y);
// The integrator error that ended the run, or the one retried; `meaning`
// replaces the default integrator's meaning of the code when given.
void SUMMARY_failure(int error, std::string_view meaning = {});
// A warning about the run's input, written as "key = text" after the
// lines on how the run ended (after SUMMARY_begin).
void SUMMARY_warning(std::string_view key, std::string_view text);
// A result of the run after its end time (the steady state), written as
// "key = text" after the lines on steadiness.
void SUMMARY_result(std::string_view key, std::string_view text);
// Writes oska.summary and the same lines on standard error.
void SUMMARY_finish(SummaryEnd end, const SummaryCounts& counts);
// The summary lines of the run so far (what SUMMARY_finish writes).
std::vector<std::string> SUMMARY_lines(SummaryEnd end, const SummaryCounts& counts);
// Forgets the run.
void SUMMARY_reset();
