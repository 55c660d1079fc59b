// A piece of page state that announces its changes: writers go through `set`
// or `update`, and each view subscribes to what it draws, so no writer has to
// know which views to draw again.

// state: the object held (read directly by importers, written only here).
export function createStore(state) {
  const subscribers = new Set();
  // Changes made inside an update are announced once, when it ends.
  let holding = 0;

  function announce() {
    if (holding) return;
    for (const subscriber of [...subscribers]) subscriber(state);
  }

  return {
    state,
    // Copies the patch's fields into the state and announces the change.
    set(patch) {
      Object.assign(state, patch);
      announce();
    },
    // Runs change(state) and announces once, however many sets it made.
    update(change) {
      holding += 1;
      try {
        return change(state);
      } finally {
        holding -= 1;
        announce();
      }
    },
    // Calls subscriber(state) after every change; returns the unsubscribe.
    subscribe(subscriber) {
      subscribers.add(subscriber);
      return () => subscribers.delete(subscriber);
    },
  };
}
