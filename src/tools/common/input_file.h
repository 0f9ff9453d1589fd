// An input that a companion program reads front to back: the file of that
// name, or standard input for "-". Owns the stream it opens (not stdin).
// A reader that needs to know its position (ftell) asks for a seekable
// stream; standard input from a pipe is then first copied to an anonymous
// temporary file.
#ifndef QUILLON_TOOLS_COMMON_INPUT_FILE_H_
#define QUILLON_TOOLS_COMMON_INPUT_FILE_H_

#include <cstdio>
#include <string>

namespace quillon::tools {

class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() { close(); }

  // Opens `name` for reading in binary mode. On failure returns false and
  // sets *error to "cannot open NAME: REASON".
  bool open(const std::string& name, std::string* error, bool seekable = false);
  std::FILE* stream() const { return stream_; }
  void close();

 private:
  std::FILE* stream_ = nullptr;
  bool owned_ = false;  // opened here (a file, or the copy of a pipe)
};

}  // namespace quillon::tools

#endif  // QUILLON_TOOLS_COMMON_INPUT_FILE_H_
