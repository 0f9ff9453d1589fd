// What the sweep needs to know from a parameter file: the names of the files
// of a run and the start position, read with the simulator's own scanner so
// that the sweep sees exactly what a run will see.
#ifndef QUILLON_TOOLS_SWEEP_RUN_SETTINGS_H_
#define QUILLON_TOOLS_SWEEP_RUN_SETTINGS_H_

#include <cstdint>
#include <string>

namespace quillon::sweep {

struct RunSettings {
  std::string log_report_path;  // empty when its line does not scan
  std::string statistics_path;
  std::string pattern_path;
  std::int32_t start_position = -1;  // -1 when its line does not scan
  std::string input_path;
  std::string output_path;
};

// Reads the general settings and the names of the loss generator and packet
// data agent sections. Returns false with *error set when the file cannot be
// opened; lines that do not scan leave their fields at the defaults above.
bool read_run_settings(const std::string& parameter_path, RunSettings* settings, std::string* error);

// Checks that a name written by every run into its working directory (the log
// report, the statistics file) stays inside that directory: relative, without
// "..". Returns an error message, or an empty string when the name is fine.
std::string check_run_local_name(const std::string& what, const std::string& name);

}  // namespace quillon::sweep

#endif  // QUILLON_TOOLS_SWEEP_RUN_SETTINGS_H_
