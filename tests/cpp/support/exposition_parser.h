#pragma once
// A strict reader of Prometheus's text exposition format (0.0.4), as a scraper
// reads it: every line is a HELP, a TYPE or a sample; a sample belongs to a
// family typed before it; label values use only the escapes \\, \" and \n.
// A line that breaks the format fails the test that reads it.

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace tw::test {

struct ParsedSample {
  std::string name;
  std::map<std::string, std::string> labels;  // values unescaped
  double value = 0;
};

struct ParsedExposition {
  std::map<std::string, std::string> types;  // by family
  std::map<std::string, std::string> helps;
  std::vector<ParsedSample> samples;

  // The samples named `name` whose labels include all of `labels`.
  std::vector<ParsedSample> find(const std::string& name,
                                 const std::map<std::string, std::string>& labels = {}) const {
    std::vector<ParsedSample> found;
    for (const auto& sample : samples) {
      if (sample.name != name) continue;
      bool all = true;
      for (const auto& [key, value] : labels) {
        auto it = sample.labels.find(key);
        all = all && it != sample.labels.end() && it->second == value;
      }
      if (all) found.push_back(sample);
    }
    return found;
  }
  double sum(const std::string& name, const std::map<std::string, std::string>& labels = {}) const {
    double total = 0;
    for (const auto& sample : find(name, labels)) total += sample.value;
    return total;
  }
};

class ExpositionReader {
 public:
  explicit ExpositionReader(std::string line) : line_(std::move(line)) {}

  std::optional<std::string> name() {
    const size_t start = at_;
    while (at_ < line_.size() && is_name_char(line_[at_], at_ == start)) ++at_;
    if (at_ == start) return std::nullopt;
    return line_.substr(start, at_ - start);
  }
  bool take(char c) {
    if (at_ >= line_.size() || line_[at_] != c) return false;
    ++at_;
    return true;
  }
  std::optional<std::string> quoted() {
    if (!take('"')) return std::nullopt;
    std::string value;
    while (at_ < line_.size() && line_[at_] != '"') {
      char c = line_[at_++];
      if (c == '\\') {
        if (at_ >= line_.size()) return std::nullopt;
        const char escape = line_[at_++];
        if (escape == 'n') {
          c = '\n';
        } else if (escape == '\\' || escape == '"') {
          c = escape;
        } else {
          return std::nullopt;
        }
      }
      value += c;
    }
    if (!take('"')) return std::nullopt;
    return value;
  }
  std::optional<double> number() {
    const std::string rest = line_.substr(at_);
    at_ = line_.size();
    if (rest == "+Inf") return HUGE_VAL;
    if (rest == "-Inf") return -HUGE_VAL;
    if (rest == "NaN") return std::nan("");
    if (rest.empty()) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(rest.c_str(), &end);
    if (*end != '\0') return std::nullopt;
    return value;
  }
  std::string rest() {
    std::string rest = line_.substr(at_);
    at_ = line_.size();
    return rest;
  }

 private:
  static bool is_name_char(char c, bool first) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == ':' ||
           (!first && std::isdigit(static_cast<unsigned char>(c)));
  }
  std::string line_;
  size_t at_ = 0;
};

// The family a sample belongs to: its own name, or a histogram's without its suffix.
inline std::string family_of(const std::string& sample,
                             const std::map<std::string, std::string>& types) {
  if (types.count(sample)) return sample;
  for (const char* suffix : {"_bucket", "_sum", "_count"}) {
    const std::string s = suffix;
    if (sample.size() > s.size() && sample.ends_with(s)) {
      const std::string base = sample.substr(0, sample.size() - s.size());
      if (types.count(base) && types.at(base) == "histogram") return base;
    }
  }
  return "";
}

inline std::optional<ParsedSample> parsed_sample(ExpositionReader& in) {
  ParsedSample sample;
  auto name = in.name();
  if (!name) return std::nullopt;
  sample.name = *name;
  if (in.take('{')) {
    bool closed = in.take('}');
    while (!closed) {
      auto label = in.name();
      if (!label || !in.take('=')) return std::nullopt;
      auto value = in.quoted();
      if (!value || !sample.labels.emplace(*label, *value).second) return std::nullopt;
      closed = in.take('}');
      if (!closed && !in.take(',')) return std::nullopt;
    }
  }
  if (!in.take(' ')) return std::nullopt;
  auto value = in.number();
  if (!value) return std::nullopt;
  sample.value = *value;
  return sample;
}

inline ParsedExposition parse_exposition(const std::string& text) {
  ParsedExposition out;
  EXPECT_TRUE(text.empty() || text.back() == '\n') << "the text ends with a line feed";
  std::istringstream lines(text);
  std::string line;
  std::set<std::string> series;
  while (std::getline(lines, line)) {
    SCOPED_TRACE(line);
    ExpositionReader in(line);
    if (line.rfind("# HELP ", 0) == 0 || line.rfind("# TYPE ", 0) == 0) {
      const bool help = line[2] == 'H';
      in = ExpositionReader(line.substr(7));
      auto name = in.name();
      if (!name || !in.take(' ')) {
        ADD_FAILURE() << "a HELP or TYPE line names its family";
        continue;
      }
      const std::string rest = in.rest();
      if (help) {
        EXPECT_TRUE(out.helps.emplace(*name, rest).second) << "one HELP per family";
      } else {
        EXPECT_TRUE(rest == "counter" || rest == "gauge" || rest == "histogram") << rest;
        EXPECT_TRUE(out.types.emplace(*name, rest).second) << "one TYPE per family";
      }
      continue;
    }
    auto sample = parsed_sample(in);
    if (!sample) {
      ADD_FAILURE() << "a well-formed sample line";
      continue;
    }
    EXPECT_NE(family_of(sample->name, out.types), "") << "typed before its samples";
    std::ostringstream key;
    key << sample->name;
    for (const auto& [k, v] : sample->labels) key << '\0' << k << '\0' << v;
    EXPECT_TRUE(series.insert(key.str()).second) << "each series once";
    out.samples.push_back(std::move(*sample));
  }
  return out;
}

}  // namespace tw::test
