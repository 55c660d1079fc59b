// Runs `fn` once, `wait` ms after the last call of a burst, with that call's arguments.
export function debounce(fn, wait) {
  let timer = null;
  return (...args) => {
    clearTimeout(timer);
    timer = setTimeout(() => fn(...args), wait);
  };
}
