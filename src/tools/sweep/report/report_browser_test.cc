// SPDX-License-Identifier: GPL-3.0-or-later
// The report page in a real browser: Debian's headless Chromium renders the
// page of a small sweep to a screenshot and dumps the DOM it built, with
// scripts on and off. The browser opens the page's file:// address and
// nothing else; its profile lives in the test's scratch directory.
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "support/sweep/report_sweep_fixture.h"
#include "tools/sweep/report/factor_plots.h"

namespace quillon::sweep {
namespace {

constexpr int kWidth = 900;
constexpr int kHeight = 2400;

// The headless browser: its program, and whether it needs --headless.
struct Browser {
  std::string program;
  bool needs_headless_flag = false;
};

Browser find_browser() {
  for (const char* name : {"chromium-headless-shell", "/usr/lib/chromium/chromium-headless-shell"}) {
    if (const std::string found = find_program(name); !found.empty()) return {found, false};
  }
  for (const char* name : {"chromium", "/usr/lib/chromium/chromium"}) {
    if (const std::string found = find_program(name); !found.empty()) return {found, true};
  }
  return {};
}

class ReportBrowserTest : public ReportSweepTest {
 protected:
  void SetUp() override {
    ReportSweepTest::SetUp();
    browser_ = find_browser();
    if (browser_.program.empty()) GTEST_SKIP() << "no headless Chromium (Debian package chromium-headless-shell)";
  }

  // Runs the browser on the page `name` in the scratch directory with `what` (--dump-dom, --screenshot=...).
  quillon::testing::RunResult open_page(const std::string& name, const std::vector<std::string>& what) {
    std::vector<std::string> argv = {browser_.program};
    if (browser_.needs_headless_flag) argv.push_back("--headless");
    if (::geteuid() == 0) argv.push_back("--no-sandbox");  // Chromium's sandbox refuses root
    argv.insert(argv.end(), {"--disable-gpu", "--no-first-run", "--disable-background-networking",
                             "--disable-component-update", "--disable-sync", "--hide-scrollbars",
                             "--user-data-dir=" + dir_.path_of("profile-" + std::to_string(++profiles_))});
    argv.insert(argv.end(), what.begin(), what.end());
    argv.push_back("file://" + dir_.path_of(name));
    return quillon::testing::run_program(dir_, argv, {.standard_input = "", .timeout_seconds = 90});
  }

  Browser browser_;
  int profiles_ = 0;
};

// The body of the condition table in a DOM; empty when there is none.
std::string table_body(const std::string& dom) {
  const std::size_t begin = dom.find("<tbody>", dom.find("id=\"condition-table\""));
  const std::size_t end = dom.find("</tbody>", begin);
  return begin == std::string::npos || end == std::string::npos ? "" : dom.substr(begin, end - begin);
}

TEST_F(ReportBrowserTest, TheScreenshotShowsThePage) {
  ASSERT_EQ(run_sweep(), 3);
  const std::string shot = dir_.path_of("shot.png");
  const auto result = open_page("s/report.html", {"--window-size=" + std::to_string(kWidth) + "," + std::to_string(kHeight),
                                 "--screenshot=" + shot});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_NE(png_image_begin_read_from_file(&image, shot.c_str()), 0) << image.message;
  EXPECT_EQ(image.width, static_cast<png_uint_32>(kWidth));
  EXPECT_EQ(image.height, static_cast<png_uint_32>(kHeight));
  image.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  ASSERT_NE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr), 0) << image.message;
  std::size_t inked = 0;
  std::set<unsigned> colours;
  for (std::size_t i = 0; i + 2 < pixels.size(); i += 3) {
    const unsigned rgb = (pixels[i] << 16) | (pixels[i + 1] << 8) | pixels[i + 2];
    colours.insert(rgb);
    if (rgb != 0xFFFFFF) ++inked;
  }
  // Text, the experiment's box and the first plot: far from blank, and in colour.
  EXPECT_GT(inked, pixels.size() / 3 / 50);
  EXPECT_GT(colours.size(), 50u);
  EXPECT_EQ(colours.count(0x0072B2), 1u);  // the palette's first line colour
}

TEST_F(ReportBrowserTest, TheDomHoldsEveryConditionPlotAndFailureWithScriptsOnAndOff) {
  ASSERT_EQ(run_sweep(), 3);
  const auto on = open_page("s/report.html", {"--dump-dom"});
  ASSERT_EQ(on.exit_status, 0) << on.err;
  // The DOM is dumped by a script of the browser's own, which scripts turned off
  // in the settings would stop too: the page's copy forbids its own scripts instead.
  std::string page = dir_.read("s/report.html").value_or("");
  page.insert(page.find("<head>\n") + 7, "<meta http-equiv=\"Content-Security-Policy\" content=\"script-src 'none'\">\n");
  dir_.write("s/report-without-scripts.html", page);
  const auto off = open_page("s/report-without-scripts.html", {"--dump-dom"});
  ASSERT_EQ(off.exit_status, 0) << off.err;
  // The script ran in one and not in the other: it marks the page and makes the headings sort buttons.
  EXPECT_TRUE(contains(on.out, "<html lang=\"en\" class=\"js\">")) << on.out.substr(0, 300);
  EXPECT_TRUE(contains(on.out, "<th><button type=\"button\" title=\"sort by this column\">condition</button></th>"));
  EXPECT_TRUE(contains(off.out, "<html lang=\"en\">")) << off.out.substr(0, 300);
  EXPECT_FALSE(contains(off.out, "<button"));
  // The whole table either way: a row per condition, a cell per column.
  const std::string rows = table_body(on.out);
  EXPECT_EQ(count(rows, "<tr "), 4u);
  EXPECT_EQ(count(rows, "<td"), 4u * 14);
  EXPECT_EQ(table_body(off.out), rows);
  for (const auto* dom : {&on.out, &off.out}) {
    const auto plots = count(*dom, "<figure id=\"plot-[a-z_]+\">\\s*<svg ");
    EXPECT_EQ(plots, 3u);
    EXPECT_EQ(count(*dom, "<text class=\"x-label\"[^>]*>bitrate \\(kbit/s\\)</text>"), plots);
    EXPECT_EQ(count(*dom, "<text class=\"y-label\"[^>]*>(packet loss rate|frame error rate|mean delay \\(ms\\))</text>"),
              plots);
    EXPECT_TRUE(contains(*dom, "<li id=\"failure-run-5\"><strong>run 5</strong> (condition 2, replication 1)"));
    EXPECT_TRUE(contains(*dom, "<li id=\"failure-run-11\"><strong>run 11</strong> (condition 4, replication 1)"));
  }
}

}  // namespace
}  // namespace quillon::sweep
