#include "tools/common/same_file.h"

#include <sys/stat.h>
#include <unistd.h>

namespace quillon::tools {

namespace {

bool status_of(const std::string& name, bool as_output, struct stat* status) {
  if (name == "-") return ::fstat(as_output ? STDOUT_FILENO : STDIN_FILENO, status) == 0;
  return ::stat(name.c_str(), status) == 0;
}

}  // namespace

bool check_output_is_no_input(const std::string& output, const std::vector<std::string>& inputs,
                              std::string* error) {
  struct stat written;
  if (!status_of(output, true, &written) || S_ISCHR(written.st_mode)) return true;
  for (const std::string& input : inputs) {
    struct stat read;
    if (!status_of(input, false, &read)) continue;
    if (read.st_dev == written.st_dev && read.st_ino == written.st_ino) {
      const std::string output_name = output == "-" ? "standard output" : output;
      const std::string input_name = input == "-" ? "standard input" : input;
      *error = "the output " + output_name + " is the input " + input_name +
               " (the same file): write the output to another name";
      return false;
    }
  }
  return true;
}

}  // namespace quillon::tools
