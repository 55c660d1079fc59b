// Shows the desktop window's save outcomes as toasts.
import { showToast } from '../core/toast.js';
import { FILE_SAVED_EVENT, FILE_SAVE_FAILED_EVENT, fileSavedText, fileSaveFailedText } from './desktop_save_texts.js';

export function installSaveNotices() {
  window.addEventListener(FILE_SAVED_EVENT, (event) => showToast(fileSavedText(event.detail)));
  window.addEventListener(FILE_SAVE_FAILED_EVENT, (event) => showToast(fileSaveFailedText(event.detail), 'error'));
}
