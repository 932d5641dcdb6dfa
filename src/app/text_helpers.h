// Small text helpers for the line-based formats the programs read (settings files, command lines,
// server lists, proxy settings) and for comparing words without regard to case.
#pragma once

#include <string>
#include <string_view>

namespace vqr::app {

// Character sets to trim. Each format names the one it needs: some strip only spaces, some
// spaces and tabs, some line ends too.
inline constexpr std::string_view kSpaces = " ";
inline constexpr std::string_view kBlanks = " \t";
inline constexpr std::string_view kWhiteSpace = " \t\r\n";

// `s` without the characters of `chars` at either end (empty if it holds nothing else).
std::string_view Trim(std::string_view s, std::string_view chars = kBlanks);
// `s` without the characters of `chars` at its start.
std::string_view TrimLeft(std::string_view s, std::string_view chars = kBlanks);
// `s` without the characters of `chars` at its end.
std::string_view TrimRight(std::string_view s, std::string_view chars = kBlanks);

// `s` with the letters A to Z made small; every other byte (code page 1252 letters included) stays
// as it is, whatever the locale.
std::string AsciiLower(std::string_view s);

}  // namespace vqr::app
