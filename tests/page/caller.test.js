import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { installMemoryStorage } from './support/memory_storage.js';
import {
  SOLE_USER, ROLE_CONTROLS, callerFrom, callerStore, choosesStoredConnection, connectionHeaders, roleAllows,
  roleLabel, roleStyleRules,
} from '../../public/src/connection/caller.js';
import { hasConnection, saveInstances, teamInstances } from '../../public/src/connection/instances.js';
import { t, setCurrentLang } from '../../public/src/core/i18n.js';

const storage = installMemoryStorage();

beforeEach(() => {
  storage.clear();
  callerStore.set({ ...SOLE_USER });
});

// The selectors a role's rules take away, hidden and locked apart.
function barred(role) {
  const [hide = '', lock = ''] = roleStyleRules(role);
  const list = (rule) => rule.replace(/\s*\{.*$/, '').split(', ').filter(Boolean);
  return { hide: list(hide), lock: list(lock), rules: roleStyleRules(role) };
}

test('the reply of /api/me is read as it comes, and anything else is the sole user', () => {
  assert.deepEqual(callerFrom({ name: 'ana', role: 'viewer', team: true }), { name: 'ana', role: 'viewer', team: true });
  for (const reply of [null, 'admin', { role: 'owner', team: true }, { name: 'x' }]) {
    assert.deepEqual(callerFrom(reply), SOLE_USER, JSON.stringify(reply));
  }
});

test('each role may do what the roles below it may', () => {
  const cases = [
    ['viewer', 'viewer', true], ['viewer', 'editor', false], ['viewer', 'admin', false],
    ['editor', 'viewer', true], ['editor', 'editor', true], ['editor', 'admin', false],
    ['admin', 'viewer', true], ['admin', 'editor', true], ['admin', 'admin', true],
  ];
  for (const [role, needed, allowed] of cases) assert.equal(roleAllows(role, needed), allowed, `${role} → ${needed}`);
});

test('a viewer loses every write control, an editor only the admin ones, an admin none', () => {
  const editorOnly = ROLE_CONTROLS.find((g) => g.least === 'editor');
  const adminOnly = ROLE_CONTROLS.find((g) => g.least === 'admin');

  const viewer = barred('viewer');
  assert.deepEqual(viewer.hide, [...editorOnly.hide, ...adminOnly.hide]);
  assert.deepEqual(viewer.lock, ['.model-select', '.cred-select', '.custom-model']);
  for (const control of ['#btn-review-confirm', '[data-rollback]', '[data-undo-trip]', '#btn-pricing-save', '#btn-rs-save']) {
    assert.ok(viewer.hide.includes(control), control);
  }

  const editor = barred('editor');
  assert.deepEqual(editor.hide, adminOnly.hide);
  assert.deepEqual(editor.lock, []);
  assert.ok(editor.hide.includes('#btn-instance-new') && !editor.hide.includes('#btn-review-confirm'));

  assert.deepEqual(roleStyleRules('admin'), []);
  assert.match(viewer.rules[0], /\{ display: none !important; \}$/);
  assert.match(viewer.rules[1], /\{ pointer-events: none; \}$/);
});

test('reading controls stay for everyone', () => {
  const all = barred('viewer');
  for (const control of ['#btn-history', '#btn-export', '#btn-pricing', '#btn-refresh', '#btn-report-csv', '#btn-save-settings']) {
    assert.ok(!all.hide.includes(control), control);
  }
});

test('in team mode a stored connection is named by its id and no key leaves the page', () => {
  const stored = { name: 'prod', url: 'https://n8n.example', key: '', id: 7 };
  assert.deepEqual(connectionHeaders(stored, true), { 'x-tokenwarden-connection': '7' });
  const local = { name: 'lab', url: 'http://10.0.0.5:5678', key: 'kb' };
  assert.deepEqual(connectionHeaders(local, false), { 'x-n8n-url': local.url, 'x-n8n-api-key': 'kb' });
  assert.deepEqual(connectionHeaders({ ...local, id: 3 }, false), { 'x-n8n-url': local.url, 'x-n8n-api-key': 'kb' });
  assert.deepEqual(connectionHeaders(null, false), { 'x-n8n-url': '', 'x-n8n-api-key': '' });
});

test('team mode takes the service list without keys and keeps the active connection by id', () => {
  const stored = [
    { id: 4, name: 'prod', url: 'https://n8n.example', apiKey: '••••abcd' },
    { id: 9, name: 'lab', url: 'http://lab:5678', apiKey: '••••wxyz' },
    { name: 'broken' },
  ];
  const team = teamInstances(stored, { id: 9 });
  assert.deepEqual(team.list, [
    { name: 'prod', url: 'https://n8n.example', key: '', id: 4 },
    { name: 'lab', url: 'http://lab:5678', key: '', id: 9 },
  ]);
  assert.equal(team.index, 1);
  assert.equal(teamInstances(stored, { id: 5 }).index, 0);
  assert.deepEqual(teamInstances(null, null), { list: [], index: 0 });

  saveInstances(team.list, team.index);
  assert.equal(hasConnection(), false, 'outside team mode a connection needs its key');
  callerStore.set({ name: 'ana', role: 'viewer', team: true });
  assert.equal(hasConnection(), true);
});

test('saving the dialog with no key in team mode only chooses the stored connection', () => {
  const stored = { name: 'prod', url: 'https://n8n.example', key: '', id: 4 };
  assert.equal(choosesStoredConnection(true, stored, '  '), true);
  assert.equal(choosesStoredConnection(true, stored, 'new-key'), false);
  assert.equal(choosesStoredConnection(true, { ...stored, id: undefined }, ''), false);
  assert.equal(choosesStoredConnection(false, stored, ''), false);
});

test('role names read in both languages', () => {
  setCurrentLang('en');
  assert.deepEqual(['viewer', 'editor', 'admin'].map((r) => t(roleLabel(r))), ['Viewer', 'Editor', 'Admin']);
  setCurrentLang('zh');
  assert.deepEqual(['viewer', 'editor', 'admin'].map((r) => t(roleLabel(r))), ['查看者', '编辑者', '管理员']);
});
