// Dialog overlays are shown and hidden only through the class `hidden`.

export function openModal(overlay) {
  overlay.classList.remove('hidden');
}

export function closeModal(overlay) {
  overlay.classList.add('hidden');
}
