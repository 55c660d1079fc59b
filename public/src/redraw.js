// The page's redraws, handed in by main.js at start-up. A module asks for a
// view to be drawn again through here instead of importing the module that
// draws it, so drawing modules may import the features and not the reverse.
const drawers = { table: null };

// views: { table }, each a function that draws its view whole.
export function setRedraws(views) {
  Object.assign(drawers, views);
}

// The agent table and what hangs on it (renderTable).
export function redrawTable() {
  drawers.table();
}
