// Opens each URL read from standard input in a new page of one headless Chromium and writes what
// the pages report (through window.quillmarshReport), one JSON object per line on standard output.
// A line "screenshot <page id> <file>" saves that page's picture as PNG and reports
// {"type":"screenshot","page":id,"path":file}. "click <page id> <selector>" clicks the element as a
// user's mouse does and reports {"type":"clicked"}; "press <page id> <key>" types a key; "post <page
// id> <JSON>" hands the page a window message; "select <page id> <selector> <option text>" picks an
// option as a user does; "eval <page id> <expression>" reports {"type":"evaluated","value":<its JSON>}. A URL with bridge=1 gets a stand-in for the session
// window's bridge, whose texts come as {"type":"bridge","n":<count>,"text":...}.
// Usage: node driver.mjs <node_modules folder> <chromium> <fresh user data folder> [chromium arguments...]
import { createRequire } from 'node:module';
import path from 'node:path';
import readline from 'node:readline';

const [modules, chromiumPath, userDataDir, ...extraArgs] = process.argv.slice(2);
const verbose = process.env.QUILLMARSH_BROWSER_VERBOSE === '1';
const out = (report) => process.stdout.write(JSON.stringify(report) + '\n');

// The package lives in the build tree, not beside this script.
const require = createRequire(path.join(modules, 'driver.cjs'));
const { chromium } = require('playwright-core');

let context;
try {
  context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: chromiumPath,
    headless: true,
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--disable-features=WebRtcHideLocalIpsWithMdns',
      '--autoplay-policy=no-user-gesture-required', ...extraArgs,
    ],
  });
  await context.exposeBinding('quillmarshReport', (_source, report) => out(report));
} catch (error) {
  out({ type: 'fatal', message: String(error) });
  process.exit(1);
}
out({ type: 'ready' });

let unused = context.pages()[0];
const opening = [];
const pages = new Map();  // id -> page

async function open(url) {
  const id = new URL(url).searchParams.get('id') ?? url;
  const page = unused ?? (await context.newPage());
  unused = undefined;
  pages.set(id, page);
  page.on('pageerror', (error) => out({ type: 'pageerror', page: id, message: String(error) }));
  if (new URL(url).searchParams.get('bridge') === '1') {
    await page.addInitScript((pageId) => {
      let n = 0;
      const postMessage = (text) => window.quillmarshReport({ type: 'bridge', page: pageId, n: ++n, text });
      window.webkit = { messageHandlers: { quillmarsh: { postMessage } } };
    }, id);
  }
  page.on('console', (message) => {
    if (verbose || message.type() === 'error') process.stderr.write(`[${id}] ${message.type()}: ${message.text()}\n`);
  });
  try {
    await page.goto(url);
  } catch (error) {
    out({ type: 'pageerror', page: id, message: String(error) });
  }
}

async function screenshot(id, file) {
  try {
    const page = pages.get(id);
    if (!page) throw new Error(`no page ${id}`);
    await page.screenshot({ path: file });
    out({ type: 'screenshot', page: id, path: file });
  } catch (error) {
    out({ type: 'pageerror', page: id, message: `screenshot: ${error}` });
  }
}

async function act(command, id, argument) {
  try {
    const page = pages.get(id);
    if (!page) throw new Error(`no page ${id}`);
    if (command === 'click') await page.click(argument, { timeout: 5000 });
    else if (command === 'press') await page.keyboard.press(argument);
    else if (command === 'select') {
      const at = argument.indexOf(' ');
      await page.selectOption(argument.slice(0, at), { label: argument.slice(at + 1) }, { timeout: 5000 });
    } else if (command === 'eval') {
      out({ type: 'evaluated', page: id, argument, value: await page.evaluate(argument) });
      return;
    } else await page.evaluate((m) => window.postMessage(m, '*'), JSON.parse(argument));
    const done = { click: 'clicked', press: 'pressed', select: 'selected' }[command] ?? 'posted';
    out({ type: done, page: id, argument });
  } catch (error) {
    out({ type: 'pageerror', page: id, message: `${command}: ${error}` });
  }
}

// One page's commands run in their order.
let acting = Promise.resolve();
const lines = readline.createInterface({ input: process.stdin });
lines.on('line', (line) => {
  const [command, id, ...rest] = line.trim().split(' ');
  if (command === 'screenshot') opening.push(screenshot(id, rest.join(' ')));
  else if (['click', 'press', 'post', 'select', 'eval'].includes(command)) opening.push((acting = acting.then(() => act(command, id, rest.join(' ')))));
  else if (line.trim()) opening.push(open(line.trim()));
});
lines.on('close', async () => {
  await Promise.allSettled(opening);
  await context.close();
  process.exit(0);
});
