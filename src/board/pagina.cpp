#include "board/pagina.h"

namespace quadro {

const std::string_view kPaginaHtml = R"html(<!DOCTYPE html>
<html lang="pt-BR">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Quadro do abate</title>
<link rel="icon" href="data:,">
<link rel="stylesheet" href="quadro.css">
<script src="quadro.js" defer></script>
</head>
<body>
<header>
  <h1>Abate – <span id="dia">…</span></h1>
  <div id="conexao" class="conexao">conectando…</div>
  <nav class="acoes">
    <button id="imprimir" type="button">Relatório do dia</button>
    <a id="csv" href="registros.csv">Registros (CSV)</a>
  </nav>
</header>
<div id="erro" class="erro" hidden></div>
<main>
  <section aria-labelledby="t-estacoes">
    <h2 id="t-estacoes">Estações</h2>
    <div id="estacoes" class="cartoes"></div>
  </section>
  <section aria-labelledby="t-dia" class="dia">
    <h2 id="t-dia">O dia</h2>
    <div class="totais">
      <div class="total"><span class="rotulo">Animais</span><span id="total" class="numero">0</span></div>
      <div class="total ex"><span class="rotulo">EX</span><span id="total-ex" class="numero">0</span></div>
      <div class="total ne"><span class="rotulo">NE</span><span id="total-ne" class="numero">0</span></div>
      <div class="total nr"><span class="rotulo">NR</span><span id="total-nr" class="numero">0</span></div>
      <div class="total falha"><span class="rotulo">EcoTrace falhou</span><span id="ecotrace-falhas" class="numero">0</span></div>
      <div class="total falha"><span class="rotulo">Etiquetas falharam</span><span id="etiquetas-falhas" class="numero">0</span></div>
    </div>
    <h3>Ritmo da linha (animais a cada 15 minutos)</h3>
    <div id="ritmo" class="ritmo" role="img" aria-label="Animais a cada 15 minutos"></div>
    <div class="tabelas">
      <table id="lotes"><caption>Por lote e resultado</caption>
        <thead><tr><th>Lote</th><th>EX</th><th>NE</th><th>NR</th><th>Total</th></tr></thead><tbody></tbody></table>
      <table id="recusas"><caption>Recusas e não gravados</caption>
        <thead><tr><th>Mensagem</th><th>Vezes</th></tr></thead><tbody></tbody></table>
      <table id="motivos"><caption>Motivos de desclassificação</caption>
        <thead><tr><th>Motivo</th><th>Animais</th></tr></thead><tbody></tbody></table>
    </div>
  </section>
</main>
</body>
</html>
)html";

const std::string_view kPaginaCss = R"css(
:root { --fundo: #101418; --cartao: #1e252c; --texto: #ffffff; --suave: #c8d0d8;
        --verde: #0a7d2c; --vermelho: #c4141b; --azul: #0b3d91; --cinza: #4a5159; --amarelo: #ffe27a; }
* { box-sizing: border-box; }
html { font-size: 22px; }
body { margin: 0; background: var(--fundo); color: var(--texto); font: 1rem/1.3 "DejaVu Sans", Arial, sans-serif; }
header { display: flex; align-items: center; gap: 1.5rem; padding: .6rem 1.2rem; background: #000; }
h1 { margin: 0; font-size: 2.4rem; }
h2 { font-size: 1.8rem; margin: .8rem 0 .4rem; }
h3 { font-size: 1.3rem; margin: .8rem 0 .3rem; color: var(--suave); }
main { padding: 0 1.2rem 1.2rem; }
.conexao { font-size: 1.2rem; padding: .2rem .8rem; border-radius: .3rem; background: var(--cinza); }
.conexao.viva { background: var(--verde); }
.conexao.caida { background: var(--vermelho); }
.acoes { margin-left: auto; display: flex; gap: .8rem; }
.acoes button, .acoes a { font: inherit; font-size: 1.1rem; color: var(--texto); background: var(--cinza);
  border: 0; padding: .4rem .9rem; border-radius: .3rem; text-decoration: none; cursor: pointer; }
.erro { background: var(--vermelho); color: #fff; font-size: 1.6rem; padding: .5rem 1.2rem; }
.cartoes { display: grid; grid-template-columns: repeat(auto-fill, minmax(21rem, 1fr)); gap: 1rem; }
.cartao { background: var(--cartao); border-left: 1rem solid var(--cinza); border-radius: .4rem; padding: .7rem 1rem; }
.cartao.ativa { border-left-color: var(--verde); }
.cartao.silenciosa { border-left-color: var(--amarelo); }
.cartao.falhando { border-left-color: var(--vermelho); }
.cartao .nome { font-size: 1.9rem; font-weight: bold; }
.cartao .situacao { font-size: 1.4rem; font-weight: bold; }
.cartao.ativa .situacao { color: #7dffa0; }
.cartao.silenciosa .situacao { color: var(--amarelo); }
.cartao.falhando .situacao { color: #ff8a8a; }
.cartao .linha { font-size: 1.3rem; }
.cartao .grande { font-size: 2.6rem; font-weight: bold; }
.estado { display: inline-block; margin: .2rem .3rem 0 0; padding: .15rem .5rem; border-radius: .25rem;
  background: var(--cinza); color: #fff; font-size: 1.05rem; }
.estado.falha { background: var(--vermelho); font-size: 1.3rem; font-weight: bold; }
.resultado-EX { color: #7dffa0; } .resultado-NE { color: #ff8a8a; } .resultado-NR { color: #9cc2ff; }
.totais { display: flex; flex-wrap: wrap; gap: 1rem; }
.total { background: var(--cartao); padding: .5rem 1rem; border-radius: .4rem; min-width: 9rem; }
.total .rotulo { display: block; font-size: 1.1rem; color: var(--suave); }
.total .numero { font-size: 3rem; font-weight: bold; }
.total.ex .numero { color: #7dffa0; } .total.ne .numero { color: #ff8a8a; } .total.nr .numero { color: #9cc2ff; }
.total.falha .numero { color: var(--amarelo); }
.ritmo { height: 14rem; background: var(--cartao); border-radius: .4rem; padding: .5rem; }
.ritmo svg { width: 100%; height: 100%; }
.ritmo rect { fill: #4fa3ff; }
.ritmo text { fill: var(--suave); font-size: 18px; }
.tabelas { display: flex; flex-wrap: wrap; gap: 1.5rem; margin-top: 1rem; }
table { border-collapse: collapse; min-width: 18rem; background: var(--cartao); }
caption { text-align: left; font-size: 1.3rem; color: var(--suave); padding: .3rem 0; }
th, td { padding: .3rem .7rem; border-bottom: 1px solid #333b44; text-align: left; font-size: 1.2rem; }
td.n { text-align: right; font-weight: bold; }
@media print {
  :root { --fundo: #fff; --cartao: #fff; --texto: #000; --suave: #333; }
  html { font-size: 11pt; }
  header { background: #fff; }
  .acoes, .conexao { display: none; }
  .cartao { border: 1px solid #000; border-left-width: .6rem; break-inside: avoid; }
  .cartao .situacao, .total .numero, .resultado-EX, .resultado-NE, .resultado-NR { color: #000 !important; }
  .estado { background: #fff; color: #000; border: 1px solid #000; }
  .estado.falha { background: #000; color: #fff; }
  .ritmo rect { fill: #000; }
  .ritmo text { fill: #000; }
  th, td { border-bottom: 1px solid #000; }
}
)css";

const std::string_view kPaginaJs = R"js(
'use strict';
(function () {
  // A board with a token has kept it in a cookie by now: every request here carries it.
  const $ = (id) => document.getElementById(id);
  let diferenca = 0;  // the server's clock minus this page's, in seconds
  let ultimo = null;

  function el(tag, classe, texto) {
    const e = document.createElement(tag);
    if (classe) e.className = classe;
    if (texto !== undefined && texto !== null) e.textContent = String(texto);
    return e;
  }
  function agora() { return Date.now() / 1000 + diferenca; }
  const palavras = { ativa: 'ATIVA', silenciosa: 'SILENCIOSA', falhando: 'COM FALHA' };

  function cartao(e) {
    const c = el('article', 'cartao ' + e.situacao);
    c.dataset.estacao = e.estacao || '';
    c.append(el('div', 'nome', e.estacao));
    const sit = el('div', 'situacao', palavras[e.situacao] || e.situacao);
    sit.dataset.vistoEm = e.visto_em;
    c.append(sit);
    c.append(el('div', 'linha', 'Lote ' + (e.lote || '—')));
    const ult = el('div', 'linha');
    ult.append(el('span', '', 'Última seq. '));
    ult.append(el('span', 'grande', e.ultima_sequencia === null ? '—' : e.ultima_sequencia));
    if (e.ultimo_resultado) ult.append(el('span', 'grande resultado-' + e.ultimo_resultado, ' ' + e.ultimo_resultado));
    c.append(ult);
    const hora = e.animais_hora || 0;
    c.append(el('div', 'linha', hora + (hora === 1 ? ' animal' : ' animais') + ' na última hora'));
    if (e.ultimo_desfecho) c.append(el('div', 'linha', e.ultimo_desfecho));
    const estados = el('div', 'estados');
    for (const k of ['banco', 'etiqueta', 'ecotrace', 'leitor']) {
      const s = e[k] || {};
      if (s.texto) estados.append(el('span', 'estado' + (s.falha ? ' falha' : ''), s.texto));
    }
    c.append(estados);
    c.append(el('div', 'linha visto', ''));
    return c;
  }

  function linhas(tabela, dados, colunas) {
    const corpo = $(tabela).tBodies[0];
    const novas = dados.map((d) => {
      const tr = el('tr');
      colunas.forEach((f, i) => tr.append(el('td', i > 0 ? 'n' : '', f(d))));
      return tr;
    });
    corpo.replaceChildren(...novas);
  }

  function grafico(ritmo) {
    const NS = 'http://www.w3.org/2000/svg';
    const svg = document.createElementNS(NS, 'svg');
    // A whole day is 96 quarters: the bars keep their width as the day fills.
    const largura = Math.max(ritmo.length, 48) * 24, altura = 200;
    svg.setAttribute('viewBox', '0 0 ' + largura + ' ' + altura);
    svg.setAttribute('preserveAspectRatio', 'xMinYMid meet');
    const maior = Math.max(1, ...ritmo.map((r) => r.n));
    ritmo.forEach((r, i) => {
      const h = (altura - 44) * r.n / maior;  // room above the tallest bar for its count
      const rect = document.createElementNS(NS, 'rect');
      rect.setAttribute('x', i * 24 + 3);
      rect.setAttribute('y', altura - 18 - h);
      rect.setAttribute('width', 18);
      rect.setAttribute('height', h);
      rect.dataset.n = r.n;
      const titulo = document.createElementNS(NS, 'title');
      titulo.textContent = r.inicio + ': ' + r.n;
      rect.append(titulo);
      svg.append(rect);
      if (i % 4 === 0) {
        const t = document.createElementNS(NS, 'text');
        t.setAttribute('x', i * 24 + 2);
        t.setAttribute('y', altura - 4);
        t.textContent = r.inicio;
        svg.append(t);
      }
      if (r.n > 0) {
        const t = document.createElementNS(NS, 'text');
        t.setAttribute('x', i * 24 + 4);
        t.setAttribute('y', altura - 22 - h);
        t.textContent = r.n;
        svg.append(t);
      }
    });
    $('ritmo').replaceChildren(svg);
  }

  function mostra(d) {
    if (d.erro) {
      $('erro').hidden = false;
      $('erro').textContent = d.erro + ' – os números abaixo são os últimos lidos.';
      return;
    }
    $('erro').hidden = true;
    ultimo = d;
    diferenca = d.agora - Date.now() / 1000;
    $('dia').textContent = d.dia.split('-').reverse().join('/');
    $('estacoes').replaceChildren(...d.estacoes.map(cartao));
    $('total').textContent = d.totais.total;
    $('total-ex').textContent = d.totais.EX;
    $('total-ne').textContent = d.totais.NE;
    $('total-nr').textContent = d.totais.NR;
    $('ecotrace-falhas').textContent = d.ecotrace_falhas;
    $('etiquetas-falhas').textContent = d.etiquetas_falhas;
    linhas('lotes', d.lotes, [(l) => l.lote, (l) => l.EX, (l) => l.NE, (l) => l.NR, (l) => l.total]);
    linhas('recusas', d.recusas, [(r) => r.texto, (r) => r.n]);
    linhas('motivos', d.motivos, [(m) => m.motivo + (m.descricao ? ' – ' + m.descricao : ''), (m) => m.n]);
    grafico(d.ritmo);
    relogio();
  }

  // How long ago each station was heard from, counted here between messages.
  function relogio() {
    for (const s of document.querySelectorAll('.situacao')) {
      const visto = s.parentElement.querySelector('.visto');
      const ha = Math.max(0, Math.round(agora() - Number(s.dataset.vistoEm)));
      if (visto) visto.textContent = 'Vista há ' + ha + ' s';
    }
  }
  setInterval(relogio, 1000);

  function conecta() {
    const fonte = new EventSource('api/eventos');
    fonte.onopen = () => { $('conexao').textContent = 'ao vivo'; $('conexao').className = 'conexao viva'; };
    fonte.onmessage = (m) => { mostra(JSON.parse(m.data)); };
    fonte.onerror = () => { $('conexao').textContent = 'sem conexão – tentando de novo'; $('conexao').className = 'conexao caida'; };
  }

  document.addEventListener('DOMContentLoaded', () => {
    $('imprimir').addEventListener('click', () => window.print());
    fetch('api/quadro').then((r) => r.json()).then(mostra).catch(() => {});
    conecta();
  });
})();
)js";

}  // namespace quadro
