// The path texts of file transfer and the pure operations on them.
//
// PathList: full paths, each followed by ";". Readers split at ";", trim blanks from each piece and
// skip empty pieces. PairList: a PathList of sources, "|", a PathList of destinations; the n-th
// destination receives the n-th source. Paths are POSIX paths; a path that holds ";" or "|" cannot
// travel in these lists (see ListablePath).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vqr::filetransfer {

using Paths = std::vector<std::string>;

Paths SplitPathList(std::string_view list);
std::string JoinPathList(const Paths& paths);

struct PairList {
  Paths sources;
  Paths destinations;
};
// Splits at the first "|"; without one, everything is sources.
PairList SplitPairList(std::string_view text);
std::string JoinPairList(const Paths& sources, const Paths& destinations);

// Whether `path` can travel in a PathList (it holds no ";" or "|" and is not blank at either end).
bool ListablePath(std::string_view path);

// For each path: when it begins with `base` that part is removed; then `new_base` is put in front.
// Paths are compared exactly: POSIX names differ by case.
Paths MapPaths(const Paths& paths, std::string_view base, std::string_view new_base);

// Whether `path` is absolute and every component is a plain name: no empty, "." or ".." component
// (a trailing "/" is allowed). Such a path names exactly the place it spells.
bool PlainAbsolutePath(std::string_view path);
// Whether `path` lies below `base` (which ends with "/") and the rest is a plain relative path:
// what a peer may name below a folder this side chose, never outside it.
bool PlainPathBelow(std::string_view path, std::string_view base);

enum class OverwriteChoice { kCancel = 0, kYes = 1, kYesAll = 2, kNo = 3 };
// Asks about one existing path; `remote` names the system it exists on.
using OverwriteQuestion = std::function<OverwriteChoice(const std::string& path, bool remote)>;

// The destinations that stay after asking about each existing one in order: "Yes" keeps it, "Yes,
// all" keeps it and every later one without asking, "No" removes the first occurrence of it,
// "Cancel" ends with an empty list.
Paths DecideOverwrites(const Paths& destinations, const Paths& existing, bool remote,
                       const OverwriteQuestion& ask);

}  // namespace vqr::filetransfer
