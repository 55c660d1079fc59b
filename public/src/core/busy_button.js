// A long-running action disables its own button and shows a progress word
// until its work ends, however it ends.
export async function whileBusy(button, progressWord, work) {
  const text = button.textContent;
  button.disabled = true;
  button.textContent = progressWord;
  try {
    return await work();
  } finally {
    button.disabled = false;
    button.textContent = text;
  }
}
