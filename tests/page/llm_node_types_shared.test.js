// The page's node-type rules on the table of cases that the backend's are
// tested on too (tests/shared/llm_node_types.json), so both count the same
// nodes as LLM nodes and give them the same provider keys.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { BASIC_LLM_TYPES, PROVIDER_ALIASES, isLLMNodeType, providerKeyFromType } from '../../public/src/catalogue/parsing.js';

const CASES = JSON.parse(readFileSync(new URL('../shared/llm_node_types.json', import.meta.url)));
const LANGCHAIN = '@n8n/n8n-nodes-langchain.';

test('the alias table is the shared one, and every alias is a case', () => {
  assert.deepEqual(PROVIDER_ALIASES, CASES.aliases);
  const types = new Set(CASES.types.map((c) => c.type));
  for (const alias of Object.keys(PROVIDER_ALIASES)) assert.ok(types.has(LANGCHAIN + alias), alias);
});

test('provider keys and type checks agree with the shared cases', () => {
  for (const c of CASES.types) {
    assert.equal(providerKeyFromType(c.type), c.providerKey, c.type);
    assert.equal(isLLMNodeType(c.type), c.chatModel, `${c.type}: chat model`);
    // The page lists the chain with the basic nodes: both stand in the table on their own.
    assert.equal(BASIC_LLM_TYPES.includes(c.type), c.basicLlm || c.chain, `${c.type}: basic or chain`);
  }
});
