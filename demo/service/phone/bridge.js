// The page's side of the bridge to the desktop program. Requests travel as invoke XML through
// window.vxExternal.call, which the program gives every page it trusts and which answers with a
// promise of the reply text; the program's calls into the page arrive at the functions the page
// registers with Bridge.on. Outside the program (a plain browser) requests answer null.
'use strict';

const Bridge = (() => {
  const entities = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&apos;' };
  const escape = (text) => String(text).replace(/[&<>"']/g, (c) => entities[c]);

  function argument(value) {
    if (value === null || value === undefined) return '<null/>';
    if (typeof value === 'boolean') return value ? '<true/>' : '<false/>';
    if (typeof value === 'number') return `<number>${value}</number>`;
    return `<string>${escape(value)}</string>`;
  }

  function request(name, args) {
    return `<invoke name="${escape(name)}" returntype="xml"><arguments>${args.map(argument).join('')}</arguments></invoke>`;
  }

  // A reply: <Number>, <string>, <true/>, or an <array> of <property> elements.
  function value(element) {
    switch (element.tagName) {
      case 'string': return element.textContent;
      case 'number': case 'Number': return Number(element.textContent);
      case 'true': return true;
      case 'false': return false;
      case 'array': return [...element.children].map((property) =>
        property.firstElementChild ? value(property.firstElementChild) : null);
      default: return null;
    }
  }

  async function call(name, ...args) {
    if (!window.vxExternal) return null;
    const reply = await window.vxExternal.call(request(name, args));
    if (!reply) return null;
    const document = new DOMParser().parseFromString(reply, 'application/xml');
    return document.querySelector('parsererror') ? null : value(document.documentElement);
  }

  function on(name, handler) {
    if (window.vxExternal) window.vxExternal.addCallback(name, handler);
  }

  return { call, on, available: () => Boolean(window.vxExternal) };
})();
