/*
 * Renders metric families as Prometheus exposition text. exposition_text walks the families in the
 * order given and skips any without samples. For each remaining family it writes the HELP line
 * with escaped help text and the TYPE line, then one line per sample through append_sample. Label
 * values and help text share one escaping routine, which differs only in whether double quotes are
 * escaped.
 */
#include "server/metrics/exposition.h"

#include <fmt/format.h>

#include <cmath>

namespace tw {
namespace {

std::string escaped(std::string_view text, bool quotes) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '"' && quotes) {
      out += "\\\"";
    } else {
      out += c;
    }
  }
  return out;
}

// Writes the family name, then the suffix, then the labels in the order they are held, with no
// sorting or de-duplication; label names are written unescaped. A sample with no labels gets no
// braces at all, as in "tokenwarden_runs_total 3".
void append_sample(std::string& out, const std::string& name, const MetricSample& sample) {
  out += name;
  out += sample.suffix;
  if (!sample.labels.empty()) {
    out += '{';
    for (size_t i = 0; i < sample.labels.size(); ++i) {
      if (i > 0) out += ',';
      out += sample.labels[i].first;
      out += "=\"";
      out += escaped_label_value(sample.labels[i].second);
      out += '"';
    }
    out += '}';
  }
  out += ' ';
  out += sample_value(sample.value);
  out += '\n';
}

}  // namespace

std::string escaped_label_value(std::string_view value) { return escaped(value, true); }

std::string escaped_help(std::string_view help) { return escaped(help, false); }

// NaN and the infinities are handled before formatting, so fmt only ever sees finite numbers; its
// "{}" gives the shortest text that reads back to the same double, e.g. 0.25 gives "0.25".
std::string sample_value(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  return fmt::format("{}", value);
}

// A family is left out entirely, HELP and TYPE lines included, when it has no samples, so callers
// can create every family and fill only some of them.
std::string exposition_text(const std::vector<MetricFamily>& families) {
  std::string out;
  for (const MetricFamily& family : families) {
    if (family.samples.empty()) continue;
    out += "# HELP " + family.name + " " + escaped_help(family.help) + "\n";
    out += "# TYPE " + family.name + " " + family.type + "\n";
    for (const MetricSample& sample : family.samples) append_sample(out, family.name, sample);
  }
  return out;
}

}  // namespace tw
