/*
 * Reads the file names and the pattern start position out of a simulator parameter file, and
 * checks that a name stays inside a run's own directory. The check keeps parallel runs from
 * writing over each other's files.
 */
#include "tools/sweep/run_settings.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/parameter_scanner.h"

namespace quillon::sweep {

bool read_run_settings(const std::string& parameter_path, RunSettings* settings, std::string* error) {
  std::FILE* file = std::fopen(parameter_path.c_str(), "r");
  if (file == nullptr) {
    *error = "cannot open parameter file " + parameter_path + ": " + std::strerror(errno);
    return false;
  }
  const char* separator = "===========================================================\n\n";
  // All calls advance the same stream, so they must follow the file's layout line by line,
  // headings and separators included. Reading ends at the output stream's name; what follows is
  // left unread.
  read_parameter_line(file, "Parameter File for setting up the RTP/IP over 3G simulator:\n\n");
  read_parameter_line(file, separator);
  read_parameter_line(file, "General Settings:\n\n");
  read_parameter_line(file, "-----------------\n\n");
  read_parameter_line(file, "- file for writing simulation log report: %s\n", &settings->log_report_path);
  read_parameter_line(file, "- file for writing final statistics: %s\n\n", &settings->statistics_path);
  read_parameter_line(file, separator);
  read_parameter_line(file, "Loss Generator Settings:\n");
  read_parameter_line(file, "------------------------\n\n");
  read_parameter_line(file, "- file containing the bit error pattern: %s\n", &settings->pattern_path);
  read_parameter_line(file, "- start position in the pattern (in bytes): %d\n", &settings->start_position);
  read_parameter_line(file, "\n");
  read_parameter_line(file, separator);
  read_parameter_line(file, "Packet Data Agent Settings:\n");
  read_parameter_line(file, "---------------------------\n\n");
  read_parameter_line(file, "- file containing the input RTP stream: %s\n", &settings->input_path);
  read_parameter_line(file, "- file containing the output RTP stream: %s\n", &settings->output_path);
  std::fclose(file);
  return true;
}

// Returns the complaint as text, or an empty string when the name is acceptable.
std::string check_run_local_name(const std::string& what, const std::string& name) {
  if (name.empty()) return "the parameter file names no " + what;
  if (name[0] == '/') {
    return "the " + what + " " + name +
           " is an absolute name, so parallel runs would overwrite each other's; give a name without a directory";
  }
  std::size_t begin = 0;
  // Goes through the parts between slashes, so "a/../b" is refused while "a..b" passes. The <=
  // lets the empty part after a trailing slash be looked at too, which is harmless.
  while (begin <= name.size()) {
    std::size_t end = name.find('/', begin);
    if (end == std::string::npos) end = name.size();
    if (name.compare(begin, end - begin, "..") == 0 && end - begin == 2) {
      return "the " + what + " " + name + " leaves the run's directory through \"..\"";
    }
    begin = end + 1;
  }
  return "";
}

}  // namespace quillon::sweep
