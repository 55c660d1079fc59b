#pragma once
// Prometheus's text exposition format (version 0.0.4): each family's HELP and
// TYPE lines, then its samples. Label values come from users' own names
// (workflows, models, tags), so they are escaped as the format says.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw {

inline constexpr const char* kExpositionContentType = "text/plain; version=0.0.4; charset=utf-8";

using MetricLabels = std::vector<std::pair<std::string, std::string>>;

struct MetricSample {
  std::string suffix;  // after the family's name: "_bucket", "_sum", "_count"; empty for most
  MetricLabels labels;
  double value = 0;
};

struct MetricFamily {
  std::string name;
  std::string type;  // "counter", "gauge" or "histogram"
  std::string help;
  std::vector<MetricSample> samples;

  void add(MetricLabels labels, double value) { samples.push_back({"", std::move(labels), value}); }
};

// `\` as `\\`, `"` as `\"` and a line feed as `\n`.
std::string escaped_label_value(std::string_view value);
// `\` as `\\` and a line feed as `\n`.
std::string escaped_help(std::string_view help);
// The shortest text that reads back as the same number; "+Inf", "-Inf", "NaN".
std::string sample_value(double value);

// Families without samples are left out.
std::string exposition_text(const std::vector<MetricFamily>& families);

}  // namespace tw
