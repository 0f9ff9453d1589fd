// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/e2e.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "common/le_coding.h"
#include "common/parameter_file.h"

// Gives tests a scratch directory, starts a program in it and turns what the program wrote into
// strings. run_quillon and run_tool build an argument list for run_program, which starts a
// RunningProgram and waits for it. Standard input, output and error pass through files in a
// separate capture directory, which lives as long as the RunningProgram, so wait must copy them
// out before it is destroyed. The rest makes fixture bytes (parameter text, RTP records) and picks
// text apart for comparison.
extern char** environ;

namespace quillon::testing {

namespace {

// A file that cannot be opened gives an empty string, the same as an empty file; read_path calls
// stat first to tell a missing one apart.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string make_temporary_directory(const char* tag) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/quillon-" + tag + "-XXXXXX";
  // mkdtemp replaces the six X's in place, so `pattern` itself becomes the path of the new
  // directory.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

}  // namespace

const char kUsage[] =
    "Usage: quillon <ParameterFile> [options]\n"
    "  options\n"
    "\t-p <pos_err> : starting position of error in errfile\n"
    "\t-e <errfile> : error pattern file\n"
    "\t-i <infile>  : input RTP file\n"
    "\t-o <outfile> : output RTP file\n";

ScratchDir::ScratchDir() : path_(make_temporary_directory("test")) {}

ScratchDir::~ScratchDir() {
  // The error_code overloads keep a failed cleanup from throwing out of the destructor. Owner
  // rights are added back to the top directory first, because remove_all has to list it and delete
  // its entries.
  std::error_code ignored;
  // Tests may leave unreadable files and directories behind.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void ScratchDir::write(const std::string& name, const std::string& bytes) const { write_path(path_of(name), bytes); }

void write_path(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write fixture " + path);
}

std::optional<std::string> ScratchDir::read(const std::string& name) const { return read_path(path_of(name)); }

// The current directory belongs to the whole process, so other threads see the change too while
// `body` runs.
void ScratchDir::run_inside(const std::function<void()>& body) const {
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(path_);
  body();
  std::filesystem::current_path(previous);
}

bool make_full_device(const ScratchDir& dir, const std::string& name) {
  const std::string path = dir.path_of(name);
  // The root check comes first, so an ordinary user's call makes no node. mknod also fails when
  // the name is already taken.
  if (::geteuid() != 0 || ::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(1, 7)) != 0) return false;
  const int device = ::open(path.c_str(), O_WRONLY);
  if (device < 0) return false;  // a file system mounted without devices
  // One trial byte proves that the node really acts as a full disk: only ENOSPC counts, not some
  // other write error.
  const bool refuses = ::write(device, "x", 1) < 0 && errno == ENOSPC;
  ::close(device);
  return refuses;
}

std::optional<std::string> read_path(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return slurp(path);
}

std::vector<std::string> text_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  // A line break ends a line and does not start another: "a\n\nb\n" gives "a", "" and "b", with no
  // empty line at the end. A last line without a break is kept.
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return lines;
}

std::map<std::string, std::string> ScratchDir::files() const {
  std::map<std::string, std::string> result;
  // Not recursive: subdirectories and what they hold are left out.
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    if (entry.is_regular_file()) {
      result[entry.path().filename().string()] = slurp(entry.path().string());
    }
  }
  return result;
}

RunningProgram::RunningProgram(const std::string& directory, const std::vector<std::string>& argv,
                               const RunOptions& options)
    : capture_(make_temporary_directory("capture")), timeout_seconds_(options.timeout_seconds) {
  const std::string in_path = capture_ + "/stdin";
  {
    // The inner scope closes the stream, which flushes it, before the child opens the file. With
    // no input given the file is empty and the child reads end of file at once.
    std::ofstream in(in_path, std::ios::binary);
    in.write(options.standard_input.data(), static_cast<std::streamsize>(options.standard_input.size()));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, (capture_ + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, (capture_ + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Actions run in the order they were added. The change of directory comes last, so a relative
  // capture path is still resolved from the caller's directory.
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());

  std::vector<char*> raw_argv;
  // The pointers refer to the strings in `argv`, which outlive the spawn call; the list must end
  // with a null pointer.
  for (const std::string& word : argv) raw_argv.push_back(const_cast<char*>(word.c_str()));
  raw_argv.push_back(nullptr);
  pid_t pid;
  const bool on_path = argv[0].find('/') == std::string::npos;
  const int spawned = on_path ? ::posix_spawnp(&pid, raw_argv[0], &actions, nullptr, raw_argv.data(), environ)
                              : ::posix_spawn(&pid, raw_argv[0], &actions, nullptr, raw_argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself. As the constructor throws here, the destructor
  // will not run, so the capture directory has to be removed now.
  if (spawned != 0) {
    std::error_code ignored;
    std::filesystem::remove_all(capture_, ignored);
    throw std::runtime_error("cannot start " + argv[0]);
  }
  pid_ = pid;
}

RunningProgram::~RunningProgram() {
  // A child already reaped must not be signalled, since the system may have given its pid to
  // another process.
  if (!waited_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  std::error_code ignored;
  std::filesystem::remove_all(capture_, ignored);
}

RunResult RunningProgram::wait() {
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration<double>(timeout_seconds_);
  // Polls every millisecond, since waitpid has no timeout of its own. WNOHANG returns 0 while the
  // child runs, and an interrupted call (EINTR) is tried again. Past the deadline the child is
  // killed and reaped with a blocking wait, so `status` then reports SIGKILL.
  while (!waited_) {
    const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
    if (ended == pid_ || (ended < 0 && errno != EINTR)) {
      waited_ = true;
    } else if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      waited_ = true;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  RunResult result;
  if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
    // Follows the shell's convention: a program killed at the timeout by SIGKILL (9) gives 137.
    result.exit_status = 128 + result.signal;
  } else {
    result.exit_status = WEXITSTATUS(status);
  }
  result.out = slurp(capture_ + "/stdout");
  result.err = slurp(capture_ + "/stderr");
  return result;
}

std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> result;
  std::string word;
  bool in_word = false;
  bool quoted = false;
  for (const char c : line) {
    if (c == '\'') {
      // A quote switches the mode without ending the word, so a'b c'd is the one word "ab cd".
      // Setting in_word lets '' stand for an empty argument.
      quoted = !quoted;
      in_word = true;
    } else if (c == ' ' && !quoted) {
      if (in_word) result.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  // The last word has no space after it to push it; an unclosed quote simply runs to the end of
  // the line.
  if (in_word) result.push_back(word);
  return result;
}

std::string program_path(const std::string& name) { return std::string(QUILLON_PROGRAM_DIR) + "/" + name; }

RunResult run_program(const ScratchDir& dir, const std::vector<std::string>& argv,
                      const RunOptions& options) {
  // The temporary RunningProgram lives until the end of this statement, so its files are deleted
  // only after wait has read them.
  return RunningProgram(dir, argv, options).wait();
}

RunResult run_tool(const ScratchDir& dir, const std::string& name, const std::vector<std::string>& args,
                   const RunOptions& options) {
  std::vector<std::string> argv{program_path(name)};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(dir, argv, options);
}

RunResult run_quillon(const ScratchDir& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv{QUILLON_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(dir, argv);
}

std::string ParameterFile::text() const {
  const std::map<std::string_view, std::optional<std::string>> values = {
      {"log", log_report},
      {"statistics", statistics},
      {"pattern", pattern},
      {"start_byte", start_position},
      {"input", input},
      {"output", output},
      {"system", system_type},
      {"compressed_header_bytes", compressed_header},
      {"agent_header_bytes", agent_header},
      {"bitrate_kbps", bitrate},
      {"frame_size_bits", frame_size},
      {"link_header_bytes", link_header},
      {"acknowledged", acknowledged},
      {"fully_persistent", fully_persistent},
      {"max_retransmissions", max_retransmissions},
  };
  // Values are looked up by key, so the order of the table does not matter. A key that is missing
  // from it makes at() throw std::out_of_range, so a new parameter needs an entry here.
  return write_parameter_text([&values](const ParameterLine& line) { return values.at(line.key); });
}

// Goes through the text and the parser, so a test gets the values that the file yields and not the
// fields as written.
RunParameters ParameterFile::read() const { return read_run_parameters(text()); }

std::string rtp_record(std::int32_t size, std::int32_t timestamp, const std::string& packet) {
  unsigned char header[8];
  // `size` is written as given and not checked against the packet's length, so a record can
  // disagree with its own header.
  encode_le32(size, header);
  encode_le32(timestamp, header + 4);
  return std::string(reinterpret_cast<const char*>(header), sizeof header) + packet;
}

std::string rtp_stream(const std::vector<RecordSpec>& records) {
  std::string bytes;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const RecordSpec& record = records[i];
    std::string packet = record.packet;
    if (packet.empty()) {
      for (std::int32_t j = 0; j < record.size; ++j) {
        // The factor 7 shifts the start of each record: record 0 begins 0, 1, 2 and record 1
        // begins 7, 8, 9. Values wrap after 255, so byte 249 of record 1 is 0. A size of zero or
        // less adds no bytes.
        packet.push_back(static_cast<char>((i * 7 + static_cast<std::size_t>(j)) & 0xFF));
      }
    }
    bytes += rtp_record(record.size, record.timestamp_ms, packet);
  }
  return bytes;
}

std::string log_lines_of(const std::string& text, const std::string& module) {
  std::istringstream in(text);
  std::string lines;
  std::string line;
  // With the colon and space included, a module whose name merely begins with the same letters
  // does not match.
  const std::string prefix = module + ": ";
  while (std::getline(in, line)) {
    if (line.starts_with(prefix)) lines += line + "\n";
  }
  return lines;
}

std::string driver_log_lines(const std::string& parameter_path, const std::string& log_report,
                             const std::string& statistics) {
  return "MAIN: reading simulation parameter settings from file " + parameter_path + "\n" +
         "MAIN: writing log report to file " + log_report + "\n" +
         "MAIN: writing final statistics to file " + statistics + "\n";
}

}  // namespace quillon::testing
