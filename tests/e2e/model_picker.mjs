// Picks a model in a row's picker; like a user, it opens the picker first.
// Statistics arriving redraw the table, which may replace the picker between
// opening and choosing: then it opens the new one.
export async function pickModel(rowLocator, model) {
  const select = rowLocator.locator('select.model-select');
  for (let attempt = 1; ; attempt++) {
    await select.focus();
    try {
      await select.selectOption(model, { timeout: 2000 });
      return;
    } catch (error) {
      if (attempt === 5) throw error;
    }
  }
}
