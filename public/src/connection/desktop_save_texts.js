// What the page says when the desktop window has saved a file for it, or could
// not: the shell sends the path (and the reason) in a window event.
import { t } from '../core/i18n.js';

export const FILE_SAVED_EVENT = 'tokenwarden:file-saved';
export const FILE_SAVE_FAILED_EVENT = 'tokenwarden:file-save-failed';

export function fileSavedText(detail) {
  return t('💾 已保存到 ') + String(detail?.path ?? '');
}

export function fileSaveFailedText(detail) {
  const reason = detail?.error ? ` (${detail.error})` : '';
  return t('⚠ 文件未能保存：') + String(detail?.path ?? '') + reason;
}
