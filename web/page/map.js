'use strict';
// The maps with their hosts in their live colours and the device list, kept up to date by the
// monitor's event stream. Every name and text goes in as text, never as markup.

const devices = new Map(); // "map\nname" -> { data, host, row }
let sortKey = 'name';
let sortDirection = 1;
let listDirty = false;

function keyOf(d) { return d.map + '\n' + d.name; }

function deviceLink(d) {
  return '/devices/' + encodeURIComponent(d.name) + '?map=' + d.map;
}

function cell(row, text) {
  const td = document.createElement('td');
  td.textContent = text;
  row.appendChild(td);
  return td;
}

function localTime(iso) {
  if (!iso) return '';
  return iso.replace('T', ' ').replace(/([+-]\d\d:\d\d|Z)$/, '');
}

function buildHost(d, mapBox) {
  if (!mapBox) return null;
  const a = document.createElement('a');
  a.className = 'host';
  a.href = deviceLink(d);
  a.title = d.name;
  a.dataset.name = d.name;
  const [left, top, right, bottom] = d.rect;
  a.style.left = left + 'px';
  a.style.top = top + 'px';
  a.style.width = Math.max(1, right - left) + 'px';
  a.style.height = Math.max(1, bottom - top) + 'px';
  if (d.image > 0) {
    const img = document.createElement('img');
    img.src = '/images/' + d.type + '-' + d.image + '.png';
    img.width = d.image;
    img.height = d.image;
    img.alt = '';
    a.appendChild(img);
  }
  mapBox.appendChild(a);
  return a;
}

function buildRow(d) {
  const row = document.createElement('tr');
  const name = document.createElement('td');
  const swatch = document.createElement('span');
  swatch.className = 'swatch';
  const link = document.createElement('a');
  link.href = deviceLink(d);
  link.textContent = d.name;
  name.append(swatch, link);
  row.appendChild(name);
  row.cells_ = {
    swatch: swatch,
    address: cell(row, ''),
    map: cell(row, ''),
    state: cell(row, ''),
    since: cell(row, ''),
    lastResponse: cell(row, ''),
    rtt: cell(row, ''),
  };
  row.dataset.name = d.name;
  return row;
}

// The hosts' colours are painted on a canvas of each map, under the hosts' links and images:
// a round that changes a thousand colours then redraws a thousand small squares on that
// canvas instead of restyling a thousand elements and repainting the whole map.
const stateCanvases = [];
let hatchPattern = null;

function hatch(context) {
  if (!hatchPattern) {
    // White diagonal stripes, one pixel in four, as the program hatches an unreachable host.
    const tile = document.createElement('canvas');
    tile.width = 4;
    tile.height = 4;
    const c = tile.getContext('2d');
    c.fillStyle = '#fff';
    for (let i = 0; i < 4; ++i) c.fillRect(i, 3 - i, 1, 1);
    hatchPattern = context.createPattern(tile, 'repeat');
  }
  return hatchPattern;
}

function paintHost(entry) {
  const d = entry.data;
  const context = stateCanvases[d.map];
  if (!context) {
    // No canvas for this map (too large to have one): the link itself takes the colour.
    entry.host.style.backgroundColor = d.colour;
    return;
  }
  const [left, top, right, bottom] = d.rect;
  const width = Math.max(1, right - left);
  const height = Math.max(1, bottom - top);
  context.fillStyle = d.colour;
  context.fillRect(left, top, width, height);
  if (d.unreachable) {
    context.fillStyle = hatch(context);
    context.fillRect(left, top, width, height);
  }
}

function showHost(entry) {
  const d = entry.data;
  const host = entry.host;
  // Only what changed is drawn: a round tells every device, most of them as they were.
  if (host && (host.dataset.colour !== d.colour || host.dataset.state !== d.state ||
               host.classList.contains('unreachable') !== !!d.unreachable)) {
    host.dataset.colour = d.colour;
    host.dataset.state = d.state;
    host.classList.toggle('unreachable', !!d.unreachable);
    paintHost(entry);
  }
}

// The list of a thousand rows costs far more to lay out than the map: the map shows a round
// in the next frame, the list is brought up to date at the start of the frame after, so its
// work never holds up the frame that paints the map.
const pendingRows = new Set();
let rowsScheduled = false;

function flushRows() {
  rowsScheduled = false;
  for (const entry of pendingRows) showRow(entry);
  pendingRows.clear();
  sortList();
}

function show(entry) {
  showHost(entry);
  pendingRows.add(entry);
  if (!rowsScheduled) {
    rowsScheduled = true;
    requestAnimationFrame(() => requestAnimationFrame(flushRows));
  }
}

function showRow(entry) {
  const d = entry.data;
  const c = entry.row.cells_;
  c.swatch.style.backgroundColor = d.colour;
  c.address.textContent = d.address;
  c.map.textContent = mapTitles[d.map] || String(d.map);
  c.state.textContent = d.state + (d.unreachable ? ' (unreachable)' : '');
  c.since.textContent = localTime(d.since);
  c.lastResponse.textContent = d.lastResponse;
  c.rtt.textContent = d.rtt === null ? '' : String(d.rtt);
  entry.row.dataset.colour = d.colour;
  entry.row.dataset.state = d.state;
}

const mapBoxes = [];
const mapTitles = [];

function take(d) {
  const key = keyOf(d);
  let entry = devices.get(key);
  if (!entry) {
    entry = { data: d, host: buildHost(d, mapBoxes[d.map]), row: buildRow(d) };
    devices.set(key, entry);
    listDirty = true;
  } else {
    // The stream sends the live fields; the rest stays as first listed.
    Object.assign(entry.data, d);
    if (sortKey !== 'name' && sortKey !== 'address' && sortKey !== 'map') listDirty = true;
  }
  show(entry);
}

const STATE_ORDER = { down: 0, degraded: 1, unknown: 2, up: 3 };

function compare(a, b) {
  let x = a.data[sortKey];
  let y = b.data[sortKey];
  if (sortKey === 'state') { x = STATE_ORDER[x]; y = STATE_ORDER[y]; }
  if (x === null || x === undefined) x = '';
  if (y === null || y === undefined) y = '';
  let r = (typeof x === 'number' && typeof y === 'number') ? x - y
    : String(x).localeCompare(String(y), undefined, { numeric: true });
  if (r === 0 && sortKey !== 'name') r = a.data.name.localeCompare(b.data.name, undefined, { numeric: true });
  return r * sortDirection;
}

function sortList() {
  if (!listDirty) return;
  listDirty = false;
  const body = document.querySelector('#devices tbody');
  const rows = Array.from(devices.values()).sort(compare).map(e => e.row);
  body.replaceChildren(...rows);
}

function setUpSorting() {
  for (const th of document.querySelectorAll('#devices th[data-key]')) {
    th.addEventListener('click', () => {
      const key = th.dataset.key;
      sortDirection = key === sortKey ? -sortDirection : 1;
      sortKey = key;
      for (const other of document.querySelectorAll('#devices th[data-key]')) other.removeAttribute('aria-sort');
      th.setAttribute('aria-sort', sortDirection > 0 ? 'ascending' : 'descending');
      listDirty = true;
      sortList();
    });
  }
}

function buildMaps(maps) {
  const box = document.getElementById('maps');
  for (const m of maps) {
    const section = document.createElement('section');
    const title = document.createElement('h2');
    title.textContent = m.title;
    const map = document.createElement('div');
    map.className = 'map';
    map.dataset.map = m.index;
    const picture = document.createElement('img');
    picture.className = 'picture';
    picture.src = m.picture;
    picture.width = m.width;
    picture.height = m.height;
    picture.alt = m.title;
    map.appendChild(picture);
    // Beneath the hosts, which are added after it.
    const states = document.createElement('canvas');
    states.className = 'states';
    states.width = m.width;
    states.height = m.height;
    map.appendChild(states);
    stateCanvases[m.index] = states.getContext('2d');
    section.append(title, map);
    box.appendChild(section);
    mapBoxes[m.index] = map;
    mapTitles[m.index] = m.title;
  }
}

function follow(after) {
  const live = document.getElementById('live');
  const stream = new EventSource('/api/stream?after=' + encodeURIComponent(after));
  stream.addEventListener('open', () => { live.textContent = 'live'; live.className = 'live on'; });
  stream.addEventListener('error', () => { live.textContent = 'reconnecting'; live.className = 'live off'; });
  stream.addEventListener('devices', event => {
    const message = JSON.parse(event.data);
    for (const d of message.devices) take(d);
    document.body.dataset.sequence = message.seq;
  });
}

async function start() {
  setUpSorting();
  const [maps, answer] = await Promise.all([
    fetch('/api/maps').then(r => r.json()),
    fetch('/api/devices'),
  ]);
  const sequence = answer.headers.get('X-Sequence') || '0';
  const list = await answer.json();
  buildMaps(maps);
  for (const d of list) take(d);
  for (const entry of pendingRows) showRow(entry);
  pendingRows.clear();
  listDirty = true;
  sortList();
  document.body.dataset.sequence = sequence;
  follow(sequence);
  document.body.dataset.ready = '1';
  // When the page was complete, for whoever measures it.
  performance.mark('kastrel-ready');
}

start().catch(error => {
  const live = document.getElementById('live');
  live.textContent = 'failed: ' + error;
  live.className = 'live off';
});
