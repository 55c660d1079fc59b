// How current the statistics on screen are: the backend says, per workflow,
// when the listing its figures rest on ran (`asOf`); the view is as current as
// its least current workflow.

// The oldest `asOf` of the datasets, in epoch ms; null when none says.
export function viewAsOf(datasets) {
  let oldest = null;
  for (const dataset of datasets) {
    const ms = Date.parse(dataset?.asOf ?? '');
    if (Number.isFinite(ms) && (oldest === null || ms < oldest)) oldest = ms;
  }
  return oldest;
}

// "HH:MM" of the local time.
export function clockOf(ms) {
  const at = new Date(ms);
  return String(at.getHours()).padStart(2, '0') + ':' + String(at.getMinutes()).padStart(2, '0');
}
