// Who is using the page, as the service knows them (GET /api/me): a name, a
// role and whether the service is shared by a team. In team mode the page
// names one of the service's stored connections instead of sending an n8n key,
// and it hides what the role may not do. An older service, or one without
// people, leaves the page as it always was: one user who may do everything.
import { createStore } from '../core/store.js';

export const ROLES = ['viewer', 'editor', 'admin'];

export const SOLE_USER = Object.freeze({ name: '', role: 'admin', team: false });

export const callerStore = createStore({ ...SOLE_USER });

// The reply of /api/me as the page uses it; anything else is the sole user.
export function callerFrom(reply) {
  if (reply === null || typeof reply !== 'object' || !ROLES.includes(reply.role)) return { ...SOLE_USER };
  return { name: String(reply.name ?? ''), role: reply.role, team: reply.team === true };
}

export function roleAllows(role, needed) {
  return ROLES.indexOf(role) >= ROLES.indexOf(needed);
}

// The controls each role needs at least. Rows and lists drawn later carry the
// same attributes, so one style rule covers them whenever they are drawn.
export const ROLE_CONTROLS = [
  {
    least: 'editor',
    hide: [
      '#btn-review', '#btn-review-confirm', '#bulkbar', '.btn-save-row', '[data-rollback]',
      '#btn-pricing-save', '#btn-pricing-add', '#btn-pricing-preset', '#btn-pricing-reset',
      '#btn-gen-report', '#btn-gen-year', '#btn-report-email', '#btn-recipient-send',
      '#btn-guard-add', '#btn-guard-save', '[data-edit-guard]', '[data-delete-guard]',
      '[data-switch-guard]', '[data-undo-trip]', '[data-cancel-custom]',
    ],
    lock: ['.model-select', '.cred-select', '.custom-model'],
  },
  {
    least: 'admin',
    hide: [
      '#btn-report-settings', '#btn-rs-save', '#btn-rs-test', '#btn-rs-create-relay', '#btn-test-email',
      '#btn-guard-webhook-save', '#btn-instance-new', '#btn-instance-delete',
    ],
    lock: [],
  },
];

// The style rules that take away what `role` may not do: hidden buttons,
// pickers that show their choice but cannot be changed. Empty when it may do all.
export function roleStyleRules(role) {
  const barred = ROLE_CONTROLS.filter((group) => !roleAllows(role, group.least));
  const hide = barred.flatMap((group) => group.hide);
  const lock = barred.flatMap((group) => group.lock);
  const rules = [];
  if (hide.length) rules.push(`${hide.join(', ')} { display: none !important; }`);
  if (lock.length) rules.push(`${lock.join(', ')} { pointer-events: none; }`);
  return rules;
}

// The headers that name the n8n connection of a request. In team mode a
// connection the service stores is named by its id and no key leaves the page.
export function connectionHeaders(instance, team) {
  if (team && instance?.id) return { 'x-tokenwarden-connection': String(instance.id) };
  return { 'x-n8n-url': instance ? instance.url : '', 'x-n8n-api-key': instance ? instance.key : '' };
}

// The role's name as the page shows it (a Chinese source text for `t`).
export function roleLabel(role) {
  return { viewer: '查看者', editor: '编辑者', admin: '管理员' }[role] ?? '查看者';
}

// Saving the connection dialog in team mode with the key left empty chooses
// the stored connection shown, for anyone; a key typed stores it (admins).
export function choosesStoredConnection(team, instance, keyText) {
  return Boolean(team && instance?.id && !String(keyText ?? '').trim());
}
