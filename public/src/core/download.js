// Offers a blob as a file download through a temporary link.
export function downloadBlob(blob, fileName) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = fileName;
  link.click();
  URL.revokeObjectURL(link.href);
}

// Offers a text as a file download.
export function downloadText(text, type, fileName) {
  downloadBlob(new Blob([text], { type }), fileName);
}
