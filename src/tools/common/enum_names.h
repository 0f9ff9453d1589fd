// The names of an enum's values (in messages, files and tables), written once
// as a table of value and name:
//
//   constexpr tools::EnumName<Colour> kColourNames[] = {
//       {Colour::kRed, "red"},
//       {Colour::kGreen, "green"},
//   };
//   const char* colour_name(Colour colour) { return tools::name_of(kColourNames, colour); }
#ifndef QUILLON_TOOLS_COMMON_ENUM_NAMES_H_
#define QUILLON_TOOLS_COMMON_ENUM_NAMES_H_

#include <cstddef>

namespace quillon::tools {

template <typename Enum>
struct EnumName {
  Enum value;
  const char* name;
};

// The name that `table` gives `value`; "" for a value the table does not list.
template <typename Enum, std::size_t N>
constexpr const char* name_of(const EnumName<Enum> (&table)[N], Enum value) {
  for (const EnumName<Enum>& entry : table) {
    if (entry.value == value) return entry.name;
  }
  return "";
}

}  // namespace quillon::tools

#endif  // QUILLON_TOOLS_COMMON_ENUM_NAMES_H_
