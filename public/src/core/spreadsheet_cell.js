// The text of one exported spreadsheet cell (CSV and .xls). Text a spreadsheet
// program would read as a formula (it begins with =, +, -, @, a tab or a
// carriage return) gets a leading apostrophe, so that it is shown, never run;
// numbers stay numbers. The service writes its exports with the same rule.

const FORMULA_STARTS = ['=', '+', '-', '@', '\t', '\r'];

export function spreadsheetText(value) {
  if (value === null || value === undefined) return '';
  const text = String(value);
  if (typeof value === 'number') return text;
  return FORMULA_STARTS.some((start) => text.startsWith(start)) ? "'" + text : text;
}
