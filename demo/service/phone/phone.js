// The phone: one state object, one render function, and the handlers of the page's controls and
// of the program's calls into the page. Nothing is kept in storage: the credentials come from the
// program ("desktopCredentials") or from the user, and the account from the service's login.
'use strict';

const CallState = { IDLE: 0, OFFERING: 1, DIALTONE: 2, PROCEEDING: 3, RINGBACK: 4, CONNECTED: 5, DISCONNECTED: 6, DIALING: 7 };
const Registration = { NOT_REGISTERED: 0, REGISTERING: 1, REGISTERED: 2 };
const KEYS = [['1', ''], ['2', 'ABC'], ['3', 'DEF'], ['4', 'GHI'], ['5', 'JKL'], ['6', 'MNO'],
  ['7', 'PQRS'], ['8', 'TUV'], ['9', 'WXYZ'], ['*', ''], ['0', '+'], ['#', '']];
const REASONS = { 403: 'Not allowed', 404: 'Not found', 408: 'No answer', 480: 'No answer', 484: 'Not found',
  486: 'Busy', 487: 'Cancelled', 488: 'Not accepted', 503: 'Service unavailable', 600: 'Busy', 603: 'Declined' };
const ENDED_SHOWN_MS = 3000;
const RECENT_KEPT = 3;
// The window the program gives the page is asked for this size.
const PAGE_SIZE = { width: 320, height: 520 };
// The service's secondary windows: the directory search, billing and contact cards.
const SEARCH_SIZE = { width: 300, height: 420 };
const BILLING_SIZE = { width: 420, height: 300 };
const CARD_SIZE = { width: 260, height: 220 };

const state = {
  signedIn: false,
  loggingIn: false,
  loginStatus: '',
  account: null,          // { name, uri, user }
  registration: Registration.NOT_REGISTERED,
  registrationError: '',
  away: false,
  call: null,             // { state, name, address, incoming, connectedAt, held, muted, tones, ended }
  panel: null,            // during a call: 'keypad', 'transfer' or 'volume'
  settingsOpen: false,
  waiting: 0,
  recent: [],
  error: '',
  cardsOpened: 0,         // each further card cascades from the last
};

const $ = (id) => document.getElementById(id);
let endedTimer = 0;

// --- Rendering ---------------------------------------------------------------------------------

function registrationLook() {
  if (state.registration === Registration.REGISTERED) return ['registered', 'registered'];
  if (state.registration === Registration.REGISTERING) return ['registering', 'registering…'];
  return ['', state.registrationError ? 'not registered' : 'offline'];
}

function callStatus(call) {
  if (call.ended) return call.ended;
  if (call.state === CallState.OFFERING) return 'Incoming call';
  if (call.state === CallState.RINGBACK) return 'Ringing…';
  if (call.state === CallState.CONNECTED) return call.held ? 'On hold' : 'Connected';
  return 'Calling…';
}

function elapsed(since) {
  const seconds = Math.max(0, Math.floor((Date.now() - since) / 1000));
  const mm = String(Math.floor(seconds / 60)).padStart(2, '0');
  return `${mm}:${String(seconds % 60).padStart(2, '0')}`;
}

function renderHeader() {
  // Signed out, the login view shows the name; the bar is for the signed-in phone.
  document.querySelector('.bar').hidden = !state.signedIn;
  if (state.signedIn) {
    const [look, text] = registrationLook();
    $('registration-dot').className = `dot ${look}${state.away ? ' away' : ''}`;
    $('registration-dot').setAttribute('aria-label', text);
    $('registration-dot').title = state.registrationError || text;
    $('account-name').textContent = state.account.name || state.account.user;
    $('registration-text').textContent = `· ${text}${state.away ? ' · away' : ''}`;
  }
  $('mwi').hidden = !state.signedIn || state.waiting <= 0;
  $('mwi').textContent = `\u2709 ${state.waiting}`;
  $('mwi').setAttribute('aria-label', `${state.waiting} voice messages waiting`);
}

// Two letters for the caller's picture: the initials of a name, else the first of the address's user.
function initials(call) {
  const words = (call.name || '').split(/\s+/).filter((w) => /\p{L}/u.test(w[0] || ''));
  if (words.length) return words.slice(0, 2).map((w) => w[0].toUpperCase()).join('');
  const user = (call.address || '').replace(/^sips?:/, '').replace(/[@;].*$/, '');
  return (user[0] || '?').toUpperCase();
}

function renderCall(call) {
  const incoming = call.state === CallState.OFFERING && !call.ended;
  const connected = call.state === CallState.CONNECTED && !call.ended;
  $('call-status').textContent = callStatus(call) + (call.tones ? `  ${call.tones}` : '');
  $('avatar').textContent = initials(call);
  $('peer-name').textContent = call.name || call.address;
  $('peer-address').textContent = call.name && call.address !== call.name ? call.address : '';
  $('call-timer').textContent = call.connectedAt ? elapsed(call.connectedAt) : '';
  $('incoming-actions').hidden = !incoming;
  $('call-actions').hidden = !connected;
  $('hangup-button').hidden = incoming || Boolean(call.ended);
  for (const [button, on] of [['mute-button', call.muted], ['hold-button', call.held],
    ['keypad-button', state.panel === 'keypad'], ['transfer-button', state.panel === 'transfer'],
    ['volume-button', state.panel === 'volume']]) {
    $(button).setAttribute('aria-pressed', String(Boolean(on)));
  }
  $('mute-button').textContent = call.muted ? 'Unmute' : 'Mute';
  $('hold-button').textContent = call.held ? 'Resume' : 'Hold';
  $('call-keypad').hidden = !connected || state.panel !== 'keypad';
  $('transfer-form').hidden = !connected || state.panel !== 'transfer';
  $('volume-panel').hidden = !connected || state.panel !== 'volume';
}

function renderRecent() {
  const recent = $('recent');
  recent.hidden = state.recent.length === 0;
  recent.replaceChildren('Recent: ');
  state.recent.forEach((number, i) => {
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = number;
    button.addEventListener('click', () => { $('number').value = number; $('number').focus(); });
    recent.append(...(i ? [', ', button] : [button]));
  });
}

function render() {
  renderHeader();
  const inCall = state.signedIn && state.call !== null;
  $('login-view').hidden = state.signedIn;
  $('settings-view').hidden = !state.signedIn || !state.settingsOpen || inCall;
  $('idle-view').hidden = !state.signedIn || inCall || state.settingsOpen;
  $('call-view').hidden = !inCall;
  $('login-button').disabled = state.loggingIn;
  $('login-status').textContent = state.loggingIn ? 'Logging in…' : state.loginStatus;
  $('login-status').classList.toggle('failed', !state.loggingIn && Boolean(state.loginStatus));
  if (inCall) renderCall(state.call);
  renderRecent();
  $('error-line').hidden = !state.error;
  $('error-text').textContent = state.error;
}

// --- The service's login ---------------------------------------------------------------------

async function logIn(user, password) {
  if (state.loggingIn || state.signedIn) return;
  state.loggingIn = true;
  render();
  try {
    const response = await fetch('api/login', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ user, password }),
    });
    if (!response.ok) throw new Error(response.status === 401 ? 'Wrong user or password' : `The service answered ${response.status}`);
    const account = await response.json();
    state.account = { name: account.name, uri: account.uri, user: account.user };
    state.signedIn = true;
    state.loginStatus = '';
    state.registration = Registration.REGISTERING;
    $('login-password').value = '';
    await Bridge.call('onConnected');
    await Bridge.call('enableSIPClient', account.name, account.uri, account.user, account.password);
  } catch (failure) {
    state.loginStatus = failure.message || 'The service cannot be reached';
  } finally {
    state.loggingIn = false;
    render();
  }
}

async function logOut() {
  await Bridge.call('disableSIPClient');
  signedOut();
  await Bridge.call('logOut');
}

function signedOut() {
  Object.assign(state, { signedIn: false, account: null, call: null, panel: null, settingsOpen: false, waiting: 0,
    registration: Registration.NOT_REGISTERED, registrationError: '' });
  render();
}

// --- Calls -------------------------------------------------------------------------------------

function remember(number) {
  state.recent = [number, ...state.recent.filter((n) => n !== number)].slice(0, RECENT_KEPT);
}

// The digit map: a SIP address stays as it is; user@host gets the scheme; a phone number loses
// the spaces, dashes, dots and brackets people write it with; a number or a name alone is a user
// of the account's own domain.
function dialTarget(typed) {
  const text = typed.trim();
  if (/^sips?:/i.test(text)) return text;
  if (text.includes('@')) return `sip:${text}`;
  const user = /^[+\d\s().\-*#]+$/.test(text) ? text.replace(/[\s().\-]/g, '') : text;
  const domain = ((state.account && state.account.uri) || '').replace(/^sips?:/i, '').replace(/^[^@]*@/, '').replace(/[;?].*$/, '');
  return domain ? `sip:${encodeURIComponent(user).replace(/%2B/g, '+').replace(/%2A/g, '*')}@${domain}` : user;
}

function dial() {
  const number = $('number').value.trim();
  if (!number || state.call) { $('number').focus(); return; }
  state.call = { state: CallState.DIALING, name: '', address: number, incoming: false, tones: '' };
  state.panel = null;
  remember(number);
  $('number').value = '';
  render();
  Bridge.call('dial', dialTarget(number));
}

function callEnded(reason) {
  const call = state.call;
  if (!call) return;
  call.ended = REASONS[reason] || 'Call ended';
  call.connectedAt = 0;
  state.panel = null;
  clearTimeout(endedTimer);
  endedTimer = setTimeout(() => { state.call = null; render(); }, ENDED_SHOWN_MS);
}

function onCallStateChanged(callState, reason) {
  if (callState === CallState.DISCONNECTED) {
    callEnded(reason);
  } else if (callState === CallState.IDLE) {
    if (state.call && !state.call.ended) state.call = null;
  } else {
    if (!state.call || state.call.ended) {
      clearTimeout(endedTimer);
      state.call = { name: '', address: '', incoming: callState === CallState.OFFERING, tones: '' };
    }
    state.call.state = callState;
    if (callState === CallState.CONNECTED && !state.call.connectedAt) state.call.connectedAt = Date.now();
  }
  render();
}

function onIncomingCall(name, address) {
  clearTimeout(endedTimer);
  state.call = { state: CallState.OFFERING, name: name || '', address: address || '', incoming: true, tones: '' };
  state.settingsOpen = false;
  if (address) remember(address);
  render();
}

function toggle(panel) {
  state.panel = state.panel === panel ? null : panel;
  render();
  if (state.panel === 'transfer') $('transfer-number').focus();
}

function pressKey(key) {
  if (state.call && state.call.state === CallState.CONNECTED) {
    state.call.tones = (state.call.tones + key).slice(-12);
    render();
    Bridge.call('dtmf', key);
    return;
  }
  const field = $('number');
  field.value += key;
  field.focus();
}

// --- Settings ----------------------------------------------------------------------------------

function fill(select, names) {
  const chosen = select.value;
  select.replaceChildren(...(names || []).map((name, i) => new Option(name, String(i))));
  if ([...select.options].some((o) => o.value === chosen)) select.value = chosen;
  select.disabled = !names || names.length === 0;
}

async function openSettings() {
  state.settingsOpen = !state.settingsOpen;
  render();
  if (!state.settingsOpen) return;
  const [playback, recording, codecs, adapters] = await Promise.all([
    Bridge.call('getAudioPlaybackAdapters'), Bridge.call('getAudioRecordingAdapters'),
    Bridge.call('getCodecs'), Bridge.call('getNetworkAdapters')]);
  fill($('playback-device'), playback);
  fill($('recording-device'), recording);
  fill($('codec'), codecs);
  fill($('network-adapter'), adapters);
  $('settings-form').dataset.changed = '';
}

async function applySettings() {
  const changed = new Set($('settings-form').dataset.changed.split(' ').filter(Boolean));
  const number = (id) => Number($(id).value || 0);
  if (changed.has('playback-device') || changed.has('recording-device')) {
    await Bridge.call('setAudioAdapters', number('recording-device'), number('playback-device'));
  }
  if (['codec', 'network-adapter', 'noise-reduction', 'echo-cancellation', 'gain-control'].some((id) => changed.has(id))) {
    await Bridge.call('setSoundSetting', true, $('noise-reduction').checked, number('codec'), number('network-adapter'),
      $('echo-cancellation').checked ? 1 : 0, $('gain-control').checked ? 1 : 0);
  }
  state.settingsOpen = false;
  render();
}

// --- Wiring ------------------------------------------------------------------------------------

function buildKeypad(container) {
  for (const [key, letters] of KEYS) {
    const button = document.createElement('button');
    button.type = 'button';
    button.dataset.key = key;
    button.setAttribute('aria-label', key);
    const small = document.createElement('small');
    small.textContent = letters;
    button.append(key, small);
    button.addEventListener('click', () => pressKey(key));
    container.append(button);
  }
}

// The bar moves the window: a press outside its buttons starts a drag, which the program ends
// when the button is released anywhere.
function wireDragging() {
  document.querySelector('header.bar').addEventListener('mousedown', (event) => {
    if (event.button === 0 && !event.target.closest('button')) Bridge.call('lButtonDown');
  });
  document.addEventListener('mouseup', (event) => { if (event.button === 0) Bridge.call('lButtonUp'); });
}

function wireControls() {
  wireDragging();
  buildKeypad($('dial-keypad'));
  buildKeypad($('call-keypad'));
  $('login-form').addEventListener('submit', (event) => {
    event.preventDefault();
    logIn($('login-user').value.trim(), $('login-password').value);
  });
  $('number').addEventListener('keydown', (event) => { if (event.key === 'Enter') dial(); });
  $('backspace').addEventListener('click', () => { $('number').value = $('number').value.slice(0, -1); });
  $('call-button').addEventListener('click', dial);
  $('answer-button').addEventListener('click', () => Bridge.call('answer'));
  $('decline-button').addEventListener('click', () => Bridge.call('hangup'));
  $('hangup-button').addEventListener('click', () => Bridge.call('hangup'));
  $('mute-button').addEventListener('click', () => {
    state.call.muted = !state.call.muted;
    render();
    Bridge.call('getSipclientPage().Micro', !state.call.muted);
  });
  $('hold-button').addEventListener('click', () => {
    state.call.held = !state.call.held;
    render();
    Bridge.call('hold', state.call.held);
  });
  $('keypad-button').addEventListener('click', () => toggle('keypad'));
  $('transfer-button').addEventListener('click', () => toggle('transfer'));
  $('volume-button').addEventListener('click', () => toggle('volume'));
  $('transfer-form').addEventListener('submit', (event) => {
    event.preventDefault();
    const number = $('transfer-number').value.trim();
    if (number) Bridge.call('Transfer', number);
    $('transfer-number').value = '';
    state.panel = null;
    render();
  });
  $('speaker-level').addEventListener('change', (e) => Bridge.call('getSipclientPage().setSpeakersVolume', Number(e.target.value)));
  $('micro-level').addEventListener('change', (e) => Bridge.call('getSipclientPage().setMicroVolume', Number(e.target.value)));
  $('gear').addEventListener('click', openSettings);
  $('contacts-button').addEventListener('click', () => Bridge.call('openSearch', SEARCH_SIZE.width, SEARCH_SIZE.height));
  $('billing-button').addEventListener('click', () => Bridge.call('openBilling', BILLING_SIZE.width, BILLING_SIZE.height));
  $('my-card-button').addEventListener('click', () => {
    if (!state.account) return;
    Bridge.call('openCard', state.account.user, state.cardsOpened++ % 4, CARD_SIZE.width, CARD_SIZE.height);
  });
  $('settings-close').addEventListener('click', () => { state.settingsOpen = false; render(); });
  $('settings-form').addEventListener('change', (event) => {
    $('settings-form').dataset.changed += ` ${event.target.id}`;
  });
  $('settings-form').addEventListener('submit', (event) => { event.preventDefault(); applySettings(); });
  $('logout-button').addEventListener('click', logOut);
  $('error-close').addEventListener('click', () => { state.error = ''; render(); });
  setInterval(() => { if (state.call && state.call.connectedAt) render(); }, 1000);
}

function wireProgram() {
  Bridge.on('desktopCredentials', (user, password) => {
    if (user) $('login-user').value = user;
    if (password) $('login-password').value = password;
  });
  Bridge.on('desktopLogin', () => logIn($('login-user').value.trim(), $('login-password').value));
  Bridge.on('onRegistrationStateChanged', (registration) => {
    state.registration = registration;
    if (registration === Registration.REGISTERED) state.registrationError = '';
    render();
  });
  Bridge.on('onError', (code, details) => {
    state.registrationError = details ? `${details} (${code})` : `Error ${code}`;
    state.error = `Registration failed: ${state.registrationError}`;
    render();
  });
  Bridge.on('onIncomingCall', onIncomingCall);
  Bridge.on('onCallStateChanged', onCallStateChanged);
  Bridge.on('onMicroActivity', (level) => { $('micro-meter').value = level; });
  Bridge.on('onSpeakersActivity', (level) => { $('speaker-meter').value = level; });
  Bridge.on('onMicroVolume', (level) => { if (document.activeElement !== $('micro-level')) $('micro-level').value = level; });
  Bridge.on('onSpeakersVolume', (level) => { if (document.activeElement !== $('speaker-level')) $('speaker-level').value = level; });
  Bridge.on('onMessageWaiting', (count) => { state.waiting = count; render(); });
  Bridge.on('setAwayMode', (away) => { state.away = Boolean(away); render(); });
  Bridge.on('onClose', signedOut);
  // The window floats; the page keeps one layout whatever the mode.
  Bridge.on('onToolBarMode', () => {});
}

wireControls();
wireProgram();
render();
Bridge.call('changeBrowserSize', PAGE_SIZE.width, PAGE_SIZE.height);
Bridge.call('onReady');
