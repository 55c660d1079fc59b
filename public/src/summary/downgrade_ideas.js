// Downgrade ideas: for each priced model in use, the provider's cheapest
// priced model below it, kept when it would save more than ten cents.
import { escapeHtml } from '../core/escape.js';
import { fmtMoney } from '../core/format.js';
import { t } from '../core/i18n.js';
import { classifyTier, getProviderModels } from '../catalogue/catalogue.js';
import { estimateCost, getPrice } from '../catalogue/pricing.js';

const MIN_SAVING = 0.1;
// Float sums of cents: 0.1 must not count as above 0.1.
const EPSILON = 1e-9;
const SHOWN_IDEAS = 3;

const averagePrice = (price) => ((Number(price.in) || 0) + (Number(price.out) || 0)) / 2;

// The provider's model with the lowest average price strictly below `limit`,
// the first found winning a tie; null when there is none.
function cheapestBelow(providerKey, ownModel, limit) {
  let best = null;
  for (const model of getProviderModels(providerKey)) {
    if (model === ownModel) continue;
    const price = getPrice(model, providerKey);
    if (!price) continue;
    const average = averagePrice(price);
    if (average < limit && (best === null || average < best.average)) best = { model, average };
  }
  return best?.model ?? null;
}

// Quality steps of the tiers; an idea more than one step down says so.
const TIER_STEPS = { flagship: 3, preview: 2, standard: 2, economy: 1, local: 0 };

// The two tiers' labels when `to` lies more than one step below `from`, else null.
export function skippedTier(from, to) {
  const [high, low] = [classifyTier(from), classifyTier(to)];
  return TIER_STEPS[high.id] - TIER_STEPS[low.id] > 1 ? { from: high.label, to: low.label } : null;
}

// groups: { model, providerKey, tokens, cost } per model in use. The ideas,
// largest saving first: { from, to, providerKey, saving, skips }.
export function downgradeIdeas(groups) {
  const ideas = [];
  for (const group of groups) {
    const price = getPrice(group.model, group.providerKey);
    if (!price || group.cost === null) continue;
    const to = cheapestBelow(group.providerKey, group.model, averagePrice(price));
    if (!to) continue;
    const saving = group.cost - estimateCost(group.tokens, to, group.providerKey);
    if (saving > MIN_SAVING + EPSILON) {
      const rounded = Math.round(saving * 100) / 100;
      ideas.push({ from: group.model, to, providerKey: group.providerKey, saving: rounded, skips: skippedTier(group.model, to) });
    }
  }
  return ideas.sort((a, b) => b.saving - a.saving);
}

function skipHtml(skips) {
  if (!skips) return '';
  return `<span class="tier-skip">⚠ ${escapeHtml(t('跨过一档：') + skips.from + ' → ' + skips.to)}</span> · `;
}

export function ideasHtml(ideas) {
  if (!ideas.length) return '💡 ' + escapeHtml(t('当前无明显可省的降级机会'));
  const chips = ideas.slice(0, SHOWN_IDEAS).map(
    (idea, index) =>
      `<span class="suggest-chip">${escapeHtml(idea.from)} → ${escapeHtml(idea.to)} · ${skipHtml(idea.skips)}${escapeHtml(t('可省约'))} ${fmtMoney(idea.saving)} ` +
      `<button type="button" class="btn small" data-downgrade="${index}">${escapeHtml(t('一键降级'))}</button></span>`,
  );
  return `<div>${escapeHtml(t('💡 降级建议'))}:</div>` + chips.join('');
}
