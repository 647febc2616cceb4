// The README's picture of picdump's page: the top of the page for
// examples/bounce.gif, as headless Chromium shows it, with the player moved
// on to the fifth image.
//
//   node tests/browser/screenshot.mjs PICDUMP docs/picdump-page.png
import { execFileSync } from 'node:child_process';
import puppeteer from 'puppeteer-core';

const [picdump, out] = process.argv.slice(2);
const html = execFileSync(picdump, ['--html', 'examples/bounce.gif']).toString('utf8');
const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'], headless: true });
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 720, height: 900 });
  await page.setContent(html, { waitUntil: 'load' });
  for (let n = 0; n < 4; n += 1) await page.click('.player [data-act=next]');
  await page.screenshot({ path: out, clip: { x: 0, y: 0, width: 720, height: 900 } });
} finally {
  await browser.close();
}
