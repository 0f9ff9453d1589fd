// SPDX-License-Identifier: GPL-3.0-or-later
// quillon-pattern generate: a pattern file from a channel model.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/common/atomic_output_file.h"
#include "tools/common/cli_app.h"
#include "tools/common/same_file.h"
#include "tools/pattern/info_report.h"
#include "tools/pattern/pattern_commands.h"
#include "tools/pattern_models/gilbert_elliott.h"
#include "tools/pattern_models/pattern_generator.h"
#include "tools/pattern_models/wcdma_options.h"
#include "tools/pattern_models/wcdma_pattern.h"

namespace quillon::pattern {

namespace {

// Adds the generate subcommand, which writes a bit-error pattern made from a channel model.
// run_generate sends --model wcdma to run_wcdma_generate and handles the two others itself:
// pattern_size settles the length, channel_model the chain's parameters, and a PatternGenerator
// fills the file chunk by chunk. Both paths check the arguments before they open an output, and
// commit it before they note what was written. GenerateArgs carries the values along with the
// parser's options, since many checks depend on whether an option was given and not on its value.
constexpr std::size_t kGenerateChunkBytes = 1 << 20;

const char* const kModelHelp =
    "Models (the chain moves once per channel bit):\n"
    "  uniform          independent bit errors, each with probability --ber.\n"
    "  gilbert-elliott  a good state G and a bad state B. After each bit the chain\n"
    "                   moves G->B with probability p and B->G with probability r;\n"
    "                   a bit is correct with probability k in G and h in B.\n"
    "                   Give either the raw --p --r (and --h, default 0.5, --k,\n"
    "                   default 1) or --ber P --mean-burst B (with --bad-ber,\n"
    "                   default 0.5, and --good-ber, default 0), from which\n"
    "                   r = 1/B, h = 1 - bad-ber, k = 1 - good-ber, the bad share\n"
    "                   pi = (P - good-ber) / (bad-ber - good-ber) and\n"
    "                   p = r pi / (1 - pi); the derived raw parameters are\n"
    "                   printed on standard error.\n"
    "%WCDMA%\n"
    "Bits go into bytes most significant bit first. The same seed and arguments\n"
    "give the same bytes on every machine.";

// --quiet silences the notes alone; errors go through tools::fail and are still reported.
void note(bool quiet, const std::string& text) {
  if (!quiet) tools::note(text);
}

// Shows the raw parameters in the form the command line takes, so a model derived from --ber and
// --mean-burst can be given again as --p, --r, --h and --k.
std::string describe_model(const pattern_models::GilbertElliott& model) {
  const double bad = model.bad_share();
  std::string text = "gilbert-elliott --p " + format_number(model.p) + " --r " +
                     format_number(model.r) + " --h " + format_number(model.h) + " --k " +
                     format_number(model.k) + " (bad share " + format_number(bad);
  // The mean stay in a state is the inverse of the chance of leaving it: r = 0.1 gives 10 bits. A
  // chance of 0 means the chain never leaves, so there is no finite mean to print.
  if (model.r > 0.0) text += ", mean bad sojourn " + format_number(1.0 / model.r) + " bits";
  if (model.p > 0.0) text += ", mean good sojourn " + format_number(1.0 / model.p) + " bits";
  return text + ", bit error rate " + format_number(model.bit_error_rate()) + ")";
}

struct GenerateArgs {
  std::string output;
  std::int64_t bytes = 0;
  double seconds = 0.0;
  double kbps = 0.0;
  std::string model;
  double ber = 0.0;
  double mean_burst_bits = 0.0;
  double bad_ber = 0.5;
  double good_ber = 0.0;
  double p = 0.0;
  double r = 0.0;
  double h = 0.5;
  double k = 1.0;
  std::string seed = std::to_string(kDefaultSeed);
  bool quiet = false;
  CLI::Option* bytes_option = nullptr;
  CLI::Option* seconds_option = nullptr;
  CLI::Option* kbps_option = nullptr;
  CLI::Option* seed_option = nullptr;
  // The order is used by channel_model: index 0 must be --ber and index 1 --mean-burst.
  std::vector<CLI::Option*> friendly_options;  // --ber --mean-burst --bad-ber --good-ber
  // Here too the order counts: --p and --r must come first, as the two that the raw form cannot do
  // without.
  std::vector<CLI::Option*> raw_options;       // --p --r --h --k
  pattern_models::WcdmaArgs wcdma;
};

// The pattern's size from --bytes, or from --seconds at --kbps; with
// `bearer_kbps` the rate is the bearer's, and --kbps is not asked for.
std::optional<std::uint64_t> pattern_size(const GenerateArgs& args, std::string* error,
                                          std::optional<double> bearer_kbps = std::nullopt) {
  // --bytes is looked at first and settles the size alone; the parser has already refused it
  // beside --seconds or --kbps.
  if (tools::given(args.bytes_option)) {
    if (args.bytes < 1) {
      *error = "--bytes must be at least 1: a pattern needs at least one byte";
      return std::nullopt;
    }
    if (args.bytes > tools::kLongestPatternBytes) {
      *error = "--bytes " + std::to_string(args.bytes) +
               " is more than the simulator reads (at most 2147483647 bytes)";
      return std::nullopt;
    }
    return static_cast<std::uint64_t>(args.bytes);
  }
  // A bearer rate stands in for --kbps, so a wcdma pattern needs only --seconds.
  const bool rate_given = bearer_kbps.has_value() || tools::given(args.kbps_option);
  if (!tools::given(args.seconds_option) || !rate_given) {
    *error = bearer_kbps ? "give the size: --bytes N or --seconds S"
                         : "give the size: --bytes N, or --seconds S with --kbps R";
    return std::nullopt;
  }
  const double kbps = bearer_kbps.value_or(args.kbps);
  // Written as negated comparisons so that a NaN, for which each comparison is false, is refused
  // as well. The last test catches an infinite value or a product too large for a double.
  if (!(args.seconds > 0.0) || !(kbps > 0.0) || !std::isfinite(args.seconds * kbps)) {
    *error = bearer_kbps ? "--seconds must be a positive number"
                         : "--seconds and --kbps must be positive numbers";
    return std::nullopt;
  }
  // S seconds at R kbit/s are S * R * 1000 bits, rounded up to whole bytes.
  const double bytes = std::ceil(args.seconds * kbps * 1000.0 / 8.0);
  // Compared as a double, before the cast, because converting a value out of the integer's range
  // is undefined. As an example of the rounding above, 0.001 seconds at 12 kbit/s is 12 bits or
  // 1.5 bytes, which gives 2.
  if (bytes > static_cast<double>(tools::kLongestPatternBytes)) {
    *error = "--seconds " + format_number(args.seconds) +
             (bearer_kbps ? " at the bearer's " + format_number(kbps) + " kbit/s"
                          : " at --kbps " + format_number(kbps)) +
             " is more than the simulator reads (at most 2147483647 bytes)";
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(bytes);
}

// Builds the chain from one of three sets of options: --ber alone for uniform, the raw parameters,
// or the friendly ones. Options from another set are refused and not ignored, so a command cannot
// seem to use a value that has no effect. On failure the result is empty and error holds the
// message.
std::optional<pattern_models::GilbertElliott> channel_model(const GenerateArgs& args,
                                                            std::string* error) {
  // Returns the first option given, not just true, so that the messages can name it.
  auto any_given = [](const std::vector<CLI::Option*>& options) -> const CLI::Option* {
    for (const CLI::Option* option : options) {
      if (tools::given(option)) return option;
    }
    return nullptr;
  };
  if (args.model == "uniform") {
    // Starts at 1 because index 0 is --ber, the one friendly option that the uniform model uses.
    for (std::size_t i = 1; i < args.friendly_options.size(); ++i) {
      if (tools::given(args.friendly_options[i])) {
        *error = args.friendly_options[i]->get_name() + " applies only to --model gilbert-elliott";
        return std::nullopt;
      }
    }
    if (const CLI::Option* raw = any_given(args.raw_options)) {
      *error = raw->get_name() + " applies only to --model gilbert-elliott";
      return std::nullopt;
    }
    if (!tools::given(args.friendly_options[0])) {
      *error = "--model uniform needs --ber";
      return std::nullopt;
    }
    if (!is_unit_interval(args.ber)) {
      *error = "--ber must be between 0 and 1, not " + format_number(args.ber);
      return std::nullopt;
    }
    return pattern_models::uniform_channel(args.ber);
  }
  // From here the model is gilbert-elliott: the parser admits only three names, and the other two
  // have been dealt with.
  const CLI::Option* friendly = any_given(args.friendly_options);
  const CLI::Option* raw = any_given(args.raw_options);
  // Both sets describe the same four parameters, so with a mixture it would be unclear which one
  // should win.
  if (friendly != nullptr && raw != nullptr) {
    *error = "give either --ber and --mean-burst (with --bad-ber, --good-ber) or the raw "
             "--p, --r, --h, --k, not both (" + friendly->get_name() + " and " + raw->get_name() + ")";
    return std::nullopt;
  }
  pattern_models::GilbertElliott model;
  if (raw != nullptr) {
    if (!tools::given(args.raw_options[0]) || !tools::given(args.raw_options[1])) {
      *error = "the raw form needs both --p and --r";
      return std::nullopt;
    }
    // h and k may come from their defaults, 0.5 and 1, which make a bad state with half its bits
    // wrong and a good state without errors.
    model.p = args.p;
    model.r = args.r;
    model.h = args.h;
    model.k = args.k;
    *error = pattern_models::check_raw(model);
    // check_raw hands back its message as a string, and an empty one means the parameters are
    // accepted.
    if (!error->empty()) return std::nullopt;
    return model;
  }
  if (!tools::given(args.friendly_options[0]) || !tools::given(args.friendly_options[1])) {
    *error = "--model gilbert-elliott needs --ber and --mean-burst, or the raw --p and --r";
    return std::nullopt;
  }
  // By the formulas in kModelHelp, --ber 0.01 --mean-burst 10 with the defaults gives r = 0.1, h =
  // 0.5, k = 1, a bad share of 0.02 and p = 0.1 * 0.02 / 0.98, about 0.00204.
  if (!pattern_models::derive_from_friendly(args.ber, args.mean_burst_bits, args.bad_ber,
                                            args.good_ber, &model, error)) {
    return std::nullopt;
  }
  return model;
}

// --model wcdma: the size is --bytes, or --seconds of the bearer's data rate.
int run_wcdma_generate(const GenerateArgs& args) {
  // Both lists are gone through so that an option of the other models stops the command by name
  // and is not silently dropped.
  for (const std::vector<CLI::Option*>* options : {&args.friendly_options, &args.raw_options}) {
    for (const CLI::Option* option : *options) {
      if (tools::given(option))
        return tools::fail(option->get_name() + " does not apply to --model wcdma");
    }
  }
  if (tools::given(args.kbps_option)) {
    return tools::fail(
        "--kbps does not apply to --model wcdma: --seconds counts seconds of the bearer's data "
        "rate");
  }
  std::string error;
  // The settings have to come before the size, because the data rate that turns --seconds into
  // bytes is worked out from them.
  std::optional<channel::LinkSettings> settings =
      pattern_models::wcdma_settings(args.wcdma, &error);
  if (!settings) return tools::fail(error);
  const std::optional<std::uint64_t> seed = parse_seed(args.seed, &error);
  if (!seed) return tools::fail(error);
  // The seed is parsed apart from the wcdma options and must be put in before write_wcdma_pattern
  // gets the settings.
  settings->seed = *seed;
  const std::optional<std::uint64_t> bytes =
      pattern_size(args, &error, pattern_models::wcdma_data_kbps(*settings));
  if (!bytes) return tools::fail(error);
  const bool csv = tools::given(args.wcdma.blocks_csv_option);
  // Two outputs that are one file would leave only the one committed last.
  if (csv && !tools::check_outputs({args.output, args.wcdma.blocks_csv}, {}, &error)) {
    return tools::fail(error);
  }

  note(args.quiet,
       "seed " + std::to_string(*seed) +
           (tools::given(args.seed_option) ? "" : " (the default; choose another with --seed)"));
  tools::AtomicOutputFile output, blocks;
  // Both outputs are opened before the simulation starts, so a CSV path that cannot be opened is
  // reported before that work is done.
  if (!output.open(args.output, &error)) return tools::fail(error);
  if (csv && !blocks.open(args.wcdma.blocks_csv, &error)) return tools::fail(error);
  const pattern_models::WcdmaPatternTotals totals = pattern_models::write_wcdma_pattern(
      *settings, *bytes, output.stream(), csv ? blocks.stream() : nullptr);
  // The pattern is committed first and the CSV second; the closing note is reached only when both
  // have succeeded.
  if (!output.commit(&error)) return tools::fail(error);
  if (csv && !blocks.commit(&error)) return tools::fail(error);
  // The block error rate is given as 0 when there are no blocks, which avoids dividing by zero; 3
  // failed out of 60 is 0.05.
  note(args.quiet, "wrote " + std::to_string(*bytes) + " bytes to " +
                       (args.output == "-" ? std::string("standard output") : args.output) + ": " +
                       std::to_string(totals.blocks) + " blocks of " +
                       std::to_string(settings->format.block_bits) + " bits, " +
                       std::to_string(totals.blocks_failed) + " failed their CRC (BLER " +
                       format_number(totals.blocks == 0 ? 0.0
                                                        : static_cast<double>(totals.blocks_failed) /
                                                              static_cast<double>(totals.blocks)) +
                       "), " + std::to_string(totals.error_bits) + " erroneous bits");
  return 0;
}

int run_generate(const GenerateArgs& args) {
  if (args.model == "wcdma") return run_wcdma_generate(args);
  // The counterpart of the checks in run_wcdma_generate: wcdma options are refused for the other
  // two models.
  for (const CLI::Option* option : args.wcdma.options) {
    if (tools::given(option))
      return tools::fail(option->get_name() + " applies only to --model wcdma");
  }
  std::string error;
  const std::optional<std::uint64_t> bytes = pattern_size(args, &error);
  if (!bytes) return tools::fail(error);
  const std::optional<pattern_models::GilbertElliott> model = channel_model(args, &error);
  if (!model) return tools::fail(error);
  const std::optional<std::uint64_t> seed = parse_seed(args.seed, &error);
  if (!seed) return tools::fail(error);

  // The notes wait until size, model and seed have all been accepted, so a refused command prints
  // just its error. For uniform the note repeats --ber, not the chain parameters it was turned
  // into.
  note(args.quiet, "model " + (args.model == "uniform" ? "uniform --ber " + format_number(args.ber)
                                                       : describe_model(*model)));
  note(args.quiet,
       "seed " + std::to_string(*seed) +
           (tools::given(args.seed_option) ? "" : " (the default; choose another with --seed)"));

  tools::AtomicOutputFile output;
  if (!output.open(args.output, &error)) return tools::fail(error);
  // One generator serves the whole pattern. Making a new one for each chunk would start again from
  // the same seed and repeat the same bytes.
  pattern_models::PatternGenerator generator(*model, *seed);
  std::vector<unsigned char> chunk(kGenerateChunkBytes);
  for (std::uint64_t left = *bytes; left > 0;) {
    // The last chunk may be short: 2,621,440 bytes go out as two chunks of 1,048,576 and one of
    // 524,288.
    const std::size_t now = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
    generator.fill(chunk.data(), now);
    if (std::fwrite(chunk.data(), 1, now, output.stream()) != now) break;  // commit reports it
    left -= now;
  }
  if (!output.commit(&error)) return tools::fail(error);
  note(args.quiet, "wrote " + std::to_string(*bytes) + " bytes to " +
                       (args.output == "-" ? std::string("standard output") : args.output));
  return 0;
}

}  // namespace

tools::Command add_generate_command(CLI::App& app) {
  // The options below are bound to fields of this object, and the callback shares ownership of it
  // so that it outlives this function.
  auto gen = std::make_shared<GenerateArgs>();
  CLI::App* generate = app.add_subcommand("generate", "Make a bit-error pattern from a channel model");
  std::string footer = kModelHelp;
  // 7 is the length of the marker. The marker must stay in kModelHelp: if find did not meet it,
  // replace would throw std::out_of_range.
  footer.replace(footer.find("%WCDMA%"), 7, pattern_models::kWcdmaHelp);
  generate->footer(footer);
  generate->add_option("-o,--output", gen->output, "Pattern file to write ('-': standard output)")->required();
  gen->bytes_option = generate->add_option("--bytes", gen->bytes, "Pattern size in bytes");
  gen->seconds_option =
      generate->add_option("--seconds", gen->seconds, "Pattern length in seconds of channel (with --kbps)");
  gen->kbps_option = generate->add_option("--kbps", gen->kbps, "Channel bitrate in kbit/s (with --seconds)");
  // Lets the parser refuse a size given in two ways, so pattern_size need not choose between them.
  gen->bytes_option->excludes(gen->seconds_option)->excludes(gen->kbps_option);
  // The list of names matters to the code behind it, since channel_model treats a name other than
  // "uniform" as gilbert-elliott.
  generate->add_option("--model", gen->model, "uniform, gilbert-elliott or wcdma")
      ->required()
      ->check(CLI::IsMember({"uniform", "gilbert-elliott", "wcdma"}));
  // Keep this order, and that of raw_options below: channel_model picks out the required options
  // by index.
  gen->friendly_options = {
      generate->add_option("--ber", gen->ber, "Mean bit error rate"),
      generate->add_option("--mean-burst", gen->mean_burst_bits, "Mean bad-state sojourn in bits"),
      generate->add_option("--bad-ber", gen->bad_ber, "Bit error rate in the bad state (default 0.5)"),
      generate->add_option("--good-ber", gen->good_ber, "Bit error rate in the good state (default 0)")};
  gen->raw_options = {
      generate->add_option("--p", gen->p, "Probability of moving good -> bad after a bit"),
      generate->add_option("--r", gen->r, "Probability of moving bad -> good after a bit"),
      generate->add_option("--h", gen->h, "Probability of a correct bit in the bad state (default 0.5)"),
      generate->add_option("--k", gen->k, "Probability of a correct bit in the good state (default 1)")};
  // The option is kept only so that the seed note can say whether the default was used.
  gen->seed_option = generate->add_option("--seed", gen->seed, "Seed of the random generator (default 1)")->type_name("UINT");
  pattern_models::add_wcdma_options(generate, &gen->wcdma);
  generate->add_flag("-q,--quiet", gen->quiet, "Print no notes on standard error");
  return {generate, [gen] { return run_generate(*gen); }};
}

}  // namespace quillon::pattern
