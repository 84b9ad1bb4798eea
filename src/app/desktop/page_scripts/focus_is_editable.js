// Body of a function without arguments: true when the page's focus is in a field where text can be
// typed, followed into shadow roots.
let el = document.activeElement;
while (el && el.shadowRoot && el.shadowRoot.activeElement) el = el.shadowRoot.activeElement;
if (!el) return false;
if (el.isContentEditable) return true;
const tag = el.tagName;
if (tag === 'TEXTAREA') return !el.readOnly && !el.disabled;
if (tag !== 'INPUT') return false;
const type = (el.getAttribute('type') || 'text').toLowerCase();
return ['text', 'search', 'url', 'tel', 'email', 'password', 'number'].includes(type) && !el.readOnly && !el.disabled;
