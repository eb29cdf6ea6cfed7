// The NAME arguments of list, extract, cat and test: each is a name or a
// shell pattern (platform/name_pattern.h: *, ?, [...]). An entry is chosen
// when any of them matches it and no --exclude pattern does. Where an
// archive folds names to lower case (every variant but 18), matching
// ignores case, so the name a user sees on disk, or typed from a listing of
// another system, finds its entry.
#pragma once

#include <string>
#include <vector>

namespace zqtool {

// Patterns that leave names out (--exclude). A name is left out when any
// pattern matches it, or equals it as typed.
class Exclusions {
 public:
  explicit Exclusions(std::vector<std::string> patterns);
  bool excludes(const std::string& name, bool fold) const;
  bool empty() const { return patterns_.empty(); }

 private:
  std::vector<std::string> patterns_;
  std::vector<bool> special_;
};

class NameMatcher {
 public:
  explicit NameMatcher(std::vector<std::string> patterns, std::vector<std::string> excluded = {});

  // True when no NAME was given: every entry not excluded is chosen.
  bool all() const { return patterns_.empty(); }
  // True when the entry name is chosen; fold: the archive presents names
  // lower-cased. Every pattern that matches is marked as used, also where
  // an exclusion then leaves the entry out: the NAME did find its entry,
  // and the user asked for that entry to be left out.
  bool matches(const std::string& name, bool fold);
  // Reports, for the archive file shown, every pattern that matched no entry
  // and raises the status. True when there was none.
  bool report_unmatched(const std::string& archive) const;

 private:
  std::vector<std::string> patterns_;
  std::vector<bool> used_;
  std::vector<bool> special_;  // the pattern holds one of the matcher's * ? [ and backslash
  Exclusions excluded_;
};

// Whether the archive presents its names lower-cased (zq_archive.variant).
bool folds_names(unsigned variant);

}  // namespace zqtool
