// SPDX-License-Identifier: GPL-3.0-or-later
// The number and text formats of every text output.
#include "common/text_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace quillon {
namespace {

// Checks the formatter from three sides: finished strings against literal expectations, formats
// parsed by the compiler against the same text parsed at run time, and the print_to shortcut for
// discarding streams against real temporary files. The table test formats its rows while the table
// is built and compares them afterwards. The stream test relies on state shared by the whole
// process, the one registered discarding stream, so none may be open when it starts, and it closes
// its own before it ends.
struct FormatCase {
  const char* name;
  std::string actual;
  std::string expected;
};

TEST(TextFormatTest, FormatsLikeTheReports) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Brackets make padding visible: 42 in ten columns is eight spaces and two digits. For "%e" the
  // C library gives 1.234560e-03 and one zero goes in after the sign, while e+100 already has
  // three digits and stays. "nan" and "inf" hold no 'e', so they pass through unpadded.
  const std::vector<FormatCase> cases = {
      {"%10d right-aligns", format("[%10d]", 42), "[        42]"},
      {"%10d negative", format("[%10d]", -42), "[       -42]"},
      {"%10d of ten digits", format("[%10d]", 2147483647), "[2147483647]"},
      {"%10d wider 64-bit value takes more columns",
       format("[%10d]", std::uint64_t{12345678901}), "[12345678901]"},
      {"%10d largest 64-bit value", format("[%10d]", std::int64_t{9223372036854775807}),
       "[9223372036854775807]"},
      {"%10d smallest 64-bit value", format("[%10d]", std::numeric_limits<std::int64_t>::min()),
       "[-9223372036854775808]"},
      {"%d", format("%d\t", 3200), "3200\t"},
      {"%f", format("%f", 12.5), "12.500000"},
      {"%f rounds to six decimals", format("%f", 2.0 / 3.0), "0.666667"},
      {"%f of 0", format("%f", 0.0), "0.000000"},
      {"%f of a large value", format("%f", 1e20), "100000000000000000000.000000"},
      {"%f of the largest double", format("%f", std::numeric_limits<double>::max()).substr(0, 10),
       "1797693134"},
      {"%e three-digit exponent", format("%e", 0.00123456), "1.234560e-003"},
      {"%e of 0", format("%e", 0.0), "0.000000e+000"},
      {"%e of 1", format("%e", 1.0), "1.000000e+000"},
      {"%e negative", format("%e", -0.03125), "-3.125000e-002"},
      {"%e exponent of three digits already", format("%e", 1e100), "1.000000e+100"},
      {"%e large exponent", format("%e", 1.5e308), "1.500000e+308"},
      {"%e small exponent", format("%e", 2.5e-300), "2.500000e-300"},
      {"%e subnormal", format("%e", 4.9406564584124654e-324), "4.940656e-324"},
      {"%e rounding carries into the exponent", format("%e", 9.9999999), "1.000000e+001"},
      {"nan", format("%e|%f", nan, nan), "nan|nan"},
      {"0/0 prints as nan whatever its sign bit", format("%e", std::copysign(nan, -1.0)), "nan"},
      {"infinities", format("%e %f", inf, -inf), "inf -inf"},
      {"%s and %c", format("%s: %c%c", "MAIN", 'y', std::optional<char>{}), "MAIN: y"},
      {"%s of a long word", format("%s.", std::string(150, 'w')), std::string(150, 'w') + "."},
      {"%% and the line end", format("100%% %s\n", "done"), "100% done\n"},
  };
  for (const FormatCase& c : cases) {
    // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it.
    EXPECT_EQ(c.actual, c.expected) << c.name;
  }
}

// A format parsed when compiled prints what the same text prints parsed as
// it is printed, on the same arguments: conversions, widths, "%%", a '%'
// without a conversion, arguments missing or of another kind.
TEST(TextFormatTest, ParsedFormatsPrintAsTheirText) {
  struct ParsedCase {
    // Built from a literal by a consteval constructor, so a row that breaks a size limit stops the
    // build instead of failing the test.
    ParsedFormat parsed;
    std::string_view text;
  };
  // Every row gets the arguments 7, "word", 2.5. A mismatched conversion still uses up its
  // argument: "%x then %d" prints "? then ?", because "%x" takes the 7 and "%d" meets "word". In
  // "%5%" the width is dropped and a single '%' remains.
  const ParsedCase cases[] = {
      {"MODULE: sending dummy frame at time %d\n", "MODULE: sending dummy frame at time %d\n"},
      {"%d%s", "%d%s"},
      {"[%10d] [%12s] %e %f", "[%10d] [%12s] %e %f"},
      {"100%% of %d", "100%% of %d"},
      {"%5%", "%5%"},
      {"ends in %", "ends in %"},
      {"ends in %12", "ends in %12"},
      {"%s %d", "%s %d"},            // kinds swapped
      {"%d %s %e %d %d", "%d %s %e %d %d"},  // more conversions than arguments
      {"%x then %d", "%x then %d"},  // no such conversion
      {"", ""},
  };
  for (const ParsedCase& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    std::string parsed;
    std::string formatted;
    append_parsed(&parsed, c.parsed, {7, "word", 2.5});
    append_formatted(&formatted, c.text, {7, "word", 2.5});
    EXPECT_EQ(parsed, formatted);
  }
  // Agreement alone would miss a mistake common to both parsers, so this line is held against a
  // literal.
  std::string line;
  append_parsed(&line, "%s: frame at time %10d ms, 100%%\n", {"RADIO-LINK-AGENT", 42});
  EXPECT_EQ(line, "RADIO-LINK-AGENT: frame at time         42 ms, 100%\n");
}

// print_to skips the text of a discarding stream only while that stream is
// open: a stream opened after it was closed, even at its address, is written.
TEST(TextFormatTest, OnlyAnOpenDiscardingStreamIsSkipped) {
  std::FILE* discarding = open_discarding_stream();
  ASSERT_NE(discarding, nullptr);
  EXPECT_TRUE(is_discarding(discarding));
  // Opened while the first is registered, this stream gets a null cookie, so closing it leaves the
  // first one's registration alone.
  std::FILE* second = open_discarding_stream();  // discards too, formatted first
  ASSERT_NE(second, nullptr);
  EXPECT_FALSE(is_discarding(second));
  print_to(discarding, "%s %d\n", "dropped", 1);
  print_to(second, "%s %d\n", "dropped", 2);
  // The flush hands buffered bytes to the write callback, which must report them all as taken for
  // the result to be 0.
  EXPECT_EQ(std::fflush(discarding), 0);
  EXPECT_EQ(std::fflush(second), 0);
  std::fclose(second);
  std::fclose(discarding);
  for (int i = 0; i < 4; ++i) {  // fresh streams, one of them likely at the same address
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(is_discarding(file));
    print_to(file, "kept %d\n", i);
    // Needed between writing and reading the same stream; it also returns to the start of the line
    // just printed.
    std::rewind(file);
    char line[16] = {};
    EXPECT_NE(std::fgets(line, sizeof line, file), nullptr);
    EXPECT_EQ(std::string(line), "kept " + std::to_string(i) + "\n");
    std::fclose(file);
  }
  // Registers again only because closing the first stream cleared the record.
  std::FILE* again = open_discarding_stream();
  EXPECT_TRUE(is_discarding(again));
  std::fclose(again);
}

}  // namespace
}  // namespace quillon
