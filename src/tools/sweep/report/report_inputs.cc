// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sweep/report/report_inputs.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <nlohmann/json.hpp>

#include "tools/sweep/files/file_names.h"

namespace quillon::sweep {

namespace {

// Reads what a sweep directory holds beside its results and keeps the times file up to date. The
// times' writer and reader share this header text: a file that does not begin with exactly these
// bytes is started anew by the writer and counts as not recorded for the reader. The readers give
// missing or malformed files back as values with recorded left false. The snapshot search returns
// raw PNG bytes, which base64 turns into text that can stand inside the page.
constexpr const char* kTimesHeader = "wall_seconds,cpu_seconds,runs_made\n";

// The length test comes first because size() - 4 would wrap around for a shorter name. Case
// matters: "a.PNG" is passed over.
bool ends_with_png(const std::string& name) {
  return name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0;
}

// The regular files and the folders directly in `directory`, by name.
void list_directory(const std::string& directory, std::vector<std::string>* files,
                    std::vector<std::string>* folders) {
  // Given an error code, the iterator of a folder that cannot be opened starts at its end, so both
  // lists stay empty.
  std::error_code failure;
  for (const auto& entry : std::filesystem::directory_iterator(directory, failure)) {
    const std::string name = entry.path().filename().string();
    std::error_code kind;
    // The two tests below follow links, so a link has to be dropped before them or it would pass
    // as its target.
    if (entry.is_symlink(kind)) continue;  // only what the run itself made
    if (entry.is_regular_file(kind)) files->push_back(name);
    if (entry.is_directory(kind)) folders->push_back(name);
  }
  // The file system lists entries in no set order; sorting gives the same pictures each time.
  std::sort(files->begin(), files->end());
  std::sort(folders->begin(), folders->end());
}

// Strings come back bare, since dump() would put quotes around them; a number such as 8 becomes
// "8".
std::string text_of(const nlohmann::json& value) {
  if (value.is_null()) return "not recorded";
  if (value.is_string()) return value.get<std::string>();
  return value.dump();
}

}  // namespace

bool record_sweep_times(const std::string& sweep_directory, double wall_seconds, double cpu_seconds, int runs_made,
                        std::string* error) {
  const std::string path = sweep_directory + "/" + kRunTimesFile;
  std::string text;
  // rfind from position 0 is a prefix test, here and in read_sweep_times.
  if (!read_file(path, &text) || text.rfind(kTimesHeader, 0) != 0) text = kTimesHeader;
  char line[128];
  // Times of 12.5 and 40.25 seconds with 30 runs give "12.500,40.250,30".
  std::snprintf(line, sizeof line, "%.3f,%.3f,%d\n", wall_seconds, cpu_seconds, runs_made);
  // The file is written whole, the earlier lines with the new one after them.
  return write_output_file(path, text + line, error);
}

SweepTimes read_sweep_times(const std::string& sweep_directory) {
  SweepTimes times;
  std::string text;
  if (!read_file(sweep_directory + "/" + kRunTimesFile, &text) || text.rfind(kTimesHeader, 0) != 0) return times;
  std::istringstream lines(text.substr(std::string(kTimesHeader).size()));
  std::string line;
  while (std::getline(lines, line)) {
    double wall = 0;
    double cpu = 0;
    int runs = 0;
    // One bad line, even an empty one, discards the sums so far, so a partial sum is not shown as
    // the total.
    if (std::sscanf(line.c_str(), "%lf,%lf,%d", &wall, &cpu, &runs) != 3) return SweepTimes{};
    times.wall_seconds += wall;
    times.cpu_seconds += cpu;
    times.runs_made += runs;
    ++times.sessions;
  }
  // A file with only its header has no session and so counts as not recorded.
  times.recorded = times.sessions > 0;
  return times;
}

Provenance read_provenance(const std::string& sweep_directory) {
  Provenance provenance;
  std::string text;
  // A missing file leaves problem empty, which is how the page tells it from a malformed one.
  if (!read_file(sweep_directory + "/" + kProvenanceFile, &text)) return provenance;
  // The last argument turns parse exceptions off; bad text gives a discarded value instead.
  const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    provenance.problem = std::string(kProvenanceFile) + " is not a JSON object";
    return provenance;
  }
  provenance.recorded = true;
  // Pairs of the key in the file and the label on the page; their order here is the order shown.
  const std::pair<const char*, const char*> keys[] = {
      {"program", "program"},         {"version", "version"},     {"commit", "commit"},
      {"compiler", "compiler"},       {"build_flags", "build flags"}, {"host", "host"},
      {"cpu_model", "CPU"},           {"cores", "cores"},         {"date", "date"},
      {"working_directory", "working directory"}};
  for (const auto& [key, label] : keys) {
    provenance.fields.emplace_back(label, json.contains(key) ? text_of(json[key]) : "not recorded");
  }
  if (json.contains("command_line") && json["command_line"].is_array()) {
    for (const auto& word : json["command_line"]) provenance.command_line.push_back(text_of(word));
  }
  if (json.contains("inputs") && json["inputs"].is_array()) {
    for (const auto& input : json["inputs"]) {
      if (!input.is_object()) continue;
      auto field = [&](const char* key) { return input.contains(key) ? text_of(input[key]) : "not recorded"; };
      provenance.inputs.push_back({field("role"), field("name"), field("sha256")});
    }
  }
  return provenance;
}

std::vector<Snapshot> find_snapshots(const std::string& sweep_directory, const Plan& plan, int condition,
                                     std::size_t most, std::size_t largest_bytes) {
  std::vector<Snapshot> snapshots;
  // A few runs show the condition's worst frames; looking no further keeps a
  // sweep of thousands of runs from listing every run directory for them.
  std::size_t runs_looked_at = 0;
  for (const PlannedRun& run : plan.runs) {
    if (run.condition != condition) continue;
    // The run is counted before the test, so with most = 8 the ninth run of the condition ends the
    // search, whether or not the eight had pictures.
    if (++runs_looked_at > most) break;
    std::vector<std::string> files;
    std::vector<std::string> folders;
    list_directory(sweep_directory + "/" + run.directory, &files, &folders);
    std::vector<std::string> names;
    for (const auto& file : files) names.push_back(run.directory + "/" + file);
    for (const auto& folder : folders) {
      std::vector<std::string> inner;
      std::vector<std::string> unused;
      list_directory(sweep_directory + "/" + run.directory + "/" + folder, &inner, &unused);
      for (const auto& file : inner) names.push_back(run.directory + "/" + folder + "/" + file);
    }
    // Files directly in the run directory come before those of its folders.
    for (const auto& name : names) {
      if (!ends_with_png(name)) continue;
      std::string png;
      // The extension is not enough: the content must open with the eight-byte PNG signature.
      // Files skipped here do not count towards most.
      if (!read_file(sweep_directory + "/" + name, &png) || png.size() > largest_bytes ||
          png.rfind("\x89PNG\r\n\x1a\n", 0) != 0) {
        continue;
      }
      snapshots.push_back({name, png});
      if (snapshots.size() == most) return snapshots;
    }
  }
  return snapshots;
}

std::string base64(const std::string& bytes) {
  // OpenSSL's encoder (the sweep links it for its digests): four digits per
  // three bytes, '=' padded, and a terminating NUL that is cut off.
  std::string text((bytes.size() + 2) / 3 * 4 + 1, '\0');
  // Five bytes get a buffer of (5 + 2) / 3 * 4 + 1 = 9; eight digits are written and 8 is
  // returned. Empty input gives 0 digits and an empty text.
  const int digits = ::EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(digits));
  return text;
}

}  // namespace quillon::sweep
