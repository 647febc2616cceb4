// picdump's HTML pages in real browsers: Debian's chromium and firefox-esr,
// headless, driven by puppeteer-core. Every request the page makes is
// intercepted: the page itself is answered from picdump's output, anything
// else is refused and fails the test. For each GIF file given: the page
// loads without a console error, shows one row per image (as many as
// `picdump --frames` lists), every picture decodes, and the player steps
// through every frame and plays; with scripts off (in Chromium), the first
// file's page still shows every row, and no player.
//
//   node page_test.mjs PICDUMP FILE.gif...
//
// Exits 77 (skipped, with the reason on standard output) when the driver or
// both browsers are missing; scripts/test.sh installs them.
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';

const [picdump, ...files] = process.argv.slice(2);
if (!picdump || files.length === 0) {
  console.error('usage: node page_test.mjs PICDUMP FILE.gif...');
  process.exit(2);
}

let puppeteer;
try {
  puppeteer = (await import('puppeteer-core')).default;
} catch {
  console.log('SKIPPED: puppeteer-core is not installed (scripts/test.sh installs it in tests/browser)');
  process.exit(77);
}

const browsers = [
  // Firefox's WebDriver BiDi cannot turn scripts off for a page: the page
  // without scripts is read in Chromium.
  { name: 'chromium', path: '/usr/bin/chromium', scriptsOff: true, options: { browser: 'chrome', args: ['--no-sandbox'] } },
  { name: 'firefox', path: '/usr/bin/firefox-esr', scriptsOff: false, options: { browser: 'firefox' } },
].filter((b) => {
  if (existsSync(b.path)) return true;
  console.log(`SKIPPED in ${b.name}: ${b.path} is not installed (scripts/test.sh installs it)`);
  return false;
});
if (browsers.length === 0) process.exit(77);

const pageUrl = 'http://picdump.invalid/page.html';
let failures = 0;
const fail = (text) => {
  console.log(`FAIL: ${text}`);
  failures += 1;
};

async function checkPage(browser, where, html, expectedImages, scripts = true) {
  const page = await browser.newPage();
  if (!scripts) await page.setJavaScriptEnabled(false);
  const fetched = [];
  const errors = [];
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(message.text());
  });
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.setRequestInterception(true);
  page.on('request', (request) => {
    const url = request.url();
    if (url === pageUrl) {
      request.respond({ status: 200, contentType: 'text/html; charset=utf-8', body: html });
    } else if (url.startsWith('data:')) {
      request.continue();  // the page's own pictures, inline
    } else {
      fetched.push(url);
      request.abort();
    }
  });
  await page.goto(pageUrl, { waitUntil: 'load' });

  const facts = await page.evaluate(() => {
    const pictures = [...document.querySelectorAll('img.composed, img.alone')];
    return {
      rows: document.querySelectorAll('article.image').length,
      composed: document.querySelectorAll('img.composed').length,
      broken: pictures.filter((img) => !img.complete || img.naturalWidth === 0).length,
      playerShown: !document.querySelector('.player').hidden,
    };
  });
  if (facts.rows !== expectedImages) fail(`${where}: ${facts.rows} rows for ${expectedImages} images`);
  if (facts.broken > 0) fail(`${where}: ${facts.broken} pictures do not decode`);
  if (!scripts) {
    // Without scripts everything but the player reads: it stays hidden.
    if (facts.playerShown) fail(`${where}: the player shows without scripts`);
    if (fetched.length > 0) fail(`${where}: the page fetched ${fetched.join(', ')}`);
    if (errors.length > 0) fail(`${where}: console errors: ${errors.join(' | ')}`);
    await page.close();
    return;
  }
  if (facts.composed > 0 && !facts.playerShown) fail(`${where}: the player stays hidden`);

  // Step through every frame with the player's own buttons, and back.
  if (facts.composed > 0) {
    const shownFrame = () =>
      page.evaluate(() => {
        const player = document.querySelector('.player');
        const shown = player.querySelector('img.shown');
        const frames = [...document.querySelectorAll('img.composed')];
        return { index: frames.findIndex((f) => f.src === shown.src), slider: Number(player.querySelector('input').value) };
      });
    let at = await shownFrame();
    if (at.index !== 0) fail(`${where}: the player starts on frame ${at.index + 1}`);
    for (let n = 1; n <= facts.composed; n += 1) {
      await page.click('.player [data-act=next]');
      at = await shownFrame();
      const want = n % facts.composed;
      if (at.index !== want || at.slider !== want + 1) {
        fail(`${where}: step ${n} shows frame ${at.index + 1} (slider ${at.slider}), not ${want + 1}`);
        break;
      }
    }
    await page.click('.player [data-act=back]');
    at = await shownFrame();
    if (at.index !== facts.composed - 1) fail(`${where}: a step back from the first frame shows ${at.index + 1}`);
    // Play at four times the speed: the frames move on by themselves
    // (within the first frame's delay and a margin), then pause stops them.
    if (facts.composed > 1) {
      await page.select('.player select', '4');
      await page.click('.player [data-act=play]');
      const moved = await page
        .waitForFunction(
          (last) => {
            const shown = document.querySelector('.player img.shown');
            return shown.src !== document.querySelectorAll('img.composed')[last].src;
          },
          { timeout: 10000 },
          facts.composed - 1,
        )
        .then(() => true, () => false);
      await page.click('.player [data-act=play]');
      const label = await page.$eval('.player [data-act=play]', (b) => b.textContent);
      if (!moved) fail(`${where}: playing did not move on`);
      if (label !== 'Play') fail(`${where}: the play button says ${label} after a pause`);
    }
  }
  if (fetched.length > 0) fail(`${where}: the page fetched ${fetched.join(', ')}`);
  if (errors.length > 0) fail(`${where}: console errors: ${errors.join(' | ')}`);
  await page.close();
}

for (const b of browsers) {
  const browser = await puppeteer.launch({ ...b.options, executablePath: b.path, headless: true });
  try {
    for (const file of files) {
      const html = execFileSync(picdump, ['--html', file], { maxBuffer: 1 << 30 }).toString('utf8');
      const table = execFileSync(picdump, ['--frames', file]).toString('utf8');
      const images = table.split('\n').filter((line) => /^\s*\d/.test(line)).length;
      await checkPage(browser, `${b.name}, ${file}`, html, images);
      if (b.scriptsOff && file === files[0]) await checkPage(browser, `${b.name}, ${file}, scripts off`, html, images, false);
      console.log(`${b.name}: ${file}: ${images} images checked`);
    }
  } finally {
    await browser.close();
  }
}
process.exit(failures > 0 ? 1 : 0);
