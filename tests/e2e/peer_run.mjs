// The n8n peer of this run, when tests/peer/with-peer brought one up: its
// address, API key and seed record; tests that need it skip without it.
import { readFileSync } from 'node:fs';

export const peer = process.env.N8N_URL
  ? { url: process.env.N8N_URL, key: process.env.N8N_API_KEY, seed: JSON.parse(readFileSync(process.env.PEER_SEED, 'utf8')) }
  : null;
export const withPeer = { skip: peer ? false : 'needs the n8n peer: run under tests/peer/with-peer' };

// The page's local storage with one connection instance.
export const connection = (url, key) => ({ 'n8n_instances.v1': JSON.stringify([{ name: 'test', url, key }]) });
