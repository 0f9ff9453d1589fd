// SPDX-License-Identifier: GPL-3.0-or-later
// A run whose outputs name one of its inputs or each other ends before it
// creates, empties or appends anything: every file keeps its bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "common/same_file.h"
#include "support/driver_fixtures.h"
#include "support/e2e.h"

namespace quillon::testing {
namespace {

// Runs the program in scratch directories where two of a run's names lead to one file, by equal
// spelling, a detour through a directory, or links, and checks the exit status, the exact error
// and that the directory is unchanged. A table of cases drives the main test, each row giving the
// edits, options and links that make its clash. Another test lets outputs share a character
// device, and the last calls same_file directly for names that exist, are missing or cannot be
// resolved.
struct Link {
  const char* name;
  // A symbolic link stores this text unchanged, so it is read from the directory the link lies in;
  // for a hard link it is a path from the scratch directory.
  const char* target;
  bool hard;
};

// The members with defaults come last, so a row that needs no links and no special files can stop
// after `error`.
struct ClashCase {
  const char* name;
  // Applied to the default parameters before their text is written, so it changes names in the
  // parameter file, while `options` changes them on the command line.
  std::function<void(ParameterFile&)> edit;
  std::vector<std::string> options;
  std::string error;  // after "!!error in module MAIN: "
  std::vector<Link> links = {};
  // Both the name the parameter file is written under and the first argument of the run; one row
  // sets it to data.txt so that the summary would overwrite the parameters.
  std::string parameter_path = "params.txt";
  // False leaves data.txt out, so that a link to it dangles when the run starts.
  bool summary_exists = true;
};

// `output` has to be spelled as the run was given it: the error shows ./sub/../params.txt, not the
// resolved path.
std::string input_of_run(const std::string& output) {
  return "file " + output + " is an input of this run and cannot be written\n";
}

// `earlier` is the name that comes first in the order log report, statistics file, output stream,
// data.txt, whichever of the two is the link.
std::string same_files(const std::string& earlier, const std::string& later) {
  return "files " + earlier + " and " + later +
         " are the same file: every output of a run needs its own\n";
}

TEST(OutputClashEndToEndTest, EveryPairEndsTheRunBeforeAnythingIsWritten) {
  using P = ParameterFile;
  const ClashCase cases[] = {
      // Each output against each input, in the order of the checks.
      {"log report is the parameter file",
       [](P& p) { p.log_report = "params.txt"; },
       {},
       input_of_run("params.txt")},
      {"log report is the parameter file by another path",
       [](P& p) { p.log_report = "./sub/../params.txt"; },
       {},
       input_of_run("./sub/../params.txt")},
      {"log report is the parameter file through a symbolic link",
       [](P& p) { p.log_report = "link.txt"; },
       {},
       input_of_run("link.txt"),
       {{"link.txt", "params.txt", false}}},
      {"log report is the pattern",
       [](P& p) { p.log_report = "pattern.bin"; },
       {},
       input_of_run("pattern.bin")},
      {"log report is the input stream",
       [](P& p) { p.log_report = "input.rtp"; },
       {},
       input_of_run("input.rtp")},
      {"statistics file is the parameter file through a hard link",
       [](P& p) { p.statistics = "hard.txt"; },
       {},
       input_of_run("hard.txt"),
       {{"hard.txt", "params.txt", true}}},
      {"statistics file is the pattern",
       [](P& p) { p.statistics = "pattern.bin"; },
       {},
       input_of_run("pattern.bin")},
      {"statistics file is the input stream",
       [](P& p) { p.statistics = "./input.rtp"; },
       {},
       input_of_run("./input.rtp")},
      {"-o names the parameter file", [](P&) {}, {"-o", "params.txt"}, input_of_run("params.txt")},
      {"-o names the pattern", [](P&) {}, {"-o", "pattern.bin"}, input_of_run("pattern.bin")},
      {"-o names the input stream through a link",
       [](P&) {},
       {"-o", "input-link.rtp"},
       input_of_run("input-link.rtp"),
       {{"input-link.rtp", "input.rtp", false}}},
      {"output stream is the input stream",
       [](P& p) { p.output = "input.rtp"; },
       {},
       input_of_run("input.rtp")},
      {"output stream is the -i input",
       [](P&) {},
       {"-i", "other.rtp", "-o", "./other.rtp"},
       input_of_run("./other.rtp")},
      {"data.txt is the parameter file", [](P&) {}, {}, input_of_run("data.txt"), {}, "data.txt"},
      {"data.txt is the -e pattern", [](P&) {}, {"-e", "data.txt"}, input_of_run("data.txt")},
      {"data.txt is the -i input stream", [](P&) {}, {"-i", "data.txt"}, input_of_run("data.txt")},
      // Outputs against each other.
      {"log report and statistics file, neither existing",
       [](P& p) {
         // Neither name exists, so there is no file identity to compare and only the resolved
         // paths can show the clash.
         p.log_report = "new.txt";
         p.statistics = "./new.txt";
       },
       {},
       same_files("new.txt", "./new.txt")},
      {"log report and statistics file through a hard link",
       [](P& p) {
         // The reverse of the row above: two hard-linked names keep different resolved paths, so
         // only the identity of the existing file shows the clash.
         p.log_report = "old.log";
         p.statistics = "hard.log";
       },
       {},
       same_files("old.log", "hard.log"),
       {{"hard.log", "old.log", true}}},
      {"log report and output stream",
       [](P&) {},
       {"-o", "log.txt"},
       same_files("log.txt", "log.txt")},
      {"log report and data.txt",
       [](P& p) { p.log_report = "data.txt"; },
       {},
       same_files("data.txt", "data.txt")},
      {"statistics file and output stream",
       [](P& p) { p.statistics = "output.rtp"; },
       {},
       same_files("output.rtp", "output.rtp")},
      {"statistics file and data.txt",
       [](P& p) { p.statistics = "sub/../data.txt"; },
       {},
       same_files("sub/../data.txt", "data.txt")},
      {"output stream and data.txt",
       [](P&) {},
       {"-o", "data.txt"},
       same_files("data.txt", "data.txt")},
      // A name that is not there yet is where its links lead, the last one too.
      {"log report is a dangling link to the statistics file",
       [](P& p) { p.log_report = "L"; },
       {},
       same_files("L", "statistics.txt"),
       {{"L", "statistics.txt", false}}},
      {"log report is a chain of links to the output stream",
       [](P& p) { p.log_report = "L1"; },
       {},
       same_files("L1", "output.rtp"),
       {{"L1", "L2", false}, {"L2", "output.rtp", false}}},
      {"output stream is a dangling link to data.txt",
       [](P&) {},
       {"-o", "O"},
       same_files("O", "data.txt"),
       {{"O", "data.txt", false}},
       "params.txt",
       false},
      {"statistics file is a link in a subdirectory to the log report",
       [](P& p) { p.statistics = "sub/s.txt"; },
       {},
       same_files("log.txt", "sub/s.txt"),
       {{"sub/s.txt", "../log.txt", false}}},
      {"statistics file is a dangling link to data.txt",
       [](P& p) { p.statistics = "S"; },
       {},
       same_files("S", "data.txt"),
       {{"S", "data.txt", false}},
       "params.txt",
       false},
      {"a link through a linked directory",
       [](P& p) { p.statistics = "subl/s.txt"; },
       {},
       same_files("log.txt", "subl/s.txt"),
       {{"subl", "sub", false}, {"sub/s.txt", "../log.txt", false}}},
      // The first clash in the order of the checks is the one reported.
      {"an input clash goes before an output pair",
       [](P& p) {
         // The log report and the output stream also clash, and the log report is the first
         // output; the pattern clash is still the one reported because all inputs are compared
         // before any pair.
         p.log_report = "out.rtp";
         p.statistics = "pattern.bin";
         p.output = "out.rtp";
       },
       {},
       input_of_run("pattern.bin")},
      {"the earlier output pair goes first",
       [](P& p) {
         // With the summary, three outputs are data.txt and three pairs clash; the search stops at
         // the statistics file with the output stream.
         p.statistics = "data.txt";
         p.output = "data.txt";
       },
       {},
       same_files("data.txt", "data.txt")},
  };
  for (const ClashCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each row, so links and files of one case cannot cause a clash in the
    // next.
    ScratchDir dir;
    ParameterFile parameters;
    c.edit(parameters);
    dir.write(c.parameter_path, parameters.text());
    dir.write("pattern.bin", std::string(40, '\0'));
    dir.write("input.rtp", small_input_stream());
    dir.write("other.rtp", small_input_stream());
    dir.write("old.log", "an earlier log\n");
    // Writing the summary when the parameter file has the same name would replace the parameters
    // with a summary line before the run could read them.
    if (c.parameter_path != "data.txt" && c.summary_exists) dir.write("data.txt", "7\t1.000000e-001\t40\t");
    // Needed before the links, since some are created inside sub, and a path such as
    // sub/../data.txt resolves only when sub exists.
    ASSERT_EQ(::mkdir(dir.path_of("sub").c_str(), 0755), 0);
    // The links come after the files because a hard link can only be made to a file that exists; a
    // symbolic link may dangle.
    for (const Link& link : c.links) {
      const std::string name = dir.path_of(link.name);
      // The hard link needs full paths, as link() would look up a relative target from the test's
      // own working directory. The symbolic link takes the bare target, so ../log.txt in sub/s.txt
      // leads back to the scratch directory.
      ASSERT_EQ(link.hard ? ::link(dir.path_of(link.target).c_str(), name.c_str())
                          : ::symlink(link.target, name.c_str()),
                0);
    }
    // Taken after all the set-up and just before the run, so any difference later comes from the
    // run itself.
    const auto before = dir.files();
    std::vector<std::string> args{c.parameter_path};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult run = run_quillon(dir, args);
    EXPECT_EQ(run.exit_status, 255);
    EXPECT_EQ(run.out, "");
    // The whole error stream is compared, so a second message or a different clash reported first
    // fails the row.
    EXPECT_EQ(run.err, "!!error in module MAIN: " + c.error);
    EXPECT_EQ(dir.files(), before);
  }
}

// A null device of the test's own (major 1, minor 3) may take several outputs:
// nothing written there can destroy another output.
TEST(OutputClashEndToEndTest, OutputsMayShareACharacterDevice) {
  ScratchDir dir;
  // The user is tested first, so mknod is tried only as root; it can still be refused there, for
  // instance in a restricted container, and the test is then skipped too.
  if (::geteuid() != 0 ||
      ::mknod(dir.path_of("null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) {
    GTEST_SKIP() << "making a character device needs root";
  }
  ParameterFile parameters;
  parameters.log_report = "null";
  parameters.statistics = "null";
  dir.write("params.txt", parameters.text());
  dir.write("pattern.bin", std::string(40, '\0'));
  dir.write("input.rtp", small_input_stream());
  // The option makes the output stream the third output on the device, so three pairs are the same
  // file and all must pass; data.txt stays a separate file.
  const RunResult run = run_quillon(dir, {"params.txt", "-o", "null"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.err, "");
}

// For names that exist, identity decides; for names that do not, the path they resolve to does.
TEST(OutputClashTest, SameFileByIdentityOrResolvedPath) {
  ScratchDir dir;
  dir.write("a.txt", "a");
  dir.write("b.txt", "b");
  ASSERT_EQ(::mkdir(dir.path_of("sub").c_str(), 0755), 0);
  EXPECT_TRUE(same_file(dir.path_of("a.txt"), dir.path_of("sub/../a.txt")));
  EXPECT_FALSE(same_file(dir.path_of("a.txt"), dir.path_of("b.txt")));
  // new.txt is never created in this test, so this match rests on the resolved paths alone.
  EXPECT_TRUE(same_file(dir.path_of("new.txt"), dir.path_of("sub/../new.txt")));
  EXPECT_FALSE(same_file(dir.path_of("new.txt"), dir.path_of("sub/new.txt")));
  // A directory part that does not exist resolves to nothing: no clash.
  EXPECT_FALSE(same_file(dir.path_of("none/x.txt"), dir.path_of("none/x.txt")));
  // A dangling link is its target, also through an absolute target; a link
  // whose target's directory is missing, or a loop of links, is nothing.
  ASSERT_EQ(::symlink(dir.path_of("new.txt").c_str(), dir.path_of("abs").c_str()), 0);
  // The link's target is missing, so abs resolves to the path of new.txt, and the detour through
  // sub resolves to that same path.
  EXPECT_TRUE(same_file(dir.path_of("abs"), dir.path_of("sub/../new.txt")));
  EXPECT_FALSE(same_file(dir.path_of("abs"), dir.path_of("other.txt")));
  ASSERT_EQ(::symlink("none/x.txt", dir.path_of("away").c_str()), 0);
  // Both names lead to none/x.txt, but the directory none is missing, so neither resolves, and two
  // unresolved names do not count as equal.
  EXPECT_FALSE(same_file(dir.path_of("away"), dir.path_of("none/x.txt")));
  // symlink() does not look at its target, so loop1 can point to loop2 before that exists; the
  // next link closes the loop.
  ASSERT_EQ(::symlink("loop2", dir.path_of("loop1").c_str()), 0);
  ASSERT_EQ(::symlink("loop1", dir.path_of("loop2").c_str()), 0);
  EXPECT_FALSE(same_file(dir.path_of("loop1"), dir.path_of("loop2")));
  // A name that exists and one that does not are two files.
  EXPECT_FALSE(same_file(dir.path_of("a.txt"), dir.path_of("abs")));
}

}  // namespace
}  // namespace quillon::testing
