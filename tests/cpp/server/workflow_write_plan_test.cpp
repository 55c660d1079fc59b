// Which saves a workflow's state allows: a write never publishes a draft it did
// not make, and a workflow changed since it was loaded is not overwritten.

#include "server/n8n/workflow_write_plan.h"

#include <gtest/gtest.h>

#include "server/errors/domain_error.h"

namespace tw {
namespace {

using Json = nlohmann::ordered_json;

// n8n 2.x with the editor's draft v2 over the published v1.
Json drafted() { return {{"versionId", "v2"}, {"activeVersionId", "v1"}, {"updatedAt", "t2"}}; }

// Returns the error code of the refusal, or an empty string when a plan is made; every refusal
// must be a conflict, and other exception types propagate out of the test.
std::string refusal_of(const Json& fresh, const WriteBasis& basis,
                       const std::optional<SemanticVersion>& release) {
  try {
    plan_workflow_write(fresh, basis, release);
  } catch (const DomainError& e) {
    EXPECT_EQ(e.kind, ErrorKind::kConflict) << e.what();
    return e.error;
  }
  return "";
}

// A release that saves into a draft in these cases, and one that is refused for it.
const SemanticVersion kNew{2, 40, 7, {}};
const SemanticVersion kBeforeDraftSaving{2, 34, 2, {}};

TEST(WorkflowWritePlanTest, DraftsAreToldApartFromWhatIsPublished) {
  // A draft exists only when both ids are present and differ; a null or missing id, or a
  // definition that is not an object, means no draft.
  const std::pair<const char*, bool> cases[] = {
      {R"({"versionId": "v2", "activeVersionId": "v1"})", true},
      {R"({"versionId": "v1", "activeVersionId": "v1"})", false},
      {R"({"versionId": "v1", "activeVersionId": null})", false},  // never published
      {R"({"versionId": "v1"})", false},                           // n8n 1.x
      {R"({"activeVersionId": "v1"})", false},
      {R"([1])", false},
  };
  for (const auto& [workflow, drafted] : cases) {
    EXPECT_EQ(has_unpublished_draft(Json::parse(workflow)), drafted) << workflow;
  }
}

TEST(WorkflowWritePlanTest, EachStateGetsItsPlanOrRefusal) {
  struct Case {
    const char* what;
    Json fresh;
    // The basis lists the loaded versionId, the loaded published version id and updatedAt, then
    // whether to write into the draft, as the cases show.
    WriteBasis basis;
    std::optional<SemanticVersion> release;
    std::string refusal;  // empty: written
    bool keep_in_draft = false;
  };
  const Json published = {{"versionId", "v1"}, {"activeVersionId", "v1"}, {"updatedAt", "t1"}};
  // With an empty basis and a 1.x workflow nothing can be compared, so the write goes ahead.
  // Saving into a draft also needs a known release that supports it. Under 1.x, a changed
  // updatedAt alone is enough to refuse. In the last case the loaded published id v0 differs from
  // the current v1, so the change guard refuses the write before the draft rules apply.
  const Case cases[] = {
      {"n8n 1.x, nothing known", {{"updatedAt", "t1"}}, {}, std::nullopt, ""},
      {"published, no draft", published, {"v1", "v1", "t1"}, kNew, ""},
      {"draft, default", drafted(), {"v2", "v1", "t2"}, kNew, "n8n_unpublished_draft"},
      {"draft, into the draft", drafted(), {"v2", "v1", "t2", true}, kNew, "", true},
      {"draft, release without it",
       drafted(),
       {"v2", "v1", "t2", true},
       kBeforeDraftSaving,
       "n8n_draft_saving_unsupported"},
      {"draft, release unknown",
       drafted(),
       {"v2", "v1", "t2", true},
       std::nullopt,
       "n8n_draft_saving_unsupported"},
      {"saved since (version)", published, {"v0", "v1", "t1"}, kNew, "workflow_changed"},
      {"published since", published, {"v1", "v0", "t1"}, kNew, "workflow_changed"},
      {"saved since (1.x time)",
       {{"updatedAt", "t2"}},
       {"", "", "t1"},
       std::nullopt,
       "workflow_changed"},
      // The page loaded the draft; someone published it since: the guard sees it.
      {"draft published since", published, {"v1", "v0", "t1", true}, kNew, "workflow_changed"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal_of(c.fresh, c.basis, c.release), c.refusal) << c.what;
    // The plan is made a second time, only for writes that succeeded, to check whether it keeps
    // the write in the draft.
    if (c.refusal.empty()) {
      EXPECT_EQ(plan_workflow_write(c.fresh, c.basis, c.release).keep_in_draft, c.keep_in_draft)
          << c.what;
    }
  }
}

TEST(WorkflowWritePlanTest, APublishedDraftAfterAKeptSaveIsReportedAsAFault) {
  const Json before = drafted();
  // The draft counts as kept while the published id stays v1, or is absent from the reply.
  EXPECT_NO_THROW(check_draft_kept(before, {{"versionId", "v3"}, {"activeVersionId", "v1"}}));
  EXPECT_NO_THROW(check_draft_kept(before, {{"versionId", "v3"}}));
  try {
    // Once the published id equals the new version v3, the save has published the draft, and this
    // is raised as a bad reply from n8n rather than a conflict.
    check_draft_kept(before, {{"versionId", "v3"}, {"activeVersionId", "v3"}});
    ADD_FAILURE() << "a published draft passed";
  } catch (const DomainError& e) {
    EXPECT_EQ(e.kind, ErrorKind::kN8nBadReply);
    EXPECT_EQ(e.error, "n8n_published_draft");
  }
}

}  // namespace
}  // namespace tw
