// The workload the generated history imitates on the seeded workflows (roles
// and node names of ../workflows.mjs): how often each runs, how large its
// prompts are, and the model switch half-way through.
export const DEMO_PROFILE = {
  mix: { supportAgent: 30, ticketTriage: 25, summarizeChain: 20, classicOpenAi: 10, expressionRouter: 10, noLlm: 5 },
  typicalPrompt: {
    'Primary Model': 2500,
    'Fallback Model': 2500,
    'Summary Model': 9000,
    'Classifier Model': 700,
    'Drafting Model': 5000,
    'Reviewer Model': 3000,
    'Message Model': 1200,
    'Routed Model': 1800,
  },
  // The summaries ran on the older, dearer model until the switch.
  modelSwitch: { node: 'Summary Model', before: 'gpt-4-turbo' },
  badDays: 4,
  // The customer each run is tagged with (execution custom data), by weight;
  // '' leaves a run untagged.
  customers: { acme: 40, globex: 25, initech: 15, '': 20 },
};

// One workflow with three model calls per run, for the scale benchmark.
export const TRIAGE_ONLY_PROFILE = { ...DEMO_PROFILE, mix: { ticketTriage: 1 }, modelSwitch: null, badDays: 0, customers: null };

export const PROFILES = { demo: DEMO_PROFILE, triage: TRIAGE_ONLY_PROFILE };
