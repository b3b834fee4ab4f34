// The service's secondary pages: billing (a call list the user may export), a contact card and the
// directory search. Each runs in a window of its own that the program opens from the main page,
// and talks to the program through the same bridge (bridge.js).
'use strict';

const DIRECTORY = [
  { id: 'bob', name: 'Bob Smith', address: 'sip:bob@demo.test', company: 'Demo Ltd', phone: '+1 555 0102' },
  { id: 'alice', name: 'Alice Example', address: 'sip:alice@demo.test', company: 'Demo Ltd', phone: '+1 555 0101' },
  { id: 'carol', name: 'Carol Jones', address: 'sip:carol@demo.test', company: 'Example Inc', phone: '+1 555 0103' },
];
const CALLS = [
  { when: '2026-12-13 09:12', to: 'Bob Smith', seconds: 312, cost: '0.00' },
  { when: '2026-12-13 11:40', to: '+1 555 0199', seconds: 95, cost: '0.12' },
  { when: '2026-12-12 16:03', to: 'Carol Jones', seconds: 1220, cost: '0.00' },
];
// Exported data travels to the program in pieces of at most this many characters.
const EXPORT_PIECE = 4096;

const $ = (id) => document.getElementById(id);
const minutes = (seconds) => `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;

function cell(row, text) {
  const td = document.createElement('td');
  td.textContent = text;
  row.append(td);
}

function csvField(text) {
  const value = String(text);
  return /[",\n]/.test(value) ? `"${value.replace(/"/g, '""')}"` : value;
}

async function exportCalls() {
  const csv = ['When,To,Duration,Cost', ...CALLS.map((c) => [c.when, c.to, minutes(c.seconds), c.cost].map(csvField).join(','))].join('\n');
  const data = btoa(String.fromCharCode(...new TextEncoder().encode(csv)));
  for (let at = 0; at < data.length; at += EXPORT_PIECE) {
    await Bridge.call('transferExportedData', data.slice(at, at + EXPORT_PIECE));
  }
  await Bridge.call('saveExportedData', 'csv');
  $('status').textContent = 'Exported';
}

function showBilling() {
  for (const c of CALLS) {
    const row = document.createElement('tr');
    cell(row, c.when);
    cell(row, c.to);
    cell(row, minutes(c.seconds));
    cell(row, c.cost);
    $('calls').append(row);
  }
  $('export').addEventListener('click', exportCalls);
  $('close').addEventListener('click', () => Bridge.call('billingCloseBilling'));
}

// A card's window is named after the card, so the page asks the program which card it shows.
async function showCard() {
  const id = (await Bridge.call('thisMovieName')) || new URLSearchParams(location.search).get('id') || '';
  const person = DIRECTORY.find((p) => p.id === id);
  $('name').textContent = person ? person.name : 'Unknown contact';
  for (const key of ['address', 'company', 'phone']) $(key).textContent = person ? person[key] : '';
  $('close').addEventListener('click', () => Bridge.call('cardCloseCard', id));
}

function showSearch() {
  const render = () => {
    const words = $('query').value.trim().toLowerCase();
    const found = DIRECTORY.filter((p) => !words || `${p.name} ${p.address} ${p.company}`.toLowerCase().includes(words));
    $('results').replaceChildren(...found.map((p) => {
      const item = document.createElement('li');
      const name = document.createElement('strong');
      name.textContent = p.name;
      const address = document.createElement('span');
      address.className = 'muted';
      address.textContent = p.address;
      item.append(name, address);
      return item;
    }));
    $('count').textContent = `${found.length} found`;
  };
  $('query').addEventListener('input', render);
  $('close').addEventListener('click', () => Bridge.call('searchCloseSearch'));
  render();
}

// A press outside the controls drags the window; the program follows the pointer until release.
document.addEventListener('mousedown', (event) => {
  if (event.button === 0 && !event.target.closest('button, input, select, textarea, a')) Bridge.call('lButtonDown');
});
document.addEventListener('mouseup', () => Bridge.call('lButtonUp'));

Promise.resolve(({ billing: showBilling, card: showCard, search: showSearch })[document.body.dataset.page]())
  .then(() => Bridge.call('onComplete'));
