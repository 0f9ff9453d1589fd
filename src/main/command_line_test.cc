// SPDX-License-Identifier: GPL-3.0-or-later
// The command line: word counts, the option pairs and their values.
#include "main/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillon {
namespace {

// Checks parse_command_line with a table of word lists, each row giving the words and the fields
// expected from them. The loop puts the program's name in front of a row's words, parses them into
// a new CommandLine and compares field by field. Rows with accepted set to false end after the
// comparison of the return value, so their remaining columns are only fillers.
struct CommandLineCase {
  const char* name;
  std::vector<std::string> words;  // after the program's name
  bool accepted;
  std::string parameter_path;
  std::string errfile;
  std::string infile;
  std::string outfile;
  std::int64_t pos_err;
};

TEST(CommandLineTest, TakesTheOptionPairs) {
  const std::string long_name(150, 'n');
  // The count rule includes the program's name, so "five words" in a row's name means argc 6,
  // which is even and accepted. Pairs are cut by position, not by looks: in p.txt -o -p -e e.bin
  // the pairs are (-o, -p) and (-e, e.bin), which leaves pos_err at -1.
  const std::vector<CommandLineCase> cases = {
      {"no words", {}, false, "", "", "", "", -1},
      {"parameter file and one more word", {"p.txt", "-p"}, false, "", "", "", "", -1},
      {"five words", {"p.txt", "-e", "x", "-i", "y"}, true, "p.txt", "x", "y", "", -1},
      {"six words", {"p.txt", "-e", "x", "-i"}, false, "", "", "", "", -1},
      {"parameter file alone", {"p.txt"}, true, "p.txt", "", "", "", -1},
      {"each option", {"p.txt", "-e", "e.bin", "-i", "in.rtp", "-o", "out.rtp", "-p", "7"}, true,
       "p.txt", "e.bin", "in.rtp", "out.rtp", 7},
      {"the first word is the parameter file whatever it looks like", {"-p", "5", "p.txt"},
       true, "-p", "", "", "", -1},
      {"-exyz acts as -e", {"p.txt", "-exyz", "e.bin"}, true, "p.txt", "e.bin", "", "", -1},
      {"-input acts as -i", {"p.txt", "-input", "in.rtp"}, true, "p.txt", "", "in.rtp", "", -1},
      {"-E is skipped", {"p.txt", "-E", "e.bin"}, true, "p.txt", "", "", "", -1},
      {"a word without hyphen is skipped", {"p.txt", "x", "e.bin"}, true, "p.txt", "", "", "", -1},
      {"a lone hyphen is skipped", {"p.txt", "-", "e.bin"}, true, "p.txt", "", "", "", -1},
      {"an empty option word is skipped", {"p.txt", "", "e.bin"}, true, "p.txt", "", "", "", -1},
      {"-p abc gives 0", {"p.txt", "-p", "abc"}, true, "p.txt", "", "", "", 0},
      {"-p 12abc gives 12", {"p.txt", "-p", "12abc"}, true, "p.txt", "", "", "", 12},
      {"-p -1", {"p.txt", "-p", "-1"}, true, "p.txt", "", "", "", -1},
      // The loss generator ignores a -p value beyond 32 bits rather than take another one.
      {"-p beyond 32 bits is kept whole", {"p.txt", "-p", "4294967304"}, true, "p.txt", "", "", "",
       4294967304},
      {"-p below 32 bits is kept whole", {"p.txt", "-p", "-4294967304"}, true, "p.txt", "", "", "",
       -4294967304},
      {"two -i pairs: the second wins", {"p.txt", "-i", "a.rtp", "-i", "b.rtp"}, true, "p.txt",
       "", "b.rtp", "", -1},
      {"an empty -i value is no override", {"p.txt", "-i", ""}, true, "p.txt", "", "", "", -1},
      {"-o takes -p as its value", {"p.txt", "-o", "-p", "-e", "e.bin"}, true, "p.txt", "e.bin",
       "", "-p", -1},
      {"a skipped pair keeps its value word", {"p.txt", "-x", "-e", "-i", "in.rtp"}, true,
       "p.txt", "", "in.rtp", "", -1},
      {"a name of 150 characters is kept whole", {"p.txt", "-e", long_name}, true, "p.txt",
       long_name, "", "", -1},
  };
  for (const CommandLineCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<const char*> argv{"quillon"};
    // The pointers refer to the strings inside c.words, which outlive argv in each round. Copying
    // the words into temporaries here would leave argv dangling.
    for (const std::string& word : c.words) argv.push_back(word.c_str());
    // Made anew for each row, so a field that no option sets shows its default and not the value
    // of the row before.
    CommandLine command_line;
    const bool accepted =
        parse_command_line(static_cast<int>(argv.size()), argv.data(), &command_line);
    EXPECT_EQ(accepted, c.accepted);
    // Either value being false ends the row; a mismatch has already been reported above.
    if (!accepted || !c.accepted) continue;
    EXPECT_EQ(command_line.parameter_path, c.parameter_path);
    EXPECT_EQ(command_line.errfile, c.errfile);
    EXPECT_EQ(command_line.infile, c.infile);
    EXPECT_EQ(command_line.outfile, c.outfile);
    EXPECT_EQ(command_line.pos_err, c.pos_err);
  }
}

}  // namespace
}  // namespace quillon
