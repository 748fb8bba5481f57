/*
 * Holds the board's web page as three string constants: the HTML skeleton, its style and its
 * script. The skeleton loads the other two by relative name and starts almost empty. The script
 * then asks for the day's data once, listens to an event stream for newer data and writes the
 * values into the elements it finds by id. It also sets class names that the style turns into
 * colours. Ids and class names are therefore a contract between the three strings: renaming one in
 * a single place breaks the page without any compile error.
 */
#include "board/pagina.h"

namespace quadro {

// The script looks elements up by id with no check for a missing one. If an id used while drawing
// disappears from here, the drawing throws at that point and the steps after it do not run; when
// the data came from a fetch, the empty catch swallows the error and nothing is reported.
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
  <div id="leitura" class="leitura" hidden></div>
  <nav class="acoes">
    <label class="escolha">Dia <input id="escolha-dia" type="date"></label>
    <button id="imprimir" type="button">Relatório do dia</button>
    <a id="csv" href="registros.csv">Registros (CSV)</a>
  </nav>
</header>
<div id="erro" class="erro" hidden></div>
<main id="quadro">
  <section aria-labelledby="t-estacoes" class="estacoes">
    <h2 id="t-estacoes" class="oculto">Estações</h2>
    <div id="estacoes" class="cartoes"></div>
  </section>
  <section aria-labelledby="t-dia" class="dia">
    <h2 id="t-dia" class="oculto">O dia</h2>
    <div class="totais">
      <div class="total"><span class="rotulo">Animais</span><span id="total" class="numero">0</span><span class="detalhe">no dia</span></div>
      <div class="total" id="ritmo-caixa"><span class="rotulo">Animais/hora</span><span id="ritmo-hora" class="numero">0</span><span id="meta" class="detalhe"></span></div>
      <div class="total ex"><span class="rotulo">EX</span><span id="total-ex" class="numero">0</span></div>
      <div class="total ne"><span class="rotulo">NE</span><span id="total-ne" class="numero">0</span></div>
      <div class="total nr"><span class="rotulo">NR</span><span id="total-nr" class="numero">0</span></div>
      <div class="total falha"><span class="rotulo">Perdas</span><span id="perdas" class="numero">0</span><span id="perdas-detalhe" class="detalhe"></span></div>
      <div class="total falha"><span class="rotulo">Etiquetas</span><span id="etiquetas-falhas" class="numero">0</span><span class="detalhe">falharam</span></div>
      <div class="total falha"><span class="rotulo">EcoTrace</span><span id="ecotrace-falhas" class="numero">0</span><span class="detalhe">falhou</span></div>
      <div class="total" id="anterior-caixa"><span id="anterior-rotulo" class="rotulo">Dia anterior até esta hora</span><span id="anterior" class="numero">—</span><span id="anterior-detalhe" class="detalhe"></span></div>
      <div class="total" id="parada-caixa"><span id="parada-rotulo" class="rotulo">Paradas</span><span id="parada" class="numero">0</span><span id="parada-detalhe" class="detalhe"></span></div>
    </div>
  </section>
  <section class="paineis" aria-label="Detalhes do dia">
    <div class="painel">
      <h3 id="t-ritmo">Animais por hora</h3>
      <div id="ritmo" class="ritmo" role="img" aria-labelledby="t-ritmo"></div>
    </div>
    <div class="painel">
      <table id="lotes"><caption>Lotes</caption>
        <thead><tr><th>Lote</th><th>Gravados</th><th>EX · NE · NR</th><th>Fim</th></tr></thead><tbody></tbody></table>
    </div>
    <div class="painel">
      <h3>Perdas e falhas</h3>
      <div id="perdas-tipos" class="chips"></div>
      <div id="sem-resposta" class="linha-suave"></div>
      <table id="ocorrencias"><caption class="oculto">Ocorrências, a mais recente primeiro</caption>
        <thead><tr><th>Hora</th><th>Estação</th><th>Brinco</th><th>O quê</th></tr></thead><tbody></tbody></table>
    </div>
    <div class="painel">
      <table id="paradas"><caption>Paradas da linha</caption>
        <thead><tr><th>Início</th><th>Duração</th><th>Estações abertas</th></tr></thead><tbody></tbody></table>
      <table id="motivos"><caption>Motivos de desclassificação</caption>
        <thead><tr><th>Motivo</th><th>Animais</th></tr></thead><tbody></tbody></table>
    </div>
  </section>
</main>
</body>
</html>
)html";

// Sizes are in rem, so the clamp on the root font scales the whole page: 1280 px of width would
// give 13.3 px and is raised to 14, and from about 2116 px on it stays at 22. At 1920 px a card
// needs about 400 px, so the 1880 px inside the padding hold four columns and eight stations take
// two rows. The min(100%, …) inside the grids keeps a column from being wider than a narrow
// screen.
const std::string_view kPaginaCss = R"css(
:root { --fundo: #101418; --cartao: #1e252c; --texto: #ffffff; --suave: #c8d0d8;
        --verde: #0a7d2c; --vermelho: #c4141b; --azul: #0b3d91; --cinza: #4a5159; --amarelo: #ffe27a;
        --claro-verde: #7dffa0; --claro-vermelho: #ff9c9c; --claro-azul: #9cc2ff; }
* { box-sizing: border-box; }
/* One rem is about a hundredth of the screen's width: a wall screen of 1920 px gets 20 px. */
html { font-size: clamp(14px, 1.04vw, 22px); }
body { margin: 0; background: var(--fundo); color: var(--texto); font: 1rem/1.25 "DejaVu Sans", Arial, sans-serif; }
header { display: flex; flex-wrap: wrap; align-items: center; gap: .4rem 1rem; padding: .35rem 1rem; background: #000; }
h1 { margin: 0; font-size: 1.8rem; }
h3, caption { font-size: 1.05rem; margin: 0 0 .2rem; color: var(--suave); text-align: left; font-weight: bold; }
.oculto { position: absolute; width: 1px; height: 1px; overflow: hidden; clip: rect(0 0 0 0); }
main { padding: .5rem 1rem; display: flex; flex-direction: column; gap: .5rem; }
.conexao { font-size: 1.1rem; font-weight: bold; padding: .15rem .7rem; border-radius: .3rem; background: var(--cinza); }
.conexao.viva { background: var(--verde); }
.conexao.caida { background: var(--vermelho); }
.leitura { font-size: 1.1rem; font-weight: bold; color: #000; background: var(--amarelo); padding: .15rem .7rem; border-radius: .3rem; }
.acoes { margin-left: auto; display: flex; flex-wrap: wrap; gap: .5rem; align-items: center; }
.acoes button, .acoes a, .escolha { font: inherit; font-size: 1rem; color: var(--texto); background: var(--cinza);
  border: 0; padding: .3rem .7rem; border-radius: .3rem; text-decoration: none; cursor: pointer; }
.escolha input { font: inherit; font-size: .95rem; }
.erro { background: var(--vermelho); color: #fff; font-size: 1.4rem; font-weight: bold; padding: .4rem 1rem; }
.cartoes { display: grid; grid-template-columns: repeat(auto-fill, minmax(min(100%, 20rem), 1fr)); gap: .5rem; }
.cartao { background: var(--cartao); border-left: .8rem solid var(--cinza); border-radius: .4rem; padding: .35rem .7rem; min-width: 0; }
.cartao.ativa { border-left-color: var(--verde); }
.cartao.silenciosa { border-left-color: var(--amarelo); }
.cartao.falhando { border-left-color: var(--vermelho); }
.cartao.fechada { border-left-color: var(--cinza); }
.cartao .topo { display: flex; align-items: baseline; gap: 0 .6rem; flex-wrap: wrap; line-height: 1.15; }
.cartao .nome { font-size: 2rem; font-weight: bold; overflow-wrap: anywhere; }
.cartao .situacao { font-size: 1.3rem; font-weight: bold; white-space: nowrap; }
.cartao.ativa .situacao { color: var(--claro-verde); }
.cartao.silenciosa .situacao { color: var(--amarelo); }
.cartao.falhando .situacao { color: var(--claro-vermelho); }
.cartao.fechada .situacao { color: var(--suave); }
.cartao .linha { font-size: 1.05rem; overflow-wrap: break-word; }
.cartao .motivo { color: var(--claro-vermelho); font-weight: bold; }
.cartao .visto { color: var(--suave); font-size: .9rem; margin-left: .3rem; white-space: nowrap; }
.cartao .desfecho { font-size: 1rem; margin-left: .6rem; }
.grande { font-size: 2.2rem; font-weight: bold; line-height: 1.1; }
.estado { display: inline-block; margin: .1rem .25rem 0 0; padding: .05rem .4rem; border-radius: .25rem;
  background: var(--cinza); color: #fff; font-size: .9rem; }
.estado.falha { background: var(--vermelho); font-size: 1.05rem; font-weight: bold; }
.resultado-EX { color: var(--claro-verde); } .resultado-NE { color: var(--claro-vermelho); } .resultado-NR { color: var(--claro-azul); }
.totais { display: grid; grid-template-columns: repeat(auto-fill, minmax(min(100%, 8rem), 1fr)); gap: .5rem; }
.total { background: var(--cartao); padding: .25rem .7rem; border-radius: .4rem; min-width: 0; }
.total .rotulo { display: block; font-size: .9rem; color: var(--suave); white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
.total .numero { display: block; font-size: 2.6rem; font-weight: bold; line-height: 1.1; }
.total .detalhe { display: block; font-size: .85rem; color: var(--suave); }
.total.ex .numero { color: var(--claro-verde); } .total.ne .numero { color: var(--claro-vermelho); } .total.nr .numero { color: var(--claro-azul); }
.total.falha .numero { color: var(--amarelo); }
.total.abaixo .numero { color: var(--amarelo); }
.total.acima .numero { color: var(--claro-verde); }
.total.parada { background: var(--vermelho); grid-column: span 2; }
.total.parada .numero, .total.parada .rotulo, .total.parada .detalhe { color: #fff; }
.paineis { display: grid; grid-template-columns: 1.3fr 1fr 1.3fr 1fr; gap: .5rem; min-height: 0; }
.painel { background: var(--cartao); border-radius: .4rem; padding: .35rem .6rem; min-width: 0; overflow: hidden; }
.ritmo { height: 13rem; }
.ritmo svg { display: block; width: 100%; height: 100%; }
.ritmo rect { fill: #4fa3ff; }
.ritmo rect.abaixo { fill: #e0b000; }
.ritmo text { fill: var(--texto); font-size: 15px; }
.ritmo line { stroke: var(--amarelo); stroke-width: 2; stroke-dasharray: 6 4; }
.chips { display: flex; flex-wrap: wrap; gap: .25rem; margin-bottom: .2rem; }
.chip { background: #5a1a1d; color: #fff; padding: .05rem .45rem; border-radius: .25rem; font-size: .9rem; }
.linha-suave { color: var(--suave); font-size: .9rem; margin-bottom: .2rem; }
table { border-collapse: collapse; width: 100%; margin-bottom: .4rem; }
th, td { padding: .1rem .3rem; border-bottom: 1px solid #333b44; text-align: left; font-size: .9rem; overflow-wrap: break-word; }
th { color: var(--suave); font-weight: normal; white-space: nowrap; }
td.n { text-align: right; font-weight: bold; }
#lotes td:first-child, #ocorrencias td:nth-child(-n+3), #paradas td:nth-child(-n+2) { white-space: nowrap; }
.progresso { display: block; height: .35rem; background: #333b44; border-radius: .2rem; margin-top: .1rem; }
.progresso span { display: block; height: 100%; background: var(--claro-verde); border-radius: .2rem; }
/* On screen the latest fifty; the printed report lists every one. */
#ocorrencias tbody tr:nth-child(n+51) { display: none; }
/* Data older than the board's reading look old: grey, and say since when. */
body.velho .cartao, body.velho .total, body.velho .painel { border-left-color: var(--cinza); background: #2a2e33; }
body.velho .cartao *, body.velho .total *, body.velho .painel td { color: #c8ccd0 !important; }
body.velho .estado, body.velho .chip, body.velho .total.parada { background: #4a4f55 !important; }
body.velho .ritmo rect { fill: #8a9098; }

/* A wall screen: everything on one screen, the detail panels take what is left. */
@media screen and (min-width: 900px) and (min-height: 600px) {
  body { height: 100vh; display: flex; flex-direction: column; overflow: hidden; }
  main { flex: 1; min-height: 0; overflow: hidden; }
  .paineis { flex: 1; min-height: 0; }
  .ritmo { height: calc(100% - 1.5rem); min-height: 8rem; }
}
@media screen and (max-width: 899px) {
  .paineis { grid-template-columns: 1fr; }
  .dia { order: -1; }
  .ritmo { height: 16rem; }
  h1 { font-size: 1.5rem; }
}
@media print {
  :root { --fundo: #fff; --cartao: #fff; --texto: #000; --suave: #333; }
  html { font-size: 10pt; }
  body { height: auto; overflow: visible; display: block; }
  header { background: #fff; }
  .acoes, .conexao, .leitura { display: none; }
  .paineis { display: block; }
  .painel { overflow: visible; margin-bottom: 1rem; }
  #ocorrencias tbody tr:nth-child(n+51) { display: table-row; }
  .cartao { border: 1px solid #000; border-left-width: .6rem; break-inside: avoid; }
  .cartao .situacao, .total .numero, .resultado-EX, .resultado-NE, .resultado-NR, .cartao .motivo { color: #000 !important; }
  .estado, .chip { background: #fff; color: #000; border: 1px solid #000; }
  .estado.falha { background: #000; color: #fff; }
  .total.parada { background: #fff; border: 2px solid #000; }
  .total.parada * { color: #000 !important; }
  .ritmo rect { fill: #000; }
  .ritmo text { fill: #000; }
  th, td { border-bottom: 1px solid #000; }
  /* Printed while the readings had stopped: the banner says so, the page stays black on white. */
  body.velho .cartao, body.velho .total, body.velho .painel { background: #fff; }
  body.velho .cartao *, body.velho .total *, body.velho .painel td { color: #000 !important; }
  body.velho .estado, body.velho .chip, body.velho .total.parada { background: #fff !important; }
  body.velho .ritmo rect { fill: #000; }
}
)css";

// Two paths bring data in. A fetch of api/quadro fills the page at load and when a day is chosen,
// and the stream api/eventos sends whole boards as plain messages, plus "lido" events that only
// renew the reading time without a redraw. Both kinds of board go through mostra(), which replaces
// cards, totals, tables and chart. A failed fetch changes nothing on screen. After a dropped
// connection EventSource tries again by itself, and onopen marks the page as connected.
const std::string_view kPaginaJs = R"js(
'use strict';
(function () {
  // A board with a token has kept it in a cookie by now: every request here carries it.
  const $ = (id) => document.getElementById(id);
  const VELHO_S = 3;  // older than this, the board's reading no longer counts as live
  let diferenca = 0;  // the server's clock minus this page's, in seconds
  let ultimo = null;  // the data shown
  let lidoEm = 0;     // the board's time of its last good reading
  let conectado = false;
  let diaEscolhido = '';  // '' follows today live
  let hojeIso = '';       // the board's today

  function el(tag, classe, texto) {
    const e = document.createElement(tag);
    if (classe) e.className = classe;
    if (texto !== undefined && texto !== null) e.textContent = String(texto);
    return e;
  }
  function agora() { return Date.now() / 1000 + diferenca; }
  // The board's seconds are its local clock: read them as UTC to get its hour back.
  function hora(s, comSegundos) {
    const d = new Date(s * 1000);
    const dd = (n) => String(n).padStart(2, '0');
    return dd(d.getUTCHours()) + ':' + dd(d.getUTCMinutes()) + (comSegundos ? ':' + dd(d.getUTCSeconds()) : '');
  }
  function duracao(s) {
    s = Math.max(0, Math.round(s));
    if (s < 120) return s + ' s';
    if (s < 3600) return Math.floor(s / 60) + ' min';
    return Math.floor(s / 3600) + ' h ' + String(Math.floor(s % 3600 / 60)).padStart(2, '0') + ' min';
  }
  function relogio(s) {
    s = Math.max(0, Math.floor(s));
    const dd = (n) => String(n).padStart(2, '0');
    return (s >= 3600 ? Math.floor(s / 3600) + ':' : '') + dd(Math.floor(s % 3600 / 60)) + ':' + dd(s % 60);
  }
  const dataBr = (iso) => iso.split('-').reverse().join('/');

  const PERDAS = {
    'RECUSA/LEITURA': 'Recusa na leitura', 'RECUSA/CONFIRMACAO': 'Recusa na confirmação',
    'RECUSA/': 'Recusa', 'NAOGRAVADO/ETIQUETA': 'Não gravado: etiqueta',
    'NAOGRAVADO/ECOTRACE': 'Não gravado: EcoTrace', 'NAOGRAVADO/BANCO': 'Não gravado: banco',
    'NAOGRAVADO/SEMRESPOSTA': 'Não gravado: sem resposta', 'NAOGRAVADO/': 'Não gravado',
    'SEMRESPOSTA/': 'Sem resposta do banco', 'CONFERIDO/GRAVADO': 'Sem resposta: conferido, gravado',
  };
  function nomePerda(tipo, motivo) {
    const k = tipo + '/' + (motivo || '');
    if (PERDAS[k]) return PERDAS[k];
    if (tipo === 'ETIQUETA') return 'Etiqueta falhou' + (motivo ? ' (' + motivo + ')' : '');
    return PERDAS[tipo + '/'] ? PERDAS[tipo + '/'] + ' (' + motivo + ')' : tipo + (motivo ? ' ' + motivo : '');
  }

  // What a card's state says, counted here between messages.
  function situacao(e) {
    if (e.situacao === 'fechada') return 'FECHADA às ' + hora(e.fechada_em);
    if (e.situacao === 'silenciosa') return 'SEM SINAL há ' + duracao(agora() - e.visto_em);
    return e.situacao === 'falhando' ? 'COM FALHA' : 'ATIVA';
  }

  function cartao(e) {
    const c = el('article', 'cartao ' + e.situacao);
    c.dataset.estacao = e.estacao || '';
    const topo = el('div', 'topo');
    topo.append(el('div', 'nome', e.estacao));
    const sit = el('div', 'situacao', situacao(e));
    sit.dataset.i = ultimo.estacoes.indexOf(e);
    topo.append(sit);
    c.append(topo);
    const lote = e.numero_lote !== null ? 'Lote ' + e.numero_lote + (e.sequencia_lote ? ' · ' + e.sequencia_lote + 'º do dia' : '')
      : 'Lote ' + (e.lote || '—');
    const n = e.animais_hora || 0;
    c.append(el('div', 'linha', lote + ' · ' + n + ' na última hora'));
    const ult = el('div', 'linha');
    ult.append(el('span', '', 'Última seq. '));
    ult.append(el('span', 'grande', e.ultima_sequencia === null ? '—' : e.ultima_sequencia));
    if (e.ultimo_resultado) ult.append(el('span', 'grande resultado-' + e.ultimo_resultado, ' ' + e.ultimo_resultado));
    if (e.ultimo_desfecho && !e.ultimo_motivo) ult.append(el('span', 'desfecho', e.ultimo_desfecho));
    c.append(ult);
    if (e.ultimo_motivo) c.append(el('div', 'linha motivo', (e.ultimo_desfecho || '✖ NÃO GRAVADO') + ' – ' + e.ultimo_motivo));
    const estados = el('div', 'estados');
    const partes = ['banco', 'etiqueta', 'ecotrace', 'leitor'].map((k) => e[k] || {}).filter((s) => s.texto);
    // What failed first: on a narrow card the rest may wrap.
    for (const s of partes.filter((s) => s.falha).concat(partes.filter((s) => !s.falha)))
      estados.append(el('span', 'estado' + (s.falha ? ' falha' : ''), s.texto));
    if (e.situacao !== 'fechada') estados.append(el('span', 'visto', ''));
    c.append(estados);
    return c;
  }

  function linhas(tabela, dados, colunas) {
    const corpo = $(tabela).tBodies[0];
    corpo.replaceChildren(...dados.map((d) => {
      const tr = el('tr');
      colunas.forEach((f, i) => {
        const v = f(d);
        if (v instanceof Node) { const td = el('td'); td.append(v); tr.append(td); }
        else tr.append(el('td', typeof v === 'number' && i > 0 ? 'n' : '', v));
      });
      return tr;
    }));
  }

  // Bars per hour drawn in the chart's own pixels, so its text stays readable on any
  // screen; a narrow screen gets one row per hour instead of columns.
  function grafico(horas, meta) {
    const NS = 'http://www.w3.org/2000/svg';
    const caixa = $('ritmo');
    const largura = Math.max(200, caixa.clientWidth), altura = Math.max(120, caixa.clientHeight);
    const svg = document.createElementNS(NS, 'svg');
    svg.setAttribute('viewBox', '0 0 ' + largura + ' ' + altura);
    const maior = Math.max(1, meta || 0, ...horas.map((h) => h.n));
    const texto = (x, y, t, ancora) => {
      const e = document.createElementNS(NS, 'text');
      e.setAttribute('x', x); e.setAttribute('y', y);
      if (ancora) e.setAttribute('text-anchor', ancora);
      e.textContent = t;
      svg.append(e);
    };
    const barra = (x, y, w, h, r) => {
      const rect = document.createElementNS(NS, 'rect');
      rect.setAttribute('x', x); rect.setAttribute('y', y);
      rect.setAttribute('width', Math.max(0, w)); rect.setAttribute('height', Math.max(0, h));
      if (meta && r.n < meta) rect.setAttribute('class', 'abaixo');
      rect.dataset.n = r.n;
      const t = document.createElementNS(NS, 'title');
      t.textContent = r.inicio + ': ' + r.n;
      rect.append(t);
      svg.append(rect);
    };
    const deitado = largura < 360;
    if (deitado) {
      const passo = Math.min(28, (altura - 4) / Math.max(1, horas.length));
      svg.setAttribute('viewBox', '0 0 ' + largura + ' ' + Math.max(altura, passo * horas.length + 4));
      const util = largura - 100;
      horas.forEach((r, i) => {
        const y = i * passo + 2;
        texto(0, y + passo * .7, r.inicio);
        barra(50, y + 2, util * r.n / maior, passo - 6, r);
        texto(54 + util * r.n / maior, y + passo * .7, r.n);
      });
    } else {
      const passo = (largura - 4) / Math.max(8, horas.length), base = altura - 20;
      horas.forEach((r, i) => {
        const h = (base - 22) * r.n / maior, x = i * passo + 2;
        barra(x + passo * .12, base - h, passo * .76, h, r);
        texto(x + passo / 2, altura - 4, r.inicio.slice(0, 2) + 'h', 'middle');
        if (r.n > 0) texto(x + passo / 2, base - h - 4, r.n, 'middle');
      });
      if (meta) {
        const y = base - (base - 22) * meta / maior;
        const l = document.createElementNS(NS, 'line');
        l.setAttribute('x1', 0); l.setAttribute('x2', largura); l.setAttribute('y1', y); l.setAttribute('y2', y);
        svg.append(l);
        texto(largura - 4, y - 4, 'meta ' + meta + '/h', 'end');
      }
    }
    caixa.replaceChildren(svg);
  }

  function totais(d) {
    $('total').textContent = d.totais.total;
    $('total-ex').textContent = d.totais.EX;
    $('total-ne').textContent = d.totais.NE;
    $('total-nr').textContent = d.totais.NR;
    $('ritmo-hora').textContent = d.ritmo_hora;
    $('meta').textContent = (d.hoje ? 'última hora' : 'média do dia') + (d.meta_hora ? ' · meta ' + d.meta_hora : '');
    $('ritmo-caixa').className = 'total' + (d.meta_hora ? (d.ritmo_hora >= d.meta_hora ? ' acima' : ' abaixo') : '');
    $('perdas').textContent = d.perdas.total;
    $('perdas-detalhe').textContent = 'recusas ' + d.perdas.recusas + ' · não gravados ' + d.perdas.nao_gravados;
    $('etiquetas-falhas').textContent = d.etiquetas_falhas;
    $('ecotrace-falhas').textContent = d.ecotrace_falhas;
    const a = d.dia_anterior;
    $('anterior-rotulo').textContent = a ? 'Abate ' + dataBr(a.dia).slice(0, 5) : 'Abate anterior';
    $('anterior').textContent = a ? a.ate_a_hora : '—';
    $('anterior-detalhe').textContent = a ? 'até esta hora · dia: ' + a.total : 'nenhum';
  }

  function paineis(d) {
    linhas('lotes', d.lotes, [
      (l) => (l.numero !== null ? l.numero + ' · ' + l.lote + 'º' : String(l.lote)),
      (l) => {
        const f = el('span', '', l.total + (l.cabecas ? ' de ' + l.cabecas : ''));
        if (l.cabecas) {
          const p = el('span', 'progresso'), b = el('span');
          b.style.width = Math.min(100, 100 * l.total / l.cabecas) + '%';
          p.append(b); f.append(p);
        }
        return f;
      },
      (l) => l.EX + ' · ' + l.NE + ' · ' + l.NR,
      (l) => (l.fim_previsto ? hora(l.fim_previsto) : (l.cabecas && l.total >= l.cabecas ? 'concluído' : '—')),
    ]);
    $('perdas-tipos').replaceChildren(...d.perdas.por_motivo.map((p) => el('span', 'chip', nomePerda(p.tipo, p.motivo) + ': ' + p.n)));
    const s = d.sem_resposta;
    $('sem-resposta').textContent = s.ocorridas ? 'Sem resposta do banco: ' + s.ocorridas + ' (gravadas ' + s.gravadas +
      ', não gravadas ' + s.nao_gravadas + (s.pendentes ? ', a conferir ' + s.pendentes : '') + ')' : '';
    linhas('ocorrencias', d.ocorrencias, [(o) => o.hora, (o) => o.estacao, (o) => o.brinco || '—',
      (o) => nomePerda(o.tipo, o.motivo) + (o.texto ? ' – ' + o.texto : '')]);
    linhas('paradas', d.paradas.slice().reverse(), [(p) => hora(p.inicio),
      (p) => (p.em_curso ? 'em curso' : duracao(p.segundos)),
      (p) => (p.estacoes === null ? 'não acompanhada' : p.estacoes.join(', ') || 'nenhuma')]);
    linhas('motivos', d.motivos, [(m) => m.motivo + (m.descricao ? ' – ' + m.descricao : ''), (m) => m.n]);
  }

  function mostra(d) {
    if (d.erro) {
      lidoEm = d.lido_em || lidoEm;
      diferenca = d.agora - Date.now() / 1000;
      $('erro').hidden = false;
      $('erro').textContent = d.erro + ' – os números abaixo são os últimos lidos.';
      passa();
      return;
    }
    $('erro').hidden = true;
    ultimo = d;
    if (d.hoje) { lidoEm = d.agora; diferenca = d.agora - Date.now() / 1000; hojeIso = d.dia; }
    $('dia').textContent = dataBr(d.dia);
    $('escolha-dia').value = d.dia;
    $('csv').href = 'registros.csv' + (diaEscolhido ? '?dia=' + diaEscolhido : '');
    $('estacoes').replaceChildren(...d.estacoes.map(cartao));
    totais(d);
    paineis(d);
    grafico(d.horas, d.meta_hora);
    passa();
  }

  // Each second: the counters that run between messages, and whether the data is old.
  function passa() {
    const d = ultimo;
    const velho = !diaEscolhido && (!conectado || agora() - lidoEm > VELHO_S);
    document.body.classList.toggle('velho', velho);
    const leitura = $('leitura');
    if (diaEscolhido) {
      $('conexao').textContent = 'dia passado';
      $('conexao').className = 'conexao';
    } else if (velho) {
      $('conexao').textContent = conectado ? 'sem dados novos' : 'sem conexão – tentando de novo';
      $('conexao').className = 'conexao' + (conectado ? '' : ' caida');
    } else {
      $('conexao').textContent = 'ao vivo';
      $('conexao').className = 'conexao viva';
    }
    leitura.hidden = !velho;
    if (velho) leitura.textContent = lidoEm ? 'Dados de ' + hora(lidoEm, true) + ' – sem leitura há ' + duracao(agora() - lidoEm)
      : 'Ainda sem leitura do quadro';
    if (!d) return;
    for (const s of document.querySelectorAll('.cartao .situacao')) {
      const e = d.estacoes[Number(s.dataset.i)];
      if (!e) continue;
      s.textContent = situacao(e);
      const visto = s.closest('.cartao').querySelector('.visto');
      if (visto) visto.textContent = 'Vista há ' + duracao(agora() - e.visto_em);
    }
    const emCurso = d.hoje && d.paradas.find((p) => p.em_curso);
    const caixa = $('parada-caixa');
    caixa.className = 'total' + (emCurso ? ' parada' : '');
    const feitas = d.paradas.filter((p) => !p.em_curso);
    if (emCurso) {
      $('parada-rotulo').textContent = 'LINHA PARADA desde ' + hora(emCurso.inicio);
      $('parada').textContent = relogio(agora() - emCurso.inicio);
    } else {
      $('parada-rotulo').textContent = 'Paradas';
      $('parada').textContent = feitas.length;
    }
    $('parada-detalhe').textContent = '> ' + d.parada_minutos + ' min' +
      (feitas.length ? ' · ' + duracao(feitas.reduce((s, p) => s + p.segundos, 0)) : '');
  }
  setInterval(passa, 1000);

  function conecta() {
    const fonte = new EventSource('api/eventos');
    fonte.onopen = () => { conectado = true; passa(); };
    fonte.onmessage = (m) => { if (!diaEscolhido) mostra(JSON.parse(m.data)); };
    fonte.addEventListener('lido', (m) => {
      const l = JSON.parse(m.data);
      lidoEm = l.lido_em;
      diferenca = l.agora - Date.now() / 1000;
      passa();
    });
    fonte.onerror = () => { conectado = false; passa(); };
  }

  // A day chosen by date: the page, the report and the CSV follow it; today follows live.
  function escolhe() {
    const v = $('escolha-dia').value;
    diaEscolhido = v && v !== hojeIso ? v : '';
    fetch('api/quadro' + (diaEscolhido ? '?dia=' + diaEscolhido : '')).then((r) => r.json()).then(mostra).catch(() => {});
  }

  let redesenho = 0;
  window.addEventListener('resize', () => {
    clearTimeout(redesenho);
    redesenho = setTimeout(() => { if (ultimo) grafico(ultimo.horas, ultimo.meta_hora); }, 100);
  });
  window.addEventListener('beforeprint', () => { if (ultimo) grafico(ultimo.horas, ultimo.meta_hora); });

  document.addEventListener('DOMContentLoaded', () => {
    $('imprimir').addEventListener('click', () => window.print());
    $('escolha-dia').addEventListener('change', escolhe);
    fetch('api/quadro').then((r) => r.json()).then(mostra).catch(() => {});
    conecta();
  });
})();
)js";

}  // namespace quadro
