// A local storage stand-in for node: a Map behind the Storage methods the page
// uses, with a switch that makes every call throw like a refused storage.
export function installMemoryStorage() {
  const items = new Map();
  const storage = {
    refuse: false,
    getItem(key) {
      if (storage.refuse) throw new Error('storage refused');
      return items.has(key) ? items.get(key) : null;
    },
    setItem(key, value) {
      if (storage.refuse) throw new Error('storage refused');
      items.set(key, String(value));
    },
    removeItem(key) {
      if (storage.refuse) throw new Error('storage refused');
      items.delete(key);
    },
    clear() {
      items.clear();
    },
  };
  globalThis.localStorage = storage;
  return storage;
}
