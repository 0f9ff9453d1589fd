// SPDX-License-Identifier: GPL-3.0-or-later
// End-to-end tests of the quillon-pattern binary, each in a fresh temporary
// directory with the fixtures it writes itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/e2e.h"

namespace {

using quillon::testing::RunResult;
using quillon::testing::ScratchDir;

// Each case in a fresh scratch directory; run() takes the arguments as one
// line (see quillon::testing::words).
class PatternToolEndToEndTest : public ::testing::Test {
 protected:
  // What one run of the program left behind: its exit status and both output streams, kept apart
  // so that tests can tell results from messages.
  struct Outcome {
    int status;
    std::string out;
    std::string err;
  };

  // Runs the program in dir_, so relative file names in `args` mean files of this test, and files
  // made by one run are there for the next.
  Outcome run(const std::string& args) {
    const RunResult result = quillon::testing::run_tool(dir_, "quillon-pattern", quillon::testing::words(args));
    return {result.exit_status, result.out, result.err};
  }

  // Runs a shell script in the directory with the program on the PATH.
  int run_script(const std::string& script) {
    // The script stays in the directory as script.sh, so a later files() in the same test would
    // list it.
    write("script.sh", script);
    // With an empty name this serves as the directory of the programs. It goes in front of the old
    // PATH, so a script that says plain quillon-pattern gets the binary under test.
    const std::string bin = quillon::testing::program_path("");
    return quillon::testing::run_program(dir_, {"/bin/sh", "-c", "PATH='" + bin + "':\"$PATH\" sh script.sh"})
        .exit_status;
  }

  void write(const std::string& name, const std::string& bytes) { dir_.write(name, bytes); }
  // A missing file reads as "", the same as an empty one. Comparing two reads therefore proves
  // something only if a size, a status or known content is checked as well.
  std::string read(const std::string& name) { return dir_.read(name).value_or(""); }
  // Tests compare this with whole lists, which also catches leftover temporary files. The order is
  // that of dir_.files(), and the expected lists are written in sorted order.
  std::vector<std::string> files() {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : dir_.files()) names.push_back(name);
    return names;
  }

  // A command line that must fail: its exit status and a piece of its error.
  struct Refusal {
    const char* args;
    // The tables expect 2 where the command line itself is malformed (unknown choice, not a
    // number, options that exclude or require each other) and 1 where a well-formed value is
    // refused or a file cannot be used.
    int status;
    // Matched as a substring of standard error, so a table row can give just the telling part of a
    // long message.
    const char* message;
  };

  // Expects `result` to be that failure, with nothing on standard output.
  static void expect_refused(const Outcome& result, const Refusal& c) {
    EXPECT_EQ(result.status, c.status) << c.args;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << c.args << "\n" << result.err;
    EXPECT_EQ(result.out, "") << c.args;
  }

  // GoogleTest builds a new fixture object for each test, so this directory is shared by the runs
  // within one test and not between tests.
  ScratchDir dir_;
};

TEST_F(PatternToolEndToEndTest, VersionAndHelpOfEverySubcommand) {
  const Outcome version = run("--version");
  EXPECT_EQ(version.status, 0);
  // QUILLON_VERSION must be a string literal, since it is joined to its neighbours at compile
  // time. The newline after it stops a longer version from matching; more text may follow.
  EXPECT_TRUE(version.out.starts_with("quillon-pattern " QUILLON_VERSION "\n")) << version.out;
  // The empty entry asks for the help of the program itself. The others carry a trailing space to
  // separate them from --help.
  for (const char* sub : {"", "generate ", "info ", "fit ", "convert "}) {
    const Outcome help = run(std::string(sub) + "--help");
    EXPECT_EQ(help.status, 0) << sub;
    EXPECT_NE(help.out.find("Usage: quillon-pattern"), std::string::npos) << sub;
    EXPECT_EQ(help.err, "") << sub;
  }
  const Outcome none = run("");
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.out, "");
  const Outcome unknown = run("make");
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.err,
            "quillon-pattern: error: unknown command 'make' (the commands are generate, info, fit, "
            "convert) (see quillon-pattern --help)\n");
}

TEST_F(PatternToolEndToEndTest, GenerateRefusesBadInputAndWritesNothing) {
  // Some limits by number: 1e6 s at 64000 kbit/s is 8e12 bytes. A rate of 0.6 cannot be reached
  // when even the bad state errs at 0.5. Rate 0.4 with bad rate 0.5 needs a bad share of 0.8; with
  // bursts of 1 bit, the chance of entering the bad state would have to be 0.8 / 0.2 = 4, so the
  // mean burst must be raised. The last seed is 2^64, one past the largest.
  const Refusal cases[] = {
      {"--model uniform --ber 1e-3", 1, "give the size: --bytes N, or --seconds S with --kbps R"},
      {"--model uniform --ber 1e-3 --seconds 3", 1, "give the size"},
      {"--model uniform --ber 1e-3 --bytes 0", 1, "--bytes must be at least 1"},
      {"--model uniform --ber 1e-3 --bytes 3000000000", 1, "more than the simulator reads"},
      {"--model uniform --ber 1e-3 --seconds 0 --kbps 64", 1, "must be positive numbers"},
      {"--model uniform --ber 1e-3 --seconds 1e6 --kbps 64000", 1, "more than the simulator reads"},
      {"--model uniform --ber 1e-3 --bytes 10 --seconds 1", 2, "excludes --seconds"},
      {"--model uniform --ber 1.5 --bytes 10", 1, "--ber must be between 0 and 1, not 1.5"},
      {"--model uniform --ber -0.1 --bytes 10", 1, "--ber must be between 0 and 1"},
      {"--model uniform --bytes 10", 1, "--model uniform needs --ber"},
      {"--model uniform --ber 0.1 --mean-burst 3 --bytes 10", 1,
       "--mean-burst applies only to --model gilbert-elliott"},
      {"--model fancy --ber 0.1 --bytes 10", 2, "--model"},
      {"--model gilbert-elliott --ber 0.6 --mean-burst 10 --bytes 10", 1, "is not below --bad-ber 0.5"},
      {"--model gilbert-elliott --ber 0.4 --mean-burst 1 --bytes 10", 1, "raise --mean-burst"},
      {"--model gilbert-elliott --ber 1e-3 --mean-burst 0.5 --bytes 10", 1, "--mean-burst must be"},
      {"--model gilbert-elliott --ber 1e-3 --bytes 10", 1, "needs --ber and --mean-burst"},
      {"--model gilbert-elliott --ber 1e-3 --mean-burst 5 --p 0.1 --bytes 10", 1, "not both"},
      {"--model gilbert-elliott --p 0.1 --bytes 10", 1, "needs both --p and --r"},
      {"--model gilbert-elliott --p 1.5 --r 0.1 --bytes 10", 1, "--p must be a probability"},
      {"--model uniform --ber abc --bytes 10", 2, "--ber"},
      {"--model uniform --ber 0.1 --bytes 10 --seed -5", 1, "--seed must be a whole number"},
      {"--model uniform --ber 0.1 --bytes 10 --seed 18446744073709551616", 1, "--seed must be"},
  };
  for (const auto& c : cases) {
    const Outcome result = run(std::string("generate -o out.pat ") + c.args);
    expect_refused(result, c);
    // A refusal is a single line: exactly one newline, with no usage text after it.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    // Neither the output nor a temporary file may remain. The directory is shared by all rows, so
    // a leftover would also fail the rows after it.
    EXPECT_TRUE(files().empty()) << c.args;
  }
  // Every option here is acceptable, a rate of 0 included, so the missing directory is what fails.
  // The temporary file is the first thing that cannot be made.
  const Outcome no_dir = run("generate -o missing/out.pat --model uniform --ber 0 --bytes 1");
  EXPECT_EQ(no_dir.status, 1);
  EXPECT_NE(no_dir.err.find("cannot create a temporary file for missing/out.pat"), std::string::npos);
}

TEST_F(PatternToolEndToEndTest, GenerateIsReproducibleAndSizedAsAsked) {
  const Outcome first = run("generate -o a.pat --model gilbert-elliott --ber 1e-3 --mean-burst 10 --bytes 5000");
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.out, "");
  // The derived numbers: 1e-3 / 0.5 gives the bad share 0.002, a mean burst of 10 gives 0.1, and
  // 0.1 * 0.002 / 0.998 gives 0.0002004, whose inverse is the mean good sojourn of 4990 bits.
  EXPECT_EQ(first.err,
            "quillon-pattern: model gilbert-elliott --p 0.000200400802 --r 0.1 --h 0.5 --k 1 "
            "(bad share 0.002, mean bad sojourn 10 bits, mean good sojourn 4990 bits, bit error rate 0.001)\n"
            "quillon-pattern: seed 1 (the default; choose another with --seed)\n"
            "quillon-pattern: wrote 5000 bytes to a.pat\n");
  // Naming seed 1 must give the same bytes as the default of the first run, and -q must silence
  // all the notes that run printed.
  EXPECT_EQ(run("generate -q -o b.pat --model gilbert-elliott --ber 1e-3 --mean-burst 10 --bytes 5000 --seed 1").err, "");
  EXPECT_EQ(read("a.pat"), read("b.pat"));
  // The largest seed is accepted and must change the bytes; otherwise the equality above could
  // hold because the seed had no effect.
  run("generate -q -o c.pat --model gilbert-elliott --ber 1e-3 --mean-burst 10 --bytes 5000 --seed 18446744073709551615");
  EXPECT_NE(read("a.pat"), read("c.pat"));
  EXPECT_EQ(read("a.pat").size(), 5000u);

  EXPECT_EQ(run("generate -q -o d.pat --model uniform --ber 0.01 --seconds 2 --kbps 64").status, 0);
  EXPECT_EQ(read("d.pat").size(), 16000u);  // 2 s of 64 kbit/s
  // At rate 1 each bit is an error, so the content shows that the last byte is filled to its end,
  // past the 12.2 bits asked for.
  EXPECT_EQ(run("generate -q -o e.pat --model uniform --ber 1 --seconds 0.001 --kbps 12.2").status, 0);
  EXPECT_EQ(read("e.pat"), "\xFF\xFF");  // 12.2 bits, rounded up to whole bytes
  EXPECT_EQ(files(), (std::vector<std::string>{"a.pat", "b.pat", "c.pat", "d.pat", "e.pat"}));
}

TEST_F(PatternToolEndToEndTest, InfoDescribesAPattern) {
  // The length is given because the bytes hold zeros, at which a plain C string would end.
  write("p.pat", std::string("\xC0\x00\x00\x01", 4));  // errors at bits 0, 1 and 31
  // The pattern counts as a ring: bit 31 is followed by bit 0, so the three errors form one burst
  // of 3 bits and bits 2 to 30 one clean run of 29. The 8-bit frames from byte 1 are bytes 1, 2, 3
  // and then 0, of which 3 and 0 are in error.
  const Outcome text = run("info p.pat --frame-bits 8 --start 1");
  EXPECT_EQ(text.status, 0);
  EXPECT_EQ(text.err, "");
  EXPECT_EQ(text.out,
            "file:                   p.pat\n"
            "length:                 4 bytes, 32 bits\n"
            "erroneous bits:         3\n"
            "bit error rate:         9.375000e-002\n"
            "bursts:                 1 (gap 8 bits), mean 3.00 bits, longest 3 bits\n"
            "                    2-3 bits            1\n"
            "error-free runs:        1, mean 29.00 bits, longest 29 bits\n"
            "                  16-31 bits            1\n"
            "frames:                 8 bits from byte 1, 4 per period\n"
            "frames in error:        2\n"
            "frame error rate:       5.000000e-001\n"
            "passing start bytes:    4 of 4 (100.00%)\n");
  // Without --frame-bits the JSON has no "frames" object. The errors touch each other around the
  // end, so the smaller gap of 2 still finds one burst, and 3 / 32 is 0.09375.
  const Outcome json = run("info p.pat --json --gap 2");
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(json.out,
            "{\"file\":\"p.pat\",\"length_bytes\":4,\"length_bits\":32,\"error_bits\":3,"
            "\"bit_error_rate\":0.09375,\"gap_bits\":2,"
            "\"bursts\":{\"count\":1,\"mean_bits\":3.0,\"longest_bits\":3,"
            "\"histogram\":[{\"from_bits\":2,\"to_bits\":3,\"count\":1}]},"
            "\"error_free_runs\":{\"count\":1,\"mean_bits\":29.0,\"longest_bits\":29,"
            "\"histogram\":[{\"from_bits\":16,\"to_bits\":31,\"count\":1}]}}\n");
  // Two bytes in a row include an 01 byte from whichever byte they start, so no 16-bit frame gets
  // through and no start byte passes. In p.pat, 8-bit frames reach the clean bytes 1 and 2 from
  // all four starts.
  write("q.pat", std::string("\x01\x00\x01\x00", 4));
  const Outcome stuck = run("info q.pat --json --frame-bits 16");
  EXPECT_NE(stuck.out.find("\"frames\":{\"frame_bits\":16,\"start_byte\":0,\"frames_per_period\":2,"
                           "\"frames_in_error\":2,\"frame_error_rate\":1.0,\"passing_start_bytes\":0,"
                           "\"passing_share\":0.0}"),
            std::string::npos)
      << stuck.out;
  // A name that is not UTF-8 still gives valid JSON: the stray byte becomes U+FFFD.
  write("caf\xe9.pat", std::string("\x01", 1));
  const Outcome latin = run("info 'caf\xe9.pat' --json");
  // rfind with position 0 tests for a prefix. In these literals the dot also ends the hex escape,
  // which would swallow a following hex digit.
  EXPECT_EQ(latin.out.rfind("{\"file\":\"caf\xef\xbf\xbd.pat\",", 0), 0u) << latin.out;
}

TEST_F(PatternToolEndToEndTest, InfoAndFitRefuseBadInput) {
  write("empty.pat", "");
  write("p.pat", std::string("\x01\x00\x00\x00", 4));
  // p.pat has 4 bytes, so 3 is the last valid start and 4 the first refused one. An empty file is
  // refused by info, fit and convert alike.
  const Refusal cases[] = {
      {"info missing.pat", 1, "cannot open missing.pat: No such file or directory"},
      {"info empty.pat", 1, "empty.pat is empty: a pattern needs at least one byte"},
      {"info p.pat --frame-bits 12", 1, "--frame-bits must be a positive multiple of 8"},
      {"info p.pat --frame-bits 0", 1, "--frame-bits must be a positive multiple of 8"},
      {"info p.pat --frame-bits 8 --start 4", 1, "--start 4 is outside the pattern (0 to 3)"},
      {"info p.pat --frame-bits 8 --start -1", 1, "--start -1 is outside the pattern"},
      {"info p.pat --start 1", 2, "--start requires --frame-bits"},
      {"info p.pat --gap 0", 1, "--gap must be at least 1 bit"},
      {"info p.pat --bit-order sideways", 2, "--bit-order"},
      {"fit missing.pat", 1, "cannot open missing.pat"},
      {"fit empty.pat", 1, "empty.pat is empty"},
      {"fit p.pat --good-ber 2", 1, "--good-ber must be between 0 and 1"},
      {"convert empty.pat --to text -o out.txt", 1, "empty.pat holds no bits"},
      {"convert missing.pat --to text -o out.txt", 1, "cannot open missing.pat"},
  };
  for (const auto& c : cases) {
    expect_refused(run(c.args), c);
  }
  // The two refused convert runs name out.txt, which must not appear here.
  EXPECT_EQ(files(), (std::vector<std::string>{"empty.pat", "p.pat"}));
}

TEST_F(PatternToolEndToEndTest, FitPrintsAScriptThatMakesALikePattern) {
  // 1.6e7 bits with a bad share of 0.02 and bursts of 20 bits give about 16000 bad sojourns,
  // enough for a rate within about 1%.
  ASSERT_EQ(run("generate -q -o rec.pat --model gilbert-elliott --ber 1e-2 --mean-burst 20 --bytes 2000000 --seed 9").status, 0);
  // The space in the name checks that the printed command quotes it for the shell.
  const Outcome fit = run("fit rec.pat --output-name 'like rec.pat' --seed 5");
  ASSERT_EQ(fit.status, 0) << fit.err;
  EXPECT_EQ(fit.err, "");
  // The search starts before the final newline, so it finds the one that ends the line before the
  // last; adding 1 steps over it.
  const std::string last_line = fit.out.substr(fit.out.rfind('\n', fit.out.size() - 2) + 1);
  EXPECT_EQ(last_line.rfind("quillon-pattern generate --model gilbert-elliott --p ", 0), 0u) << fit.out;
  EXPECT_NE(last_line.find(" --bytes 2000000 --seed 5 -o 'like rec.pat'\n"), std::string::npos) << last_line;
  // The entire output is run, so the lines other than the command must be harmless to the shell,
  // as comments are.
  ASSERT_EQ(run_script(fit.out), 0);
  EXPECT_EQ(read("like rec.pat").size(), 2000000u);
  const Outcome info = run("info 'like rec.pat' --json");
  // 17 is the length of the key with its quotes and colon; strtod then stops at the character
  // after the number. Renaming the key means changing the offset too.
  const double ber = std::strtod(info.out.c_str() + info.out.find("\"bit_error_rate\":") + 17, nullptr);
  EXPECT_NEAR(ber, 1e-2, 1e-3);

  ASSERT_EQ(run("generate -q -o flat.pat --model uniform --ber 1e-3 --bytes 200000").status, 0);
  const Outcome flat = run("fit flat.pat");
  // 1.6e6 bits at 1e-3 hold about 1600 errors, so the estimate may fall on either side of 0.001.
  // The short prefix accepts both. Seed 1 and fitted.pat are the defaults when fit is given
  // neither.
  EXPECT_NE(flat.out.find("\nquillon-pattern generate --model uniform --ber 0.00"), std::string::npos) << flat.out;
  EXPECT_NE(flat.out.find(" --bytes 200000 --seed 1 -o fitted.pat\n"), std::string::npos) << flat.out;
}

// Long bursts: the first lag beyond 1 can come out above lag 1 by noise, which
// once sent the estimate to 1e12 bits. The fit now holds within 4/sqrt(bursts),
// says how many bursts it saw, and warns (status 0) when they are few.
TEST_F(PatternToolEndToEndTest, FitHoldsOnLongBurstsAndWarnsWhenTheyAreFew) {
  // 8e6 bits at 1e-3 with half the bad bits wrong contain about 16000 bad bits: some 160 bursts of
  // 100 bits, but 16 of 1000. The second case finds 17, below the 30 that silence the warning, and
  // 1/sqrt(17) is the 24% it reports.
  const struct {
    const char* mean_burst;
    double bits;
    const char* warning;  // the start of standard error; empty: nothing
  } cases[] = {
      {"100", 100, ""},
      {"1000", 1000, "quillon-pattern: warning: t.bin holds 17 error bursts, fewer than 30: the estimates can be off by about 24% or more\n"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(run(std::string("generate -q --model gilbert-elliott --ber 1e-3 --mean-burst ") + c.mean_burst +
                  " --bytes 1000000 --seed 7 -o t.bin")
                  .status,
              0);
    const Outcome fit = run("fit t.bin --json");
    EXPECT_EQ(fit.status, 0) << c.mean_burst;
    EXPECT_EQ(fit.err, c.warning) << c.mean_burst;
    const double estimate = std::strtod(fit.out.c_str() + fit.out.find("\"mean_burst_bits\":") + 18, nullptr);
    const double bursts = std::strtod(fit.out.c_str() + fit.out.find("\"bursts\":") + 9, nullptr);
    // Also guards the tolerance below: a count read as 0 would make it infinite, and the
    // comparison would mean nothing. With 17 bursts it is 0.97, with 160 about 0.32.
    EXPECT_GT(bursts, 10) << fit.out;
    EXPECT_NEAR(estimate / c.bits, 1.0, 4.0 / std::sqrt(bursts)) << fit.out;
    const Outcome script = run("fit t.bin");
    // The script must state the same count as the JSON; the cast drops the decimals that to_string
    // would add to a double.
    EXPECT_NE(script.out.find("\n# " + std::to_string(static_cast<int>(bursts)) + " error bursts (split at gaps of "),
              std::string::npos)
        << script.out;
  }
  // With no errors there is nothing to fit bursts to, so fit falls back to the uniform model at
  // rate 0, warns, and still succeeds.
  write("clean.pat", std::string(100, '\0'));
  const Outcome clean = run("fit clean.pat");
  EXPECT_EQ(clean.status, 0);
  EXPECT_EQ(clean.err, "quillon-pattern: warning: clean.pat holds no error burst: only its bit error rate is estimated\n");
  EXPECT_NE(clean.out.find("\nquillon-pattern generate --model uniform --ber 0 --bytes 100 "), std::string::npos);
}

TEST_F(PatternToolEndToEndTest, ConvertRoundTripsAndLeavesNoPartialOutput) {
  ASSERT_EQ(run("generate -q -o p.pat --model gilbert-elliott --ber 0.05 --mean-burst 8 --bytes 30000").status, 0);
  for (const std::string form : {"text", "g192", "g192-bytes"}) {
    // The same options go to both directions, as flipping or reordering bits twice restores them.
    // Each mode starts with a space because it is appended to the command.
    for (const std::string mode : {"", " --bit-order lsb-first", " --flip", " --bit-order lsb-first --flip"}) {
      const Outcome to_other = run("convert p.pat --to " + form + " -o p." + form + mode);
      ASSERT_EQ(to_other.status, 0) << form << mode << to_other.err;
      EXPECT_EQ(to_other.out, "");
      EXPECT_EQ(run("convert p." + form + " --from " + form + " -o back.pat" + mode).status, 0) << form << mode;
      EXPECT_EQ(read("back.pat"), read("p.pat")) << form << mode;
    }
  }
  // 240000 bits take two bytes each in g192 and one each in g192-bytes. The files are those of the
  // last mode, which does not affect their size.
  EXPECT_EQ(read("p.g192").size(), 30000u * 8 * 2);
  EXPECT_EQ(read("p.g192-bytes").size(), 30000u * 8);
  write("q.pat", "\x81");
  ASSERT_EQ(run("convert q.pat --to text -o q.txt --flip").status, 0);
  // 0x81 is 10000001 with the most significant bit first; --flip inverts each bit.
  EXPECT_EQ(read("q.txt"), "01111110\n");

  write("bad.txt", "0101010\n");
  // An existing output must survive a failed conversion untouched, so it may be replaced only once
  // the input has proved good.
  write("out.pat", "old");
  const Outcome bad = run("convert bad.txt --from text -o out.pat");
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "quillon-pattern: error: bad.txt holds 7 bits, not a whole number of bytes (a multiple of 8)\n");
  EXPECT_EQ(read("out.pat"), "old");
  EXPECT_EQ(files(), (std::vector<std::string>{"back.pat", "bad.txt", "out.pat", "p.g192", "p.g192-bytes", "p.pat",
                                               "p.text", "q.pat", "q.txt"}));
}

}  // namespace
