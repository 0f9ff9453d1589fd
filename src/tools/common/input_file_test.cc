// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/common/input_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/e2e.h"

namespace quillon::tools {
namespace {

// Whole files in both containers, a file longer than one read, and each failure's wording.
TEST(ReadWholeFileTest, ReadsEveryByteOrSaysWhyNot) {
  const quillon::testing::ScratchDir dir;
  std::string long_text(200000, 'x');
  // Every seventh byte becomes i modulo 256 (i = 259 gives 3), so zero bytes and values above 127
  // occur and must survive in both containers.
  for (std::size_t i = 0; i < long_text.size(); i += 7) long_text[i] = static_cast<char>(i);
  dir.write("long", long_text);
  dir.write("empty", "");
  ::mkdir(dir.path_of("folder").c_str(), 0700);
  const struct {
    std::string name;
    bool read;
    // The expected contents when `read` is true, otherwise the whole error message.
    std::string text_or_error;
  } cases[] = {
      {"long", true, long_text},
      {"empty", true, ""},
      {"missing", false, "cannot open " + dir.path_of("missing") + ": No such file or directory"},
      {"folder", false, "cannot read " + dir.path_of("folder") + ": it is a directory"},
  };
  for (const auto& c : cases) {
    // Both containers start with something in them, which must be replaced and not appended to;
    // the empty file shows this most plainly.
    std::string text = "left over";
    std::vector<unsigned char> bytes = {1, 2};
    // One message for each call, so that the second cannot pass on the text left by the first.
    std::string text_error, bytes_error;
    EXPECT_EQ(read_whole_file(dir.path_of(c.name), &text, &text_error), c.read) << c.name;
    EXPECT_EQ(read_whole_file(dir.path_of(c.name), &bytes, &bytes_error), c.read) << c.name;
    if (c.read) {
      EXPECT_EQ(text, c.text_or_error) << c.name;
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.text_or_error) << c.name;
    } else {
      EXPECT_EQ(text_error, c.text_or_error) << c.name;
      EXPECT_EQ(bytes_error, c.text_or_error) << c.name;
    }
  }
}

}  // namespace
}  // namespace quillon::tools
