// A seeded random source, so that a history and its totals can be made again.
export function seededRandom(seed) {
  let state = seed >>> 0;
  // mulberry32: small, fast and good enough for test data.
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const normal = () => Math.sqrt(-2 * Math.log(1 - next())) * Math.cos(2 * Math.PI * next());
  return {
    next,
    normal,
    below: (n) => Math.floor(next() * n),
    chance: (p) => next() < p,
    // One of the entries, each as likely as its weight.
    weighted(entries, weightOf) {
      const total = entries.reduce((sum, e) => sum + weightOf(e), 0);
      let at = next() * total;
      for (const e of entries) {
        at -= weightOf(e);
        if (at < 0) return e;
      }
      return entries[entries.length - 1];
    },
  };
}
