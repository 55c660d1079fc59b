// Calendar dates as the user's clock shows them: the page's IANA zone and the
// local date of an instant in it.

// The zone the browser runs in; the backend buckets days and months in it.
export function pageZone() {
  return Intl.DateTimeFormat().resolvedOptions().timeZone || 'UTC';
}

const formatters = new Map();

function formatterOf(zone) {
  if (!formatters.has(zone)) {
    formatters.set(zone, new Intl.DateTimeFormat('en-CA', { timeZone: zone, year: 'numeric', month: '2-digit', day: '2-digit' }));
  }
  return formatters.get(zone);
}

// { year, monthIndex, day } of `instant` in `zone`.
export function localDateParts(instant, zone = pageZone()) {
  const parts = Object.fromEntries(formatterOf(zone).formatToParts(instant).map((part) => [part.type, part.value]));
  return { year: +parts.year, monthIndex: +parts.month - 1, day: +parts.day };
}

// The date (YYYY-MM-DD) `instant` has in `zone`.
export function localIsoDate(instant, zone = pageZone()) {
  const { year, monthIndex, day } = localDateParts(instant, zone);
  return String(year).padStart(4, '0') + '-' + String(monthIndex + 1).padStart(2, '0') + '-' + String(day).padStart(2, '0');
}
