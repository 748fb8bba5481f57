// The board as a wall screen, a laptop and a phone see it, and as it looks when its
// readings stop. The test program that started it changes the database between the files
// this script waits on and writes, in the folder it is given:
//   quatro      written once 4 stations fit at 1366×768 (JSON of what was measured)
//   oito        read: the test has written 4 more stations
//   pronto      written once 8 stations were measured at 1920×1080 and at 390 px
//   quebrado    read: the board's reads now fail
//   resultado   written at the end: {"medidas":…} or {"erro":…}
// Screenshots in the same folder: notebook-1366.png, parede-1920.png, telefone-390.png,
// velho.png, relatorio.png, or falha.png of the page as it stood when something failed.
import { chromium } from 'playwright-core';
import { existsSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const [url, pasta] = process.argv.slice(2);
const fim = (dados, codigo) => {
  writeFileSync(join(pasta, 'resultado'), JSON.stringify(dados));
  process.exit(codigo);
};
const dorme = (ms) => new Promise((r) => setTimeout(r, ms));
const espera = async (arquivo, ms) => {
  for (let i = 0; i < ms / 50 && !existsSync(join(pasta, arquivo)); ++i) await dorme(50);
  if (!existsSync(join(pasta, arquivo))) throw new Error('the test never wrote ' + arquivo);
};

// What a screen shows of the page: its scroll, the cards' order, the smallest key number,
// and the lowest contrast of any text drawn on it, each against the background it sits on.
const mede = () => {
  const luz = (rgb) => {
    const [r, g, b] = rgb.match(/[\d.]+/g).slice(0, 3).map((v) => {
      const c = Number(v) / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const fundo = (e) => {
    for (let p = e; p; p = p.parentElement) {
      const c = getComputedStyle(p).backgroundColor;
      const a = c.match(/[\d.]+/g);
      if (a && (a.length < 4 || Number(a[3]) > 0.5)) return c;
    }
    return 'rgb(255, 255, 255)';
  };
  let pior = { contraste: 99 };
  for (const e of document.querySelectorAll('body *')) {
    const texto = [...e.childNodes].filter((n) => n.nodeType === 3).map((n) => n.textContent).join('').trim();
    if (!texto) continue;
    const r = e.getBoundingClientRect();
    if (r.width <= 1 || r.height <= 1 || r.bottom <= 0 || r.top >= innerHeight) continue;
    const s = getComputedStyle(e);
    if (s.visibility === 'hidden' || s.display === 'none') continue;
    const cor = e instanceof SVGElement ? s.fill : s.color;
    const a = luz(cor), b = luz(fundo(e));
    const contraste = (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
    if (contraste < pior.contraste) pior = { contraste: Math.round(contraste * 100) / 100, texto: texto.slice(0, 40), cor, fundo: fundo(e) };
  }
  const numeros = [...document.querySelectorAll('.total .numero, .cartao .grande')]
    .map((e) => ({ px: parseFloat(getComputedStyle(e).fontSize), id: e.id || e.className }));
  const menor = numeros.reduce((m, n) => (n.px < m.px ? n : m), { px: 999 });
  const textosGrafico = [...document.querySelectorAll('#ritmo text')].map((t) => t.getBoundingClientRect().height);
  return {
    largura: innerWidth, altura: innerHeight,
    rolagemVertical: document.documentElement.scrollHeight - innerHeight,
    rolagemHorizontal: document.documentElement.scrollWidth - innerWidth,
    cartoes: [...document.querySelectorAll('.cartao')].map((c) => c.dataset.estacao + ':' + c.className.split(' ')[1]),
    // Every card inside the screen, and the day's figures too.
    cartoesNaTela: [...document.querySelectorAll('.cartao')].every((c) => c.getBoundingClientRect().bottom <= innerHeight),
    totaisNaTela: document.querySelector('.totais').getBoundingClientRect().bottom <= innerHeight,
    menorNumero: menor,
    menorTextoGrafico: textosGrafico.length ? Math.round(Math.min(...textosGrafico) * 10) / 10 : null,
    barras: document.querySelectorAll('#ritmo rect').length,
    pior,
    conexao: document.getElementById('conexao').textContent,
    velho: document.body.classList.contains('velho'),
  };
};

const navegador = await chromium.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu'],
});
const erros = [];
let pagina;
try {
  pagina = await navegador.newPage({ viewport: { width: 1366, height: 768 } });
  pagina.on('pageerror', (e) => erros.push(String(e)));
  pagina.on('console', (m) => { if (m.type() === 'error') erros.push(m.text()); });
  const cartoes = (n) => pagina.waitForFunction((n) => document.querySelectorAll('.cartao').length === n &&
    document.getElementById('conexao').textContent === 'ao vivo', n, { timeout: 20000 });
  await pagina.goto(url);
  await cartoes(4);
  const notebook = await pagina.evaluate(mede);
  await pagina.screenshot({ path: join(pasta, 'notebook-1366.png') });
  writeFileSync(join(pasta, 'quatro'), JSON.stringify(notebook));

  await espera('oito', 30000);
  await pagina.setViewportSize({ width: 1920, height: 1080 });
  await cartoes(8);
  await dorme(300);  // the chart redraws for its new size
  const parede = await pagina.evaluate(mede);
  await pagina.screenshot({ path: join(pasta, 'parede-1920.png') });
  await pagina.setViewportSize({ width: 390, height: 844 });
  await dorme(300);
  const telefone = await pagina.evaluate(mede);
  await pagina.screenshot({ path: join(pasta, 'telefone-390.png'), fullPage: true });
  await pagina.setViewportSize({ width: 1920, height: 1080 });
  writeFileSync(join(pasta, 'pronto'), JSON.stringify(parede));

  await espera('quebrado', 30000);
  const inicio = Date.now();
  await pagina.waitForFunction(() => document.body.classList.contains('velho') &&
    /^Dados de \d\d:\d\d:\d\d – sem leitura há \d+ s$/.test(document.getElementById('leitura').textContent),
  null, { timeout: 15000, polling: 100 });
  const msVelho = Date.now() - inicio;
  const velho = await pagina.evaluate(() => ({
    leitura: document.getElementById('leitura').textContent,
    conexao: document.getElementById('conexao').textContent,
    erro: document.getElementById('erro').textContent,
    // The cards grey: their state no longer in its colour.
    corSituacao: getComputedStyle(document.querySelector('.cartao .situacao')).color,
  }));
  await pagina.screenshot({ path: join(pasta, 'velho.png') });
  await pagina.emulateMedia({ media: 'print' });
  await pagina.screenshot({ path: join(pasta, 'relatorio.png'), fullPage: true });
  fim({ msVelho, velho, notebook, parede, telefone, erros }, 0);
} catch (e) {
  if (pagina) await pagina.screenshot({ path: join(pasta, 'falha.png') }).catch(() => {});
  fim({ erro: String(e), erros }, 1);
} finally {
  await navegador.close();
}
