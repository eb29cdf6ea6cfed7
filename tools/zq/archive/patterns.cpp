#include "archive/patterns.h"

#include "base/messages.h"
#include "archive/names.h"
#include "platform/name_pattern.h"
#include "zq.h"

namespace zqtool {

namespace {

bool has_special(const std::string& pattern) { return pattern.find_first_of("*?[\\") != std::string::npos; }

// The name as typed matches itself too, so an entry whose name holds "[" or
// "*" can be asked for without quoting them for the matcher. A pattern
// without the matcher's special characters matches nothing else (matching
// is in the C locale, whose case folding is that of folded()), so the
// matcher is left out for it: on POSIX it is fnmatch, whose code lies in the
// C library apart from what zq uses otherwise, and calling it maps in a
// window of its pages.
bool one_matches(const std::string& pattern, bool special, const std::string& name, bool fold) {
  const bool same = fold ? folded(pattern) == folded(name) : pattern == name;
  return same || (special && platform::pattern_matches(pattern, name, fold));
}

}  // namespace

Exclusions::Exclusions(std::vector<std::string> patterns) : patterns_(std::move(patterns)) {
  for (const std::string& p : patterns_) special_.push_back(has_special(p));
}

bool Exclusions::excludes(const std::string& name, bool fold) const {
  for (size_t i = 0; i < patterns_.size(); ++i) {
    if (one_matches(patterns_[i], special_[i], name, fold)) return true;
  }
  return false;
}

NameMatcher::NameMatcher(std::vector<std::string> patterns, std::vector<std::string> excluded)
    : patterns_(std::move(patterns)), used_(patterns_.size(), false), excluded_(std::move(excluded)) {
  for (const std::string& p : patterns_) special_.push_back(has_special(p));
}

bool NameMatcher::matches(const std::string& name, bool fold) {
  bool any = all();
  for (size_t i = 0; i < patterns_.size(); ++i) {
    if (one_matches(patterns_[i], special_[i], name, fold)) {
      used_[i] = true;
      any = true;
    }
  }
  return any && !excluded_.excludes(name, fold);
}

bool NameMatcher::report_unmatched(const std::string& archive) const {
  bool none = true;
  for (size_t i = 0; i < patterns_.size(); ++i) {
    if (used_[i]) continue;
    const bool wild = patterns_[i].find_first_of("*?[") != std::string::npos;
    report(archive, "\"" + printable(patterns_[i]) + "\": " +
                        (wild ? std::string("no entry matches this pattern") : describe_code(ZQ_ERR_NOT_FOUND)));
    raise_status(kDataError);
    none = false;
  }
  return none;
}

bool folds_names(unsigned variant) { return variant != 18; }

}  // namespace zqtool
