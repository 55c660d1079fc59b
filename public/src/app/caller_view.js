// The caller's name and role in the header, and the page without the controls
// the role may not use. Asked once at start: a role does not change while the
// page is open (a removed person's next request is refused).
import { elementsOf, els as sharedEls } from '../core/dom.js';
import { languageStore, t } from '../core/i18n.js';
import { plainJson } from '../connection/api.js';
import { callerFrom, callerStore, roleLabel, roleStyleRules } from '../connection/caller.js';

const els = elementsOf(['caller-chip'], sharedEls);

function drawCallerChip() {
  const { name, role, team } = callerStore.state;
  els.callerChip.hidden = !team;
  els.callerChip.textContent = team ? `👤 ${name} · ${t(roleLabel(role))}` : '';
}

// The page's own style sheet takes the rules (through the style-sheet
// interface, which the page's security policy allows).
function applyRoleStyle(role) {
  const sheet = [...document.styleSheets].find((s) => s.href && new URL(s.href).pathname.endsWith('/style.css'));
  if (!sheet) return;
  for (const rule of roleStyleRules(role)) sheet.insertRule(rule, sheet.cssRules.length);
}

export async function loadCaller() {
  let reply = null;
  try {
    reply = await plainJson('/api/me');
  } catch {
    // an older service: the sole user, as before
  }
  callerStore.set(callerFrom(reply));
  applyRoleStyle(callerStore.state.role);
  drawCallerChip();
  languageStore.subscribe(drawCallerChip);
}
