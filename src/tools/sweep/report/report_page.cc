// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sweep/report/report_page.h"

#include <cmath>
#include <cstdio>

#include "tools/common/cli.h"
#include "tools/sweep/files/file_names.h"
#include "tools/sweep/report/plot_scale.h"
#include "tools/sweep/report/svg_plot.h"

namespace quillon::sweep {

namespace {

// Builds the whole report page as one string, from front to back. report_html writes the head with
// this style sheet, the heading and the links, then joins the sections in the order of those links
// and puts the script last. Each section comes from a function that returns it complete, with its
// closing tags, even when there is nothing to show but a "not recorded". The class names and ids
// written by those functions are what the style sheet, the links and the script look for, so they
// have to change together.
constexpr const char kStyle[] = R"(
:root { color-scheme: light; }
body { font-family: "DejaVu Sans", Helvetica, Arial, sans-serif; margin: 0 auto; max-width: 76rem;
  padding: 0 1rem 3rem; color: #1a1a1a; background: #fff; line-height: 1.45; }
h1 { font-size: 1.6rem; margin: 1.2rem 0 0.3rem; }
h2 { font-size: 1.25rem; border-bottom: 1px solid #ccc; margin-top: 2rem; }
h3 { font-size: 1rem; margin: 0.8rem 0 0.3rem; }
nav { display: flex; flex-wrap: wrap; gap: 0.2rem 1rem; }
dl.counts { display: grid; grid-template-columns: max-content auto; gap: 0.15rem 1rem; }
dl.counts dt { font-weight: bold; }
dl.counts dd { margin: 0; }
pre { background: #f4f4f4; padding: 0.6rem; overflow-x: auto; font-size: 0.85rem; }
pre.experiment { max-height: 22rem; margin-top: 0; }
.question { display: grid; grid-template-columns: minmax(16rem, 1fr) 2fr; gap: 0 2rem; align-items: start; }
figure { margin: 1.5rem 0; }
figure svg { height: auto; max-width: 100%; }
figcaption { font-size: 0.9rem; color: #333; }
.scroll { overflow-x: auto; }
table { border-collapse: collapse; font-size: 0.85rem; }
th, td { border: 1px solid #ccc; padding: 0.2rem 0.45rem; text-align: right; white-space: nowrap; }
th { background: #eee; }
td.text, th.text { text-align: left; }
tr.flagged td { background: #fff3e0; }
tr.failed td { background: #fde8e8; }
.mark { font-weight: bold; color: #9a3412; }
th button { font: inherit; border: 0; background: none; padding: 0; cursor: pointer; text-decoration: underline dotted; }
input.filter { font: inherit; margin: 0.3rem 0 0.6rem; padding: 0.2rem 0.4rem; width: min(24rem, 100%); }
.snapshots img { max-width: 100%; height: auto; border: 1px solid #ccc; margin: 0.3rem 0; }
@media (max-width: 50rem) { .question { display: block; } }
@media (max-width: 40rem) { body { padding: 0 0.5rem 2rem; } h1 { font-size: 1.3rem; } }
@media print {
  nav, input.filter { display: none; }
  body { max-width: none; padding: 0; }
  pre, pre.experiment { max-height: none; white-space: pre-wrap; }
  figure, tr { break-inside: avoid; }
  h2, h3 { break-after: avoid; }
  table { font-size: 6.5pt; width: 100%; }
  th, td { white-space: normal; padding: 1px 2px; }
  .scroll { overflow: visible; }
  a { color: inherit; text-decoration: none; }
}
)";

// Sorting by a click on a column's heading and filtering by a word; the
// table is whole and in condition order without it.
constexpr const char kScript[] = R"(
(function () {
  document.documentElement.classList.add('js');
  var table = document.getElementById('condition-table');
  if (!table) return;
  var body = table.tBodies[0];
  var heads = table.tHead.rows[0].cells;
  var sorted = -1, up = true;
  function key(row, column) {
    var cell = row.cells[column];
    var value = cell.getAttribute('data-value');
    if (value !== null && value !== '' && !isNaN(Number(value))) return Number(value);
    return cell.textContent;
  }
  Array.prototype.forEach.call(heads, function (head, column) {
    var button = document.createElement('button');
    button.type = 'button';
    button.textContent = head.textContent;
    button.title = 'sort by this column';
    head.textContent = '';
    head.appendChild(button);
    button.addEventListener('click', function () {
      up = sorted === column ? !up : true;
      sorted = column;
      var rows = Array.prototype.slice.call(body.rows);
      rows.sort(function (a, b) {
        var x = key(a, column), y = key(b, column);
        var order = typeof x === 'number' && typeof y === 'number' ? x - y : String(x).localeCompare(String(y));
        return up ? order : -order;
      });
      rows.forEach(function (row) { body.appendChild(row); });
    });
  });
  var filter = document.createElement('input');
  filter.type = 'search';
  filter.className = 'filter';
  filter.placeholder = 'show only rows with…';
  filter.setAttribute('aria-label', 'filter the conditions');
  filter.addEventListener('input', function () {
    var word = filter.value.toLowerCase();
    Array.prototype.forEach.call(body.rows, function (row) {
      row.hidden = word !== '' && row.textContent.toLowerCase().indexOf(word) < 0;
    });
  });
  table.parentNode.parentNode.insertBefore(filter, table.parentNode);
})();
)";

// Text is escaped once, at the place where it enters the markup; a second pass would make the
// entities themselves visible.
std::string h(const std::string& text) { return xml_escaped(text); }

// Under a minute the time keeps one decimal, as in "42.3 s". Longer times read as hours, minutes
// and seconds with the plain seconds after them: 3725.4 gives "1:02:05 (3725 s)".
std::string duration_text(double seconds) {
  char text[64];
  if (seconds < 60) {
    std::snprintf(text, sizeof text, "%.1f s", seconds);
  } else {
    // Rounding before the split lets the carry reach the minutes: 119.6 becomes 120 and reads
    // 0:02:00, where rounding the seconds field alone would give 60.
    const auto whole = static_cast<long long>(std::llround(seconds));
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld (%.0f s)", whole / 3600, whole / 60 % 60, whole % 60, seconds);
  }
  return text;
}

std::string question_html(const ReportContent& c) {
  const Plan& plan = *c.plan;
  std::int64_t replications = 0;
  // Replications count from zero, so the highest one plus one is their number; a plan without runs
  // gives 0.
  for (const auto& run : plan.runs) replications = std::max(replications, run.replication + 1);
  // Failures are counted in the results but subtracted from the number of planned runs, in
  // unsigned arithmetic. The results must therefore belong to this plan, with no more failures
  // than it has runs.
  const int failed = count_failures(*c.results);
  std::string text = "<section id=\"question\">\n<h2>The question</h2>\n<div class=\"question\">\n<dl class=\"counts\">\n";
  // Escapes both parts, so its callers pass plain text.
  auto item = [&](const std::string& term, const std::string& value) {
    text += "<dt>" + h(term) + "</dt><dd>" + h(value) + "</dd>\n";
  };
  item("conditions", std::to_string(plan.conditions.size()));
  item("replications", std::to_string(replications) + " per condition");
  item("runs", std::to_string(plan.runs.size()) + " (" + std::to_string(plan.runs.size() - static_cast<std::size_t>(failed)) +
                   " succeeded, " + std::to_string(failed) + " failed)");
  // The times are sums over the sweep's sessions; the number of sessions is named only when there
  // was more than one.
  if (c.times.recorded) {
    const std::string sessions = c.times.sessions > 1 ? " over " + std::to_string(c.times.sessions) + " sessions" : "";
    item("wall time", duration_text(c.times.wall_seconds) + sessions);
    item("CPU time", duration_text(c.times.cpu_seconds) + sessions);
  } else {
    item("wall time", "not recorded (runs made elsewhere)");
    item("CPU time", "not recorded (runs made elsewhere)");
  }
  text += "</dl>\n<div>\n<h3>The experiment file</h3>\n";
  // The preformatted block keeps the line breaks and indentation of the experiment file, which
  // goes in whole.
  text += c.experiment_text.empty() ? "<p>not recorded</p>\n"
                                    : "<pre class=\"experiment\">" + h(c.experiment_text) + "</pre>\n";
  return text + "</div>\n</div>\n</section>\n";
}

std::string provenance_html(const Provenance& p) {
  std::string text = "<section id=\"provenance\">\n<h2>Provenance</h2>\n";
  // With no problem text the file was simply not there; otherwise the reason follows in
  // parentheses.
  if (!p.recorded) {
    return text + "<p>not recorded" + (p.problem.empty() ? "" : " (" + h(p.problem) + ")") + "</p>\n</section>\n";
  }
  text += "<dl class=\"counts\">\n";
  for (const auto& [label, value] : p.fields) text += "<dt>" + h(label) + "</dt><dd>" + h(value) + "</dd>\n";
  std::string line;
  // Each word is quoted for the shell before the words are joined, or an argument with a space in
  // it would read as two. Escaping for HTML comes after that, on the finished line.
  for (const auto& word : p.command_line) line += (line.empty() ? "" : " ") + tools::shell_quote(word);
  text += "<dt>command line</dt><dd><code>" + (p.command_line.empty() ? "not recorded" : h(line)) + "</code></dd>\n</dl>\n";
  // The list of fields is already closed here, so this early return leaves the markup balanced.
  if (p.inputs.empty()) return text + "<p>input digests: not recorded</p>\n</section>\n";
  text += "<div class=\"scroll\"><table class=\"inputs\">\n<thead><tr><th class=\"text\">role</th><th class=\"text\">"
          "file</th><th class=\"text\">SHA-256</th></tr></thead>\n<tbody>\n";
  for (const auto& input : p.inputs) {
    text += "<tr><td class=\"text\">" + h(input.role) + "</td><td class=\"text\">" + h(input.name) +
            "</td><td class=\"text\"><code>" + h(input.sha256) + "</code></td></tr>\n";
  }
  return text + "</tbody>\n</table></div>\n</section>\n";
}

std::string figures_html(const ReportContent& c) {
  std::string text = "<section id=\"figures\">\n<h2>Figures</h2>\n";
  // An empty list still gets its section, because the link to the figures is there in any case.
  if (c.plots.empty()) text += "<p>nothing to plot (one condition only, or no figure in the runs)</p>\n";
  for (const DrawnPlot& plot : c.plots) {
    // The SVG is markup and goes in unescaped, while its name and caption are text. The name
    // becomes the figure's id, so it must differ from the other ids on the page.
    text += "<figure id=\"" + h(plot.name) + "\">\n" + plot.svg + "<figcaption>" + h(plot.caption) +
            "</figcaption>\n</figure>\n";
  }
  return text + "</section>\n";
}

}  // namespace

// NaN stands for a figure without a value and is caught before plain_number; the 4 is the limit on
// significant digits.
std::string report_number(double value) {
  if (std::isnan(value)) return "–";
  return plain_number(value, 4);
}

// The plan, the results and the summaries are used without a null test in the sections, so all
// three pointers must be set and must outlive the call.
std::string report_html(const ReportContent& c) {
  const std::string name = base_name(c.directory);
  std::string text = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                     "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
                     h("quillon-sweep report: " + name) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
  text += "<header>\n<h1>" + h("Sweep " + name) + "</h1>\n<p>" + h(c.directory) + "</p>\n</header>\n";
  // Each link needs a section with the same id. Only the snapshots' link depends on the content:
  // it appears when there are snapshots, while snapshots_html also wants a worst condition above
  // 0, so the two fields have to be filled together.
  text += "<nav><a href=\"#question\">question</a><a href=\"#provenance\">provenance</a><a href=\"#figures\">"
          "figures</a><a href=\"#conditions\">conditions</a><a href=\"#failures\">failures</a><a href=\"#reproduce\">"
          "reproduce</a>" +
          std::string(c.snapshots.empty() ? "" : "<a href=\"#snapshots\">snapshots</a>") + "</nav>\n";
  // Sections follow the order of the links above. The last four are built in the same way but
  // belong to the tables' code.
  text += question_html(c) + provenance_html(c.provenance) + figures_html(c) + condition_table_html(c) +
          failures_html(c) + reproduce_html(c) + snapshots_html(c);
  // The script runs as soon as it is parsed and looks the table up by its id, so it has to come
  // after the table. It sorts by a cell's data-value where that is a number and by the visible
  // text otherwise, which is why condition_table_html writes that attribute.
  return text + "<script>" + kScript + "</script>\n</body>\n</html>\n";
}

}  // namespace quillon::sweep
