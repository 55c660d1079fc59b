// Label elements with role "switch" that flip on click, Space or Enter.
export function toggleSwitch(element, initial, onChange) {
  let state = Boolean(initial);
  const show = () => {
    element.classList.toggle('on', state);
    element.setAttribute('aria-checked', String(state));
  };
  const set = (next) => {
    state = Boolean(next);
    show();
    onChange(state);
  };
  element.addEventListener('click', () => set(!state));
  element.addEventListener('keydown', (event) => {
    if (event.key !== ' ' && event.key !== 'Enter') return;
    event.preventDefault();
    set(!state);
  });
  show();
  return { set, get: () => state };
}
