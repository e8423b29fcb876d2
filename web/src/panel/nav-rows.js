// Arrow-key navigation as pure functions: the controls are grouped into rows of a reading order,
// and a key moves within a row or to the neighbouring row. The adapter tells the geometry:
//   rect(el) -> {top, bottom, left, right}, parent(el) -> el or null,
//   isColumn(el), isScroll(el) -> boolean, scrollTop(el) -> number.

const EPS = 0.5;

function ancestors(el, adapter) {
  const out = [];
  for (let p = adapter.parent(el); p; p = adapter.parent(p)) out.push(p);
  return out;
}

// Scroll containers between `el` and `stop` (exclusive), outermost first.
function scrollChain(chainUp, stop, adapter) {
  const out = [];
  for (const p of chainUp) {
    if (p === stop) break;
    if (adapter.isScroll(p)) out.unshift(p);
  }
  return out;
}

const mid = (r) => (r.top + r.bottom) / 2;
const contentTop = (r, container, adapter) => r.top - adapter.rect(container).top + adapter.scrollTop(container);

function compareLevels(a, b) {
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; i++) {
    if (Math.abs(a[i] - b[i]) >= EPS) return a[i] - b[i];
  }
  return a.length - b.length;
}

export function navRows(controls, adapter, rtl = false) {
  const infos = controls.map((el, order) => {
    const up = ancestors(el, adapter);
    const column = up.find((p) => adapter.isColumn(p)) ?? null;
    return { el, order, up, column };
  });
  const columns = [];
  for (const info of infos) if (!columns.includes(info.column)) columns.push(info.column);

  for (const [ci, column] of columns.entries()) {
    const members = infos.filter((i) => i.column === column);
    // The main scroll container: of the outermost ones, the one holding the most controls.
    const counts = new Map();
    for (const m of members) {
      const outer = scrollChain(m.up, column, adapter)[0];
      if (outer) counts.set(outer, (counts.get(outer) ?? 0) + 1);
    }
    let main = null;
    for (const [container, count] of counts) if (!main || count > counts.get(main)) main = container;
    const mainRect = main && adapter.rect(main);

    for (const m of members) {
      m.columnIndex = ci;
      const rect = adapter.rect(m.el);
      const inMain = main !== null && m.up.includes(main);
      const nested = scrollChain(m.up, inMain ? main : column, adapter);
      // Coordinates of the first level: inside the main container its content coordinates.
      const top0 = (r) => (inMain ? contentTop(r, main, adapter) : r.top);
      const outerRect = nested.length > 0 ? adapter.rect(nested[0]) : rect;
      if (inMain) m.segment = 1;
      else if (mainRect && mid(outerRect) < mainRect.top) m.segment = 0;
      else m.segment = mainRect ? 2 : 0;
      if (nested.length === 0) {
        m.levels = [top0(rect)];
        m.block = null;
        m.top = top0(rect);
      } else {
        // A nested scroll container is one block of the outer level; its controls are placed by
        // their own content coordinates inside it.
        const inner = nested[nested.length - 1];
        m.levels = [top0(adapter.rect(nested[0])), ...nested.slice(1).map((n, i) => contentTop(adapter.rect(n), nested[i], adapter)),
          contentTop(rect, inner, adapter)];
        m.block = inner;
        m.top = contentTop(rect, inner, adapter);
      }
      m.height = rect.bottom - rect.top;
      m.rect = rect;
    }
  }

  const sorted = [...infos].sort((a, b) => a.columnIndex - b.columnIndex || a.segment - b.segment
    || compareLevels(a.levels, b.levels) || a.order - b.order);

  const rows = [];
  let row = null;
  for (const m of sorted) {
    const middle = m.top + m.height / 2;
    const same = row && row.column === m.columnIndex && row.segment === m.segment && row.block === m.block
      && middle >= row.top && middle <= row.bottom;
    if (same) {
      row.members.push(m);
      row.bottom = Math.max(row.bottom, m.top + m.height);
    } else {
      row = { column: m.columnIndex, segment: m.segment, block: m.block, top: m.top, bottom: m.top + m.height, members: [m] };
      rows.push(row);
    }
  }
  return rows.map((r) => {
    const members = [...r.members].sort((a, b) => (rtl ? b.rect.right - a.rect.right : a.rect.left - b.rect.left)
      || a.order - b.order);
    return { column: r.column, items: members.map((m) => m.el) };
  });
}

export function findPosition(rows, item) {
  for (const [row, r] of rows.entries()) {
    const col = r.items.indexOf(item);
    if (col >= 0) return { row, col };
  }
  return null;
}

// The next position for an arrow key: {row, col} into `rows`, or null when there is nothing.
export function nextItem(rows, pos, key, rtl = false) {
  if (rows.length === 0) return null;
  const forward = rtl ? 'ArrowLeft' : 'ArrowRight';
  if (!pos) {
    if (key === 'ArrowDown' || key === forward) return { row: 0, col: 0 };
    const last = rows.length - 1;
    return { row: last, col: rows[last].items.length - 1 };
  }
  const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
  const { row, col } = pos;
  if (key === 'ArrowLeft' || key === 'ArrowRight') {
    const step = key === forward ? 1 : -1;
    return { row, col: clamp(col + step, 0, rows[row].items.length - 1) };
  }
  // Up and down stay in the column.
  const column = rows[row].column;
  const step = key === 'ArrowDown' ? 1 : -1;
  let next = row + step;
  while (next >= 0 && next < rows.length && rows[next].column !== column) next += step;
  if (next < 0 || next >= rows.length) next = row;
  return { row: next, col: clamp(col, 0, rows[next].items.length - 1) };
}
