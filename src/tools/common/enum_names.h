// SPDX-License-Identifier: GPL-3.0-or-later
// The names of an enum's values (in messages, files and tables), written once
// as a table of value and name:
//
//   constexpr tools::EnumName<Colour> kColourNames[] = {
//       {Colour::kRed, "red"},
//       {Colour::kGreen, "green"},
//   };
//   const char* colour_name(Colour colour) { return tools::name_of(kColourNames, colour); }
//   std::optional<Colour> colour_named(std::string_view name) {
//     return tools::value_named(kColourNames, name);
//   }
#ifndef QUILLON_TOOLS_COMMON_ENUM_NAMES_H_
#define QUILLON_TOOLS_COMMON_ENUM_NAMES_H_

#include <cstddef>
#include <optional>
#include <string_view>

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

// The value that `table` names `name`; nothing for a name it does not list.
template <typename Enum, std::size_t N>
constexpr std::optional<Enum> value_named(const EnumName<Enum> (&table)[N], std::string_view name) {
  for (const EnumName<Enum>& entry : table) {
    if (entry.name == name) return entry.value;
  }
  return std::nullopt;
}

}  // namespace quillon::tools

#endif  // QUILLON_TOOLS_COMMON_ENUM_NAMES_H_
