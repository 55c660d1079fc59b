// n8n 2.x keeps what runs (the published version) apart from the editor's
// draft: a workflow's own nodes are the draft, `activeVersion` is what runs.
// On n8n 1.x there is no activeVersion and the workflow is what runs.

// The draft differs from the published version.
export function hasUnpublishedDraft(workflow) {
  const published = workflow?.activeVersionId;
  const draft = workflow?.versionId;
  return typeof published === 'string' && published !== '' && typeof draft === 'string' && draft !== '' && published !== draft;
}

// The definition that runs: the published nodes and connections where n8n
// sent them, else the workflow's own.
export function runningDefinition(workflow) {
  const published = workflow?.activeVersion;
  if (!published || typeof published !== 'object' || !Array.isArray(published.nodes)) return workflow;
  return { ...workflow, nodes: published.nodes, connections: published.connections ?? {} };
}

// The draft's model of each LLM node whose model there is not the running one:
// nodeName -> draft model ('' when the draft names none or dropped the node).
// modelOf(node) reads a node's model; isLlm(node) tells the LLM nodes apart.
export function draftModelChanges(workflow, modelOf, isLlm) {
  const changes = new Map();
  if (!hasUnpublishedDraft(workflow)) return changes;
  const running = runningDefinition(workflow);
  if (running === workflow) return changes;
  const llmNodes = (nodes) => new Map((Array.isArray(nodes) ? nodes : []).filter((n) => n && isLlm(n)).map((n) => [n.name, n]));
  const live = llmNodes(running.nodes);
  const draft = llmNodes(workflow.nodes);
  for (const name of new Set([...live.keys(), ...draft.keys()])) {
    const before = live.has(name) ? modelOf(live.get(name)) : '';
    const after = draft.has(name) ? modelOf(draft.get(name)) : '';
    if (before !== after) changes.set(name, after);
  }
  return changes;
}
