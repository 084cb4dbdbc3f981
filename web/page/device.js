'use strict';
// One device: what it is, its recent events and the graph of one of its history items, drawn
// from the series and statistics the monitor computes. Every text goes in as text.

const SVG = 'http://www.w3.org/2000/svg';
const WIDTH = 720;
const HEIGHT = 260;
const MARGIN = { left: 56, right: 12, top: 10, bottom: 28 };

// The name is all of the path after /devices/ (it may hold a slash, sent as %2F).
const deviceName = decodeURIComponent(location.pathname.slice('/devices/'.length));
const mapIndex = new URLSearchParams(location.search).get('map');
const mapQuery = mapIndex === null ? '' : '?map=' + encodeURIComponent(mapIndex);
const api = '/api/devices/' + encodeURIComponent(deviceName);

function fact(list, label, value) {
  const dt = document.createElement('dt');
  dt.textContent = label;
  const dd = document.createElement('dd');
  dd.textContent = value;
  list.append(dt, dd);
  return dd;
}

function localTime(iso) {
  if (!iso) return '';
  return iso.replace('T', ' ').replace(/([+-]\d\d:\d\d|Z)$/, '');
}

function showFacts(d) {
  const list = document.getElementById('facts');
  list.replaceChildren();
  const state = fact(list, 'State', d.state + (d.unreachable ? ' (unreachable)' : ''));
  const swatch = document.createElement('span');
  swatch.className = 'swatch';
  swatch.style.backgroundColor = d.colour;
  state.prepend(swatch);
  state.id = 'state';
  state.dataset.colour = d.colour;
  fact(list, 'Address', d.address);
  fact(list, 'Since', localTime(d.since));
  fact(list, 'Last echo', d.lastResponse);
  fact(list, 'Echo time', d.rtt === null ? '' : d.rtt + ' ms');
}

function svg(name, attributes) {
  const element = document.createElementNS(SVG, name);
  for (const [k, v] of Object.entries(attributes)) element.setAttribute(k, v);
  return element;
}

function label(text, x, y, anchor) {
  const t = svg('text', { x: x, y: y, 'text-anchor': anchor || 'start' });
  t.textContent = text;
  return t;
}

function drawGraph(series) {
  const box = document.getElementById('graph');
  const picture = svg('svg', { width: WIDTH, height: HEIGHT, viewBox: `0 0 ${WIDTH} ${HEIGHT}` });
  const w = WIDTH - MARGIN.left - MARGIN.right;
  const h = HEIGHT - MARGIN.top - MARGIN.bottom;
  const start = series.start;
  const end = series.end > series.start ? series.end : series.start + 1;
  const low = series.minimum;
  const high = series.maximum > series.minimum ? series.maximum : series.minimum + 1;
  const x = t => MARGIN.left + (t - start) / (end - start) * w;
  const y = v => MARGIN.top + h - (Math.min(Math.max(v, low), high) - low) / (high - low) * h;
  picture.append(
    svg('line', { class: 'axis', x1: MARGIN.left, y1: MARGIN.top, x2: MARGIN.left, y2: MARGIN.top + h }),
    svg('line', { class: 'axis', x1: MARGIN.left, y1: MARGIN.top + h, x2: MARGIN.left + w, y2: MARGIN.top + h }),
    label(String(high), MARGIN.left - 4, MARGIN.top + 10, 'end'),
    label(String(low), MARGIN.left - 4, MARGIN.top + h, 'end'),
    label(localTime(series.from), MARGIN.left, HEIGHT - 8),
    label(localTime(series.to), MARGIN.left + w, HEIGHT - 8, 'end'));
  const points = [];
  for (const [t, v, answered] of series.points) {
    if (answered) {
      points.push(x(t).toFixed(1) + ',' + y(v).toFixed(1));
    } else {
      picture.appendChild(svg('circle', { class: 'missed', cx: x(t).toFixed(1), cy: (MARGIN.top + h).toFixed(1), r: 2 }));
    }
  }
  // A service's state steps from event to event.
  if (series.kind === 'service') {
    const steps = [];
    for (let i = 0; i < series.points.length; ++i) {
      const [t, v] = series.points[i];
      if (i > 0) steps.push(x(t).toFixed(1) + ',' + y(series.points[i - 1][1]).toFixed(1));
      steps.push(x(t).toFixed(1) + ',' + y(v).toFixed(1));
    }
    picture.appendChild(svg('polyline', { class: 'line', points: steps.join(' ') }));
  } else {
    picture.appendChild(svg('polyline', { class: 'line', points: points.join(' ') }));
  }
  box.replaceChildren(picture);
  box.dataset.points = series.points.length;
  const s = series.statistics;
  document.getElementById('statistics').textContent = series.kind === 'service'
    ? `Down ${s.down} s, up ${s.up} s, up events ${(s.upShare * 100).toFixed(1)}%, down events ${(s.downShare * 100).toFixed(1)}%`
    : `Minimum ${s.minimum}, maximum ${s.maximum}, average ${s.average}, missed ${(s.missed * 100).toFixed(1)}%`;
  document.body.dataset.graph = 'drawn';
}

async function loadGraph(item) {
  const answer = await fetch(api + '/series' + mapQuery + (mapQuery ? '&' : '?') + 'item=' + encodeURIComponent(item));
  if (!answer.ok) return;
  drawGraph(await answer.json());
}

async function loadEvents() {
  const events = await fetch(api + '/events' + mapQuery).then(r => r.json());
  const body = document.querySelector('#events tbody');
  const rows = [];
  for (const e of events.reverse()) {
    const row = document.createElement('tr');
    for (const text of [localTime(e.time), e.subject, e.event]) {
      const td = document.createElement('td');
      td.textContent = text;
      row.appendChild(td);
    }
    rows.push(row);
  }
  body.replaceChildren(...rows);
}

function follow(after) {
  const live = document.getElementById('live');
  const stream = new EventSource('/api/stream?after=' + encodeURIComponent(after));
  stream.addEventListener('open', () => { live.textContent = 'live'; live.className = 'live on'; });
  stream.addEventListener('error', () => { live.textContent = 'reconnecting'; live.className = 'live off'; });
  stream.addEventListener('devices', event => {
    for (const d of JSON.parse(event.data).devices) {
      if (d.name === deviceName && (mapIndex === null || String(d.map) === mapIndex)) {
        showFacts(d);
        loadEvents();
        loadGraph(document.getElementById('item').value);
      }
    }
  });
}

async function start() {
  document.getElementById('name').textContent = deviceName;
  document.title = 'Kastrel: ' + deviceName;
  const answer = await fetch(api + mapQuery);
  if (!answer.ok) {
    document.getElementById('facts').textContent = 'No such device.';
    return;
  }
  const d = await answer.json();
  showFacts(d);
  const select = document.getElementById('item');
  for (const item of d.items) {
    const option = document.createElement('option');
    option.value = item;
    option.textContent = item;
    select.appendChild(option);
  }
  select.addEventListener('change', () => loadGraph(select.value));
  const sequence = (await fetch('/api/devices')).headers.get('X-Sequence') || '0';
  await Promise.all([loadEvents(), d.items.length ? loadGraph(d.items[0]) : null]);
  follow(sequence);
  document.body.dataset.ready = '1';
}

start().catch(error => {
  const live = document.getElementById('live');
  live.textContent = 'failed: ' + error;
  live.className = 'live off';
});
