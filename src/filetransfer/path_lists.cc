/*
 * Splits and joins the ';'-terminated path lists and '|'-separated pair lists, and checks and maps
 * paths purely as strings, never touching the file system. The pair functions build on
 * SplitPathList and JoinPathList, and DecideOverwrites drives a caller-supplied question over the
 * existing destinations.
 */
#include "filetransfer/path_lists.h"

#include <algorithm>

#include "app/text_helpers.h"

namespace vqr::filetransfer {

Paths SplitPathList(std::string_view list) {
  Paths paths;
  size_t start = 0;
  // `<=` also visits the piece after the final ';', which may be empty; start then passes size and
  // the loop ends. Example: "/a;" yields "/a", then an empty piece that is skipped.
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string_view::npos) end = list.size();
    const std::string_view piece = app::Trim(list.substr(start, end - start), app::kSpaces);
    if (!piece.empty()) paths.emplace_back(piece);
    start = end + 1;
  }
  return paths;
}

std::string JoinPathList(const Paths& paths) {
  std::string out;
  // Every path, the last one included, gets a trailing ';', so an empty list joins to an empty
  // string.
  for (const std::string& p : paths) out.append(p).push_back(';');
  return out;
}

PairList SplitPairList(std::string_view text) {
  const size_t bar = text.find('|');
  if (bar == std::string_view::npos) return {SplitPathList(text), {}};
  return {SplitPathList(text.substr(0, bar)), SplitPathList(text.substr(bar + 1))};
}

std::string JoinPairList(const Paths& sources, const Paths& destinations) {
  return JoinPathList(sources) + "|" + JoinPathList(destinations);
}

bool ListablePath(std::string_view path) {
  return !path.empty() && path.find_first_of(";|") == std::string_view::npos &&
         path.front() != ' ' && path.back() != ' ';
}

Paths MapPaths(const Paths& paths, std::string_view base, std::string_view new_base) {
  Paths out;
  out.reserve(paths.size());
  for (const std::string& p : paths) {
    std::string_view rest = p;
    // A path that does not start with `base` keeps its whole text and only gets new_base in front,
    // so "/other/z" becomes "/srv/in//other/z".
    if (rest.starts_with(base)) rest.remove_prefix(base.size());
    out.push_back(std::string(new_base).append(rest));
  }
  return out;
}

namespace {

// Every component between the slashes of `rest` is a plain name; a single trailing "/" is fine.
bool PlainComponents(std::string_view rest) {
  if (rest.empty()) return false;
  if (rest.back() == '/') rest.remove_suffix(1);
  size_t start = 0;
  while (true) {
    const size_t end = std::min(rest.find('/', start), rest.size());
    const std::string_view c = rest.substr(start, end - start);
    if (c.empty() || c == "." || c == ".." || c.find('\0') != std::string_view::npos) return false;
    if (end == rest.size()) return true;
    start = end + 1;
  }
}

}  // namespace

bool PlainAbsolutePath(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  return path == "/" || PlainComponents(path.substr(1));
}

bool PlainPathBelow(std::string_view path, std::string_view base) {
  // Because base must end with '/', a sibling such as "/t/inside/a" does not match base "/t/in/".
  if (base.empty() || base.back() != '/' || !PlainAbsolutePath(base)) return false;
  if (!path.starts_with(base)) return false;
  // A path equal to base leaves an empty rest, which PlainComponents refuses.
  return PlainComponents(path.substr(base.size()));
}

Paths DecideOverwrites(const Paths& destinations, const Paths& existing, bool remote,
                       const OverwriteQuestion& ask) {
  Paths kept = destinations;
  bool yes_all = false;
  for (const std::string& e : existing) {
    // After "Yes, all" the remaining existing paths are not asked about and stay kept.
    if (yes_all) break;
    switch (ask(e, remote)) {
      case OverwriteChoice::kYes:
        break;
      case OverwriteChoice::kYesAll:
        yes_all = true;
        break;
      case OverwriteChoice::kNo:
        // Only the first equal entry goes; an existing path that is not among the destinations
        // changes nothing.
        if (auto it = std::find(kept.begin(), kept.end(), e); it != kept.end()) kept.erase(it);
        break;
      case OverwriteChoice::kCancel:
        // Cancel discards every earlier answer.
        return {};
    }
  }
  return kept;
}

}  // namespace vqr::filetransfer
