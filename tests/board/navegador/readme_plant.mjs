// The board of the README's PostgreSQL plant, opened once by the address with its token
// as a supervisor opens it: waits until the page is connected and each station named
// has its card showing the last sequence that station stored, then saves a screenshot.
// Run by tests/readme/plant_test.sh:
//   node readme_plant.mjs URL STATION=SEQUENCE,STATION=SEQUENCE SCREENSHOT.png
// Prints what the page shows as JSON; exits 1 saying why when it never gets there.
import { chromium } from 'playwright-core';

const [url, estacoes, foto] = process.argv.slice(2);
const esperados = estacoes.split(',').map((e) => e.split('='));

const navegador = await chromium.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu'],
});
let codigo = 0;
let pagina;
const visto = () => pagina.evaluate(() => ({
  endereco: location.href,
  conexao: document.getElementById('conexao')?.textContent ?? null,
  cartoes: [...document.querySelectorAll('.cartao')].map((c) => c.textContent.replace(/\s+/g, ' ').trim()),
  estilos: document.styleSheets.length,
}));
try {
  pagina = await navegador.newPage({ viewport: { width: 1600, height: 1000 } });
  const falhas = [];
  pagina.on('pageerror', (e) => falhas.push(String(e)));
  pagina.on('console', (m) => { if (m.type() === 'error') falhas.push(m.text()); });
  pagina.on('response', (r) => { if (r.status() >= 400) falhas.push(`${r.status()} ${r.url()}`); });
  const resposta = await pagina.goto(url, { timeout: 15000 });
  try {
    await pagina.waitForFunction((esperados) => {
      const conexao = document.getElementById('conexao');
      const cartoes = [...document.querySelectorAll('.cartao')];
      return conexao && !conexao.textContent.includes('conectando') && esperados.every(([nome, seq]) =>
        cartoes.some((c) => c.querySelector('.nome')?.textContent.trim() === nome &&
          c.textContent.includes(`Última seq. ${seq} `)));
    }, esperados, { timeout: 20000, polling: 200 });
  } catch (e) {
    const agora = await visto().catch(() => ({}));
    console.error(`the board never showed connected the cards ${estacoes} (name=last sequence) ` +
      `(${String(e).split('\n')[0]}); ` +
      `first answer ${resposta ? resposta.status() : 'none'}; page: ${JSON.stringify(agora)}; ` +
      `failures: ${JSON.stringify(falhas)}`);
    codigo = 1;
  }
  await pagina.screenshot({ path: foto });
  const agora = await visto();
  // A page that shows its cards while its stylesheet or a request was refused is the
  // fault a token used to cause: it fails too.
  if (codigo === 0 && (falhas.length || agora.estilos === 0)) {
    console.error(`the board's page had failures or no stylesheet: ${JSON.stringify({ ...agora, falhas })}`);
    codigo = 1;
  }
  if (codigo === 0) console.log(JSON.stringify({ ...agora, falhas }));
} catch (e) {
  console.error(`the browser could not open the board: ${e}`);
  codigo = 1;
} finally {
  await navegador.close();
}
process.exit(codigo);
