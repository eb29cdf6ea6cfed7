// The NAME arguments of extract, cat and test: each is a name or a shell
// pattern (platform/name_pattern.h: *, ?, [...]). An entry is chosen when
// any of them matches it. Where an archive folds names to lower case
// (every variant but 18), matching ignores case, so the name a user sees
// on disk, or typed from a listing of another system, finds its entry.
#pragma once

#include <string>
#include <vector>

namespace zqtool {

class NameMatcher {
 public:
  explicit NameMatcher(std::vector<std::string> patterns);

  // True when no NAME was given: every entry is chosen.
  bool all() const { return patterns_.empty(); }
  // True when the entry name is chosen; fold: the archive presents names
  // lower-cased. Every pattern that matches is marked as used.
  bool matches(const std::string& name, bool fold);
  // Reports, for the archive file shown, every pattern that matched no entry
  // and raises the status. True when there was none.
  bool report_unmatched(const std::string& archive) const;

 private:
  std::vector<std::string> patterns_;
  std::vector<bool> used_;
  std::vector<bool> special_;  // the pattern holds one of the matcher's * ? [ and backslash
};

// Whether the archive presents its names lower-cased (zq_archive.variant).
bool folds_names(unsigned variant);

}  // namespace zqtool
