// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/common/cli.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <set>
#include <vector>

#include "tools/common/cli_app.h"
#include "tools/common/standard_output.h"
#include "version/version.h"

namespace quillon::tools {

namespace {

// Set once at start by run_program (or a test), read by every message.
std::string& name_storage() {
  static std::string name = "quillon-tool";
  return name;
}

void write_line(std::string_view kind, std::string_view message) {
  std::string line = program_name() + ": ";
  line += kind;
  line += message;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

bool is_option_word(const std::string& word) { return word.size() > 1 && word[0] == '-'; }

// The argument a reader should hear about first: CLI11 checks that required
// options are there before it reports the words it did not know, but an
// unknown option ("--bogus") usually explains the rest. Returns the first
// unmatched option in command-line order, else the first unmatched word.
std::string first_unmatched(const CLI::App& app, int argc, char** argv) {
  const std::vector<std::string> left = app.remaining(true);
  if (left.empty()) return "";
  const std::set<std::string> unmatched(left.begin(), left.end());
  for (int i = 1; i < argc; ++i) {
    if (is_option_word(argv[i]) && unmatched.count(argv[i]) > 0) return argv[i];
  }
  return left.front();
}

// "NAME" or "NAME COMMAND", for the pointer to --help.
std::string command_path(const CLI::App& app) {
  std::string path = program_name();
  for (const CLI::App* command = &app;;) {
    const auto chosen = command->get_subcommands();
    if (chosen.empty()) break;
    command = chosen.front();
    path += " " + command->get_name();
  }
  return path;
}

// The named subcommands (option groups are subcommands without a name).
std::vector<const CLI::App*> all_commands(const CLI::App& app) {
  return app.get_subcommands([](const CLI::App* command) { return !command->get_name().empty(); });
}

std::string command_names(const CLI::App& app) {
  std::string names;
  for (const CLI::App* command : all_commands(app)) {
    if (!names.empty()) names += ", ";
    names += command->get_name();
  }
  return names;
}

std::string usage_error(const CLI::App& app, const CLI::ParseError& error, int argc, char** argv) {
  const std::string word = first_unmatched(app, argc, argv);
  const bool no_command = !all_commands(app).empty() && app.get_subcommands().empty();
  std::string message;
  if (word.empty() && no_command) {
    message = "no command given (the commands are " + command_names(app) + ")";
  } else if (word.empty()) {
    message = error.what();
  } else if (is_option_word(word)) {
    message = "unknown option '" + word + "'";
  } else if (no_command) {
    message = "unknown command '" + word + "' (the commands are " + command_names(app) + ")";
  } else {
    message = "unexpected argument '" + word + "'";
  }
  return message + " (see " + command_path(app) + " --help)";
}

}  // namespace

void set_program_name(std::string_view name) { name_storage() = std::string(name); }

const std::string& program_name() { return name_storage(); }

int fail(std::string_view message) {
  std::fflush(stdout);
  write_line("error: ", message);
  return kExitFailure;
}

void warn(std::string_view message) { write_line("warning: ", message); }

void note(std::string_view message) { write_line("", message); }

std::string shell_quote(std::string_view word) {
  bool plain = !word.empty();
  for (const char c : word) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '_' || c == '-' || c == '/' || c == '+' || c == ',' ||
                      c == ':' || c == '=' || c == '@' || c == '%';
    if (!safe) plain = false;
  }
  if (plain) return std::string(word);
  std::string quoted = "'";
  for (const char c : word) {
    if (c == '\'') {
      quoted += "'\\''";  // end the quote, an escaped quote, quote again
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

int finish_stdout() {
  if (const std::optional<std::string> failure = flush_standard_output()) {
    write_line("error: ", *failure);
    return kExitFailure;
  }
  return kExitSuccess;
}

void set_up_app(CLI::App& app, bool one_command) {
  app.name(program_name());
  std::string version = version_text(program_name());
  version.pop_back();  // CLI11 ends the text with its own line break
  app.set_version_flag("--version", version);
  if (one_command) app.require_subcommand(1);
}

std::optional<int> parse_command_line(CLI::App& app, int argc, char** argv) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) {  // --help or --version, printed on standard output
      app.exit(e);
      return finish_stdout();
    }
    write_line("error: ", usage_error(app, e, argc, argv));
    return kExitUsage;
  }
  return std::nullopt;
}

int run_chosen(const std::vector<Command>& commands) {
  for (const Command& command : commands) {
    if (command.app->parsed()) return command.run();
  }
  return fail("no command given");
}

int run_program(std::string_view name, int argc, char** argv, int (*body)(int, char**)) {
  set_program_name(name);
  watch_standard_output();
  try {
    return body(argc, argv);
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

}  // namespace quillon::tools
