import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { installMemoryStorage } from './support/memory_storage.js';
import { saveInstances } from '../../public/src/connection/instances.js';
import { n8nOrigin, workflowUrl, executionUrl } from '../../public/src/connection/n8n_links.js';

const storage = installMemoryStorage();
beforeEach(() => storage.clear());

test('links go to the origin of the active instance, without its path', () => {
  saveInstances([{ name: 'x', url: 'https://n8n.example.com:8443/api/base', key: 'k' }], 0);
  assert.equal(n8nOrigin(), 'https://n8n.example.com:8443');
  assert.equal(workflowUrl('a/b c'), 'https://n8n.example.com:8443/workflow/a%2Fb%20c');
  assert.equal(executionUrl('wf1', '42?x'), 'https://n8n.example.com:8443/workflow/wf1/executions/42%3Fx');
});

test('without an instance, or with an invalid URL, there are no links', () => {
  assert.equal(workflowUrl('wf1'), '');
  saveInstances([{ name: 'x', url: 'not a url', key: 'k' }], 0);
  assert.equal(n8nOrigin(), '');
  assert.equal(executionUrl('wf1', '1'), '');
});
