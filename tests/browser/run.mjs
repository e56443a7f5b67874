// Headless Chromium offers to our answerer on loopback; passes when video frames decode, audio
// packets arrive and every data channel echoes both ways.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
const answererPath = process.argv[2];
const page_html = readFileSync(join(here, 'page.html'));
const server = createServer((req, res) => { res.writeHead(200, { 'content-type': 'text/html' }); res.end(page_html); });
await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
const url = `http://127.0.0.1:${server.address().port}/`;

const profile = mkdtempSync(join(tmpdir(), 'quillmarsh-chromium-'));
const answerer = spawn(answererPath, [], { stdio: ['pipe', 'pipe', 'inherit'] });
const echoedAtHost = new Set();
let context;
let passed = false;
try {
  context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync', '--disable-features=WebRtcHideLocalIpsWithMdns'],
  });
  const page = context.pages()[0] ?? await context.newPage();
  await page.exposeFunction('sendToHost', (line) => { answerer.stdin.write(line + '\n'); });
  await page.goto(url);
  createInterface({ input: answerer.stdout }).on('line', (line) => {
    if (line.startsWith('echoed ')) echoedAtHost.add(line.slice(7));
    else if (line.startsWith('answer ') || line.startsWith('candidate ') || line.startsWith('error ')) {
      page.evaluate((l) => window.fromHost(l), line).catch(() => {});
    } else if (line.startsWith('log ')) console.log('answerer:', Buffer.from(line.slice(4), 'base64').toString());
    else console.log('answerer:', line);
  });
  await page.evaluate(() => window.start());

  let firstFrames = null;
  const deadline = Date.now() + 45000;
  let last;
  while (Date.now() < deadline) {
    last = await page.evaluate(() => window.progress());
    if (last.errors.length) throw new Error('page errors: ' + last.errors.join('; '));
    if (firstFrames === null && last.framesDecoded > 0) firstFrames = last.framesDecoded;
    const framesRising = firstFrames !== null && last.framesDecoded >= firstFrames + 10;
    if (framesRising && last.audioPackets > 20 && last.echoes.length === 4 && echoedAtHost.size === 4) {
      passed = true;
      break;
    }
    await new Promise((ok) => setTimeout(ok, 250));
  }
  console.log('progress:', JSON.stringify({ ...last, echoedAtHost: [...echoedAtHost] }));
} catch (e) {
  console.error(e);
} finally {
  answerer.stdin.end('quit\n');
  if (context) await context.close();
  server.close();
  rmSync(profile, { recursive: true, force: true });
}
console.log(passed ? 'browser test passed' : 'browser test FAILED');
process.exit(passed ? 0 : 1);
