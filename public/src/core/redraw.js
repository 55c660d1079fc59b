// The page's redraws, handed in by main.js at start-up. A module asks for a
// view to be drawn again through here instead of importing the module that
// draws it, so drawing modules may import the features and not the reverse.
const drawers = { table: null, summary: null, onboarding: null };

// views: { table, summary, onboarding }, each a function that draws its view whole.
export function setRedraws(views) {
  Object.assign(drawers, views);
}

// The agent table and what hangs on it (renderTable).
export function redrawTable() {
  drawers.table();
}

// The summary cards, sparklines and charts (updateSummary).
export function redrawSummary() {
  drawers.summary();
}

// The first-steps checklist (renderOnboarding).
export function redrawOnboarding() {
  drawers.onboarding();
}
