// SPDX-License-Identifier: GPL-3.0-or-later
// An input that a companion program reads front to back: the file of that
// name, or standard input for "-". Owns the stream it opens (not stdin).
// A reader that needs to know its position (ftell) asks for a seekable
// stream; standard input from a pipe is then first copied to an anonymous
// temporary file.
#ifndef QUILLON_TOOLS_COMMON_INPUT_FILE_H_
#define QUILLON_TOOLS_COMMON_INPUT_FILE_H_

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace quillon::tools {

// The name of input `name` in messages: "standard input" for "-".
inline std::string input_name(const std::string& name) {
  return name == "-" ? "standard input" : name;
}

// Replaces *bytes with every byte of `name` ("-": standard input). On failure
// returns false and sets *error to "cannot open NAME: REASON" or "cannot read
// NAME: REASON" (NAME as input_name gives it), and leaves errno as the
// failed call set it (EISDIR for a directory); *bytes then holds what was read.
bool read_whole_file(const std::string& name, std::vector<unsigned char>* bytes,
                     std::string* error);
bool read_whole_file(const std::string& name, std::string* text, std::string* error);

class InputFile {
 public:
  // Opens `name` for reading in binary mode. On failure returns false and
  // sets *error to "cannot open NAME: REASON".
  bool open(const std::string& name, std::string* error, bool seekable = false);
  // The open stream; null before open, after close and after a failed open.
  std::FILE* stream() const { return owned_ ? owned_.get() : standard_input_ ? stdin : nullptr; }
  void close();

 private:
  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::unique_ptr<std::FILE, Closer> owned_;  // opened here: a file, or the copy of a pipe
  bool standard_input_ = false;               // reading standard input itself
};

}  // namespace quillon::tools

#endif  // QUILLON_TOOLS_COMMON_INPUT_FILE_H_
