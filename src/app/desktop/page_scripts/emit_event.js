// Body of a function called with the strings `name` and `payload` (JSON text): hands one event to the
// front end's listener. The arguments are passed by the web view, never spliced into this source.
// Returns false when the page has no listener (not loaded yet, or not the front end).
if (window.__ovraShell && typeof window.__ovraShell.emit === 'function') {
  window.__ovraShell.emit(name, payload);
  return true;
}
return false;
