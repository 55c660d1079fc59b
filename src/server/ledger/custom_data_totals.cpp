/*
 * Gathers in memory the ledger changes that read executions' custom data cause, then writes them
 * in one pass. add_read and move_tags both go through add, which sums run counts per key, slot and
 * value in runs_ and signed token counts per model and band in models_, while tags_ keeps each
 * execution's tags. write turns all three into upserts whose conflict clauses add the deltas to
 * the stored totals, so the negative deltas of move_tags reduce them.
 */
#include "server/ledger/custom_data_totals.h"

namespace tw {

void CustomDataDelta::add_read(int64_t execution_id, int64_t started_ms, bool failed,
                               const std::vector<LlmRunUsage>& usage,
                               const CustomData& custom_data) {
  bool estimated = false;
  // An execution counts as estimated when any one of its LLM runs was.
  for (const auto& run : usage) estimated = estimated || run.estimated;
  const int64_t slot = slot_of(started_ms);
  // Each read execution is counted once under kEveryRead with an empty value, tagged or not;
  // custom_data_usage subtracts a key's tagged runs from these to find its untagged ones.
  add({kEveryRead, slot, ""}, failed, estimated, usage);
  for (const auto& [key, value] : custom_data) add({key, slot, value}, failed, estimated, usage);
  if (!custom_data.empty()) tags_.emplace_back(execution_id, custom_data);
}

void CustomDataDelta::move_tags(int64_t execution_id, int64_t started_ms, bool failed,
                                const std::vector<LlmRunUsage>& usage, const CustomData& old_tags,
                                const CustomData& new_tags) {
  bool estimated = false;
  for (const auto& run : usage) estimated = estimated || run.estimated;
  const int64_t slot = slot_of(started_ms);
  // Old tags get sign -1 so their runs and tokens come back out of the same slot; kEveryRead is
  // left alone since the execution is still read once.
  for (const auto& [key, value] : old_tags) add({key, slot, value}, failed, estimated, usage, -1);
  for (const auto& [key, value] : new_tags) add({key, slot, value}, failed, estimated, usage);
  if (!new_tags.empty()) tags_.emplace_back(execution_id, new_tags);
}

void CustomDataDelta::add(const Where& where, bool failed, bool estimated,
                          const std::vector<LlmRunUsage>& usage, int64_t sign) {
  // operator[] creates a zeroed Runs the first time a place is seen, so the first add just stores
  // the signed values.
  Runs& runs = runs_[where];
  runs.runs += sign;
  runs.failed_runs += failed ? sign : 0;
  runs.estimated_runs += estimated ? sign : 0;
  const auto& [key, slot, value] = where;
  for (const auto& run : usage) {
    TokenCounts counts = run.counts();
    // For sign -1 every token field is negated, e.g. a prompt of 120 adds -120 to the model's
    // total.
    counts.each([sign](int64_t& count) { count *= sign; });
    tw::add(models_[{key, slot, value, run.provider, run.model, bands_.band_of(run.prompt)}],
            counts);
  }
}

void CustomDataDelta::write(sql::Session& session, const LedgerKey& key) const {
  // The tag upsert replaces the stored value, so a re-tagged key keeps one row per execution and
  // key.
  const auto put_tag = session.prepare(
      "INSERT INTO ledger_custom_data VALUES(?,?,?,?,?)"
      " ON CONFLICT (instance, workflow_id, execution_id, key) DO UPDATE SET value=excluded.value");
  const auto put_key =
      session.prepare("INSERT INTO ledger_custom_keys VALUES(?,?) ON CONFLICT DO NOTHING");
  for (const auto& [id, tags] : tags_) {
    for (const auto& [name, value] : tags) {
      put_tag->reset().bind(1, key.instance).bind(2, key.workflow_id).bind(3, id);
      put_tag->bind(4, name).bind(5, value).run();
      put_key->reset().bind(1, key.instance).bind(2, name).run();
    }
  }
  // Conflicts add the new deltas to the stored columns, so successive writes accumulate rather
  // than overwrite.
  const auto runs = session.prepare(
      "INSERT INTO ledger_slot_custom_totals AS t VALUES(?,?,?,?,?,?,?,?)"
      " ON CONFLICT (instance, key, slot, value, workflow_id) DO UPDATE SET"
      " runs=t.runs+excluded.runs, failed_runs=t.failed_runs+excluded.failed_runs,"
      " estimated_runs=t.estimated_runs+excluded.estimated_runs");
  for (const auto& [where, r] : runs_) {
    const auto& [name, slot, value] = where;
    runs->reset().bind(1, key.instance).bind(2, name).bind(3, slot).bind(4, value);
    runs->bind(5, key.workflow_id).bind(6, r.runs).bind(7, r.failed_runs);
    runs->bind(8, r.estimated_runs).run();
  }
  const auto models = session.prepare(
      "INSERT INTO ledger_slot_custom_model_totals AS t (instance, key, slot, value,"
      " workflow_id, provider, model, prompt, completion, total, cached_input, cache_write, band)"
      " VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)"
      " ON CONFLICT (instance, key, slot, value, workflow_id, provider, model, band) DO UPDATE SET"
      " prompt=t.prompt+excluded.prompt, completion=t.completion+excluded.completion,"
      " total=t.total+excluded.total, cached_input=t.cached_input+excluded.cached_input,"
      " cache_write=t.cache_write+excluded.cache_write");
  for (const auto& [where, counts] : models_) {
    const auto& [name, slot, value, provider, model, band] = where;
    models->reset().bind(1, key.instance).bind(2, name).bind(3, slot).bind(4, value);
    models->bind(5, key.workflow_id).bind(6, provider).bind(7, model).bind(8, counts.prompt);
    models->bind(9, counts.completion).bind(10, counts.total).bind(11, counts.cached_input);
    models->bind(12, counts.cache_write).bind(13, band).run();
  }
}

}  // namespace tw
