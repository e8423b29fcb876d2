// The only way components reach the framework. The vendor builds are imported by path: the
// pages carry no inline script, so there is no import map to resolve bare names.
import { h, render, Fragment, createContext, toChildArray, cloneElement } from '/vendor/preact.module.js';
import {
  useState, useEffect, useLayoutEffect, useRef, useMemo as memoOf, useCallback as callbackOf, useContext, useReducer,
  useId,
} from '/vendor/preact-hooks.module.js';
import htm from '/vendor/htm.module.js';
import { currentLanguage } from './i18n.js';
import { pageBreakPieces, keptWhole } from './text-fit.js';

// What a page keeps from one render to the next may hold translated text or formatted numbers: a
// kept value or element tree is made again once the language changed, whatever it depends on.
export const useMemo = (fn, deps) => memoOf(fn, deps && [...deps, currentLanguage()]);
export const useCallback = (fn, deps) => callbackOf(fn, deps && [...deps, currentLanguage()]);

// The texts of elements whose words are read as written (code, a style sheet), or that hold
// text alone (an option), keep them so.
const VERBATIM = new Set(['style', 'script', 'textarea', 'title', 'pre', 'code', 'option']);

// `text` with a <wbr> at each break the fit rule allows and the engine would not make by itself
// (between Japanese or Chinese phrases, after a dot inside a name), and each piece the engine would
// break inside kept on one line (a phrase, a number with its unit; core/text-fit.js); the text
// itself where it needs none. A <wbr> and a span are no characters:
// the words a user copies, and the text a page or a test reads back, stay as written. Each call
// makes its own elements: a page never shares one between two places.
export function withPhraseBreaks(text) {
  const pieces = pageBreakPieces(text, currentLanguage());
  if (!pieces) return text;
  // One element holds the pieces: in a flex or grid box each loose piece would be an item of its
  // own, set apart by the box's gap.
  return h('span', { class: 'bw-phrased' }, pieces.flatMap((piece, i) => {
    const shown = keptWhole(piece) ? h('span', { class: 'bw-nobr' }, piece) : piece;
    return i === 0 ? [shown] : [h('wbr', null), shown];
  }));
}
const phrased = (child) => (Array.isArray(child) ? child.map(phrased) : withPhraseBreaks(child));

// A title is shown by the page's own bubble (panel/tooltip), never by the web view: the view's
// tooltip window stays up over whatever a click opened and comes up blank on some desktops. The
// text stays the element's accessible description.
function element(type, props, ...children) {
  if (typeof type === 'string' && props && props.title != null && props.title !== false) {
    const { title, ...rest } = props;
    const text = String(title);
    props = text ? { 'aria-description': text, ...rest, 'data-tip': text } : rest;
  }
  // Lines break where the fit rule allows (core/text-fit.js).
  if (typeof type === 'string' && !VERBATIM.has(type)) children = children.map(phrased);
  return h(type, props, ...children);
}

export const html = htm.bind(element);

export {
  h, render, Fragment, createContext, toChildArray, cloneElement,
  useState, useEffect, useLayoutEffect, useRef, useContext, useReducer, useId,
};

export function cx(...parts) {
  return parts.filter(Boolean).join(' ');
}
