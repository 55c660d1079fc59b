// The section bar at the top of the page: jumps to Overview, Agents, Live,
// Customers, Reports and Guards, marks the section in view, and leaves out a section
// that is hidden (the customer panel until custom data is seen).

// The index of the section in view: of those whose top has reached `line`
// (just under the bar), the lowest one; else the highest on the page. The
// bar's order need not be the page's.
export function sectionInView(tops, line) {
  let current = tops.indexOf(Math.min(...tops));
  tops.forEach((top, index) => {
    if (top <= line && (tops[current] > line || top > tops[current])) current = index;
  });
  return current;
}

function sections(bar) {
  return [...bar.querySelectorAll('[data-section]')].map((button) => ({
    button,
    target: document.getElementById(button.dataset.section),
  }));
}

function markInView(bar) {
  const shown = sections(bar).filter(({ button, target }) => {
    button.hidden = target.classList.contains('hidden');
    return !button.hidden;
  });
  // A little below the bar, so a section a jump brought under it counts.
  const line = bar.getBoundingClientRect().bottom + 24;
  const current = sectionInView(shown.map(({ target }) => target.getBoundingClientRect().top), line);
  shown.forEach(({ button }, index) => button.classList.toggle('on', index === current));
  shown.forEach(({ button }, index) => button.setAttribute('aria-current', index === current ? 'true' : 'false'));
}

export function bindSectionBar() {
  const bar = document.getElementById('section-bar');
  bar.addEventListener('click', (event) => {
    const button = event.target.closest('[data-section]');
    if (button) document.getElementById(button.dataset.section).scrollIntoView({ block: 'start' });
  });
  let queued = false;
  const update = () => {
    if (queued) return;
    queued = true;
    requestAnimationFrame(() => {
      queued = false;
      markInView(bar);
    });
  };
  addEventListener('scroll', update, { passive: true });
  addEventListener('resize', update);
  const watcher = new MutationObserver(update);
  for (const { target } of sections(bar)) watcher.observe(target, { attributes: true, attributeFilter: ['class'] });
  markInView(bar);
}
