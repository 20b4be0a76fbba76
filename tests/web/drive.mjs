// Headless Chromium for the web tests, driven by the Python test over
// standard input and output: one JSON request a line, one JSON answer a
// line. Requests: {"op":"open","page":P,"url":U}, {"op":"click","page":P,
// "selector":S}, {"op":"eval","page":P,"expr":E} (answers its value),
// {"op":"wait","page":P,"expr":E,"timeout":MS} (until E is truthy),
// {"op":"freeze","page":P} (its script paused), {"op":"thaw","page":P} (it goes
// on), {"op":"shot","page":P,"path":F,"full":B}, {"op":"close","page":P},
// {"op":"quit"}. An open may give "viewport":{width,height}; every page
// keeps the Media Session action handlers its script sets in
// window.__mediaHandlers, so a test can press them as a lock screen would;
// "withoutAudio":true opens it in a browser without Web Audio.
// Answers {"ok":true,"value":...} or {"ok":false,"error":"..."}.
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';

const browser = await chromium.launch({
  executablePath: process.env.ORV_CHROMIUM || '/usr/bin/chromium',
  headless: true,
  // Root needs --no-sandbox; audio may start without a click in a test.
  args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required'],
  // Heard: the tests record what the page plays from a sound server of their own.
  ignoreDefaultArgs: ['--mute-audio'],
});
// The https tests' certificate is one the test made: taken as a user who
// trusts it would take it.
const context = await browser.newContext({ viewport: { width: 1000, height: 440 },
  ignoreHTTPSErrors: true });
const pages = new Map();
const logs = new Map();
const debuggers = new Map();

// Runs in every page before its own script.
function keepMediaHandlers() {
  const session = navigator.mediaSession;
  if (!session) return;
  window.__mediaHandlers = {};
  const set = session.setActionHandler.bind(session);
  session.setActionHandler = (action, handler) => {
    if (handler) window.__mediaHandlers[action] = handler;
    else delete window.__mediaHandlers[action];
    set(action, handler);
  };
}
await context.addInitScript(keepMediaHandlers);

async function handle(r) {
  const page = pages.get(r.page);
  switch (r.op) {
    case 'open': {
      const p = await context.newPage();
      const log = [];
      p.on('console', (m) => log.push(m.type() + ': ' + m.text()));
      p.on('pageerror', (e) => log.push('error: ' + e.message));
      pages.set(r.page, p);
      logs.set(r.page, log);
      if (r.viewport) await p.setViewportSize(r.viewport);
      // A browser without Web Audio, as some still are.
      if (r.withoutAudio) {
        await p.addInitScript(() => { delete window.AudioContext; delete window.webkitAudioContext; });
      }
      const response = await p.goto(r.url);
      return response ? response.status() : null;
    }
    case 'click': await page.click(r.selector, { timeout: r.timeout || 5000 }); return null;
    case 'eval': return await page.evaluate(r.expr);
    case 'wait': {
      // Polled with evaluate: waitForFunction evaluates a string in the
      // page, which the page's Content-Security-Policy forbids.
      const end = Date.now() + (r.timeout || 10000);
      for (;;) {
        const v = await page.evaluate(r.expr);
        if (v) return v;
        if (Date.now() >= end) throw new Error('timed out waiting for ' + r.expr);
        await new Promise((done) => setTimeout(done, 100));
      }
    }
    case 'freeze': {
      // The page's script stops where it is (the debugger's pause): it
      // reads nothing more from its WebSocket.
      const cdp = await page.context().newCDPSession(page);
      await cdp.send('Debugger.enable');
      await cdp.send('Debugger.pause');
      debuggers.set(r.page, cdp);
      return null;
    }
    case 'thaw': {
      const cdp = debuggers.get(r.page);
      await cdp.send('Debugger.resume');
      await cdp.send('Debugger.disable');
      return null;
    }
    case 'shot': await page.screenshot({ path: r.path, fullPage: r.full !== false }); return null;
    case 'log': return logs.get(r.page) || [];
    case 'close': await page.close(); pages.delete(r.page); return null;
    case 'quit': await browser.close(); process.exit(0);
    default: throw new Error('unknown op ' + r.op);
  }
}

const lines = createInterface({ input: process.stdin });
for await (const line of lines) {
  let answer;
  try {
    answer = { ok: true, value: await handle(JSON.parse(line)) };
  } catch (e) {
    answer = { ok: false, error: String(e && e.message ? e.message : e) };
  }
  process.stdout.write(JSON.stringify(answer === undefined ? null : answer) + '\n');
}
await browser.close();
