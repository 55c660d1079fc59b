// The month-end cost if the month goes on as it went so far.
import { fmtMoney } from '../core/format.js';
import { t } from '../core/i18n.js';

const DAY_MS = 24 * 60 * 60 * 1000;

// The fraction of the local calendar month of `now` that has passed (0..1].
export function elapsedMonthFraction(now) {
  const start = new Date(now.getFullYear(), now.getMonth(), 1);
  const end = new Date(now.getFullYear(), now.getMonth() + 1, 1);
  return (now - start) / (end - start);
}

// Month-to-date cost over the elapsed fraction; null in the month's first hour,
// where a run rate says nothing yet.
export function monthEndForecast(monthToDateCost, now = new Date()) {
  const start = new Date(now.getFullYear(), now.getMonth(), 1);
  if (!Number.isFinite(monthToDateCost) || monthToDateCost < 0 || now - start < DAY_MS / 24) return null;
  return monthToDateCost / elapsedMonthFraction(now);
}

// The forecast's part of the cost card: shown while the card counts this month,
// the only range whose total is the month to date.
export function forecastText(totals, range, now = new Date()) {
  if (range !== 'thisMonth' || !totals.costKnown) return '';
  const forecast = monthEndForecast(totals.cost, now);
  return forecast === null ? '' : ' · ' + t('月底预计 ') + fmtMoney(forecast);
}
