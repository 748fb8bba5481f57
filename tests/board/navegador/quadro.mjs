// Opens the supervisor's board in headless Chromium as a wall screen would, then
// watches one registration reach the page: the station's card, the day's totals and
// the chart. The test program that started it registers the animal between the two
// files this script waits on and writes, in the folder it is given:
//   pronto       written once the page shows the stations (JSON of what it shows)
//   registrado   read: {"estacao":…, "sequencia":…, "total":…}
//   resultado    written at the end: {"ms":…} or {"erro":…}
// Opened as /?token=…, the page must load whole from there: the address it shows at the
// end is in "endereco". The CSV link is clicked and the first line of what it downloads
// is in "csv". Given a fourth argument, the address of another site's page with a link
// #quadro to the board, a browser that never saw the board follows that link last
// ("pelaLigacao", ligacao.png).
// Screenshots: antes.png, depois.png and relatorio.png (print style) in the same folder,
// or falha.png of the page as it stood when something failed.
import { chromium } from 'playwright-core';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const [url, pasta, esperaEstacoes, portal] = process.argv.slice(2);
const fim = (dados, codigo) => {
  writeFileSync(join(pasta, 'resultado'), JSON.stringify(dados));
  process.exit(codigo);
};
const dorme = (ms) => new Promise((r) => setTimeout(r, ms));

const navegador = await chromium.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu'],
});
const erros = [];
// A page of its own browser context, whose script errors and failed loads are noted.
const abre = async () => {
  const p = await navegador.newPage({ viewport: { width: 1920, height: 1080 } });
  p.on('pageerror', (e) => erros.push(String(e)));
  p.on('console', (m) => { if (m.type() === 'error') erros.push(m.text() + ' ' + m.location().url); });
  return p;
};
const nomes = esperaEstacoes.split(',');
const mostraEstacoes = (p) => p.waitForFunction((n) => n.every((x) => [...document.querySelectorAll('.cartao .nome')]
  .some((c) => c.textContent === x)), nomes, { timeout: 20000 });
let pagina;
try {
  pagina = await abre();
  await pagina.goto(url);
  await mostraEstacoes(pagina);
  const estado = () => pagina.evaluate(() => ({
    total: Number(document.getElementById('total').textContent),
    barras: [...document.querySelectorAll('#ritmo rect')].reduce((s, r) => s + Number(r.dataset.n), 0),
    cartoes: [...document.querySelectorAll('.cartao')].map((c) => c.textContent),
    conexao: document.getElementById('conexao').textContent,
    endereco: location.href,
    fundo: getComputedStyle(document.body).backgroundColor,
    // How large and how contrasted the card names are, as a wall screen shows them.
    nome: (() => {
      const e = document.querySelector('.cartao .nome');
      const s = getComputedStyle(e);
      const luz = (rgb) => {
        const [r, g, b] = rgb.match(/\d+/g).slice(0, 3).map((v) => {
          const c = Number(v) / 255;
          return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
        });
        return 0.2126 * r + 0.7152 * g + 0.0722 * b;
      };
      const a = luz(s.color), b = luz(getComputedStyle(e.parentElement).backgroundColor);
      return { px: parseFloat(s.fontSize), contraste: (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05) };
    })(),
  }));
  const antes = await estado();
  await pagina.screenshot({ path: join(pasta, 'antes.png') });
  writeFileSync(join(pasta, 'pronto'), JSON.stringify(antes));

  const arquivo = join(pasta, 'registrado');
  for (let i = 0; i < 600 && !existsSync(arquivo); ++i) await dorme(50);
  if (!existsSync(arquivo)) fim({ erro: 'the test never registered the animal' }, 1);
  const { estacao, sequencia, total } = JSON.parse(readFileSync(arquivo, 'utf8'));
  const inicio = Date.now();
  await pagina.waitForFunction(({ estacao, sequencia, total }) => {
    const cartao = [...document.querySelectorAll('.cartao')].find((c) => c.querySelector('.nome').textContent === estacao);
    const barras = [...document.querySelectorAll('#ritmo rect')].reduce((s, r) => s + Number(r.dataset.n), 0);
    return cartao && cartao.textContent.includes('Última seq. ' + sequencia) &&
      Number(document.getElementById('total').textContent) === total && barras === total;
  }, { estacao, sequencia, total }, { timeout: 10000, polling: 50 });
  const ms = Date.now() - inicio;
  const depois = await estado();
  await pagina.screenshot({ path: join(pasta, 'depois.png') });
  const [baixado] = await Promise.all([
    pagina.waitForEvent('download', { timeout: 10000 }),
    pagina.click('#csv'),
  ]);
  const csv = readFileSync(await baixado.path(), 'utf8').split(/\r?\n/)[0];
  // The printable day report is the same page in print style.
  await pagina.emulateMedia({ media: 'print' });
  const impresso = await pagina.evaluate(() => getComputedStyle(document.body).backgroundColor);
  await pagina.screenshot({ path: join(pasta, 'relatorio.png'), fullPage: true });
  let pelaLigacao = null;
  if (portal) {
    pagina = await abre();
    await pagina.goto(portal);
    await pagina.click('#quadro');
    await pagina.waitForURL(url.split('?')[0], { timeout: 10000 });
    await mostraEstacoes(pagina);
    pelaLigacao = await pagina.evaluate(() => ({
      endereco: location.href,
      fundo: getComputedStyle(document.body).backgroundColor,
    }));
    await pagina.screenshot({ path: join(pasta, 'ligacao.png') });
  }
  fim({ ms, impresso, csv, pelaLigacao, antes, depois, erros }, 0);
} catch (e) {
  // What the page showed when it went wrong.
  if (pagina) await pagina.screenshot({ path: join(pasta, 'falha.png') }).catch(() => {});
  fim({ erro: String(e) }, 1);
} finally {
  await navegador.close();
}
