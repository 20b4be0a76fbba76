// The page of orvanta-remote web: the player's state from the bridge's
// WebSocket, its buttons and folder browser sent back as commands, and
// the audio played once "Listen here" is pressed: through an AudioWorklet
// where the browser gives one (a secure context), else scheduled from the
// page itself (scheduled_player.js); both from jitter.js's buffer.
'use strict';

const token = new URLSearchParams(location.search).get('token');
const query = token ? '?token=' + encodeURIComponent(token) : '';
const $ = (id) => document.getElementById(id);
const SampleRate = 44100;
// The audio frame's layout, as client/web/audio_frame.h draws it (a unit
// test holds these to it).
const Frame = Object.freeze({
  Kind: 1,
  KindOffset: 0,
  ShapeOffset: 1,
  SegmentOffset: 2,
  SequenceOffset: 4,
  PositionOffset: 8,
  ReservedOffset: 12,
  HeaderBytes: 16,
});
const KeptChecksums = 4000;

// What the page has seen, for whoever looks (the tests read it).
const seen = window.orvanta = {
  state: null, stats: null, audioOn: false,
  frames: 0, gaps: 0, lastSequence: -1,
  received: [],  // {sequence, position, fnv} as the player reported them
  fill: 0, underruns: 0, trimmedMs: 0, concealed: 0,
  path: null,     // 'worklet' or 'scheduled', once audio has started
  notice: '',     // why audio cannot play, when it cannot
};

let ws = null;
let ctx = null;
let player = null;
let statusAt = 0;
let shownFolder = '';
let shownPlaylist = '';

function send(message) {
  if (ws && ws.readyState === WebSocket.OPEN) ws.send(JSON.stringify(message));
}

function connect() {
  const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
  ws = new WebSocket(scheme + '//' + location.host + '/ws' + query);
  ws.binaryType = 'arraybuffer';
  ws.onopen = () => {
    if (seen.audioOn) send({ audio: true });
    if (seen.notice === Notices.lost) showNotice('');
    showConnection();
  };
  ws.onclose = () => {
    if (seen.audioOn) showNotice(Notices.lost);
    showConnection();
    setTimeout(connect, 1000);
  };
  ws.onmessage = (e) => (typeof e.data === 'string' ? onText(e.data) : onAudio(e.data));
}

function onText(text) {
  let m;
  try { m = JSON.parse(text); } catch (_) { return; }
  if (m.type === 'state') {
    seen.state = m;
    statusAt = performance.now();
    showState();
  } else if (m.type === 'stats') {
    seen.stats = m;
    showLine();
  }
  showConnection();
}

function onAudio(buffer) {
  if (buffer.byteLength <= Frame.HeaderBytes) return;
  const head = new DataView(buffer, 0, Frame.HeaderBytes);
  if (head.getUint8(Frame.KindOffset) !== Frame.Kind) return;
  const sequence = head.getUint32(Frame.SequenceOffset, true);
  const position = head.getUint32(Frame.PositionOffset, true);
  if (seen.lastSequence >= 0 && sequence !== seen.lastSequence + 1) {
    seen.gaps += Math.max(0, sequence - seen.lastSequence - 1);
  }
  seen.lastSequence = sequence;
  seen.frames++;
  if (!player || !seen.audioOn) return;
  player.push(sequence, position, new Int16Array(buffer, Frame.HeaderBytes));
}

function fromPlayer(m) {
  if (m.fnv !== undefined) {
    seen.received.push(m);
    if (seen.received.length > KeptChecksums) seen.received.splice(0, seen.received.length - KeptChecksums);
  } else {
    Object.assign(seen, { fill: m.fill, underruns: m.underruns, trimmedMs: m.trimmedMs,
      concealed: m.concealed });
    showLine();
  }
}

// The worklet's node behind the interface of a ScheduledPlayer.
async function workletPlayer() {
  await ctx.audioWorklet.addModule('jitter.js' + query);
  await ctx.audioWorklet.addModule('worklet.js' + query);
  const node = new AudioWorkletNode(ctx, 'orvanta-player', { outputChannelCount: [2] });
  node.port.onmessage = (e) => fromPlayer(e.data);
  node.connect(ctx.destination);
  return {
    push: (sequence, position, samples) =>
      node.port.postMessage({ sequence, position, samples }, [samples.buffer]),
    clear: () => node.port.postMessage({ clear: true }),
  };
}

function newContext() {
  const Context = window.AudioContext || window.webkitAudioContext;
  if (!Context) return null;
  try {
    return new Context({ sampleRate: SampleRate, latencyHint: 'playback' });
  } catch (_) {
    return new Context();  // a browser that takes no options
  }
}

// A context the browser leaves suspended this long after a press will not start.
function resumed(within) {
  return Promise.race([ctx.resume().then(() => ctx.state === 'running', () => false),
    new Promise((done) => setTimeout(() => done(ctx.state === 'running'), within))]);
}

async function startAudio() {
  if (!player) {
    ctx = ctx || newContext();
    if (!ctx) return showNotice(Notices.noApi);
    // Resumed within the press, before anything is awaited: a phone's
    // browser starts audio only then.
    ctx.resume().catch(() => {});
    // The worklet plays the blocks at the context's rate, so only at theirs;
    // the scheduled path's buffers are resampled by the browser. A worklet
    // that fails to load leaves the scheduled path.
    if (ctx.audioWorklet && ctx.sampleRate === SampleRate) {
      player = await workletPlayer().catch(() => null);
      seen.path = player ? 'worklet' : null;
    }
    if (!player) {
      player = new ScheduledPlayer(ctx, fromPlayer);
      seen.path = 'scheduled';
    }
  }
  if (!(await resumed(3000))) return showNotice(Notices.suspended);
  if (seen.notice !== Notices.lost) showNotice('');
  seen.audioOn = true;
  seen.lastSequence = -1;
  send({ audio: true });
  showListen();
}

function stopAudio() {
  seen.audioOn = false;
  send({ audio: false });
  if (player) player.clear();
  if (ctx) ctx.suspend();
  if (seen.notice === Notices.lost) showNotice('');
  showListen();
}

const Notices = {
  noApi: 'This browser has no Web Audio, so the page cannot play here; the buttons still work.',
  suspended: 'The browser keeps audio paused: press Listen here again to start it.',
  lost: 'The connection to the bridge is lost: audio stops until it comes back.',
  failed: 'Audio could not start in this browser: ',
};

function showNotice(text) {
  seen.notice = text;
  $('notice').textContent = text;
  $('notice').hidden = !text;
}

function time(ms) {
  if (typeof ms !== 'number' || ms < 0) return '–';
  const s = Math.floor(ms / 1000);
  return Math.floor(s / 60) + ':' + String(s % 60).padStart(2, '0');
}

function showConnection() {
  const c = $('connection');
  const open = ws && ws.readyState === WebSocket.OPEN;
  const heard = seen.state && seen.state.heard;
  c.textContent = !open ? 'no connection to the bridge' : heard ? 'connected to ' + seen.state.plugin
    : 'the plugin does not answer';
  c.className = open && heard ? '' : 'off';
}

function showListen() {
  const b = $('listen');
  b.textContent = seen.audioOn ? 'Mute' : 'Listen here';
  b.setAttribute('aria-pressed', String(seen.audioOn));
  showMediaSession(seen.audioOn, seen.state && seen.state.status, (press) => send({ press }));
}

function showLine() {
  const s = seen.stats;
  const parts = [];
  parts.push(seen.audioOn ? 'buffer ' + Math.round(seen.fill * 1000 / SampleRate) + ' ms' : 'buffer —');
  if (seen.audioOn && seen.concealed) parts.push('filled in ' + seen.concealed);
  if (s && s.stream) parts.push('lost ' + (s.stream.lost || 0), 'late ' + (s.stream.late || 0));
  if (seen.gaps) parts.push('missed here ' + seen.gaps);
  if (seen.underruns) parts.push('ran dry ' + seen.underruns);
  if (s) parts.push(s.listeners + (s.listeners === 1 ? ' page' : ' pages'));
  $('line').textContent = parts.join(' · ');
}

function showPosition() {
  const st = seen.state && seen.state.status;
  if (!st) return;
  let pos = st.positionMs;
  if (st.playing && pos >= 0) pos += performance.now() - statusAt;
  if (st.lengthMs > 0) pos = Math.min(pos, st.lengthMs);
  $('time').textContent = time(pos) + ' / ' + time(st.lengthMs);
  const fraction = st.lengthMs > 0 && pos >= 0 ? pos / st.lengthMs : 0;
  $('fill').style.width = (100 * fraction).toFixed(2) + '%';
  $('bar').setAttribute('aria-valuenow', String(Math.round(100 * fraction)));
}

function item(text, className) {
  const li = document.createElement('li');
  if (className) li.className = className;
  if (text !== undefined) li.textContent = text;
  return li;
}

const StateMarks = { playing: '▶ playing', paused: '❚❚ paused', stopped: '■ stopped' };

function showState() {
  const st = seen.state.status;
  const state = st && StateMarks[st.state] ? st.state : 'stopped';
  $('state').textContent = StateMarks[state];
  $('state').className = state;
  $('title').textContent = st ? st.title || '(no title)' : '—';
  showMediaSession(seen.audioOn, seen.state && seen.state.status, (press) => send({ press }));
  showPosition();
  const playlist = JSON.stringify(st ? [st.playlist, st.count, state] : null);
  if (playlist !== shownPlaylist) {
    shownPlaylist = playlist;
    const ol = $('entries');
    ol.replaceChildren();
    // A folder played that holds nothing playable leaves the playlist empty: say so.
    $('count').textContent = !st ? '' : st.count > 0 ? '(' + st.count + (st.count === 1 ? ' file)' : ' files)') : '(empty)';
    if (st && st.count <= 0) ol.append(item('The playlist is empty.', 'empty'));
    for (const e of st ? st.playlist : []) {
      // The current entry is marked playing or paused only while it is.
      const li = item(undefined, e.current ? 'current ' + state : '');
      const n = document.createElement('span');
      n.className = 'n';
      n.textContent = e.index + 1 + '.';
      li.append(n, document.createTextNode(e.title));
      ol.append(li);
    }
  }
  const folder = JSON.stringify(seen.state.folder);
  if (folder !== shownFolder) {
    shownFolder = folder;
    showFolder(seen.state.folder);
  }
}

function showFolder(f) {
  const ul = $('names');
  ul.replaceChildren();
  $('back').disabled = !(f && f.belowRoot);
  if (!f) { $('folder-info').textContent = 'no folder yet'; return; }
  const folders = f.count - (f.belowRoot ? 1 : 0);  // the way up is no folder
  $('folder-info').textContent = f.count === 0 ? 'no folders to browse'
    : !f.complete ? 'reading… ' + f.known + ' of ' + f.count
    : folders === 0 ? 'no folders below this one' : folders + (folders === 1 ? ' folder' : ' folders');
  for (const e of f.entries) {
    if (f.belowRoot && e.index === 0) continue;  // the way up: the Back button
    const li = item();
    const name = document.createElement('span');
    name.className = 'name';
    name.textContent = e.name;
    name.title = 'Open ' + e.name;
    name.onclick = () => send({ enter: e.index });
    const play = document.createElement('button');
    play.textContent = 'Play';
    play.title = 'Play every file below ' + e.name;
    play.onclick = () => send({ play: e.index });
    li.append(name, play);
    ul.append(li);
  }
}

for (const b of document.querySelectorAll('[data-press]')) {
  b.onclick = () => send({ press: b.dataset.press });
}
$('back').onclick = () => send({ back: true });
$('listen').onclick = () => (seen.audioOn ? stopAudio() : startAudio().catch((e) => {
  showNotice(Notices.failed + e.message);
}));
setInterval(showPosition, 250);
connect();
