// SPDX-License-Identifier: GPL-3.0-or-later
// The report page end to end: what a sweep with failures writes, what it says
// when provenance, times or snapshots are there and when they are not, the
// `report` command's own checks, and commands that make a run again by hand.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "support/sweep/report_sweep_fixture.h"
#include "tools/sweep/report/report_inputs.h"

namespace quillon::sweep {
namespace {

using quillon::testing::run_program;

// Runs the sweep program and compares the report page it leaves, as text, with expected fragments.
// The first three tests start from the fixture's sweep, whose exit status 3 goes with two failed
// runs out of twelve, and then change the directory or call another command and read the page
// again. The test of the commands makes sweeps of its own and executes what the page tells the
// reader to type. The last two check provenance for a name that is not UTF-8, and the base64
// encoder by itself.
TEST_F(ReportSweepTest, ASweepWritesOnePageThatSaysWhatRanAndWhatFailed) {
  ASSERT_EQ(run_sweep(), 3);
  const std::string page = dir_.read("s/report.html").value_or("");
  ASSERT_TRUE(contains(page, "<!DOCTYPE html>\n<html lang=\"en\">")) << page.substr(0, 200);
  // `count` takes a regular expression and `contains` plain text, so parentheses are escaped only
  // in patterns for `count`.
  EXPECT_EQ(count(page, "<tr id=\"condition-\\d+\""), 4u);
  EXPECT_EQ(count(page, "<tr id=\"condition-\\d+\" class=\"failed\""), 2u);
  // The two failed runs, each with its error line and the command that makes it again.
  for (const char* run : {"5", "11"}) {
    SCOPED_TRACE(run);
    // A dot does not match a line break here, so the status, the error line and the command must
    // stand on one line of the page.
    const std::regex item(std::string("<li id=\"failure-run-") + run + "\">.*exit status 255<br>.*broken on "
                          "purpose<br><code>quillon-sweep job " + dir_.path_of("s") + " " + run + "</code></li>");
    EXPECT_TRUE(std::regex_search(page, item)) << page.substr(page.find("<section id=\"failures\">"), 1200);
  }
  EXPECT_TRUE(contains(page, "<dt>conditions</dt><dd>4</dd>"));
  EXPECT_TRUE(contains(page, "<dt>runs</dt><dd>12 (10 succeeded, 2 failed)</dd>"));
  EXPECT_TRUE(std::regex_search(page, std::regex("<dt>wall time</dt><dd>[0-9.]+ s</dd>")));
  // The sweep records its provenance; a directory without it says so.
  EXPECT_TRUE(contains(page, "<h2>Provenance</h2>"));
  EXPECT_TRUE(contains(page, "<dt>program</dt><dd>quillon-sweep</dd>")) << page.substr(page.find("<h2>Provenance"), 600);
  // `report` builds the page again from what the directory holds, without a new sweep, so taking
  // the file away is enough to reach the "not recorded" text.
  std::filesystem::remove(dir_.path_of("s/provenance.json"));
  ASSERT_EQ(run_program(dir_, {SWEEP_BINARY, "report", "s"}).exit_status, 0);
  EXPECT_TRUE(contains(dir_.read("s/report.html").value_or(""), "<h2>Provenance</h2>\n<p>not recorded</p>"));
  // `page` still holds the text of the first report; the checks from here to the captions are
  // about that one.
  EXPECT_FALSE(contains(page, "id=\"snapshots\""));
  EXPECT_TRUE(contains(page, "<pre class=\"experiment\"># quillon-sweep experiment"));
  // A plot of each main figure, with its caption; the page fetches nothing.
  for (const char* figure : {"packet_loss_rate", "frame_error_rate", "mean_delay_ms"}) {
    EXPECT_TRUE(contains(page, std::string("<figure id=\"plot-") + figure + "\">\n<svg ")) << figure;
  }
  // Three plots, one caption each. Twelve runs over four conditions make 3 per point, and a
  // condition with a failed run has 2 left, hence "2 to 3".
  EXPECT_EQ(count(page, "<figcaption>[^<]*n = (2 to 3|3) per point"), 3u);
  // No src or href may lead to another host, be it with http, https or a bare //, so the page can
  // be read offline.
  EXPECT_EQ(count(page, "(src|href)=\"(https?:)?//"), 0u);
  EXPECT_TRUE(contains(page, "<a href=\"#reproduce-4\">by hand</a>"));
  EXPECT_TRUE(contains(page, "-o output.rtp -p 0\n</pre>"));
  EXPECT_TRUE(contains(page, "with its 95 % confidence interval of the mean (Student&#39;s t) as a bar."));

  // The captions and the table say which interval the summaries hold.
  ASSERT_EQ(run_program(dir_, {SWEEP_BINARY, "collect", "s", "--confidence", "0.9", "--interval", "bootstrap"}).exit_status, 3);
  // `collect` has written the page anew with the other interval; its exit status is still 3
  // because the failed runs remain.
  const std::string bootstrap = dir_.read("s/report.html").value_or("");
  EXPECT_EQ(count(bootstrap, "with its 90 % bootstrap percentile interval of the mean \\(10000 resamples\\) as a bar"), 3u);
  EXPECT_TRUE(contains(bootstrap, ": 90 % CI</th>"));
}

// Replaces the recorded provenance by known values and adds snapshots, so that the page can be
// compared with exact text. The null commit must appear as "not recorded", and the argument with a
// blank must be quoted as a shell needs it.
TEST_F(ReportSweepTest, ProvenanceAndSnapshotsAppearWhenTheDirectoryHoldsThem) {
  ASSERT_EQ(run_sweep(), 3);
  dir_.write("s/provenance.json",
             R"({"program": "quillon-sweep", "version": "9.9", "commit": null, "compiler": "g++ 12",
                 "build_flags": "-O2", "host": "lab-7", "cpu_model": "Some CPU", "cores": 16,
                 "date": "2026-12-25T10:00:00Z", "command_line": ["quillon-sweep", "run", "my params.txt"],
                 "working_directory": "/home/me", "inputs": [{"role": "input", "name": "input.rtp",
                 "sha256": "ab12"}]})");
  // The eight bytes of the PNG signature, then filler: the test looks only for these bytes in
  // base64, not for a picture that can be decoded.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "picture";
  for (int run = 1; run <= 12; ++run) {
    // Run folders have four digits: run 7 is 0007 and run 12 is 0012.
    const std::string folder = "s/runs/" + std::string(run < 10 ? "000" : "00") + std::to_string(run) + "/snapshots";
    std::filesystem::create_directories(dir_.path_of(folder));
    dir_.write(folder + "/frame-0001.png", png);
  }
  const auto made = run_program(dir_, {SWEEP_BINARY, "report", "s", "-o", "page.html"});
  ASSERT_EQ(made.exit_status, 0) << made.err;
  EXPECT_EQ(made.err, "quillon-sweep: report: page.html\n");
  const std::string page = dir_.read("page.html").value_or("");
  for (const char* shown : {"<dt>host</dt><dd>lab-7</dd>", "<dt>commit</dt><dd>not recorded</dd>",
                            "<dt>cores</dt><dd>16</dd>", "<code>quillon-sweep run &#39;my params.txt&#39;</code>",
                            "<td class=\"text\">input.rtp</td><td class=\"text\"><code>ab12</code>"}) {
    EXPECT_TRUE(contains(page, shown)) << shown;
  }
  EXPECT_TRUE(contains(page, "<section id=\"snapshots\" class=\"snapshots\">"));
  EXPECT_TRUE(contains(page, "src=\"data:image/png;base64," + base64(png) + "\""));
  // All twelve runs hold a snapshot, so a count of three proves that the others were left out.
  EXPECT_EQ(count(page, "<img "), 3u);  // the three runs of the worst condition

  // Broken provenance must not stop the report: the command succeeds and the page gives the
  // reason.
  dir_.write("s/provenance.json", "{not json");
  ASSERT_EQ(run_program(dir_, {SWEEP_BINARY, "report", "s"}).exit_status, 0);
  EXPECT_TRUE(contains(dir_.read("s/report.html").value_or(""),
                       "<p>not recorded (provenance.json is not a JSON object)</p>"));
}

// An output path that names one of the sweep's own files must be refused with the file unchanged,
// and a directory that is no sweep must give an error and leave no page behind.
TEST_F(ReportSweepTest, TheReportCommandRefusesWhatIsNoSweepAndWritesOverNoInput) {
  ASSERT_EQ(run_sweep(), 3);
  const std::string runs = dir_.read("s/runs.csv").value_or("");
  const auto onto_input = run_program(dir_, {SWEEP_BINARY, "report", "s", "-o", "s/runs.csv"});
  EXPECT_EQ(onto_input.exit_status, 1);
  EXPECT_TRUE(contains(onto_input.err, "quillon-sweep: error: -o: ")) << onto_input.err;
  EXPECT_EQ(dir_.read("s/runs.csv").value_or(""), runs);
  const auto no_sweep = run_program(dir_, {SWEEP_BINARY, "report", "."});
  EXPECT_EQ(no_sweep.exit_status, 1);
  EXPECT_TRUE(contains(no_sweep.err, "(is . a sweep directory?)")) << no_sweep.err;
  EXPECT_FALSE(dir_.read("report.html").has_value());
}

// The text of an element as the page escapes it, read back.
std::string unescaped(std::string text) {
  // The ampersand comes last: "&amp;lt;" stands for the text "&lt;", and undoing &amp; first would
  // turn it into "<".
  for (const auto& [entity, character] : {std::pair<std::string, std::string>{"&#39;", "'"}, {"&quot;", "\""},
                                          {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}}) {
    // The search goes on after the character just put in, so a new & is not read as the start of
    // another entity.
    for (std::size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1)) {
      text.replace(at, entity.size(), character);
    }
  }
  return text;
}

// Each case sweeps two values of one option and follows the second condition, so the expected
// command carries 0.01 and 4. The commands shown on the page are run as they stand, apart from the
// paths of the programs, and must give the same statistics as the sweep did.
TEST_F(ReportSweepTest, TheCommandsOfAConditionMakeItsRunAgainByHand) {
  const struct {
    std::vector<std::string> channel;
    std::string pattern_command;
  } kCases[] = {
      {{"--channel", "gilbert-elliott", "--ber", "1e-3,1e-2", "--mean-burst", "8"},
       "quillon-pattern generate --model gilbert-elliott --ber 0.01 --mean-burst 8 --bad-ber 0.5 "
       "--seed 5 --bytes "},
      {{"--channel", "wcdma", "--bearer", "64k", "--code", "none", "--propagation", "awgn",
        "--ebn0-db", "2,4", "--early-stop"},
       "quillon-pattern generate --model wcdma --bearer 64k --code none --propagation awgn "
       "--ebn0-db 4 "
       "--early-stop --seed 5 --bytes "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.channel[1]);
    std::vector<std::string> args = {SWEEP_BINARY, "run", "params.txt", "--set", "input=input.rtp"};
    args.insert(args.end(), c.channel.begin(), c.channel.end());
    const std::string out = "g-" + c.channel[1];
    args.insert(args.end(), {"--seed", "5", "--out", out, "--quiet"});
    const auto sweep = run_program(dir_, args);
    ASSERT_EQ(sweep.exit_status, 0) << sweep.err;
    const std::string page = dir_.read(out + "/report.html").value_or("");
    std::smatch block;
    ASSERT_TRUE(std::regex_search(
        page, block, std::regex("<div id=\"reproduce-2\">\n<h3>[^<]*</h3>\n<pre>([^<]*)</pre>")));
    // The page holds the commands as escaped HTML, which a shell could not run.
    std::string commands = unescaped(block[1].str());
    EXPECT_TRUE(contains(commands, c.pattern_command)) << commands;
    // The programs of this build, in an empty folder.
    commands = std::regex_replace(commands, std::regex("(^|\n)quillon-pattern "),
                                  "$1" + quillon::testing::program_path("quillon-pattern") + " ");
    // The blank after the name keeps this from matching quillon-pattern, which has been replaced
    // already.
    commands = std::regex_replace(commands, std::regex("\nquillon "),
                                  "\n" + std::string(QUILLON_BINARY) + " ");
    const std::string by_hand = "by-hand-" + c.channel[1];
    // An empty folder shows that the commands need no files left there by the sweep.
    std::filesystem::create_directory(dir_.path_of(by_hand));
    const auto made = run_program(dir_, {"/bin/sh", "-c", "cd " + by_hand + " && " + commands});
    ASSERT_EQ(made.exit_status, 0) << commands << made.err;
    const auto statistics = dir_.read(by_hand + "/statistics.txt");
    ASSERT_TRUE(statistics.has_value());
    // The whole text must be equal, so a difference in seed, option or order of steps would show.
    EXPECT_EQ(statistics, dir_.read(out + "/runs/0002/statistics.txt"));
  }
}

// A sweep directory's name may hold any bytes: provenance.json is still
// written, as valid JSON.
TEST_F(ReportSweepTest, ProvenanceOfACommandLineThatIsNotUtf8) {
  // The byte 0xff cannot occur in UTF-8, so the name cannot go into JSON as it is.
  const std::string out = "p\xff";
  const auto sweep =
      run_program(dir_, {SWEEP_BINARY, "run", "params.txt", "--set", "input=input.rtp", "--channel",
                         "uniform", "--ber", "1e-3", "--out", out, "--quiet"});
  ASSERT_EQ(sweep.exit_status, 0) << sweep.err;
  const std::string provenance = dir_.read(out + "/provenance.json").value_or("");
  EXPECT_TRUE(nlohmann::json::accept(provenance)) << provenance;
  // The three bytes are U+FFFD, the replacement character, standing in place of the 0xff.
  EXPECT_TRUE(contains(provenance, "p\xef\xbf\xbd")) << provenance;
}

// Lengths from 0 to 6 cover each remainder modulo 3, and so two, one and no padding signs.
TEST(Base64Test, TheVectorsOfRfc4648) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(base64(bytes), text) << bytes;
  // The length is given because the first byte is zero and would end a C string. The bits split
  // into 0, 15, 63 and 62, which reaches the last two signs of the alphabet, / and +.
  EXPECT_EQ(base64(std::string("\x00\xff\xfe", 3)), "AP/+");
}

}  // namespace
}  // namespace quillon::sweep
