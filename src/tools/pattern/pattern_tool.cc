#include "tools/pattern/pattern_tool.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/common/atomic_output_file.h"
#include "tools/common/cli.h"
#include "tools/pattern/gilbert_elliott.h"
#include "tools/pattern/info_report.h"
#include "tools/pattern/pattern_analysis.h"
#include "tools/pattern/pattern_convert.h"
#include "tools/pattern/pattern_file.h"
#include "tools/pattern/pattern_fit.h"
#include "tools/pattern/pattern_generator.h"

namespace quillon::tools::pattern {

namespace {

constexpr std::uint64_t kDefaultSeed = 1;
constexpr std::int64_t kDefaultGapBits = 8;
// The simulator keeps the pattern length in a signed 32-bit integer.
constexpr std::uint64_t kLongestPatternBytes = 2147483647;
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
    "Bits go into bytes most significant bit first. The same seed and arguments\n"
    "give the same bytes on every machine.";

const char* const kFitHelp =
    "Method: the method of moments on the autocovariance of the error bits. For the\n"
    "Gilbert-Elliott chain the covariance of bits d apart is A lambda^d with\n"
    "lambda = 1 - p - r. The fit measures the bit error rate and the covariance at\n"
    "lag 1 and at a lag near the correlation length 1/(1 - lambda), takes lambda\n"
    "from their ratio and, with the good state's error rate assumed (--good-ber,\n"
    "default 0), solves for the bad state's error rate and the bad share, hence\n"
    "p, r, h and k. Without significant correlation between neighbouring bits it\n"
    "answers the uniform model. The result is printed as a shell script: comment\n"
    "lines with the estimates, then the generate command.";

void note(bool quiet, const std::string& text) {
  if (!quiet) tools::note(text);
}

bool is_unit_interval(double value) { return value >= 0.0 && value <= 1.0; }

// A seed is a decimal number from 0 to 2^64 - 1, with no sign.
std::optional<std::uint64_t> parse_seed(const std::string& text, std::string* error) {
  std::uint64_t seed = 0;
  const char* end = text.data() + text.size();
  const auto [stop, failure] = std::from_chars(text.data(), end, seed);
  if (text.empty() || failure != std::errc() || stop != end) {
    *error = "--seed must be a whole number from 0 to 18446744073709551615, not '" + text + "'";
    return std::nullopt;
  }
  return seed;
}

BitOrder parse_bit_order(const std::string& name) {
  return name == "lsb-first" ? BitOrder::kLsbFirst : BitOrder::kMsbFirst;
}

std::string describe_model(const GilbertElliott& model) {
  const double bad = model.bad_share();
  std::string text = "gilbert-elliott --p " + format_number(model.p) + " --r " +
                     format_number(model.r) + " --h " + format_number(model.h) + " --k " +
                     format_number(model.k) + " (bad share " + format_number(bad);
  if (model.r > 0.0) text += ", mean bad sojourn " + format_number(1.0 / model.r) + " bits";
  if (model.p > 0.0) text += ", mean good sojourn " + format_number(1.0 / model.p) + " bits";
  return text + ", bit error rate " + format_number(model.bit_error_rate()) + ")";
}

// ---- generate --------------------------------------------------------------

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
  std::vector<CLI::Option*> friendly_options;  // --ber --mean-burst --bad-ber --good-ber
  std::vector<CLI::Option*> raw_options;       // --p --r --h --k
};

bool given(const CLI::Option* option) { return option->count() > 0; }

std::optional<std::uint64_t> pattern_size(const GenerateArgs& args, std::string* error) {
  if (given(args.bytes_option)) {
    if (args.bytes < 1) {
      *error = "--bytes must be at least 1: a pattern needs at least one byte";
      return std::nullopt;
    }
    if (static_cast<std::uint64_t>(args.bytes) > kLongestPatternBytes) {
      *error = "--bytes " + std::to_string(args.bytes) +
               " is more than the simulator reads (at most 2147483647 bytes)";
      return std::nullopt;
    }
    return static_cast<std::uint64_t>(args.bytes);
  }
  if (!given(args.seconds_option) || !given(args.kbps_option)) {
    *error = "give the size: --bytes N, or --seconds S with --kbps R";
    return std::nullopt;
  }
  if (!(args.seconds > 0.0) || !(args.kbps > 0.0) || !std::isfinite(args.seconds * args.kbps)) {
    *error = "--seconds and --kbps must be positive numbers";
    return std::nullopt;
  }
  // S seconds at R kbit/s are S * R * 1000 bits, rounded up to whole bytes.
  const double bytes = std::ceil(args.seconds * args.kbps * 1000.0 / 8.0);
  if (bytes > static_cast<double>(kLongestPatternBytes)) {
    *error = "--seconds " + format_number(args.seconds) + " at --kbps " +
             format_number(args.kbps) + " is more than the simulator reads (at most 2147483647 bytes)";
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(bytes);
}

std::optional<GilbertElliott> channel_model(const GenerateArgs& args, std::string* error) {
  auto any_given = [](const std::vector<CLI::Option*>& options) -> const CLI::Option* {
    for (const CLI::Option* option : options) {
      if (given(option)) return option;
    }
    return nullptr;
  };
  if (args.model == "uniform") {
    for (std::size_t i = 1; i < args.friendly_options.size(); ++i) {
      if (given(args.friendly_options[i])) {
        *error = args.friendly_options[i]->get_name() + " applies only to --model gilbert-elliott";
        return std::nullopt;
      }
    }
    if (const CLI::Option* raw = any_given(args.raw_options)) {
      *error = raw->get_name() + " applies only to --model gilbert-elliott";
      return std::nullopt;
    }
    if (!given(args.friendly_options[0])) {
      *error = "--model uniform needs --ber";
      return std::nullopt;
    }
    if (!is_unit_interval(args.ber)) {
      *error = "--ber must be between 0 and 1, not " + format_number(args.ber);
      return std::nullopt;
    }
    return uniform_channel(args.ber);
  }
  const CLI::Option* friendly = any_given(args.friendly_options);
  const CLI::Option* raw = any_given(args.raw_options);
  if (friendly != nullptr && raw != nullptr) {
    *error = "give either --ber and --mean-burst (with --bad-ber, --good-ber) or the raw "
             "--p, --r, --h, --k, not both (" + friendly->get_name() + " and " + raw->get_name() + ")";
    return std::nullopt;
  }
  GilbertElliott model;
  if (raw != nullptr) {
    if (!given(args.raw_options[0]) || !given(args.raw_options[1])) {
      *error = "the raw form needs both --p and --r";
      return std::nullopt;
    }
    model.p = args.p;
    model.r = args.r;
    model.h = args.h;
    model.k = args.k;
    *error = check_raw(model);
    if (!error->empty()) return std::nullopt;
    return model;
  }
  if (!given(args.friendly_options[0]) || !given(args.friendly_options[1])) {
    *error = "--model gilbert-elliott needs --ber and --mean-burst, or the raw --p and --r";
    return std::nullopt;
  }
  if (!derive_from_friendly(args.ber, args.mean_burst_bits, args.bad_ber, args.good_ber, &model,
                            error)) {
    return std::nullopt;
  }
  return model;
}

int run_generate(const GenerateArgs& args) {
  std::string error;
  const std::optional<std::uint64_t> bytes = pattern_size(args, &error);
  if (!bytes) return fail(error);
  const std::optional<GilbertElliott> model = channel_model(args, &error);
  if (!model) return fail(error);
  const std::optional<std::uint64_t> seed = parse_seed(args.seed, &error);
  if (!seed) return fail(error);

  note(args.quiet, "model " + (args.model == "uniform" ? "uniform --ber " + format_number(args.ber)
                                                       : describe_model(*model)));
  note(args.quiet, "seed " + std::to_string(*seed) +
                       (given(args.seed_option) ? "" : " (the default; choose another with --seed)"));

  AtomicOutputFile output;
  if (!output.open(args.output, &error)) return fail(error);
  PatternGenerator generator(*model, *seed);
  std::vector<unsigned char> chunk(kGenerateChunkBytes);
  for (std::uint64_t left = *bytes; left > 0;) {
    const std::size_t now = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
    generator.fill(chunk.data(), now);
    if (std::fwrite(chunk.data(), 1, now, output.stream()) != now) break;  // commit reports it
    left -= now;
  }
  if (!output.commit(&error)) return fail(error);
  note(args.quiet, "wrote " + std::to_string(*bytes) + " bytes to " + args.output);
  return 0;
}

// ---- info ------------------------------------------------------------------

struct InfoArgs {
  std::string file;
  std::int64_t frame_bits = 0;
  std::int64_t start_byte = 0;
  std::int64_t gap_bits = kDefaultGapBits;
  std::string bit_order = "msb-first";
  bool json = false;
  CLI::Option* frame_option = nullptr;
};

int run_info(const InfoArgs& args) {
  if (args.gap_bits < 1) return fail("--gap must be at least 1 bit");
  const bool frames_wanted = given(args.frame_option);
  if (frames_wanted && (args.frame_bits < 8 || args.frame_bits % 8 != 0)) {
    return fail("--frame-bits must be a positive multiple of 8 (frames consume whole pattern "
                "bytes), not " + std::to_string(args.frame_bits));
  }
  std::vector<unsigned char> bytes;
  std::string error;
  if (!read_pattern_file(args.file, &bytes, &error)) return fail(error);
  if (args.start_byte < 0 || static_cast<std::uint64_t>(args.start_byte) >= bytes.size()) {
    return fail("--start " + std::to_string(args.start_byte) + " is outside the pattern (0 to " +
                std::to_string(bytes.size() - 1) + ")");
  }
  const PatternSummary summary = summarize_pattern(
      bytes.data(), bytes.size(), static_cast<std::uint64_t>(args.gap_bits),
      parse_bit_order(args.bit_order));
  std::optional<FrameSummary> frames;
  if (frames_wanted) {
    frames = summarize_frames(bytes.data(), bytes.size(),
                              static_cast<std::uint64_t>(args.frame_bits / 8),
                              static_cast<std::uint64_t>(args.start_byte));
  }
  const std::string report =
      args.json ? info_json(args.file, summary, frames) : info_text(args.file, summary, frames);
  std::fputs(report.c_str(), stdout);
  return finish_stdout();
}

// ---- fit -------------------------------------------------------------------

struct FitArgs {
  std::string file;
  double good_ber = 0.0;
  std::string bit_order = "msb-first";
  std::string output_name = "fitted.pat";
  std::int64_t bytes = 0;
  std::string seed = std::to_string(kDefaultSeed);
  CLI::Option* bytes_option = nullptr;
};

int run_fit(const FitArgs& args) {
  if (!is_unit_interval(args.good_ber)) {
    return fail("--good-ber must be between 0 and 1, not " + format_number(args.good_ber));
  }
  if (given(args.bytes_option) &&
      (args.bytes < 1 || static_cast<std::uint64_t>(args.bytes) > kLongestPatternBytes)) {
    return fail("--bytes must be between 1 and 2147483647");
  }
  std::string error;
  const std::optional<std::uint64_t> seed = parse_seed(args.seed, &error);
  if (!seed) return fail(error);
  std::vector<unsigned char> bytes;
  if (!read_pattern_file(args.file, &bytes, &error)) return fail(error);
  if (parse_bit_order(args.bit_order) == BitOrder::kLsbFirst) reverse_bits_of_each_byte(&bytes);
  const FitResult fit = fit_gilbert_elliott(bytes.data(), bytes.size(), args.good_ber);

  const std::uint64_t size =
      given(args.bytes_option) ? static_cast<std::uint64_t>(args.bytes) : bytes.size();
  std::string out;
  out += "# fitted from " + args.file + ": " + std::to_string(bytes.size() * 8) +
         " bits, bit error rate " + format_number(fit.ber) + "\n";
  if (!fit.note.empty()) out += "# note: " + fit.note + "\n";
  std::string command = program_name() + " generate --model ";
  if (fit.bursty) {
    const GilbertElliott& m = fit.model;
    out += "# method of moments on the bit autocovariance (lags 1 and " +
           std::to_string(fit.far_lag_bits) + " bits), good-ber assumed " +
           format_number(args.good_ber) + "\n";
    out += "# ber " + format_number(m.bit_error_rate()) + ", mean burst " +
           format_number(1.0 / m.r) + " bits, bad-ber " + format_number(1.0 - m.h) +
           ", good-ber " + format_number(1.0 - m.k) + ", bad share " +
           format_number(m.bad_share()) + "\n";
    command += "gilbert-elliott --p " + format_number(m.p) + " --r " + format_number(m.r) +
               " --h " + format_number(m.h) + " --k " + format_number(m.k);
  } else {
    command += "uniform --ber " + format_number(fit.ber);
  }
  command += " --bytes " + std::to_string(size) + " --seed " + std::to_string(*seed) +
             " -o " + shell_quote(args.output_name);
  out += command + "\n";
  std::fputs(out.c_str(), stdout);
  return finish_stdout();
}

// ---- convert ---------------------------------------------------------------

struct ConvertArgs {
  std::string input;
  std::string output;
  std::string from = "binary";
  std::string to = "binary";
  std::string bit_order = "msb-first";
  bool flip = false;
  std::int64_t bits_per_line = 64;
};

int run_convert(const ConvertArgs& args) {
  if (args.bits_per_line < 0) return fail("--bits-per-line must be 0 or more");
  ConvertOptions options;
  options.from = args.from == "text" ? PatternForm::kText : PatternForm::kBinary;
  options.to = args.to == "text" ? PatternForm::kText : PatternForm::kBinary;
  options.order = parse_bit_order(args.bit_order);
  options.flip = args.flip;
  options.bits_per_line = static_cast<std::uint64_t>(args.bits_per_line);

  std::string error;
  std::FILE* in = std::fopen(args.input.c_str(), options.from == PatternForm::kText ? "r" : "rb");
  if (in == nullptr) return fail("cannot open " + args.input + ": " + std::strerror(errno));
  AtomicOutputFile output;
  if (!output.open(args.output, &error)) {
    std::fclose(in);
    return fail(error);
  }
  const bool converted = convert_pattern(in, args.input, output.stream(), options, &error);
  std::fclose(in);
  if (!converted) return fail(error);  // the output's destructor removes the partial file
  if (!output.commit(&error)) return fail(error);
  return 0;
}

const std::vector<std::string> kBitOrders{"msb-first", "lsb-first"};

Command add_generate(CLI::App& app) {
  auto gen = std::make_shared<GenerateArgs>();
  CLI::App* generate = app.add_subcommand("generate", "Make a bit-error pattern from a channel model");
  generate->footer(kModelHelp);
  generate->add_option("-o,--output", gen->output, "Pattern file to write")->required();
  gen->bytes_option = generate->add_option("--bytes", gen->bytes, "Pattern size in bytes");
  gen->seconds_option =
      generate->add_option("--seconds", gen->seconds, "Pattern length in seconds of channel (with --kbps)");
  gen->kbps_option = generate->add_option("--kbps", gen->kbps, "Channel bitrate in kbit/s (with --seconds)");
  gen->bytes_option->excludes(gen->seconds_option)->excludes(gen->kbps_option);
  generate->add_option("--model", gen->model, "uniform or gilbert-elliott")
      ->required()
      ->check(CLI::IsMember({"uniform", "gilbert-elliott"}));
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
  gen->seed_option = generate->add_option("--seed", gen->seed, "Seed of the random generator (default 1)")->type_name("UINT");
  generate->add_flag("-q,--quiet", gen->quiet, "Print no notes on standard error");
  return {generate, [gen] { return run_generate(*gen); }};
}

Command add_info(CLI::App& app) {
  auto inf = std::make_shared<InfoArgs>();
  CLI::App* info = app.add_subcommand("info", "Describe the errors in a pattern file");
  info->footer(
      "Bursts run from an erroneous bit to an erroneous bit; fewer than --gap correct bits\n"
      "in a row keep a burst going. The pattern is taken as cyclic, as the simulator reads\n"
      "it. With --frame-bits, frames of that size are laid back to back from byte --start\n"
      "over one full period (pattern bytes / gcd(pattern bytes, frame bytes) frames) under\n"
      "the simulator's hit rule, and the report gives their frame error rate and the share\n"
      "of start bytes from which some frame passes (without it, a fully-persistent ARQ\n"
      "run never finishes).");
  info->add_option("FILE", inf->file, "Pattern file")->required();
  inf->frame_option = info->add_option("--frame-bits", inf->frame_bits, "Frame size in bits, a multiple of 8");
  info->add_option("--start", inf->start_byte, "Start byte of the frames (default 0)")->needs(inf->frame_option);
  info->add_option("--gap", inf->gap_bits, "Correct bits in a row that end a burst (default 8)");
  info->add_option("--bit-order", inf->bit_order, "Which bit of a byte comes first on the channel")
      ->check(CLI::IsMember(kBitOrders));
  info->add_flag("--json", inf->json, "Print one JSON object");
  return {info, [inf] { return run_info(*inf); }};
}

Command add_fit(CLI::App& app) {
  auto args = std::make_shared<FitArgs>();
  CLI::App* fit = app.add_subcommand("fit", "Estimate Gilbert-Elliott parameters from a pattern");
  fit->footer(kFitHelp);
  fit->add_option("FILE", args->file, "Pattern file")->required();
  fit->add_option("--good-ber", args->good_ber, "Bit error rate assumed for the good state (default 0)");
  fit->add_option("--bit-order", args->bit_order, "Which bit of a byte comes first on the channel")
      ->check(CLI::IsMember(kBitOrders));
  fit->add_option("--output-name", args->output_name, "File name in the printed command (default fitted.pat)");
  args->bytes_option =
      fit->add_option("--bytes", args->bytes, "Size in the printed command (default: the input's)");
  fit->add_option("--seed", args->seed, "Seed in the printed command (default 1)")->type_name("UINT");
  return {fit, [args] { return run_fit(*args); }};
}

Command add_convert(CLI::App& app) {
  auto conv = std::make_shared<ConvertArgs>();
  CLI::App* convert = app.add_subcommand("convert", "Convert between the binary and the text form");
  convert->footer(
      "The text form has one character per channel bit, '1' erroneous and '0' correct;\n"
      "white space is ignored on reading. --bit-order says which bit of a binary byte\n"
      "is its first channel bit (default msb-first, as generate writes). --flip inverts\n"
      "every bit, for tools that mark correct bits with 1.");
  convert->add_option("INPUT", conv->input, "File to read")->required();
  convert->add_option("-o,--output", conv->output, "File to write")->required();
  convert->add_option("--from", conv->from, "Form of the input: binary (default) or text")
      ->check(CLI::IsMember({"binary", "text"}));
  convert->add_option("--to", conv->to, "Form of the output: binary (default) or text")
      ->check(CLI::IsMember({"binary", "text"}));
  convert->add_option("--bit-order", conv->bit_order, "msb-first (default) or lsb-first")
      ->check(CLI::IsMember(kBitOrders));
  convert->add_flag("--flip", conv->flip, "Invert every bit");
  convert->add_option("--bits-per-line", conv->bits_per_line, "Text output: bits per line, 0 for one line (default 64)");
  return {convert, [conv] { return run_convert(*conv); }};
}

}  // namespace

int run_pattern_tool(int argc, char** argv) {
  CLI::App app{"Makes, inspects and converts bit-error patterns for the quillon simulator."};
  set_up_app(app);
  const std::vector<Command> commands{add_generate(app), add_info(app), add_fit(app), add_convert(app)};
  if (const auto status = parse_command_line(app, argc, argv)) return *status;
  return run_chosen(commands);
}

}  // namespace quillon::tools::pattern
